#include "update/PortEngine.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include "image/ProductKinds.h"
#include "platform/AppError.h"
#include "protocol/CommTest.h"
#include "protocol/DeviceCommands.h"
#include "protocol/FrameCodec.h"
#include "protocol/LinkContext.h"
#include "protocol/ReceiveDispatcher.h"
#include "update/FirmwareTransfer.h"
#include "update/ModuleConnect.h"

namespace qxr {
namespace {

// Long enough for a 1 KiB packet at 9600 baud; a port that takes longer is stuck.
constexpr uint32_t kCloseDrainLimitMs = 2000;

std::optional<uint8_t> ParseByte(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || value > 255) return std::nullopt;
    return static_cast<uint8_t>(value);
}

}  // namespace

std::optional<FirmwareVersion> ParseVersionText(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    const size_t end = text.find_last_not_of(" \t") + 1;
    const std::string_view trimmed = std::string_view(text).substr(begin, end - begin);
    const size_t point = trimmed.find('.');
    if (point == std::string_view::npos) return std::nullopt;
    const auto major = ParseByte(trimmed.substr(0, point));
    const auto minor = ParseByte(trimmed.substr(point + 1));
    if (!major || !minor) return std::nullopt;
    return FirmwareVersion{*major, *minor};
}

std::tm ReadLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

// Passes the link units' events on to whichever observer is set now, so the units can hold one
// reference for the engine's whole life.
class PortEngine::Relay : public EngineObserver {
  public:
    EngineObserver* target = nullptr;
    void OnPhase(EnginePhase phase) override {
        if (target) target->OnPhase(phase);
    }
    void OnPacketAcknowledged(int packet, int packets, int64_t sent, int64_t total) override {
        if (target) target->OnPacketAcknowledged(packet, packets, sent, total);
    }
    void OnRetry(const PacketRetry& retry) override {
        if (target) target->OnRetry(retry);
    }
    void OnWaitingForProduct(int secondsLeft) override {
        if (target) target->OnWaitingForProduct(secondsLeft);
    }
    void OnDeviceMessage(DeviceMessage message, const std::string& text) override {
        if (target) target->OnDeviceMessage(message, text);
    }
    void OnWire(FrameDirection direction, const uint8_t* bytes, size_t length) override {
        if (target) target->OnWire(direction, bytes, length);
    }
    void OnReplyIgnored(const std::string& why) override {
        if (target) target->OnReplyIgnored(why);
    }
    void OnNote(const std::string& note) override {
        if (target) target->OnNote(note);
    }
    void OnOutcome(const Outcome& outcome) override {
        if (target) target->OnOutcome(outcome);
    }
    void OnPortStatus(const PortStatus& status) override {
        if (target) target->OnPortStatus(status);
    }
};

PortEngine::PortEngine(Comm& com, EventLoop& loop, LocalClock clock)
    : m_com(com),
      m_loop(loop),
      m_clock(std::move(clock)),
      m_exchange(m_state, com, loop),
      m_relay(std::make_unique<Relay>()) {
    m_ctx = std::unique_ptr<LinkContext>(new LinkContext{m_state, m_com, m_loop, m_exchange, *m_relay});
    m_commands = std::make_unique<DeviceCommands>(*m_ctx);
    m_dispatcher = std::make_unique<ReceiveDispatcher>(*m_ctx);
    m_dispatcher->SetDeviceLinkHandler([this] { return DeviceBeganLink(); });
    // A cancel or a lost port ends every wait at once instead of letting it run out.
    m_exchange.SetAbortCondition([this] { return m_cancel.load() || m_portLost; });
    m_com.SetPortLostHandler([this](const std::string& reason) { PortWentAway(reason); });
    // The port hands on each reply frame the moment it is whole; it is given the rule, not the format.
    // While a module answer is awaited, one byte in front of a short frame is its address.
    m_com.SetFrameBoundary([this](const uint8_t* data, size_t length) {
        return m_state.ActiveMode && !m_state.ModuleConnected ? FindReceiveCutAwaitingModule(data, length)
                                                              : FindReceiveCut(data, length);
    });
    m_exchange.SetWriteTap([this](const uint8_t* bytes, size_t length) {
        m_relay->OnWire(FrameDirection::Sent, bytes, length);
    });
    m_com.SetReceiveHandler([this](const uint8_t* data, uint16_t length) { ComReceiveData(data, length); });
}

