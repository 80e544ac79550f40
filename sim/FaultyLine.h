#pragma once
// One direction of a faulty serial line: the bytes that go in come out damaged the way real lines
// damage them (flipped bits, dropped and doubled bytes, stray bytes after a frame, a stall, one
// frame's command code changed under an unchanged CHKSUM), each fault drawn from a seeded generator,
// so a run can be repeated exactly. Faults aimed at one frame by its number (held, split, damaged,
// lost, doubled) put a known mishap exactly where a test needs it.
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace qxr::sim {

struct LineFaults {
    double bitErrorRate = 0;   // each bit flips with this probability
    double dropRate = 0;       // each byte is lost with this probability
    double doubleRate = 0;     // each byte arrives twice with this probability
    double strayRate = 0;      // after each frame's carriage return, 1 to 3 stray bytes follow
    double stallRate = 0;      // after each frame's carriage return, the line stalls for stallMs
    uint32_t stallMs = 6000;
    uint32_t changeFrame = 0;  // the Nth frame (1-based) that passes has its code changed; 0: none
    uint8_t changeCode = 5;    // ... to this code, its CHKSUM left as it was

    // By frame number in this direction, counted from 1 at each "~" as changeFrame is.
    std::map<uint32_t, uint32_t> holdMs;   // silence before the frame's first byte; what follows waits
    std::map<uint32_t, uint32_t> splitMs;  // silence between the frame's two halves
    std::set<uint32_t> damageFrames;       // one bit flipped in the first INFO character: CHKSUM fails
    std::set<uint32_t> dropFrames;         // lost from its "~" to its carriage return
    std::set<uint32_t> doubleFrames;       // arrives twice, the copy straight after it

    bool Any() const {
        return bitErrorRate > 0 || dropRate > 0 || doubleRate > 0 || strayRate > 0 || stallRate > 0 ||
               changeFrame > 0 || !holdMs.empty() || !splitMs.empty() || !damageFrames.empty() ||
               !dropFrames.empty() || !doubleFrames.empty();
    }
};

struct LineFaultCounts {
    uint32_t bytes = 0;
    uint32_t frames = 0;
    uint32_t bitFlips = 0;
    uint32_t dropped = 0;
    uint32_t doubled = 0;
    uint32_t strayBytes = 0;
    uint32_t stalls = 0;
    uint32_t codesChanged = 0;
    uint32_t framesHeld = 0;
    uint32_t framesSplit = 0;
    uint32_t framesDamaged = 0;
    uint32_t framesDropped = 0;
    uint32_t framesDoubled = 0;
};

// What leaves the far end, in order: runs of bytes, each after a silence of its own.
struct LineOutput {
    struct Piece {
        uint32_t silenceMs = 0;  // before the bytes
        std::string bytes;
    };
    std::vector<Piece> pieces;

    void Put(char c) {
        if (pieces.empty()) pieces.emplace_back();
        pieces.back().bytes.push_back(c);
    }
    void Put(const std::string& bytes) {
        for (char c : bytes) Put(c);
    }
    void Silence(uint32_t ms) {
        if (ms > 0) pieces.push_back({ms, {}});
    }
    void Clear() { pieces.clear(); }
};

class FaultyLine {
  public:
    FaultyLine(LineFaults faults, uint64_t seed);

    // Passes one byte: appends what comes out at the far end, and any silence of the line, to `out`.
    void Pass(uint8_t byte, LineOutput& out);

    const LineFaultCounts& Counts() const { return m_counts; }

  private:
    bool Draw(double probability);
    uint8_t Damaged(uint8_t byte);
    void BeginFrame(LineOutput& out);
    void EndFrame(LineOutput& out);

    LineFaults m_faults;
    std::mt19937_64 m_random;
    LineFaultCounts m_counts;
    // Position in the frame being passed: 0 outside a frame, 1 at its "~".
    size_t m_framePosition = 0;
    // The frame being passed, by what targeted faults it has.
    bool m_dropping = false;
    bool m_splitting = false;
    bool m_doubling = false;
    uint32_t m_splitMs = 0;
    // What has come out of the frame so far, when it is split (held back to its end) or doubled.
    std::string m_frameOut;
};

}  // namespace qxr::sim
