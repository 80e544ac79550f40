#include "sim/FaultyLine.h"

#include "protocol/FrameCodec.h"

namespace qxr::sim {
namespace {

// CID2 stands at characters 7 and 8 of a frame ("~" is 0).
constexpr size_t kCodeHigh = 8;  // positions counted from 1 at the "~"
constexpr size_t kCodeLow = 9;
constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

FaultyLine::FaultyLine(LineFaults faults, uint64_t seed) : m_faults(faults), m_random(seed) {}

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

uint32_t FaultyLine::Pass(uint8_t byte, std::string& out) {
    ++m_counts.bytes;
    // Frames are followed as they were sent, before any damage, so the faults land where meant.
    if (byte == static_cast<uint8_t>(kSoi)) {
        m_framePosition = 1;
        ++m_counts.frames;
    } else if (m_framePosition > 0) {
        ++m_framePosition;
    }
    if (m_faults.changeFrame != 0 && m_counts.frames == m_faults.changeFrame) {
        if (m_framePosition == kCodeHigh || m_framePosition == kCodeLow) {
            const uint8_t nibble = m_framePosition == kCodeHigh ? m_faults.changeCode >> 4 : m_faults.changeCode & 0xF;
            const uint8_t changed = static_cast<uint8_t>(kHexDigits[nibble]);
            if (changed != byte && m_framePosition == kCodeLow) ++m_counts.codesChanged;
            byte = changed;
        }
    }
    const bool frameEnd = m_framePosition > 0 && byte == static_cast<uint8_t>(kEoi);
    if (frameEnd) m_framePosition = 0;

    if (Draw(m_faults.dropRate)) {
        ++m_counts.dropped;
    } else {
        out.push_back(static_cast<char>(Damaged(byte)));
        if (Draw(m_faults.doubleRate)) {
            ++m_counts.doubled;
            out.push_back(static_cast<char>(Damaged(byte)));
        }
    }
    if (!frameEnd) return 0;
    if (Draw(m_faults.strayRate)) {
        // A line feed most often, as a terminal adds one; otherwise noise.
        const int count = std::uniform_int_distribution<int>(1, 3)(m_random);
        for (int i = 0; i < count; ++i) {
            const bool lineFeed = std::uniform_int_distribution<int>(0, 1)(m_random) == 0;
            out.push_back(lineFeed ? '\n' : static_cast<char>(std::uniform_int_distribution<int>(0, 255)(m_random)));
            ++m_counts.strayBytes;
        }
    }
    if (Draw(m_faults.stallRate)) {
        ++m_counts.stalls;
        return m_faults.stallMs;
    }
    return 0;
}

}  // namespace qxr::sim
