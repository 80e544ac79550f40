#pragma once
// The product as the program meets it on the serial line: its boot loader, the module that sits in
// front of it in the online active mode, and the serial test peer. Bytes go in, reply bursts come out;
// the simulator does no line I/O of its own, so the same logic serves the in-process port on virtual
// time and the pseudo-terminal of qxr-devsim.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/FrameCodec.h"

namespace qxr::sim {

// A module address that answers every address.
constexpr int kAnyAddress = -1;
constexpr uint32_t kInnerChannelBaud = 57600;
constexpr uint32_t kWifiChannelBaud = 115200;
// Longest text a CommandFrame can have: LENID holds at most 4095 characters of INFO.
constexpr size_t kMaxFrameChars = 18 + 4095;
// A ModuleFrame: address byte, an 18-character CommandFrame without INFO, CRC low byte, CRC high byte.
constexpr size_t kModuleFrameBytes = 21;
constexpr size_t kTestMessageBytes = 8;
constexpr size_t kTestAnswerBytes = 9;

// Which line rate the module listens at.
enum class ModuleChannel { Inner, Wifi, Any };

// Drops every acknowledgement of data packet `number`, or only those of its first `attempts` frames
// (attempts 3: the packet is acknowledged at its fourth attempt). 0 attempts: every one.
struct DropPacketFault {
    uint16_t number = 1;
    uint32_t attempts = 0;
};

// Answers command `command` with reply `code` (3, 4 or 7 for the device's errors) instead of its
// acknowledgement; for data packets only at packet number `packet` when that is not 0. A command
// answered this way has no effect (no packet kept, no flag written, no image).
struct ErrorReplyFault {
    uint8_t code = reply::kReceiveCheckError;
    uint8_t command = 0x82;
    uint16_t packet = 0;
};

struct SimOptions {
    // The image is written here at the finish command; empty: kept in memory only.
    std::string imageOut;

    // Module role: answers the first-link ModuleFrame of this address (kAnyAddress: of every address)
    // when the line runs at the channel's rate. The serial test peer listens at the same address.
    int moduleAddress = 0;
    ModuleChannel moduleChannel = ModuleChannel::Any;
    // When set, the boot loader is reachable only through the module: CommandFrames are ignored
    // until the second-link ModuleFrame has arrived.
    bool moduleGate = false;
    // Answers the 8-byte serial test message with 9 bytes.
    bool testPeer = false;

    // Boot loader state: the encryption flag and what read-version reports
    // (year - 2000, month, day, hour, minute, second, version major, version minor).
    uint8_t encryptionFlag = 0;
    std::array<uint8_t, 8> versionInfo{19, 7, 9, 12, 30, 0, 1, 8};
    // Reply code sent for a CommandFrame that fails its checks; 0: stay silent.
    uint8_t badFrameReply = 0;
    // After each data packet it keeps, the product writes its flash for this long, drops whatever
    // reaches it meanwhile (frames begun then are lost whole or in part), and acknowledges the
    // packet when it is done. Timed by the clock
    // (SetClock); without one, only what came in the same input behind the packet is dropped.
    uint32_t busyMs = 0;

    // Faults.
    std::vector<uint32_t> dropAcks;  // 1-based numbers over all acknowledgements sent for commands
    std::vector<DropPacketFault> dropPackets;
    std::vector<ErrorReplyFault> errorReplies;
    uint32_t replyDelayMs = 0;           // every reply starts this long after its command
    bool garbage = false;                // stray bytes in front of every reply, in the same burst
    bool split = false;                  // every reply in two bursts...
    uint32_t splitGapMs = 150;           // ...with this much silence between them
    std::optional<uint32_t> selfLinkMs;  // sends reply 1 unasked this long after the port opens

