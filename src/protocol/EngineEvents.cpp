/*
 * Turns the engine's results into text for people and logs, and passes observer events on.
 * StampTimeText and StampVersionText format a device stamp, and the Name functions give fixed
 * short names for codes, phases and retry causes. DescribeOutcome gives a one-line verdict, while
 * OutcomeCause and LineFitNote add the reasons and a line-quality warning. CommandInFlight names
 * the command an Outcome stopped at, for both DescribeOutcome and OutcomeCause. FanOutObserver
 * repeats each call to every observer it holds.
 */
#include "protocol/EngineEvents.h"

#include <cstdio>

#include "protocol/FrameCodec.h"

namespace qxr {

std::string StampTimeText(const DeviceStamp& stamp) {
    // The stamp keeps the year as an offset from 2000; each other field is zero-padded to two
    // digits.
    constexpr int kYearBase = 2000;
    char text[48];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", kYearBase + stamp[0], stamp[1], stamp[2],
                  stamp[3], stamp[4], stamp[5]);
    return text;
}

std::string StampVersionText(const DeviceStamp& stamp) {
    // The minor part is not padded: stamp[6] 1 and stamp[7] 12 give "1.12", and a stamp[7] of 7
    // gives "1.7".
    return std::to_string(stamp[6]) + "." + std::to_string(stamp[7]);
}

// The returned names are string literals, so callers may keep the pointer; a value outside the
// enum gets "unknown".
const char* OutcomeName(OutcomeCode code) {
    switch (code) {
        case OutcomeCode::Complete:
            return "complete";
        case OutcomeCode::Refused:
            return "refused";
        case OutcomeCode::LinkFailed:
            return "link-failed";
        case OutcomeCode::PacketNotAcknowledged:
            return "packet-not-acknowledged";
        case OutcomeCode::DeviceError:
            return "device-error";
        case OutcomeCode::FinishNotAcknowledged:
            return "finish-not-acknowledged";
        case OutcomeCode::PortError:
            return "port-error";
        case OutcomeCode::PortLost:
            return "port-lost";
        case OutcomeCode::Cancelled:
            return "cancelled";
        case OutcomeCode::ModuleConnected:
            return "module-connected";
        case OutcomeCode::ModuleNoAnswer:
            return "module-no-answer";
        case OutcomeCode::TestAnswered:
            return "test-answered";
        case OutcomeCode::TestNoAnswer:
            return "test-no-answer";
        case OutcomeCode::Acknowledged:
            return "acknowledged";
        case OutcomeCode::NotAcknowledged:
            return "not-acknowledged";
        case OutcomeCode::VerifyFailed:
            return "verify-failed";
        case OutcomeCode::OutOfStep:
            return "out-of-step";
    }
    return "unknown";
}

const char* RetryCauseName(RetryCause cause) {
    // Any cause other than NoAnswer reads as answer-owed-elsewhere.
    return cause == RetryCause::NoAnswer ? "no-answer" : "answer-owed-elsewhere";
}

const char* PhaseName(EnginePhase phase) {
    switch (phase) {
        case EnginePhase::Linking:
            return "linking";
        case EnginePhase::ConnectingModule:
            return "connecting-module";
        case EnginePhase::Sending:
            return "sending";
        case EnginePhase::Finishing:
            return "finishing";
        case EnginePhase::Testing:
            return "testing";
        case EnginePhase::Verifying:
            return "verifying";
    }
    return "unknown";
}

namespace {

// The command a failure happened at, as a person reads it.
std::string CommandInFlight(const Outcome& o) {
    // Codes 0x80 to 0x86 are named as the switch lists them; any other code falls back to the same
    // packet-and-total wording as 0x82.
    switch (o.command) {
        case 0x80:
            return "the first link";
        case 0x81:
            return "the second link";
        case 0x82:
            return "packet " + std::to_string(o.packet) + " of " + std::to_string(o.packets);
        case 0x83:
            return "the finish command";
        case 0x84:
            return "the encryption flag write";
        case 0x85:
            return "the encryption flag read";
        case 0x86:
            return "the version read";
        default:
            return "packet " + std::to_string(o.packet) + " of " + std::to_string(o.packets);
    }
}

}  // namespace

std::string OutcomeCause(const Outcome& o) {
    // A succeeded outcome has no cause, so the empty string means there is nothing to add.
    if (o.Succeeded()) return {};
    std::string cause;
    // Joins lines with a newline and puts none before the first, so a single cause is one plain
    // line.
    auto add = [&cause](const std::string& line) { cause += (cause.empty() ? "" : "\n") + line; };
    // An out-of-step outcome without detail adds nothing here; its DescribeOutcome line already
    // says it is out of step.
    if (o.code == OutcomeCode::OutOfStep && !o.detail.empty()) add(CommandInFlight(o) + ": " + o.detail);
    // Only a receive check error on a data packet adds kDamagedFrameCause; the same device code at
    // any other command adds nothing.
    if (o.code == OutcomeCode::DeviceError && o.deviceCode == reply::kReceiveCheckError &&
        o.command == cmd::kDataPacket)
        add(kDamagedFrameCause);
    // Singular and plural are spelled apart; a count below 1 adds nothing.
    if (o.damagedReplies == 1) add("1 reply from the device failed its checksum");
    if (o.damagedReplies > 1) add(std::to_string(o.damagedReplies) + " replies from the device failed their checksum");
    return cause;
}

