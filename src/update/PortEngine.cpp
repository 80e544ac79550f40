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
    void OnOutcome(const Outcome& outcome) override {
        if (target) target->OnOutcome(outcome);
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
    m_dispatcher = std::make_unique<ReceiveDispatcher>(*m_ctx, *m_commands);
    // A cancel or a lost port ends every wait at once instead of letting it run out.
    m_exchange.SetAbortCondition([this] { return m_cancel.load() || m_portLost; });
    m_com.SetPortLostHandler([this](const std::string& reason) {
        m_portLost = true;
        m_portLostReason = reason;
        // The device is gone, and with it the link. A running operation resets the state on its
        // way out; resetting it under a wait would pass for an acknowledgement.
        if (!m_busy) m_state.ResetLinkState();
    });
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

}  // namespace

// Marks the engine busy for one operation and reports its outcome on every way out. An operation
// that a cancel ended short is cancelled, whatever wait it was in; the replies that failed their
// checks on the way are counted in, for the failure's cause.
template <typename Run>
Outcome PortEngine::RunOperation(Run&& run) {
    m_busy = true;
    m_dispatcher->ClearDamagedReplies();
    Outcome outcome;
    try {
        outcome = run();
    } catch (...) {
        m_busy = false;
        throw;
    }
    m_busy = false;
    if (m_cancel.load() && !outcome.Succeeded()) outcome.code = OutcomeCode::Cancelled;
    outcome.damagedReplies = m_dispatcher->DamagedReplies();
    m_relay->OnOutcome(outcome);
    return outcome;
}

Outcome PortEngine::OpenPort(const std::string& commName, uint32_t baud) {
    return RunOperation([&] {
        Outcome outcome;
        try {
            // Another port, or the same one again: the one open now is closed first.
            m_com.StopComm();
            m_com.SetCommName(commName);
            m_com.SetBaudRate(baud);
            m_com.StartComm();
            // Nothing sent before this opening can be answered on it.
            m_state.DataReplies.Forget();
            outcome.code = OutcomeCode::Acknowledged;
        } catch (const AppError& error) {
            outcome.code = OutcomeCode::PortError;
            outcome.detail = error.what();
        }
        return outcome;
    });
}

void PortEngine::ClosePort() {
    // The end command of a run may still be on its way out.
    if (m_com.IsOpen()) m_com.DrainOutput(kCloseDrainLimitMs);
    m_com.StopComm();
}

void PortEngine::SetLineRate(uint32_t baud) { m_com.SetBaudRate(baud); }

void PortEngine::ChooseMode(UpdateMode mode) {
    m_state.ActiveMode = mode == UpdateMode::OnlineActive;
    m_state.ModuleConnected = false;
    m_state.ModuleReply = 0;
}

Outcome PortEngine::RunUpdate(const UpdateImage& image, FirmwareVersion version, UpdateMode mode) {
    m_portLost = false;
    m_state.ActiveMode = mode == UpdateMode::OnlineActive;
    return RunOperation([&] {
        FirmwareTransfer transfer(*m_ctx, *m_commands, m_clock, m_portLost);
        Outcome outcome = transfer.Run(image, version, m_cancel);
        if (outcome.code == OutcomeCode::PortLost) outcome.detail = m_portLostReason;
        return outcome;
    });
}

Outcome PortEngine::ConnectModule(uint8_t kind, int32_t address) {
    m_portLost = false;
    return RunOperation([&] {
        m_relay->OnPhase(EnginePhase::ConnectingModule);
        ModuleConnect connect(*m_ctx);
        return connect.Connect(kind, address);
    });
}

Outcome PortEngine::RunSerialTest(int32_t address) {
    m_portLost = false;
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
    m_portLost = false;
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
    m_portLost = false;
    return RunOperation([&] { return ReadVersionNow(); });
}

Outcome PortEngine::ReadEncryptionFlag() {
    m_portLost = false;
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
        const int step = m_commands->LinkHandshake();
        if (step == 0) {
            outcome.code = OutcomeCode::Acknowledged;
            return outcome;
        }
        if (m_portLost) {
            outcome.code = OutcomeCode::PortLost;
            outcome.detail = m_portLostReason;
            return outcome;
        }
        if (m_cancel.load()) continue;
        const int64_t now = static_cast<uint32_t>(m_loop.TickMs() - start);
        // A product that answered the first link but not the second is there and failing: no
        // point in waiting for it.
        if (step == 2 || waitMs == kWaitOnce || (waitMs != kWaitForever && now >= waitMs)) {
            outcome.code = OutcomeCode::LinkFailed;
            outcome.linkStep = step;
            return outcome;
        }
    }
}

Outcome PortEngine::WaitForLink(int64_t waitMs) {
    m_portLost = false;
    return RunOperation([&] { return LinkTries(waitMs, true); });
}

Outcome PortEngine::VerifyUpdate(const DeviceStamp& written, int64_t waitMs) {
    m_portLost = false;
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