PortEngine::~PortEngine() {
    m_com.SetReceiveHandler(nullptr);
    m_com.SetPortLostHandler(nullptr);
}

void PortEngine::SetObserver(EngineObserver* observer) { m_relay->target = observer; }

void PortEngine::SetCheckReplies(bool check) { m_dispatcher->SetCheckReplies(check); }

void PortEngine::ComReceiveData(const uint8_t* data, uint16_t length) {
    m_relay->OnWire(FrameDirection::Received, data, length);
    m_dispatcher->ComReceiveData(data, length);
}

namespace {

// The cause line of an opening error ("Error opening serial port\nCOM9 (/dev/ttyS8): ..."): the
// line that names the port.
std::string CauseLine(const std::string& text) {
    const size_t lastBreak = text.find_last_of('\n');
    return lastBreak == std::string::npos ? text : text.substr(lastBreak + 1);
}

}  // namespace

// Marks the engine busy for one operation and reports its outcome on every way out. An operation
// that a cancel ended short is cancelled, whatever wait it was in; the replies that failed their
// checks on the way are counted in, for the failure's cause.
template <typename Run>
Outcome PortEngine::RunOperation(Run&& run, bool usesPort) {
    if (m_busy) {
        // Asked for from inside a wait of the operation running now: its commands would mix with
        // that one's on the line, and each would take the other's replies.
        Outcome refused;
        refused.code = OutcomeCode::Refused;
        refused.detail = "another operation is running on this port";
        return refused;
    }
    ++m_operations;
    m_busy = true;
    m_portLost = false;
    m_dispatcher->ClearDamagedReplies();
    Outcome outcome;
    try {
        outcome = usesPort && !m_com.IsOpen() ? NotOpen() : run();
    } catch (...) {
        m_busy = false;
        throw;
    }
    m_busy = false;
    if (m_cancel.load() && !outcome.Succeeded()) outcome.code = OutcomeCode::Cancelled;
    outcome.damagedReplies = m_dispatcher->DamagedReplies();
    outcome.port = m_com.Address().name;
    m_relay->OnOutcome(outcome);
    // A module connect and the serial test leave the line at another rate.
    ReportPortStatus();
    return outcome;
}

Outcome PortEngine::NotOpen() const {
    Outcome outcome;
    outcome.notOpen = true;
    switch (m_closure) {
        case PortClosure::DeviceWentAway:
            // The same as a loss during a run, so a front end that waits for the device to come
            // back treats both alike.
            outcome.code = OutcomeCode::PortLost;
            outcome.detail = m_closureReason;
            break;
        case PortClosure::OpeningFailed:
            outcome.code = OutcomeCode::PortError;
            outcome.detail = m_closureReason;
            break;
        default:
            outcome.code = OutcomeCode::PortError;
            outcome.detail = m_com.Address().name + ": not opened";
            break;
    }
    return outcome;
}

void PortEngine::ApplySettings(const PortSettings& settings) {
    m_exchange.SetCommandPause(settings.commandPauseMs);
    SetCheckReplies(settings.checkReplies);
    SetReplyTiming(settings.replyTiming);
    SetEarlySync(settings.earlySync);
}

void PortEngine::Pause(uint32_t ms) {
    // In slices, so a cancel is seen at once even where the loop cannot be woken.
    constexpr uint32_t kSliceMs = 100;
    for (uint32_t waited = 0; waited < ms && !CancelRequested(); waited += kSliceMs)
        m_exchange.PumpDelay(std::min(kSliceMs, ms - waited));
}

PortStatus PortEngine::Status() const {
    PortStatus status;
    status.name = m_com.Address().name;
    status.baud = m_com.BaudRate();
    if (m_com.IsOpen()) {
        status.closure = PortClosure::None;
    } else {
        // A port closed behind the engine's back (by a front end's own StopComm) is simply closed.
        status.closure = m_closure == PortClosure::None ? PortClosure::Closed : m_closure;
        if (status.closure == m_closure) status.reason = m_closureReason;
    }
    return status;
}

