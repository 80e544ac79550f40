/*
 * Simulates a device on a serial line: received bytes are split into binary module frames, fixed
 * test messages, "~"-started text command frames and stray bytes, and the device answers with
 * timed reply bursts that the caller transmits. Feed appends bytes to m_input, and Process calls
 * TakeOne until a message is incomplete. A partial binary message holds the buffer until more
 * bytes come or LineIdle is called. Command frames change per-product state (stored packets, block
 * count, finish INFO, encryption flag, version), which NextProduct resets. Every reply goes
 * through Acknowledge, which applies the drop and error faults, then SendBurst, which can add
 * garbage or split the burst; a stored data packet can make the device busy, and while it is busy
 * Feed drops all input.
 */
#include "sim/DeviceSimulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "protocol/FrameCodec.h"
#include "update/Crc16Modbus.h"

namespace qxr::sim {
namespace {

// What a device line carries besides frames: a few bytes without "~" or a carriage return, so the
// program's receive path skips them in front of the reply.
constexpr char kGarbage[] = {'\x00', '\xFF', '\xA5', '#', '?'};
// The test message after its address byte.
constexpr uint8_t kTestTail[kTestMessageBytes - 1] = {0x00, 0x04, 0x01, 0x01, 0x55, 0xAA, 0x05};
// An empty-INFO command frame is SOI, twelve header characters, four checksum characters and EOI;
// a full frame is this plus LENID characters.
constexpr size_t kCommandFrameNoInfoChars = 18;
// A data packet's INFO starts with the block count and the packet number, each two bytes, low byte
// first.
constexpr size_t kDataHeaderBytes = 4;
// The finish INFO is stored and, unless staleVersion is set, becomes the version that read-version
// reports.
constexpr size_t kFinishInfoBytes = 8;

// Acknowledge counts any code not listed here as an error reply.
bool IsAcknowledgementCode(uint8_t code) {
    switch (code) {
        case reply::kFirstLink:
        case reply::kSecondLink:
        case reply::kDataPacket:
        case reply::kFinish:
        case reply::kWriteEncryption:
        case reply::kReadEncryption:
        case reply::kReadVersion:
            return true;
        default:
            return false;
    }
}

// Lowercase hex is rejected, so a frame written in lowercase counts as bad.
bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Reads four hex characters as a big-endian word, e.g. "0A1F" gives 0x0A1F; callers check first
// that the characters are hex.
uint16_t HexWord(std::string_view text, size_t offset) {
    uint8_t high = 0;
    uint8_t low = 0;
    HexToByte(text.data() + offset, high);
    HexToByte(text.data() + offset + 2, low);
    return static_cast<uint16_t>((high << 8) | low);
}

const char* CommandName(uint8_t code) {
    switch (code) {
        case cmd::kFirstLink:
            return "first-link";
        case cmd::kSecondLink:
            return "second-link";
        case cmd::kDataPacket:
            return "data-packet";
        case cmd::kFinish:
            return "finish";
        case cmd::kWriteEncryption:
            return "write-encryption";
        case cmd::kReadEncryption:
            return "read-encryption";
        case cmd::kReadVersion:
            return "read-version";
        case cmd::kEnd:
            return "end";
        default:
            return "unknown";
    }
}

// Joins two-character hex pairs with spaces, e.g. {0x01, 0x2A} gives "01 2A".
std::string HexBytes(const uint8_t* data, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char pair[2];
        ByteToHex(data[i], pair);
        if (i > 0) text += ' ';
        text.append(pair, 2);
    }
    return text;
}

}  // namespace

// Counts ten bit times per byte and rounds up, e.g. 21 bytes at 9600 baud: 210000 / 9600 = 21.875,
// so 22 ms; a baud of 0 gives 0.
uint32_t LineTimeMs(size_t bytes, uint32_t baud) {
    if (baud == 0) return 0;
    const uint64_t bitsTimesMs = static_cast<uint64_t>(bytes) * 10u * 1000u;
    return static_cast<uint32_t>((bitsTimesMs + baud - 1) / baud);
}