    // A stream of products, as on a production bench: after each end command the product is taken
    // off the line for this long (nothing answers), then the next one answers, fresh from the
    // factory. A "%n" in imageOut becomes the product's number, so each keeps its own image.
    std::optional<uint32_t> swapAfterMs;
    // Read version keeps reporting versionInfo after a finish, as a boot loader that fails to
    // store it would; otherwise it reports what the last finish command wrote.
    bool staleVersion = false;
};

// One write onto the line. It starts no earlier than `delayMs` after the input that caused it and no
// earlier than `gapMs` after the previous burst has left the line.
struct ReplyBurst {
    std::string bytes;
    uint32_t delayMs = 0;
    uint32_t gapMs = 0;
};

struct SimCounters {
    uint32_t framesOk = 0;           // CommandFrames that passed every check
    uint32_t framesBad = 0;          // CommandFrames that failed one (or were cut off by a new "~")
    uint32_t garbageBytes = 0;       // bytes skipped outside any frame
    uint32_t ignoredFrames = 0;      // good frames not acted upon (module gate closed)
    uint32_t malformedCommands = 0;  // good frames whose INFO does not fit their command
    uint32_t unknownCommands = 0;
    uint32_t firstLinks = 0;
    uint32_t secondLinks = 0;
    uint32_t packetFrames = 0;  // data packet frames received, resends included
    uint32_t resends = 0;       // data packet frames whose number had been received before
    uint32_t finishSeen = 0;
    uint32_t endSeen = 0;
    uint32_t acksSent = 0;  // acknowledgements put on the line (error replies included)
    uint32_t acksDropped = 0;
    uint32_t errorReplies = 0;
    uint32_t moduleFrames = 0;
    uint32_t moduleFramesBad = 0;  // right length and CRC but a payload that fails its checks
    uint32_t moduleAnswers = 0;
    uint32_t moduleLinks = 0;
    uint32_t testMessages = 0;
    uint32_t testAnswers = 0;
    uint32_t selfLinks = 0;
    uint32_t busyBytes = 0;   // bytes dropped while writing the flash (busyMs)
    uint32_t busyFrames = 0;  // frames whose "~" was among them
};

// Line time of `bytes` at `baud`, 10 bits a byte, rounded up; 0 when baud is 0.
uint32_t LineTimeMs(size_t bytes, uint32_t baud);
// Whether `frame` (from "~" to the carriage return) is a well-formed CommandFrame: upper-case hex
// fields, LCHKSUM matching LENID, an even LENID that matches the length, CHKSUM, EOI.
bool IsValidCommandFrame(std::string_view frame);
// The 21-byte module frame of `address` around an 18-character payload, CRC-16/MODBUS low byte first.
std::string ModuleFrameBytes(uint8_t address, std::string_view payload);
// The reply frame the boot loader sends: VER, ADR and CID1 0.
std::string ReplyFrameText(uint8_t code, const uint8_t* info = nullptr, size_t infoBytes = 0);
// Bytes shown in a log line: printable text as it is, "\r" for carriage returns, "\xHH" otherwise,
// cut after `maxChars` input bytes.
std::string PrintableBytes(std::string_view bytes, size_t maxChars = 80);

class DeviceSimulator {
  public:
    using LogSink = std::function<void(const std::string& line)>;
    // Milliseconds on any steady scale; only the product stream needs it.
    using Clock = std::function<uint64_t()>;

    explicit DeviceSimulator(SimOptions options = {});

    // Takes bytes off the line and returns the bursts to send back, in order. Bytes that may still
    // become a frame are held until more arrive or the line goes quiet.
    std::vector<ReplyBurst> Feed(const uint8_t* data, size_t length);
    std::vector<ReplyBurst> Feed(std::string_view bytes);
    // The line has been quiet: a held address byte that never became a module frame or test
    // message is garbage after all. An unfinished CommandFrame keeps waiting for its carriage return.
    std::vector<ReplyBurst> LineIdle();
    bool HasPendingInput() const { return !m_input.empty(); }
    // Writing its flash after a data packet (busyMs): what arrives now is dropped.
    bool Busy() const;
    // The program has opened its port: with selfLinkMs set, the unasked first-link reply.
    std::vector<ReplyBurst> PortOpened();

    // The rate the program's port runs at; the module answers only at its channel's rate.
    void SetLineRate(uint32_t baud) { m_lineRate = baud; }
    uint32_t LineRate() const { return m_lineRate; }

