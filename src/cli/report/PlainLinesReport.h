#pragma once
// Plain progress lines on standard error, each with the time of day in front, for a log or a pipe:
// a port's progress at every tenth and at most once a second between, and the summary table on
// standard output at the end.
#include <chrono>
#include <vector>

#include "cli/report/ReportStyle.h"

namespace qxr::cli {

class PlainLinesReport : public ReportStyle {
  public:
    explicit PlainLinesReport(const ReportContext& context);

    void Started(const ReportedPort& port) override;
    void PhaseChanged(const ReportedPort& port) override;
    void PacketAcknowledged(const ReportedPort& port) override;
    void Retried(const ReportedPort& port, const PacketRetry& retry) override;
    void Waiting(const ReportedPort& port, int secondsLeft, bool firstOfWait) override;
    void DeviceSaid(const ReportedPort& port, DeviceMessage message, const std::string& text) override;
    void Finished(const ReportedPort& port, const Outcome& outcome) override;
    void NoteShown(const ReportedPort& port) override;
    void UnitJudged(const ReportedPort& port, int unit, const Outcome& outcome) override;
    void PortAway(const ReportedPort& port) override;
    void StationCounted(int passed, int count) override;
    void Conclude(int status) override;

  private:
    // When a port's last progress line went, and at which tenth.
    struct Pace {
        std::chrono::steady_clock::time_point lastLine{};
        int lastDecile = -1;
    };

    void Line(const std::string& text);
    void PortLine(const ReportedPort& port, const std::string& text);
    Pace& PaceOf(const ReportedPort& port);

    std::vector<Pace> m_pace;
};

}  // namespace qxr::cli
