/*
 * Splits a byte stream into scanned lines, carrying the unended piece and whether the last byte
 * was CR across Feed calls, so a CR LF split between two reads still ends one line; Finish flushes
 * the piece.
 */
#include "production/ScanLines.h"

namespace qxr::production {

std::vector<std::string> ScanLines::Feed(std::string_view bytes) {
    std::vector<std::string> lines;
    for (const char c : bytes) {
        const bool afterCr = m_afterCr;
        m_afterCr = c == '\r';
        if (c == '\n' && afterCr) continue;
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(m_partial));
            m_partial.clear();
        } else {
            m_partial += c;
        }
    }
    return lines;
}

std::vector<std::string> ScanLines::Finish() {
    m_afterCr = false;
    if (m_partial.empty()) return {};
    std::vector<std::string> last{std::move(m_partial)};
    m_partial.clear();
    return last;
}

}  // namespace qxr::production
