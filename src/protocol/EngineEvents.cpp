#include "protocol/EngineEvents.h"

#include <cstdio>

namespace qxr {

std::string StampTimeText(const DeviceStamp& stamp) {
    constexpr int kYearBase = 2000;
    char text[48];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", kYearBase + stamp[0], stamp[1], stamp[2],
                  stamp[3], stamp[4], stamp[5]);
    return text;
}

std::string StampVersionText(const DeviceStamp& stamp) {
    return std::to_string(stamp[6]) + "." + std::to_string(stamp[7]);
}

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
    }
    return "unknown";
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
    if (o.Succeeded() || o.damagedReplies <= 0) return {};
    return o.damagedReplies == 1 ? "1 reply from the device failed its checksum"
                                 : std::to_string(o.damagedReplies) + " replies from the device failed their checksum";
}

std::string DescribeOutcome(const Outcome& o) {
    const std::string at = "packet " + std::to_string(o.packet) + " of " + std::to_string(o.packets);
    switch (o.code) {
        case OutcomeCode::Complete:
            return "complete, " + std::to_string(o.bytes) + " bytes";
        case OutcomeCode::Refused:
            return "refused: " + o.detail;
        case OutcomeCode::LinkFailed:
            return o.linkStep == 2 ? "link failed: no acknowledgement of the second link"
                                   : "link failed: no acknowledgement of the first link";
        case OutcomeCode::PacketNotAcknowledged:
            return at + " not acknowledged after " + std::to_string(o.attempts) + " attempts";
        case OutcomeCode::DeviceError:
            return "device error " + std::to_string(o.deviceCode) + " (" + o.detail + ") at " + CommandInFlight(o);
        case OutcomeCode::FinishNotAcknowledged:
            return "finish not acknowledged: every packet was acknowledged; the product may hold the whole "
                   "image but did not confirm it";
        case OutcomeCode::PortError:
            return "port error: " + o.detail;
        case OutcomeCode::PortLost:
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
            return o.detail.empty() ? "acknowledged" : o.detail;
        case OutcomeCode::NotAcknowledged:
            return o.command ? "not acknowledged: " + CommandInFlight(o) : std::string("not acknowledged");
        case OutcomeCode::VerifyFailed:
            return o.detail;
    }
    return "unknown";
}

void FanOutObserver::OnPhase(EnginePhase phase) {
    for (EngineObserver* observer : m_observers) observer->OnPhase(phase);
}
void FanOutObserver::OnPacketAcknowledged(int packet, int packets, int64_t bytesSent, int64_t bytesTotal) {
    for (EngineObserver* observer : m_observers)
        observer->OnPacketAcknowledged(packet, packets, bytesSent, bytesTotal);
}
void FanOutObserver::OnRetry(int packet, int attempt) {
    for (EngineObserver* observer : m_observers) observer->OnRetry(packet, attempt);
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
void FanOutObserver::OnOutcome(const Outcome& outcome) {
    for (EngineObserver* observer : m_observers) observer->OnOutcome(outcome);
}

}  // namespace qxr
