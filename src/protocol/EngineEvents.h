#pragma once
// What one port's engine tells the world: the outcome of each operation as a value, and what
// happens on the way as events to an observer. Front ends (the window, qxr-flash) turn these into
// boxes, captions, progress lines and exit codes; the engine itself shows nothing.
#include <cstddef>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qxr {

enum class OutcomeCode {
    Complete,               // the image went in: `bytes`, `packets`
    Refused,                // nothing was sent: `detail` gives the reason
    LinkFailed,             // `linkStep` 1 (first link) or 2 (second link) was not acknowledged
    PacketNotAcknowledged,  // `packet` of `packets` got no acknowledgement after `attempts`
    DeviceError,            // the device answered `deviceCode` (3, 4 or 7); `detail` is its message
    FinishNotAcknowledged,  // every packet went, the finish command got no acknowledgement
    PortError,              // the port could not be opened or written: `detail` is the system's text
    PortLost,               // the port went away at `packet` of `packets`: `detail` is the reason
                            // (with `notOpen`: it had gone before the operation began)
    Cancelled,              // stopped on request before the next packet
    ModuleConnected,        // the module answered; `channel` tells which for kind 5
    ModuleNoAnswer,         // no module answered the connect poll
    TestAnswered,           // the serial port test got its answer
    TestNoAnswer,           // ... and did not
    Acknowledged,           // a service command was acknowledged
    NotAcknowledged,        // ... and was not
    VerifyFailed,           // the version read back after the update is not the one written: `detail`
    OutOfStep,              // an acknowledgement could not be matched to its send at `packet`: `detail`
};

// What the finish command writes and read version reports: year - 2000, month, day, hour, minute,
// second, version major, version minor.
using DeviceStamp = std::array<uint8_t, 8>;
// "2026-12-14 02:09:21" and "1.8".
std::string StampTimeText(const DeviceStamp& stamp);
std::string StampVersionText(const DeviceStamp& stamp);

struct Outcome {
    OutcomeCode code = OutcomeCode::Complete;
    int32_t bytes = 0;       // image bytes of the run
    int packet = 0;          // 1-based packet at fault (PacketNotAcknowledged, PortLost, Cancelled)
    int packets = 0;         // packets of the image
    int attempts = 0;        // attempts made for the packet at fault
    int retries = 0;         // attempts beyond the first, over the whole run
    int linkStep = 0;        // LinkFailed: 1 or 2
    uint8_t deviceCode = 0;  // DeviceError: the reply code
    uint8_t channel = 0;     // ModuleConnected: the channel that answered (kind 5), else 0
    uint32_t baud = 0;       // ModuleConnected: the rate the module answered at
    std::string detail;      // Refused, DeviceError, PortError, PortLost, VerifyFailed
    // Complete: what the finish command wrote; a read version: what the device reported.
    std::optional<DeviceStamp> stamp;
    std::optional<bool> encryptionFlag;  // a read of the flag: its value
    uint8_t command = 0;     // the command in flight when the operation failed (0x80 to 0x87), else 0
    int damagedReplies = 0;  // replies not acted upon because their checks failed
    // Sends the product never answered: a sync's reply came with none before it, or neither the
    // acknowledgement nor a sync's reply came in time. The line's damage, unlike resends made only
    // because an answer could not be told from another packet's.
    int unansweredSends = 0;
    // The product did not answer a sync, so its replies were counted (and timed) instead.
    bool repliesCounted = false;
    // PortLost, PortError: the port was closed when the operation began, so nothing was sent.
    // `detail` names the port and why it is closed.
    bool notOpen = false;
    std::string port;  // the port the operation ran on, as the user names it ("COM7")

    bool Succeeded() const {
        return code == OutcomeCode::Complete || code == OutcomeCode::ModuleConnected ||
               code == OutcomeCode::TestAnswered || code == OutcomeCode::Acknowledged;
    }
};

// A line for people: "packet 50 of 196 not acknowledged after 4 attempts", "complete, 2600 bytes".
std::string DescribeOutcome(const Outcome& outcome);
// What more there is to say about a failure, for the line after its message: "12 replies from the
// device failed their checksum"; empty when there is nothing to add.
std::string OutcomeCause(const Outcome& outcome);
// For a complete update that needed more resends than a fit line does (more than 1 packet in
// 1000), the line after the completion message; empty otherwise.
std::string LineFitNote(const Outcome& outcome);
// The cause that goes under the device's own "Receive Check Error" about a data packet.
constexpr char kDamagedFrameCause[] =
    "The product received a damaged frame: check the cable and the baud rate.";
// A stable lower-case word for machines: "complete", "packet-not-acknowledged", ...
const char* OutcomeName(OutcomeCode code);

