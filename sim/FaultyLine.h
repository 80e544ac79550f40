#pragma once
// One direction of a faulty serial line: the bytes that go in come out damaged the way real lines
// damage them (flipped bits, dropped and doubled bytes, stray bytes after a frame, a stall, one
// frame's command code changed under an unchanged CHKSUM), each fault drawn from a seeded generator,
// so a run can be repeated exactly.
#include <cstdint>
#include <random>
#include <string>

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

    bool Any() const {
        return bitErrorRate > 0 || dropRate > 0 || doubleRate > 0 || strayRate > 0 || stallRate > 0 ||
               changeFrame > 0;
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
};

class FaultyLine {
  public:
    FaultyLine(LineFaults faults, uint64_t seed);

    // Passes one byte: appends what comes out at the far end to `out`, and returns how long the
    // line stalls after it (0 for no stall).
    uint32_t Pass(uint8_t byte, std::string& out);

    const LineFaultCounts& Counts() const { return m_counts; }

  private:
    bool Draw(double probability);
    uint8_t Damaged(uint8_t byte);

    LineFaults m_faults;
    std::mt19937_64 m_random;
    LineFaultCounts m_counts;
    // Position in the frame being passed: 0 outside a frame, 1 at its "~".
    size_t m_framePosition = 0;
};

}  // namespace qxr::sim
