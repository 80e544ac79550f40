#pragma once
// One way of showing a flash or station run: JSON events, plain lines for a log, live lines on a
// terminal, or quiet. The reporter keeps each port's state and takes every event in first; it then
// hands the event to its style, which writes it as that style does and nothing else. A new kind of
// event is one more call here, with a default for the styles that do not show it.
#include <memory>
#include <string>

#include "cli/FlashOptions.h"
#include "cli/report/ReportedPort.h"
#include "protocol/EngineEvents.h"

namespace qxr::cli {

class ReportStyle {
  public:
    virtual ~ReportStyle() = default;

    // The events of one port, `port` being its state with the event taken in. Every call is made
    // with the reporter's lock held.
    virtual void Started(const ReportedPort& /*port*/) {}
    virtual void PhaseChanged(const ReportedPort& /*port*/) {}
    virtual void PacketAcknowledged(const ReportedPort& /*port*/) {}
    virtual void Retried(const ReportedPort& /*port*/, const PacketRetry& /*retry*/) {}
    // `firstOfWait`: the port showed no note before this one.
    virtual void Waiting(const ReportedPort& /*port*/, int /*secondsLeft*/, bool /*firstOfWait*/) {}
    virtual void DeviceSaid(const ReportedPort& /*port*/, DeviceMessage /*message*/, const std::string& /*text*/) {}
    virtual void Finished(const ReportedPort& /*port*/, const Outcome& /*outcome*/) {}

    // A station's port between units.
    virtual void NoteShown(const ReportedPort& /*port*/) {}
    virtual void UnitJudged(const ReportedPort& port, int unit, const Outcome& outcome) = 0;
    virtual void PortAway(const ReportedPort& /*port*/) {}
    virtual void PortBack(const ReportedPort& /*port*/) {}
    // A station's ports together passed `passed` units of the `count` that end it.
    virtual void StationCounted(int /*passed*/, int /*count*/) {}
    // The port stopped after failures in a row; its note says why. On standard error by default.
    virtual void PortStopped(const ReportedPort& port, int failures);
    // The command after unit `unit` failed; `failure` says how. On standard error by default.
    virtual void ResultCommandFailed(const ReportedPort& port, int unit, const std::string& failure);

    // What the station says to its operator about no one port. On standard error by default.
    virtual void StationSaid(const std::string& text);
    // An error that is no run's outcome ("qxr-flash: ..."), on standard error in every style.
    virtual void Error(const std::string& line);
    // The image was refused before any port was touched; every port has its outcome already.
    virtual void ImageRefused(const std::string& hexPath, const Outcome& outcome);

    // Live lines: draw again what changed since the last drawing.
    virtual void Redraw() {}
    // Every port is done: what the style says last. `status` is the run's exit status.
    virtual void Conclude(int status) = 0;

  protected:
    explicit ReportStyle(const ReportContext& context) : m_context(context) {}
    const ReportContext& m_context;
};

std::unique_ptr<ReportStyle> MakeReportStyle(ProgressStyle style, const ReportContext& context);

}  // namespace qxr::cli
