#pragma once
// Live lines on a terminal's standard error: one line a port, drawn again in place a few times a
// second; what happens on the way (device messages, causes, warnings) goes above them, and the
// summary table comes on standard output at the end.
#include <string>

#include "cli/report/ReportStyle.h"

namespace qxr::cli {

class LiveLinesReport : public ReportStyle {
  public:
    explicit LiveLinesReport(const ReportContext& context) : ReportStyle(context) {}

    void Started(const ReportedPort&) override { m_changed = true; }
    void PhaseChanged(const ReportedPort&) override { m_changed = true; }
    void PacketAcknowledged(const ReportedPort&) override { m_changed = true; }
    void Retried(const ReportedPort&, const PacketRetry&) override { m_changed = true; }
    void Waiting(const ReportedPort&, int, bool) override { m_changed = true; }
    void NoteShown(const ReportedPort&) override { m_changed = true; }
    void PortAway(const ReportedPort&) override { m_changed = true; }
    void StationCounted(int passed, int count) override;
    void PortStopped(const ReportedPort& port, int failures) override;
    void ResultCommandFailed(const ReportedPort&, int, const std::string&) override { m_changed = true; }
    void DeviceSaid(const ReportedPort& port, DeviceMessage message, const std::string& text) override;
    void Finished(const ReportedPort& port, const Outcome& outcome) override;
    void UnitJudged(const ReportedPort& port, int unit, const Outcome& outcome) override;
    void Error(const std::string& line) override;
    void Redraw() override;
    void Conclude(int status) override;

  private:
    // The port's line, giving up its less important fields (retries, bytes, rate, bar) before the
    // percentage and the time left when `width` columns are too few for all of them.
    std::string LiveLine(const ReportedPort& port, size_t width) const;
    // The line with its verdict in colour.
    std::string Coloured(const std::string& line, const ReportedPort& port) const;
    // A line above the port lines, which are then drawn again below it.
    void Above(const std::string& line);
    // Takes the port lines off the terminal, so that what comes next stands where they stood.
    void ClearLines();
    void Draw();

    bool m_changed = false;
    std::string m_status;  // the station's own line below the ports ("37 of 200 passed"); empty for none
    size_t m_drawnLines = 0;
};

}  // namespace qxr::cli
