#pragma once
// --quiet: no progress; one outcome line a port at the end, in the order the ports were given, and
// a station's verdict on each unit.
#include "cli/report/ReportStyle.h"

namespace qxr::cli {

class QuietReport : public ReportStyle {
  public:
    explicit QuietReport(const ReportContext& context) : ReportStyle(context) {}

    void UnitJudged(const ReportedPort& port, int unit, const Outcome& outcome) override;
    void Conclude(int status) override;
};

}  // namespace qxr::cli