void PortEngine::ReportPortStatus() {
    const PortStatus now = Status();
    if (m_reported && *m_reported == now) return;
    m_reported = now;
    m_relay->OnPortStatus(now);
}

void PortEngine::PortWentAway(const std::string& reason) {
    m_portLost = true;
    m_portLostReason = reason;
    m_closure = PortClosure::DeviceWentAway;
    m_closureReason = reason;
    // The device is gone, and with it the link. A running operation resets the state on its way
    // out; resetting it under a wait would pass for an acknowledgement.
    if (!m_busy) m_state.ResetLinkState();
    ReportPortStatus();
}

Outcome PortEngine::OpenPort(const PortAddress& address, uint32_t baud) {
    return RunOperation(
        [&] {
            Outcome outcome;
            try {
                // Another port, or the same one again: the one open now is closed first.
                m_com.StopComm();
                m_com.SetAddress(address);
                m_com.SetBaudRate(baud);
                m_com.StartComm();
                m_closure = PortClosure::None;
                m_closureReason.clear();
                outcome.code = OutcomeCode::Acknowledged;
            } catch (const AppError& error) {
                outcome.code = OutcomeCode::PortError;
                outcome.detail = error.what();
                m_closure = PortClosure::OpeningFailed;
                m_closureReason = CauseLine(outcome.detail);
            }
            return outcome;
        },
        false);
}

void PortEngine::ClosePort() {
    // The end command of a run may still be on its way out. A cancelled run's bytes are worth
    // nothing, and waiting for a data frame to cross a slow line would hold a Ctrl-C for seconds.
    if (m_com.IsOpen()) {
        if (CancelRequested())
            m_com.DiscardOutput();
        else
            m_com.DrainOutput(kCloseDrainLimitMs);
    }
    m_com.StopComm();
    m_closure = PortClosure::Closed;
    m_closureReason.clear();
    ReportPortStatus();
}

bool PortEngine::ReopenLostPort(const PortAddress& address) {
    if (m_busy || m_com.IsOpen() || m_closure != PortClosure::DeviceWentAway) return m_com.IsOpen();
    m_com.SetAddress(address);
    try {
        m_com.StartComm();
    } catch (const AppError&) {
        // Not back yet; the loss stays the reason the port is closed.
        return false;
    }
    m_state.ResetLinkState();
    m_closure = PortClosure::None;
    m_closureReason.clear();
    ReportPortStatus();
    return true;
}

void PortEngine::SetLineRate(uint32_t baud) {
    m_com.SetBaudRate(baud);
    ReportPortStatus();
}

void PortEngine::ChooseMode(UpdateMode mode) {
    m_state.ActiveMode = mode == UpdateMode::OnlineActive;
    m_state.ModuleConnected = false;
    m_state.ModuleReply = 0;
}

Outcome PortEngine::RunUpdate(const UpdateImage& image, FirmwareVersion version, UpdateMode mode,
                              int64_t resetWaitMs) {
    m_state.ActiveMode = mode == UpdateMode::OnlineActive;
    return RunOperation([&] {
        FirmwareTransfer transfer(*m_ctx, *m_commands, m_clock, m_portLost, m_earlySync);
        // The product is reset by hand in the passive mode: it answers once the technician has
        // done so, so the first link keeps asking for a while. A refused image waits for nothing.
        if (mode == UpdateMode::Passive && resetWaitMs != kWaitOnce && !m_state.Linked &&
            !FirmwareTransfer::Refusal(image)) {
            Outcome linked = LinkTries(resetWaitMs, true);
            if (!linked.Succeeded()) {
                linked.bytes = image.codeSize;
                linked.packets = static_cast<int>(image.packets->packets.size());
                return linked;
            }
        }
        Outcome outcome = transfer.Run(image, version, m_cancel);
        if (outcome.code == OutcomeCode::PortLost) outcome.detail = m_portLostReason;
        return outcome;
    });
}