std::string LineFitNote(const Outcome& o) {
    // docs/line-quality.md: retries on more than 1 packet in 1000 mean the line needs mending.
    constexpr int64_t kFitPacketsPerResend = 1000;
    // Only sends the product never answered speak of the line; a resend for an answer that could
    // not be told from another packet's does not.
    const int lost = o.unansweredSends;
    // Only a complete run with at least one unanswered send gets a note; failed runs get none.
    if (o.code != OutcomeCode::Complete || lost <= 0) return {};
    // The test multiplies instead of dividing, so no rounding hides a case. With 2500 packets, 2
    // lost gives 2000 and no note, while 3 lost gives 3000 and a note. The 64-bit product cannot
    // overflow for an int count.
    if (int64_t{lost} * kFitPacketsPerResend <= o.packets) return {};
    const std::string count = lost == 1 ? "1 packet" : std::to_string(lost) + " packets";
    return count + " went again: more than a fit line needs (1 in 1000). Check the cable and the baud rate.";
}

std::string DescribeOutcome(const Outcome& o) {
    // Built once for the two cases that name the packet reached, PacketNotAcknowledged and
    // PortLost.
    const std::string at = "packet " + std::to_string(o.packet) + " of " + std::to_string(o.packets);
    switch (o.code) {
        case OutcomeCode::Complete:
            return "complete, " + std::to_string(o.bytes) + " bytes";
        case OutcomeCode::Refused:
            return "refused: " + o.detail;
        case OutcomeCode::LinkFailed:
            // Any step other than 2 is reported as the first link.
            return o.linkStep == 2 ? "link failed: no acknowledgement of the second link"
                                   : "link failed: no acknowledgement of the first link";
        case OutcomeCode::PacketNotAcknowledged:
            return at + " not acknowledged after " + std::to_string(o.attempts) + " attempts";
        case OutcomeCode::DeviceError:
            return "device error " + std::to_string(o.deviceCode) + " (" + o.detail + ") at " + CommandInFlight(o);
        case OutcomeCode::FinishNotAcknowledged:
            // Only a run in which every packet went once and was answered once can say so.
            if (o.retries == 0)
                return "finish not acknowledged: every packet was acknowledged; the product may hold the whole "
                       "image but did not confirm it";
            return "finish not acknowledged: some packets went more than once, so the product may not hold "
                   "the whole image";
        case OutcomeCode::PortError:
            // When notOpen is set, the wording drops any link or packet position.
            if (o.notOpen) return "port not open: " + o.detail;
            return "port error: " + o.detail;
        case OutcomeCode::PortLost:
            if (o.notOpen) return "port not open: " + o.detail;
            // The detail is appended only when there is one, so no trailing colon is left.
            return "link lost at " + at + (o.detail.empty() ? std::string() : ": " + o.detail);
        case OutcomeCode::Cancelled:
            return "cancelled";
        case OutcomeCode::ModuleConnected:
            return "module connected";
        case OutcomeCode::ModuleNoAnswer:
            return "no module answered";
        case OutcomeCode::TestAnswered:
            return "test answered";
        case OutcomeCode::TestNoAnswer:
            return "no test answer";
        case OutcomeCode::Acknowledged:
            // An acknowledgement may carry its own text, which then replaces the generic word.
            return o.detail.empty() ? "acknowledged" : o.detail;
        case OutcomeCode::NotAcknowledged:
            // With command 0, no command is named.
            return o.command ? "not acknowledged: " + CommandInFlight(o) : std::string("not acknowledged");
        case OutcomeCode::VerifyFailed:
            // The verify step's own text is the whole description.
            return o.detail;
        case OutcomeCode::OutOfStep:
            return "acknowledgements out of step: the product may not hold the image";
    }
    return "unknown";
}

// Each event goes to every held observer in the order they are held; one observer's call returns
// before the next is made.
void FanOutObserver::OnPhase(EnginePhase phase) {
    for (EngineObserver* observer : m_observers) observer->OnPhase(phase);
}
void FanOutObserver::OnPacketAcknowledged(int packet, int packets, int64_t bytesSent, int64_t bytesTotal) {
    for (EngineObserver* observer : m_observers)
        observer->OnPacketAcknowledged(packet, packets, bytesSent, bytesTotal);
}
void FanOutObserver::OnRetry(const PacketRetry& retry) {
    for (EngineObserver* observer : m_observers) observer->OnRetry(retry);
}
void FanOutObserver::OnWaitingForProduct(int secondsLeft) {
    for (EngineObserver* observer : m_observers) observer->OnWaitingForProduct(secondsLeft);
}
void FanOutObserver::OnDeviceMessage(DeviceMessage message, const std::string& text) {
    for (EngineObserver* observer : m_observers) observer->OnDeviceMessage(message, text);
}
void FanOutObserver::OnWire(FrameDirection direction, const uint8_t* bytes, size_t length) {
    for (EngineObserver* observer : m_observers) observer->OnWire(direction, bytes, length);
}
void FanOutObserver::OnReplyIgnored(const std::string& why) {
    for (EngineObserver* observer : m_observers) observer->OnReplyIgnored(why);
}

void FanOutObserver::OnNote(const std::string& note) {
    for (EngineObserver* observer : m_observers) observer->OnNote(note);
}
void FanOutObserver::OnOutcome(const Outcome& outcome) {
    for (EngineObserver* observer : m_observers) observer->OnOutcome(outcome);
}
void FanOutObserver::OnPortStatus(const PortStatus& status) {
    for (EngineObserver* observer : m_observers) observer->OnPortStatus(status);
}

}  // namespace qxr
