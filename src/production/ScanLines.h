#pragma once
// A scanner's lines as they arrive, a few bytes at a time: a scanner ends each scan with CR, CR LF
// or LF, as it is set up, and each of them ends one scan (CR LF one, not two).
#include <string>
#include <string_view>
#include <vector>

namespace qxr::production {

class ScanLines {
  public:
    // The scans `bytes` completes, in order; an unended rest waits for the next bytes.
    std::vector<std::string> Feed(std::string_view bytes);
    // What is left when the input ends: the last scan, when it was not ended.
    std::vector<std::string> Finish();

  private:
    std::string m_partial;
    bool m_afterCr = false;  // a LF right after a CR ends nothing more
};

}  // namespace qxr::production