Outcome PortEngine::ConnectModule(uint8_t kind, int32_t address) {
    return RunOperation([&] {
        m_relay->OnPhase(EnginePhase::ConnectingModule);
        ModuleConnect connect(*m_ctx);
        return connect.Connect(kind, address);
    });
}

Outcome PortEngine::RunSerialTest(int32_t address) {
    return RunOperation([&] {
        m_relay->OnPhase(EnginePhase::Testing);
        // The window has set it already; setting it again would only reopen the line's rate.
        if (m_com.BaudRate() != kTestBaud) m_com.SetBaudRate(kTestBaud);
        const auto message = TestMessage(address);
        m_exchange.WriteRaw(message.data(), message.size());
        Outcome outcome;
        outcome.code = WaitForTestReply(m_exchange, m_state, kTestReplyTimeoutMs) ? OutcomeCode::TestAnswered
                                                                                  : OutcomeCode::TestNoAnswer;
        return outcome;
    });
}

Outcome PortEngine::WriteEncryptionFlag(bool flag) {
    return RunOperation([&] {
        Outcome outcome;
        outcome.code =
            m_commands->WriteEncryptionFlag(flag) ? OutcomeCode::Acknowledged : OutcomeCode::NotAcknowledged;
        outcome.command = outcome.Succeeded() ? 0 : cmd::kWriteEncryption;
        return outcome;
    });
}

Outcome PortEngine::ReadVersionNow() {
    Outcome outcome;
    const uint32_t before = m_state.VersionReplies;
    outcome.code = m_commands->ReadVersion() ? OutcomeCode::Acknowledged : OutcomeCode::NotAcknowledged;
    // Only an answer that came for this command counts.
    if (outcome.Succeeded() && m_state.VersionReplies != before) outcome.stamp = m_state.VersionReply;
    if (outcome.Succeeded() && !outcome.stamp) outcome.code = OutcomeCode::NotAcknowledged;
    if (!outcome.Succeeded()) outcome.command = cmd::kReadVersion;
    return outcome;
}

Outcome PortEngine::ReadVersion() {
    return RunOperation([&] { return ReadVersionNow(); });
}

Outcome PortEngine::ReadEncryptionFlag() {
    return RunOperation([&] {
        Outcome outcome;
        const uint32_t before = m_state.FlagReplies;
        outcome.code =
            m_commands->ReadEncryptionFlag() && m_state.FlagReplies != before ? OutcomeCode::Acknowledged
                                                                              : OutcomeCode::NotAcknowledged;
        if (outcome.Succeeded()) outcome.encryptionFlag = m_state.FlagReply;
        if (!outcome.Succeeded()) outcome.command = cmd::kReadEncryption;
        return outcome;
    });
}

