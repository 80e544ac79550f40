#include "sim/FaultyLine.h"

#include <utility>

#include "protocol/FrameCodec.h"

namespace qxr::sim {
namespace {

// CID2 stands at characters 7 and 8 of a frame ("~" is 0).
constexpr size_t kCodeHigh = 8;  // positions counted from 1 at the "~"
constexpr size_t kCodeLow = 9;
// After "~" and twelve characters of VER, ADR, CID1, CID2 and LENGTH; on a frame without INFO,
// the CHKSUM's first character, which fails the check as well.
constexpr size_t kFirstInfo = 14;
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsUpperHex(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// One bit flipped so that the character is still a hex digit: the frame still reads as a frame,
// and only its CHKSUM tells.
uint8_t OneBitOff(uint8_t c) {
    for (uint8_t bit = 1; bit != 0; bit <<= 1)
        if (IsUpperHex(c ^ bit)) return c ^ bit;
    return c;
}

}  // namespace

FaultyLine::FaultyLine(LineFaults faults, uint64_t seed) : m_faults(std::move(faults)), m_random(seed) {}

bool FaultyLine::Draw(double probability) {
    if (probability <= 0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < probability;
}

uint8_t FaultyLine::Damaged(uint8_t byte) {
    if (m_faults.bitErrorRate <= 0) return byte;
    for (int bit = 0; bit < 8; ++bit) {
        if (!Draw(m_faults.bitErrorRate)) continue;
        byte ^= static_cast<uint8_t>(1u << bit);
        ++m_counts.bitFlips;
    }
    return byte;
}

void FaultyLine::BeginFrame(LineOutput& out) {
    // A frame held back for splitting that never reached its carriage return goes on as it came.
    if (m_splitting) out.Put(m_frameOut);
    m_framePosition = 1;
    const uint32_t frame = ++m_counts.frames;
    m_dropping = m_faults.dropFrames.contains(frame);
    const auto split = m_faults.splitMs.find(frame);
    m_splitting = !m_dropping && split != m_faults.splitMs.end();
    m_splitMs = m_splitting ? split->second : 0;
    m_doubling = !m_dropping && m_faults.doubleFrames.contains(frame);
    m_frameOut.clear();
    if (m_dropping) {
        ++m_counts.framesDropped;
        return;
    }
    if (const auto hold = m_faults.holdMs.find(frame); hold != m_faults.holdMs.end()) {
        ++m_counts.framesHeld;
        out.Silence(hold->second);
    }
}

void FaultyLine::EndFrame(LineOutput& out) {
    m_framePosition = 0;
    if (m_splitting) {
        const size_t half = m_frameOut.size() / 2;
        out.Put(m_frameOut.substr(0, half));
        out.Silence(m_splitMs);
        out.Put(m_frameOut.substr(half));
        ++m_counts.framesSplit;
        m_splitting = false;
    }
    if (m_doubling) {
        out.Put(m_frameOut);
        ++m_counts.framesDoubled;
        m_doubling = false;
    }
    m_frameOut.clear();
}

void FaultyLine::Pass(uint8_t byte, LineOutput& out) {
    ++m_counts.bytes;
    // Frames are followed as they were sent, before any damage, so the faults land where meant.
    if (byte == static_cast<uint8_t>(kSoi)) {
        BeginFrame(out);
    } else if (m_framePosition > 0) {
        ++m_framePosition;
    }
    const bool inFrame = m_framePosition > 0;
    const bool frameEnd = inFrame && byte == static_cast<uint8_t>(kEoi);
    if (inFrame && m_dropping) {
        if (frameEnd) m_framePosition = 0;
        return;
    }
    if (m_faults.changeFrame != 0 && m_counts.frames == m_faults.changeFrame) {
        if (m_framePosition == kCodeHigh || m_framePosition == kCodeLow) {
            const uint8_t nibble = m_framePosition == kCodeHigh ? m_faults.changeCode >> 4 : m_faults.changeCode & 0xF;
            const uint8_t changed = static_cast<uint8_t>(kHexDigits[nibble]);
            if (changed != byte && m_framePosition == kCodeLow) ++m_counts.codesChanged;
            byte = changed;
        }
    }
    if (m_framePosition == kFirstInfo && IsUpperHex(byte) && m_faults.damageFrames.contains(m_counts.frames)) {
        byte = OneBitOff(byte);
        ++m_counts.framesDamaged;
    }

    std::string passed;
    if (Draw(m_faults.dropRate)) {
        ++m_counts.dropped;
    } else {
        passed.push_back(static_cast<char>(Damaged(byte)));
        if (Draw(m_faults.doubleRate)) {
            ++m_counts.doubled;
            passed.push_back(static_cast<char>(Damaged(byte)));
        }
    }
    if (inFrame && (m_splitting || m_doubling)) m_frameOut += passed;
    if (!(inFrame && m_splitting)) out.Put(passed);
    if (!frameEnd) return;

    EndFrame(out);
    if (Draw(m_faults.strayRate)) {
        // A line feed most often, as a terminal adds one; otherwise noise.
        const int count = std::uniform_int_distribution<int>(1, 3)(m_random);
        for (int i = 0; i < count; ++i) {
            const bool lineFeed = std::uniform_int_distribution<int>(0, 1)(m_random) == 0;
            out.Put(lineFeed ? '\n' : static_cast<char>(std::uniform_int_distribution<int>(0, 255)(m_random)));
            ++m_counts.strayBytes;
        }
    }
    if (Draw(m_faults.stallRate)) {
        ++m_counts.stalls;
        out.Silence(m_faults.stallMs);
    }
}

}  // namespace qxr::sim