    // Faults may be changed between inputs.
    SimOptions& Options() { return m_options; }
    const SimOptions& Options() const { return m_options; }
    void SetLogSink(LogSink sink) { m_log = std::move(sink); }
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    // The product on the line now, counted from 1 (the stream of products).
    uint32_t ProductNumber() const { return m_product; }

    const SimCounters& Counters() const { return m_counters; }
    // The packets kept, by packet number (a resend replaces the earlier copy).
    const std::map<uint16_t, std::string>& Packets() const { return m_packets; }
    // The kept packets in number order, concatenated.
    std::string Image() const;
    // Block count of the last data packet kept.
    uint16_t BlockCount() const { return m_blockCount; }
    // Packets 1 to the block count, every one present and no other.
    bool ImageComplete() const;
    // INFO of the last finish command acted upon.
    const std::optional<std::array<uint8_t, 8>>& FinishInfo() const { return m_finishInfo; }
    uint8_t EncryptionFlag() const { return m_options.encryptionFlag; }
    bool ModuleLinked() const { return m_moduleLinked; }
    // Empty, or why the image could not be written at the last finish.
    const std::string& ImageWriteError() const { return m_imageWriteError; }
    // Counters and results as key=value lines.
    std::string StatusText() const;

  private:
    enum class Match { None, Partial, Full };

    void Process(std::vector<ReplyBurst>& out, bool lineIdle);
    size_t TakeOne(std::string_view rest, bool lineIdle, std::vector<ReplyBurst>& out);
    Match MatchModuleFrame(std::string_view rest) const;
    Match MatchTestMessage(std::string_view rest) const;
    void HandleCommandFrame(std::string_view frame, std::vector<ReplyBurst>& out);
    void HandleModuleFrame(std::string_view bytes, std::vector<ReplyBurst>& out);
    void HandleTestMessage(std::string_view bytes, std::vector<ReplyBurst>& out);
    void AnswerBadFrame(std::vector<ReplyBurst>& out);
    void HandleDataPacket(const uint8_t* info, size_t infoBytes, std::vector<ReplyBurst>& out);
    void HandleFinish(const uint8_t* info, std::vector<ReplyBurst>& out);
    const ErrorReplyFault* ErrorFaultFor(uint8_t command, std::optional<uint16_t> packet) const;
    // Sends an acknowledgement unless a drop fault takes it off the line.
    void Acknowledge(uint8_t code, const uint8_t* info, size_t infoBytes, std::optional<uint16_t> packet,
                     uint32_t attempt, std::vector<ReplyBurst>& out);
    void SendBurst(std::string bytes, uint32_t delayMs, const char* what, std::vector<ReplyBurst>& out);
    bool AddressMatches(uint8_t address) const;
    bool ChannelRateMatches() const;
    void WriteImage();
    void Log(const std::string& line) const;
    // False while the stream's product is off the line; a new one arrives when its time is up.
    bool ProductPresent();
    void NextProduct();
    uint64_t Now() const { return m_clock ? m_clock() : 0; }
    void DropWhileBusy(std::string_view bytes);

    SimOptions m_options;
    const SimOptions m_factory;  // what a new product of the stream starts with
    LogSink m_log;
    Clock m_clock;
    uint32_t m_product = 1;
    std::optional<uint64_t> m_awayUntilMs;
    std::optional<uint64_t> m_busyUntilMs;
    // Set when a data packet was kept in the input being processed: the rest of it is dropped.
    bool m_becameBusy = false;
    std::string m_input;
    uint32_t m_lineRate = 0;
    SimCounters m_counters;
    uint32_t m_acknowledgements = 0;  // numbered as they are decided, dropped ones included
    std::map<uint16_t, std::string> m_packets;
    std::map<uint16_t, uint32_t> m_attempts;
    uint16_t m_blockCount = 0;
    std::optional<std::array<uint8_t, 8>> m_finishInfo;
    bool m_moduleLinked = false;
    std::string m_imageWriteError;
};

}  // namespace qxr::sim