Outcome PortEngine::LinkTries(int64_t waitMs, bool askForReset) {
    Outcome outcome;
    m_relay->OnPhase(EnginePhase::Linking);
    // While the tries run, a link the product begins by itself is taken up by them.
    struct TriesRunning {
        PortEngine& engine;
        explicit TriesRunning(PortEngine& e) : engine(e) {
            engine.m_linkTriesRunning = true;
            engine.m_deviceLinkSeen = false;
        }
        ~TriesRunning() {
            engine.m_linkTriesRunning = false;
            engine.m_deviceLinkSeen = false;
        }
    } running(*this);
    auto lost = [&] {
        outcome.code = OutcomeCode::PortLost;
        outcome.detail = m_portLostReason;
        return outcome;
    };
    const uint32_t start = m_loop.TickMs();
    for (;;) {
        if (m_cancel.load()) {
            outcome.code = OutcomeCode::Cancelled;
            return outcome;
        }
        const int64_t elapsed = static_cast<uint32_t>(m_loop.TickMs() - start);
        if (waitMs != kWaitOnce && askForReset) {
            const int64_t left = waitMs == kWaitForever ? -1 : std::max<int64_t>(waitMs - elapsed, 0);
            m_relay->OnWaitingForProduct(left < 0 ? -1 : static_cast<int>((left + 999) / 1000));
        }
        const uint32_t tryStart = m_loop.TickMs();
        int step = 0;
        if (m_deviceLinkSeen) {
            // The product sent its first-link reply unasked between two tries: the second step
            // answers it.
            m_deviceLinkSeen = false;
            step = m_commands->SecondLink() ? 0 : 2;
        } else {
            step = m_commands->LinkHandshake();
        }
        if (step == 0) {
            outcome.code = OutcomeCode::Acknowledged;
            return outcome;
        }
        if (m_portLost) return lost();
        if (m_cancel.load()) continue;
        // A refusal comes at once; the rest of the try's wait keeps a product that refuses from
        // being asked hundreds of times a second.
        const uint32_t spent = m_loop.TickMs() - tryStart;
        if (spent < kLinkAckTimeoutMs)
            m_exchange.WaitUntil(kLinkAckTimeoutMs - spent, [this] { return m_deviceLinkSeen; });
        if (m_portLost) return lost();
        if (m_cancel.load() || m_deviceLinkSeen) continue;
        const int64_t now = static_cast<uint32_t>(m_loop.TickMs() - start);
        // A product that answered the first link but not the second is there and failing: no
        // point in waiting for it.
        if (step == 2 || waitMs == kWaitOnce || (waitMs != kWaitForever && now >= waitMs)) {
            outcome.code = OutcomeCode::LinkFailed;
            outcome.linkStep = step;
            outcome.command = step == 1 ? cmd::kFirstLink : cmd::kSecondLink;
            return outcome;
        }
    }
}

bool PortEngine::DeviceBeganLink() {
    if (m_busy) {
        // Between two link tries the product's own link is as good as an answer to ours; inside
        // any other operation it is not answered.
        if (!m_linkTriesRunning) return false;
        m_deviceLinkSeen = true;
        return true;
    }
    if (!m_scheduleDeviceLink) return false;
    if (m_deviceLinkQueued) return true;
    m_deviceLinkQueued = true;
    const uint64_t ticket = m_operations;
    m_scheduleDeviceLink([this, ticket] { AnswerDeviceLink(ticket); });
    return true;
}

void PortEngine::AnswerDeviceLink(uint64_t ticket) {
    m_deviceLinkQueued = false;
    // An operation that ran meanwhile has used the line: the product's request is stale.
    if (ticket != m_operations || m_busy || !m_com.IsOpen() || m_cancel.load()) return;
    RunOperation([&] {
        Outcome outcome;
        if (m_commands->AnswerDeviceLink()) {
            outcome.code = OutcomeCode::Acknowledged;
        } else {
            outcome.code = OutcomeCode::LinkFailed;
            outcome.linkStep = 2;
            outcome.command = cmd::kSecondLink;
        }
        return outcome;
    });
}

Outcome PortEngine::WaitForLink(int64_t waitMs) {
    return RunOperation([&] { return LinkTries(waitMs, true); });
}

Outcome PortEngine::VerifyUpdate(const DeviceStamp& written, int64_t waitMs) {
    return RunOperation([&] {
        m_relay->OnPhase(EnginePhase::Verifying);
        // The product restarts after the end command; it needs no one's hand to answer again.
        Outcome linked = LinkTries(waitMs, false);
        if (!linked.Succeeded()) return linked;
        Outcome read = ReadVersionNow();
        m_state.ResetLinkState();
        if (!read.Succeeded()) return read;
        const DeviceStamp& back = *read.stamp;
        std::string mismatch;
        if (back[6] != written[6] || back[7] != written[7])
            mismatch = "version read back " + StampVersionText(back) + ", written " + StampVersionText(written);
        if (!std::equal(back.begin(), back.begin() + 6, written.begin()))
            mismatch += (mismatch.empty() ? "" : "; ") + std::string("update time read back ") + StampTimeText(back) +
                        ", written " + StampTimeText(written);
        if (!mismatch.empty()) {
            read.code = OutcomeCode::VerifyFailed;
            read.detail = mismatch;
        }
        return read;
    });
}

}  // namespace qxr