// Accepts only frames of legal size with SOI and EOI at the ends, uppercase hex between them, a
// consistent length field, an even LENID that matches the size, and a matching checksum.
bool IsValidCommandFrame(std::string_view frame) {
    if (frame.size() < kCommandFrameNoInfoChars || frame.size() > kMaxFrameChars) return false;
    if (frame.front() != kSoi || frame.back() != kEoi) return false;
    for (size_t i = 1; i + 1 < frame.size(); ++i)
        if (!IsUpperHex(frame[i])) return false;
    // The length word at offset 9 holds LENID in its low 12 bits; the top four bits must equal
    // what LengthField derives from LENID.
    const uint16_t length = HexWord(frame, 9);
    const uint16_t lenid = length & 0x0FFF;
    if (LengthField(lenid) != length) return false;
    // LENID counts hex characters (two per INFO byte), so it must be even; LENID 4 means a
    // 22-character frame.
    if (lenid % 2 != 0 || frame.size() != kCommandFrameNoInfoChars + lenid) return false;
    const size_t end = 13 + lenid;
    // The checksum covers the characters after SOI up to the checksum itself, offsets 1 through 12
    // + LENID.
    return HexWord(frame, end) == FrameChecksum(frame.data() + 1, end - 1);
}

// Lays out address, payload and the CRC-16/Modbus of both, low byte first; the CRC length is
// capped at 255 because it is passed as a uint8_t.
std::string ModuleFrameBytes(uint8_t address, std::string_view payload) {
    std::string bytes(1, static_cast<char>(address));
    bytes.append(payload);
    const uint16_t crc = Crc16Modbus(reinterpret_cast<const uint8_t*>(bytes.data()),
                                     static_cast<uint8_t>(std::min<size_t>(bytes.size(), 255)));
    bytes += static_cast<char>(crc & 0xFF);
    bytes += static_cast<char>(crc >> 8);
    return bytes;
}

// INFO beyond kInfoCapacity is cut off; LENID is two characters per byte kept.
std::string ReplyFrameText(uint8_t code, const uint8_t* info, size_t infoBytes) {
    CommandFrame record{};
    record.CID2 = code;
    infoBytes = std::min(infoBytes, kInfoCapacity);
    record.LENID = static_cast<int16_t>(2 * infoBytes);
    if (infoBytes > 0) std::copy(info, info + infoBytes, record.INFO.begin());
    return EncodeFrameText(record);
}

