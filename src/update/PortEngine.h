#pragma once
// One product on one port. The engine holds that port's link state, its command exchange and its
// receive path, and runs the operations a front end asks for: link and update, module connect,
// serial port test, service commands. Each returns its outcome as a value and reports what happens
// on the way to the observer. It names no widget and shows no box: the window and qxr-flash are
// observers of it, and several engines (one per port, each on its own thread) can run at once.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Comm.h"
#include "platform/EventLoop.h"
#include "protocol/CommandExchange.h"
#include "protocol/EngineEvents.h"
#include "protocol/LinkState.h"
#include "update/PacketFileCheck.h"

namespace qxr {

class DeviceCommands;
class ReceiveDispatcher;
struct LinkContext;

constexpr int kPacketAttempts = 4;

struct FirmwareVersion {
    uint8_t major = 0;
    uint8_t minor = 0;
};

// Two decimal numbers from 0 to 255 joined by a point ("1.8", "2.10"); blanks around are allowed.
std::optional<FirmwareVersion> ParseVersionText(const std::string& text);

// The local date and time, read once.
std::tm ReadLocalTime();

// How the product takes the update: it is linked itself (passive), or through a module that a
// module connect reaches first (online active).
enum class UpdateMode { Passive, OnlineActive };

// The image as the update sends it: the checked packets and the import's byte count.
struct UpdateImage {
    const PacketFile* packets = nullptr;
    int32_t codeSize = 0;
};

// How a front end wants its port's exchange run: the pause before each command ([com]
// commandpause), and the reply checks (see SetCheckReplies, SetReplyTiming).
struct PortSettings {
    uint32_t commandPauseMs = 0;
    bool checkReplies = true;
    bool replyTiming = true;
    // When a data frame's acknowledgement is late by more than this product's own answers have been,
    // ask with a sync at once rather than after the full wait ([com] earlysync, --no-early-sync).
    bool earlySync = true;
};

class PortEngine {
  public:
    using LocalClock = std::function<std::tm()>;

    // The port and the loop are the front end's; the engine wires itself to the port's receive
    // and loss notifications and leaves them unwired when it goes.
    PortEngine(Comm& com, EventLoop& loop, LocalClock clock = ReadLocalTime);
    ~PortEngine();
    PortEngine(const PortEngine&) = delete;
    PortEngine& operator=(const PortEngine&) = delete;

    // The one observer; null for none.
    void SetObserver(EngineObserver* observer);

    // On (the default), replies whose checks fail are not acted upon; off for a device that sends
    // wrong checksums ([com] checkreplies=0, qxr-flash flash --no-reply-check).
    void SetCheckReplies(bool check);
    // On (the default), a data acknowledgement that arrives sooner after its frame than the frame's
    // line time at the port's rate allows answers an earlier send; off for a product whose port
    // ignores the rate ([com] replytiming=0, qxr-flash flash --no-reply-timing).
    void SetReplyTiming(bool on) { m_state.DataReplies.SetLineTimeRule(on); }

    void ApplySettings(const PortSettings& settings);
    void SetEarlySync(bool on) { m_earlySync = on; }
    void SetCommandPause(uint32_t ms) { m_exchange.SetCommandPause(ms); }
    // Serves the port's events for `ms`, or less when a cancel comes: a pause between operations.
    void Pause(uint32_t ms);
    // The same, ended early also by Wake or by any event of the port: for a wait on something
    // outside the engine, which calls Wake when it comes.
    void PauseUntilWoken(uint32_t ms) { m_loop.ServeEvents(ms); }
    // Safe from any thread: ends a PauseUntilWoken now.
    void Wake() { m_loop.Wake(); }
    // The engine's millisecond tick; wraps, so callers subtract.
    uint32_t TickMs() { return m_loop.TickMs(); }

    // The port's link state, for reading: front ends hand each operation its values instead.
    const LinkState& State() const { return m_state; }
    // The same for writing: for the engine's own parts and their tests, never for a front end.
    LinkState& InternalState() { return m_state; }
    CommandExchange& Exchange() { return m_exchange; }
    Comm& Port() { return m_com; }

    // Opens the port at `address`, as its front end resolved it; PortError with the system's text
    // when it cannot be opened.
    Outcome OpenPort(const PortAddress& address, uint32_t baud);
    // Closes the port, after the bytes written so far have left it.
    void ClosePort();
    // When the port's device went away and the port is still closed: opens it again at the same
    // rate, if the device is back, at `address`: the port's as its front end resolves it now (the
    // window's [devices] entry may have been edited meanwhile). True when it is open now. Nothing
    // is said when the device is not back yet; the front end asks again later.
    bool ReopenLostPort(const PortAddress& address);
    // The port as it is now: its name, its rate, and whether and why it is closed. Observers hear
    // of every change through OnPortStatus.
    PortStatus Status() const;
    // The line's rate from now on; applied at once when the port is open.
    void SetLineRate(uint32_t baud);
    // The mode the port is in between operations: in the online active mode, bytes that arrive
    // before a module is connected are taken for a module's answer. Either way a connected module
    // is forgotten and must be connected again.
    void ChooseMode(UpdateMode mode);