enum class EnginePhase { Linking, ConnectingModule, Sending, Finishing, Testing, Verifying };
const char* PhaseName(EnginePhase phase);

// What the device (or the receive path on its behalf) has to say, outside any outcome.
enum class DeviceMessage {
    ReceiveCheckError,      // reply 3: the text is "Receive Check Error"
    FlashCheckError,        // reply 4
    StartCheckError,        // reply 7
    HardwareAsksForUpdate,  // the device began a link by itself and it was answered
    SecondLinkFailed,       // ... and the answer to it was not acknowledged
    ReadFlagFailed,         // the flag read after such a link was not acknowledged
    EncryptionFlag,         // the flag's value: "1" or "0"
    Version,                // the device's update time and version, as a sentence
    TestAnswered,           // a good 9-byte serial test answer arrived
};

enum class FrameDirection { Sent, Received };

// Why a packet goes again: no acknowledgement came for it, or one came that may have been an earlier
// packet's (acknowledgements carry no packet number).
enum class RetryCause { NoAnswer, AnswerOwedElsewhere };

struct PacketRetry {
    int packet = 0;   // 1-based
    int attempt = 0;  // the attempt the send about to be made is: sends proved unanswered so far, plus 1
    int attempts = 0; // the attempts a packet has (4; with replies counted, one more for each reply owed)
    RetryCause cause = RetryCause::NoAnswer;
};
// "no-answer", "answer-owed-elsewhere".
const char* RetryCauseName(RetryCause cause);

// Why a port is closed.
enum class PortClosure {
    None,            // it is open
    NotOpened,       // nothing has opened it yet
    OpeningFailed,   // the last opening failed: `reason` is the cause
    DeviceWentAway,  // its device went away while it was open: `reason` names port, device and cause
    Closed,          // closed on purpose
};

// The port as the front end shows it: "COM7 open at 57600 baud", "COM7 closed: the device went away".
struct PortStatus {
    std::string name;  // "COM7"
    uint32_t baud = 0;
    PortClosure closure = PortClosure::NotOpened;
    std::string reason;

    bool Open() const { return closure == PortClosure::None; }
    bool operator==(const PortStatus&) const = default;
};

class EngineObserver {
  public:
    virtual ~EngineObserver() = default;
    virtual void OnPhase(EnginePhase) {}
    // After each acknowledged packet: `bytesSent` counts earlier packets as full ones, as the
    // device numbers them; `bytesTotal` is the image size.
    virtual void OnPacketAcknowledged(int /*packet*/, int /*packets*/, int64_t /*bytesSent*/,
                                      int64_t /*bytesTotal*/) {}
    // Before the repeat of a packet.
    virtual void OnRetry(const PacketRetry& /*retry*/) {}
    // Before each try of a link that waits for the product to answer: whole seconds left, or -1
    // when the wait has no end.
    virtual void OnWaitingForProduct(int /*secondsLeft*/) {}
    // Called where the message arises, possibly inside a receive event; an observer that shows
    // a modal box there must keep serving events, as the waits rely on.
    virtual void OnDeviceMessage(DeviceMessage, const std::string& /*text*/) {}
    // Every byte written and every chunk received, for a trace.
    virtual void OnWire(FrameDirection, const uint8_t* /*bytes*/, size_t /*length*/) {}
    // A received reply that was not acted upon, and why: damaged, or an acknowledgement that no
    // command in flight awaits. For a trace.
    virtual void OnReplyIgnored(const std::string& /*why*/) {}
    // How the exchange goes on, said once when it changes ("the product does not answer a sync:
    // replies counted"). For a trace.
    virtual void OnNote(const std::string& /*note*/) {}
    virtual void OnOutcome(const Outcome&) {}
    // The port opened, closed, went away or changed its rate.
    virtual void OnPortStatus(const PortStatus&) {}
};

// Hands every event on to each of its observers, in order: the engine takes one observer, and a
// port has a reporter and a trace.
class FanOutObserver : public EngineObserver {
  public:
    void Add(EngineObserver* observer) { m_observers.push_back(observer); }

    void OnPhase(EnginePhase phase) override;
    void OnPacketAcknowledged(int packet, int packets, int64_t bytesSent, int64_t bytesTotal) override;
    void OnRetry(const PacketRetry& retry) override;
    void OnWaitingForProduct(int secondsLeft) override;
    void OnDeviceMessage(DeviceMessage message, const std::string& text) override;
    void OnWire(FrameDirection direction, const uint8_t* bytes, size_t length) override;
    void OnReplyIgnored(const std::string& why) override;
    void OnNote(const std::string& note) override;
    void OnOutcome(const Outcome& outcome) override;
    void OnPortStatus(const PortStatus& status) override;

  private:
    std::vector<EngineObserver*> m_observers;
};

}  // namespace qxr
