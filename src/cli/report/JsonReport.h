/*
 * Declares the --json style: every ReportStyle callback it handles is overridden to write its
 * event through m_events. m_lastNotes holds, per port, the last note written, so that the same
 * note is not repeated.
 */
#pragma once
// --json: every event as one JSON object a line on standard output, for line-station software.
#include <map>
#include <string>

#include "cli/report/JsonEventWriter.h"
#include "cli/report/ReportStyle.h"

namespace qxr::cli {

// Built on ReportStyle, which supplies the context and the base handling of station messages and
// port stops.
class JsonReport : public ReportStyle {
  public:
    explicit JsonReport(const ReportContext& context);

    void Started(const ReportedPort& port) override;
    void PhaseChanged(const ReportedPort& port) override;
    void PacketAcknowledged(const ReportedPort& port) override;
    void Retried(const ReportedPort& port, const PacketRetry& retry) override;
    void Waiting(const ReportedPort& port, int secondsLeft, bool firstOfWait) override;
    void DeviceSaid(const ReportedPort& port, DeviceMessage message, const std::string& text) override;
    void Finished(const ReportedPort& port, const Outcome& outcome) override;
    void UnitJudged(const ReportedPort& port, int unit, const Outcome& outcome) override;
    void NoteShown(const ReportedPort& port) override;
    void StationSaid(const std::string& text) override;
    void PortAway(const ReportedPort& port) override;
    void PortBack(const ReportedPort& port) override;
    void StationCounted(int passed, int count) override;
    void PortStopped(const ReportedPort& port, int failures) override;
    void ResultCommandFailed(const ReportedPort& port, int unit, const std::string& failure) override;
    void ImageRefused(const std::string& hexPath, const Outcome& outcome) override;
    void Conclude(int status) override;

  private:
    // Writes to the context's standard output stream, using the context's wall clock for times.
    JsonEventWriter m_events;
    // Keyed by the port's COM name; the value is the note and held serial joined by a newline.
    std::map<std::string, std::string> m_lastNotes;  // by port
};

}  // namespace qxr::cli