    // Links when not linked yet, sends every packet (up to four attempts each), then the finish
    // command with date, time and `version`, and the end command. The link state is reset on
    // every way out. Refused when the image is empty or damaged. In the passive mode the first
    // link is tried again, each try with its usual wait, for up to `resetWaitMs` (kWaitOnce: one
    // try), so the technician has time to reset the product; the observer hears of each try.
    Outcome RunUpdate(const UpdateImage& image, FirmwareVersion version, UpdateMode mode,
                      int64_t resetWaitMs = 0);
    // Polls the module at `address` with the first link wrapped in a module frame, at the rates
    // of product kind `kind`, and, once it answers, sends the second link the same way and sets
    // the rate of the update. The port must be in the online active mode (ChooseMode).
    Outcome ConnectModule(uint8_t kind, int32_t address);
    // Sends the test message to `address` at 9600 baud and waits for the answer.
    Outcome RunSerialTest(int32_t address);
    Outcome WriteEncryptionFlag(bool flag);
    // Acknowledged with the device's answer in `stamp` (ReadVersion) or `encryptionFlag`.
    Outcome ReadVersion();
    Outcome ReadEncryptionFlag();

    // Links with the product, sending the first link again, each try with its usual wait, until
    // the product answers or `waitMs` has passed (kWaitOnce: one try, kWaitForever: until
    // cancelled). A try that fails sooner (a refusal comes at once) is followed by the rest of its
    // wait, so a product is asked at most once a link time-out. Acknowledged when linked; the next
    // RunUpdate then goes straight to the packets.
    static constexpr int64_t kWaitOnce = 0;
    static constexpr int64_t kWaitForever = -1;
    Outcome WaitForLink(int64_t waitMs);
    // After a complete update: links again (trying for up to `waitMs`), reads the version and
    // compares it with what the finish command wrote. Acknowledged when both agree, else
    // VerifyFailed naming both values.
    Outcome VerifyUpdate(const DeviceStamp& written, int64_t waitMs);

    // Safe from any thread and from a signal handler: the running operation stops before its
    // next packet or wait and returns Cancelled; the port is left open for the front end to close.
    // The engine's event loop is woken, so a wait ends within moments rather than at its deadline.
    void RequestCancel() {
        m_cancel.store(true);
        m_loop.Wake();
    }
    bool CancelRequested() const { return m_cancel.load(); }
    // Withdraws a cancel that no operation took up, so the next operation starts afresh.
    void ClearCancel() { m_cancel.store(false); }
    // True while an operation runs. An operation asked for meanwhile (from inside a wait of this
    // one) is refused: front ends queue their operations and run them one after the other.
    bool Busy() const { return m_busy; }

    // A link the product begins by itself (its first-link reply while nothing is awaited) is
    // answered by an operation of its own, after what the front end has queued and never inside
    // another operation's wait: the engine hands `answer` to the scheduler, which must run it
    // later on the engine's thread, the way it runs operations. An answer that only gets its turn
    // after another operation has used the line is dropped: that operation has linked, or the
    // product has moved on. Without a scheduler, such a link is not answered.
    using Scheduler = std::function<void(std::function<void()> answer)>;
    void SetDeviceLinkScheduler(Scheduler schedule) { m_scheduleDeviceLink = std::move(schedule); }
    // The port reported that its device went away since the last operation started.
    bool PortLost() const { return m_portLost; }

    // The receive event; the engine wires it to the port itself. Exposed, with the parts below,
    // for front ends that guard it and for tests.
    void ComReceiveData(const uint8_t* data, uint16_t length);
    const ReceiveDispatcher& Dispatcher() const { return *m_dispatcher; }
    DeviceCommands& Commands() { return *m_commands; }

  private:
    class Relay;
    // `usesPort`: on a closed port the operation does not run and says why the port is closed.
    template <typename Run>
    Outcome RunOperation(Run&& run, bool usesPort = true);
    Outcome Finish(const UpdateImage& image, FirmwareVersion version);
    // `askForReset`: the observer hears of each try, so the front end can ask for the product.
    Outcome LinkTries(int64_t waitMs, bool askForReset);
    Outcome ReadVersionNow();
    Outcome NotOpen() const;
    // The dispatcher's hook for a link the product began; true when it will be answered.
    bool DeviceBeganLink();
    void AnswerDeviceLink(uint64_t ticket);
    void PortWentAway(const std::string& reason);
    // Tells the observer of the port's status when it differs from what it was told last.
    void ReportPortStatus();

    Comm& m_com;
    EventLoop& m_loop;
    LocalClock m_clock;
    LinkState m_state;
    CommandExchange m_exchange;
    std::unique_ptr<Relay> m_relay;
    std::unique_ptr<LinkContext> m_ctx;
    std::unique_ptr<DeviceCommands> m_commands;
    std::unique_ptr<ReceiveDispatcher> m_dispatcher;
    std::atomic<bool> m_cancel{false};
    bool m_busy = false;
    // Set when the port reports that its device went away; cleared when the next operation starts.
    bool m_portLost = false;
    std::string m_portLostReason;
    bool m_earlySync = true;
    // Why the port is closed, when it is; what observers were told last.
    PortClosure m_closure = PortClosure::NotOpened;
    std::string m_closureReason;
    std::optional<PortStatus> m_reported;
    // Operations started so far: an answer to the product's own link holds the count of its
    // moment, and is dropped when another operation has started since.
    uint64_t m_operations = 0;
    Scheduler m_scheduleDeviceLink;
    bool m_deviceLinkQueued = false;
    // Link tries run now, and the product has begun a link of its own during them.
    bool m_linkTriesRunning = false;
    bool m_deviceLinkSeen = false;
};

}  // namespace qxr