// Shows printable ASCII as it is, a carriage return as \r, and backslash and other bytes as \xNN;
// beyond maxChars it stops and adds the total length.
std::string PrintableBytes(std::string_view bytes, size_t maxChars) {
    std::string text;
    const size_t shown = std::min(bytes.size(), maxChars);
    for (size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            text += "\\r";
        } else if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    if (shown < bytes.size()) text += "...(" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

// m_factory is built from the moved-in m_options, so m_options must be declared before it;
// NextProduct reads its version and encryption flag as each new product's starting values.
DeviceSimulator::DeviceSimulator(SimOptions options) : m_options(std::move(options)), m_factory(m_options) {}

// After an end command with swapAfterMs set, frames are ignored until m_awayUntilMs; the first
// frame after that brings the next product.
bool DeviceSimulator::ProductPresent() {
    if (!m_awayUntilMs) return true;
    if (Now() < *m_awayUntilMs) return false;
    NextProduct();
    return true;
}

// Counters and m_acknowledgements carry over, so dropAcks positions count across products.
void DeviceSimulator::NextProduct() {
    m_awayUntilMs.reset();
    ++m_product;
    // A fresh product: nothing received, the factory's version and flag. Faults stay as given.
    m_options.versionInfo = m_factory.versionInfo;
    m_options.encryptionFlag = m_factory.encryptionFlag;
    m_packets.clear();
    m_attempts.clear();
    m_blockCount = 0;
    m_finishInfo.reset();
    m_moduleLinked = false;
    Log("-- product " + std::to_string(m_product) + " on the line");
}

std::vector<ReplyBurst> DeviceSimulator::Feed(const uint8_t* data, size_t length) {
    return Feed(std::string_view(reinterpret_cast<const char*>(data), length));
}

// Busy input is discarded, not buffered; otherwise new bytes join any partial message left in
// m_input.
std::vector<ReplyBurst> DeviceSimulator::Feed(std::string_view bytes) {
    std::vector<ReplyBurst> out;
    if (Busy()) {
        DropWhileBusy(bytes);
        return out;
    }
    m_busyUntilMs.reset();
    m_input.append(bytes);
    Process(out, false);
    return out;
}

bool DeviceSimulator::Busy() const {
    if (!m_busyUntilMs) return false;
    // Without a clock the busy time cannot pass: it ends with the input that began it.
    return m_clock && Now() < *m_busyUntilMs;
}

// Counts each "~" in the dropped bytes as one lost frame.
void DeviceSimulator::DropWhileBusy(std::string_view bytes) {
    if (bytes.empty()) return;
    m_counters.busyBytes += static_cast<uint32_t>(bytes.size());
    m_counters.busyFrames += static_cast<uint32_t>(std::count(bytes.begin(), bytes.end(), kSoi));
    Log("RX " + PrintableBytes(bytes) + "\n   dropped: writing the flash");
}

// With lineIdle set, a partial module frame or test message no longer holds the buffer, so those
// bytes are parsed as text or garbage.
std::vector<ReplyBurst> DeviceSimulator::LineIdle() {
    std::vector<ReplyBurst> out;
    Process(out, true);
    return out;
}

// With selfLinkMs set, opening the port makes the device send a first-link reply of its own after
// that delay.
std::vector<ReplyBurst> DeviceSimulator::PortOpened() {
    std::vector<ReplyBurst> out;
    if (!m_options.selfLinkMs) return out;
    ++m_counters.selfLinks;
    SendBurst(ReplyFrameText(reply::kFirstLink), *m_options.selfLinkMs, "self-link reply 1", out);
    return out;
}

void DeviceSimulator::Process(std::vector<ReplyBurst>& out, bool lineIdle) {
    size_t pos = 0;
    while (pos < m_input.size()) {
        const size_t taken = TakeOne(std::string_view(m_input).substr(pos), lineIdle, out);
        // 0 means the message at pos is incomplete; it stays in m_input, from pos onward, for the
        // next call.
        if (taken == 0) break;
        pos += taken;
        if (m_becameBusy) {
            // What came in behind the packet reached a product already writing its flash.
            m_becameBusy = false;
            DropWhileBusy(std::string_view(m_input).substr(pos));
            pos = m_input.size();
        }
    }
    m_input.erase(0, pos);
}

// Looks at the bytes from the start of `rest` and returns how many it used; 0 when it has to wait.
size_t DeviceSimulator::TakeOne(std::string_view rest, bool lineIdle, std::vector<ReplyBurst>& out) {
    // Binary messages first: their address byte may be any value, "~" included.
    const Match module = MatchModuleFrame(rest);
    if (module == Match::Full) {
        HandleModuleFrame(rest.substr(0, kModuleFrameBytes), out);
        return kModuleFrameBytes;
    }
    // At idle the bytes fall through to the test-message, text-frame and garbage checks.
    if (module == Match::Partial && !lineIdle) return 0;
    const Match test = MatchTestMessage(rest);
    if (test == Match::Full) {
        HandleTestMessage(rest.substr(0, kTestMessageBytes), out);
        return kTestMessageBytes;
    }
    if (test == Match::Partial && !lineIdle) return 0;

    // A text frame ends at the next "~" or carriage return.
    if (rest.front() == kSoi) {
        const size_t stop = rest.find_first_of("~\r", 1);
        if (stop == std::string_view::npos) {
            // With no end yet, the device waits while the rest could still be one frame; past
            // kMaxFrameChars it drops the whole rest as one bad frame.
            if (rest.size() <= kMaxFrameChars) return 0;
            ++m_counters.framesBad;
            Log("RX bad frame (no end within " + std::to_string(kMaxFrameChars) + " bytes)");
            return rest.size();
        }
        if (rest[stop] == kSoi) {
            // A new frame began before this one ended: the first was cut off on the line.
            ++m_counters.framesBad;
            Log("RX bad frame (cut off) " + PrintableBytes(rest.substr(0, stop)));
            AnswerBadFrame(out);
            // Returning stop leaves the second "~" to start the next message.
            return stop;
        }
        HandleCommandFrame(rest.substr(0, stop + 1), out);
        return stop + 1;
    }
    // Any other byte, such as the garbage in front of a reply, is skipped one at a time.
    ++m_counters.garbageBytes;
    return 1;
}

// A module frame is an address byte, "~", 16 hex characters, the EOI at offset 18 and a two-byte
// CRC at 19 and 20. Only the bytes present are checked, so a mismatch gives None early and a valid
// prefix gives Partial.
DeviceSimulator::Match DeviceSimulator::MatchModuleFrame(std::string_view rest) const {
    if (rest.size() < 2) return Match::Partial;
    if (rest[1] != kSoi) return Match::None;
    const size_t payloadEnd = 1 + kCommandFrameNoInfoChars - 1;  // offset of the carriage return
    for (size_t i = 2; i < std::min(rest.size(), payloadEnd); ++i)
        if (!IsUpperHex(rest[i])) return Match::None;
    if (rest.size() > payloadEnd && rest[payloadEnd] != kEoi) return Match::None;
    if (rest.size() < kModuleFrameBytes) return Match::Partial;
    const auto* bytes = reinterpret_cast<const uint8_t*>(rest.data());
    const uint16_t crc = Crc16Modbus(bytes, kModuleFrameBytes - 2);
    // The CRC over the first 19 bytes is sent low byte first.
    if (bytes[19] != (crc & 0xFF) || bytes[20] != (crc >> 8)) return Match::None;
    return Match::Full;
}

// Any address byte followed by the seven kTestTail bytes; a prefix that matches so far is Partial.
DeviceSimulator::Match DeviceSimulator::MatchTestMessage(std::string_view rest) const {
    if (rest.size() < 2) return Match::Partial;
    const size_t known = std::min(rest.size(), kTestMessageBytes);
    for (size_t i = 1; i < known; ++i)
        if (static_cast<uint8_t>(rest[i]) != kTestTail[i - 1]) return Match::None;
    return rest.size() < kTestMessageBytes ? Match::Partial : Match::Full;
}

// The checks run in order: syntax, product presence, module gate, INFO size, per-command INFO
// rules, then error faults. Each failure ends handling, and only bad syntax may get a reply.
void DeviceSimulator::HandleCommandFrame(std::string_view frame, std::vector<ReplyBurst>& out) {
    if (!IsValidCommandFrame(frame)) {
        ++m_counters.framesBad;
        Log("RX bad frame " + PrintableBytes(frame));
        AnswerBadFrame(out);
        return;
    }
    ++m_counters.framesOk;
    if (!ProductPresent()) {
        ++m_counters.ignoredFrames;
        Log("RX " + PrintableBytes(frame) + "\n   ignored: no product on the line");
        return;
    }
    CommandFrame record{};
    DecodeFrame(record, frame.data(), frame.size());
    const size_t infoBytes = static_cast<size_t>(record.LENID / 2);
    Log(std::string("RX ") + CommandName(record.CID2) + " " + PrintableBytes(frame));
    if (m_options.moduleGate && !m_moduleLinked) {
        ++m_counters.ignoredFrames;
        Log("   ignored: no module link yet");
        return;
    }
    // LENID can claim more INFO than the record array holds.
    if (infoBytes > kInfoCapacity) {
        ++m_counters.malformedCommands;
        Log("   malformed: INFO longer than a frame record holds");
        return;
    }
    const uint8_t* info = record.INFO.data();
    const uint8_t command = record.CID2;

    if (command == cmd::kDataPacket) {
        HandleDataPacket(info, infoBytes, out);
        return;
    }
    // End gets no reply; with swapAfterMs the product leaves the line for that time.
    if (command == cmd::kEnd) {
        ++m_counters.endSeen;
        if (m_options.swapAfterMs) {
            m_awayUntilMs = Now() + *m_options.swapAfterMs;
            Log("-- product " + std::to_string(m_product) + " taken off the line");
        }
        return;
    }
    // Codes outside the command range are counted and get no answer.
    if (command < cmd::kFirstLink || command > cmd::kEnd) {
        ++m_counters.unknownCommands;
        return;
    }
    // Finish is counted as seen even when its INFO is malformed.
    if (command == cmd::kFinish) {
        ++m_counters.finishSeen;
        if (infoBytes != kFinishInfoBytes) {
            ++m_counters.malformedCommands;
            Log("   malformed: finish needs 8 INFO bytes");
            return;
        }
    }
    if (command == cmd::kWriteEncryption && infoBytes != 1) {
        ++m_counters.malformedCommands;
        Log("   malformed: write-encryption needs 1 INFO byte");
        return;
    }
    if (command == cmd::kFirstLink) ++m_counters.firstLinks;
    if (command == cmd::kSecondLink) ++m_counters.secondLinks;

    // Only faults with packet 0 match here; an error reply replaces the command's effect, so a
    // faulted write-encryption leaves the flag unchanged.
    if (const ErrorReplyFault* fault = ErrorFaultFor(command, std::nullopt)) {
        Acknowledge(fault->code, nullptr, 0, std::nullopt, 1, out);
        return;
    }
    switch (command) {
        case cmd::kFirstLink:
            Acknowledge(reply::kFirstLink, nullptr, 0, std::nullopt, 1, out);
            break;
        case cmd::kSecondLink:
            Acknowledge(reply::kSecondLink, nullptr, 0, std::nullopt, 1, out);
            break;
        case cmd::kFinish:
            HandleFinish(info, out);
            break;
        case cmd::kWriteEncryption:
            // The written flag lasts until the next product restores the factory value.
            m_options.encryptionFlag = info[0];
            Acknowledge(reply::kWriteEncryption, nullptr, 0, std::nullopt, 1, out);
            break;
        case cmd::kReadEncryption: {
            const uint8_t flag = m_options.encryptionFlag;
            Acknowledge(reply::kReadEncryption, &flag, 1, std::nullopt, 1, out);
            break;
        }
        case cmd::kReadVersion:
            Acknowledge(reply::kReadVersion, m_options.versionInfo.data(), m_options.versionInfo.size(),
                        std::nullopt, 1, out);
            break;
        default:
            break;
    }
}

void DeviceSimulator::AnswerBadFrame(std::vector<ReplyBurst>& out) {
    // A badFrameReply of 0 means bad frames get no answer.
    if (m_options.badFrameReply != 0) Acknowledge(m_options.badFrameReply, nullptr, 0, std::nullopt, 1, out);
}

void DeviceSimulator::HandleDataPacket(const uint8_t* info, size_t infoBytes, std::vector<ReplyBurst>& out) {
    ++m_counters.packetFrames;
    if (infoBytes < kDataHeaderBytes) {
        ++m_counters.malformedCommands;
        Log("   malformed: data packet without its 4-byte header");
        return;
    }
    // Both header words are little-endian, e.g. bytes 05 00 02 00 mean packet 2 of 5.
    const auto blockCount = static_cast<uint16_t>(info[0] | (info[1] << 8));
    const auto number = static_cast<uint16_t>(info[2] | (info[3] << 8));
    // Attempts are counted per packet number, so any repeat of a number counts as a resend.
    const uint32_t attempt = ++m_attempts[number];
    if (attempt > 1) ++m_counters.resends;
    Log("   packet " + std::to_string(number) + " of " + std::to_string(blockCount) + ", " +
        std::to_string(infoBytes - kDataHeaderBytes) + " bytes, attempt " + std::to_string(attempt));
    // A faulted packet is not stored.
    if (const ErrorReplyFault* fault = ErrorFaultFor(cmd::kDataPacket, number)) {
        Acknowledge(fault->code, nullptr, 0, number, attempt, out);
        return;
    }
    // A resent packet overwrites the stored data, and the block count comes from the latest
    // packet.
    m_packets[number].assign(reinterpret_cast<const char*>(info + kDataHeaderBytes),
                             infoBytes - kDataHeaderBytes);
    m_blockCount = blockCount;
    const size_t before = out.size();
    Acknowledge(reply::kDataPacket, nullptr, 0, number, attempt, out);
    // m_becameBusy makes Process drop the rest of the current input, which arrived while the flash
    // was being written.
    if (m_options.busyMs > 0) {
        // The acknowledgement leaves once the packet is in the flash, as a boot loader answers.
        for (size_t burst = before; burst < out.size(); ++burst) out[burst].delayMs += m_options.busyMs;
        m_busyUntilMs = Now() + m_options.busyMs;
        m_becameBusy = true;
    }
}

void DeviceSimulator::HandleFinish(const uint8_t* info, std::vector<ReplyBurst>& out) {
    std::array<uint8_t, kFinishInfoBytes> finish{};
    // The caller has checked that info holds kFinishInfoBytes bytes.
    std::copy(info, info + kFinishInfoBytes, finish.begin());
    m_finishInfo = finish;
    if (!m_options.staleVersion) m_options.versionInfo = finish;
    Log("   finish INFO " + HexBytes(info, kFinishInfoBytes));
    // The file is complete before the acknowledgement leaves, so whoever sees "Update Complete"
    // finds the image in place.
    WriteImage();
    Acknowledge(reply::kFinish, nullptr, 0, std::nullopt, 1, out);
}

// Only first-link and second-link payloads act: first-link gets a reply wrapped in a module frame,
// and second-link sets m_moduleLinked, which lets command frames through when moduleGate is set.
void DeviceSimulator::HandleModuleFrame(std::string_view bytes, std::vector<ReplyBurst>& out) {
    ++m_counters.moduleFrames;
    const auto address = static_cast<uint8_t>(bytes[0]);
    const std::string_view payload = bytes.substr(1, kCommandFrameNoInfoChars);
    Log("RX module frame address " + std::to_string(address) + " " + PrintableBytes(payload));
    if (!IsValidCommandFrame(payload)) {
        ++m_counters.moduleFramesBad;
        Log("   bad payload");
        return;
    }
    // The address check comes before the channel-rate check, and a frame that fails either is
    // logged but not counted as bad.
    if (!AddressMatches(address)) {
        Log("   not this module's address");
        return;
    }
    if (!ChannelRateMatches()) {
        Log("   line at " + std::to_string(m_lineRate) + " baud: not this module's channel");
        return;
    }
    CommandFrame record{};
    DecodeFrame(record, payload.data(), payload.size());
    if (record.CID2 == cmd::kFirstLink) {
        ++m_counters.moduleAnswers;
        SendBurst(ModuleFrameBytes(address, ReplyFrameText(reply::kFirstLink)), m_options.replyDelayMs,
                  "module answer", out);
    } else if (record.CID2 == cmd::kSecondLink) {
        ++m_counters.moduleLinks;
        m_moduleLinked = true;
        Log("   module linked");
    }
}

// Answers only when testPeer is set and the address matches, by echoing the message with a zero
// byte added.
void DeviceSimulator::HandleTestMessage(std::string_view bytes, std::vector<ReplyBurst>& out) {
    ++m_counters.testMessages;
    const auto address = static_cast<uint8_t>(bytes[0]);
    Log("RX test message address " + std::to_string(address));
    if (!m_options.testPeer || !AddressMatches(address)) return;
    ++m_counters.testAnswers;
    std::string answer(bytes);
    answer += '\0';
    SendBurst(std::move(answer), m_options.replyDelayMs, "test answer", out);
}

// The first matching fault in list order wins; a fault with packet 0 matches any packet and also
// non-packet commands.
const ErrorReplyFault* DeviceSimulator::ErrorFaultFor(uint8_t command, std::optional<uint16_t> packet) const {
    for (const ErrorReplyFault& fault : m_options.errorReplies) {
        if (fault.command != command) continue;
        if (fault.packet != 0 && (!packet || *packet != fault.packet)) continue;
        return &fault;
    }
    return nullptr;
}

// Every reply takes the next 1-based index, dropped replies and bad-frame answers included, so
// dropAcks {2} drops the second reply of the session. A packet fault with attempts 0 drops every
// attempt; with attempts 2 the third attempt gets through.
void DeviceSimulator::Acknowledge(uint8_t code, const uint8_t* info, size_t infoBytes,
                                  std::optional<uint16_t> packet, uint32_t attempt,
                                  std::vector<ReplyBurst>& out) {
    const uint32_t index = ++m_acknowledgements;
    bool drop =
        std::find(m_options.dropAcks.begin(), m_options.dropAcks.end(), index) != m_options.dropAcks.end();
    if (packet) {
        for (const DropPacketFault& fault : m_options.dropPackets)
            if (fault.number == *packet && (fault.attempts == 0 || attempt <= fault.attempts)) drop = true;
    }
    if (drop) {
        ++m_counters.acksDropped;
        Log("   reply " + std::to_string(code) + " dropped (acknowledgement " + std::to_string(index) + ")");
        return;
    }
    ++m_counters.acksSent;
    if (!IsAcknowledgementCode(code)) ++m_counters.errorReplies;
    SendBurst(ReplyFrameText(code, info, infoBytes), m_options.replyDelayMs,
              ("reply " + std::to_string(code)).c_str(), out);
}

void DeviceSimulator::SendBurst(std::string bytes, uint32_t delayMs, const char* what,
                                std::vector<ReplyBurst>& out) {
    // Garbage is added before the split, so the first half starts with it; 5 garbage bytes plus a
    // 20-byte frame split into 12 and 13 bytes.
    if (m_options.garbage) bytes.insert(0, kGarbage, sizeof kGarbage);
    Log(std::string("TX ") + what + " " + PrintableBytes(bytes));
    if (m_options.split && bytes.size() >= 2) {
        const size_t half = bytes.size() / 2;
        out.push_back({bytes.substr(0, half), delayMs, 0});
        // Both halves share delayMs; only the second carries splitGapMs.
        out.push_back({bytes.substr(half), delayMs, m_options.splitGapMs});
        return;
    }
    out.push_back({std::move(bytes), delayMs, 0});
}

bool DeviceSimulator::AddressMatches(uint8_t address) const {
    // kAnyAddress makes the module answer every address.
    return m_options.moduleAddress == kAnyAddress || m_options.moduleAddress == address;
}

// m_lineRate is compared with the channel's fixed baud rate; ModuleChannel::Any accepts every
// rate.
bool DeviceSimulator::ChannelRateMatches() const {
    switch (m_options.moduleChannel) {
        case ModuleChannel::Inner:
            return m_lineRate == kInnerChannelBaud;
        case ModuleChannel::Wifi:
            return m_lineRate == kWifiChannelBaud;
        case ModuleChannel::Any:
            return true;
    }
    // Reached only for a value outside the listed enumerators.
    return true;
}

std::string DeviceSimulator::Image() const {
    std::string image;
    // Joins the stored packets in m_packets' order, whatever numbers they have, so a partial image
    // still has content.
    for (const auto& [number, bytes] : m_packets) image += bytes;
    return image;
}

// Complete only when the stored packets number 1, 2, … up to the block count with no gap; packets
// 1, 2 and 4 of 3 fail, and no packets with a block count of 0 pass.
bool DeviceSimulator::ImageComplete() const {
    if (m_packets.size() != m_blockCount) return false;
    uint16_t expected = 1;
    for (const auto& entry : m_packets)
        if (entry.first != expected++) return false;
    return true;
}

// An empty imageOut skips writing; each call clears the previous error first.
void DeviceSimulator::WriteImage() {
    m_imageWriteError.clear();
    if (m_options.imageOut.empty()) return;
    std::string path = m_options.imageOut;
    if (const size_t at = path.find("%n"); at != std::string::npos)
        path.replace(at, 2, std::to_string(m_product));
    // Written aside and renamed, so a reader never sees half an image.
    const std::string part = path + ".part";
    const std::string image = Image();
    std::FILE* file = std::fopen(part.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok) ok = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    if (file != nullptr && std::fclose(file) != 0) ok = false;
    if (ok && std::rename(part.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        // errno comes from whichever of fopen, fwrite, fclose or rename failed; the partial file
        // is then removed.
        m_imageWriteError = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(part.c_str());
        Log("   " + m_imageWriteError);
        return;
    }
    Log("   image of " + std::to_string(image.size()) + " bytes written to " + path);
}

// Prints one key=value line per counter, plus values derived from the current product's packets,
// flag and finish INFO.
std::string DeviceSimulator::StatusText() const {
    const SimCounters& c = m_counters;
    std::ostringstream text;
    text << "frames_ok=" << c.framesOk << "\nframes_bad=" << c.framesBad
         << "\ngarbage_bytes=" << c.garbageBytes << "\nignored_frames=" << c.ignoredFrames
         << "\nmalformed_commands=" << c.malformedCommands << "\nunknown_commands=" << c.unknownCommands
         << "\nfirst_links=" << c.firstLinks << "\nsecond_links=" << c.secondLinks
         << "\npacket_frames=" << c.packetFrames << "\npackets=" << m_packets.size()
         << "\nresends=" << c.resends << "\nblock_count=" << m_blockCount
         << "\nimage_bytes=" << Image().size() << "\nimage_complete=" << (ImageComplete() ? 1 : 0)
         << "\nfinish_seen=" << c.finishSeen << "\nend_seen=" << c.endSeen << "\nacks_sent=" << c.acksSent
         << "\nacks_dropped=" << c.acksDropped << "\nerror_replies=" << c.errorReplies
         << "\nmodule_frames=" << c.moduleFrames << "\nmodule_frames_bad=" << c.moduleFramesBad
         << "\nmodule_answers=" << c.moduleAnswers << "\nmodule_links=" << c.moduleLinks
         << "\ntest_messages=" << c.testMessages << "\ntest_answers=" << c.testAnswers
         << "\nself_links=" << c.selfLinks << "\nbusy_bytes=" << c.busyBytes
         << "\nbusy_frames=" << c.busyFrames << "\nproducts=" << m_product
         << "\nencryption_flag=" << static_cast<int>(m_options.encryptionFlag)
         << "\nfinish_info=" << (m_finishInfo ? HexBytes(m_finishInfo->data(), m_finishInfo->size()) : "")
         << "\nimage_write_error=" << m_imageWriteError << "\n";
    return text.str();
}

void DeviceSimulator::Log(const std::string& line) const {
    // Without a log callback, log lines are discarded.
    if (m_log) m_log(line);
}

}  // namespace qxr::sim
