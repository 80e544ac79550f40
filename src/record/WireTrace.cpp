#include "record/WireTrace.h"

#include <cstdio>
#include <stdexcept>

#include "platform/NativeFile.h"
#include "protocol/FrameCodec.h"
#include "record/JsonLine.h"

namespace qxr {
namespace {

const char* CommandName(uint8_t code) {
    switch (code) {
        case cmd::kFirstLink:
            return "first-link";
        case cmd::kSecondLink:
            return "second-link";
        case cmd::kDataPacket:
            return "data";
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
    }
    return "unknown";
}

const char* ReplyName(uint8_t code) {
    switch (code) {
        case reply::kFirstLink:
            return "first-link";
        case reply::kSecondLink:
            return "second-link";
        case reply::kReceiveCheckError:
            return "receive-check-error";
        case reply::kFlashCheckError:
            return "flash-check-error";
        case reply::kDataPacket:
            return "data";
        case reply::kFinish:
            return "finish";
        case reply::kStartCheckError:
            return "start-check-error";
        case reply::kWriteEncryption:
            return "write-encryption";
        case reply::kReadEncryption:
            return "read-encryption";
        case reply::kReadVersion:
            return "read-version";
    }
    return "unknown";
}

// The frame that starts with "~" at text[0] and ends with the carriage return at text[length - 1].
nlohmann::ordered_json DecodedFrame(const char* text, size_t length, FrameDirection direction) {
    CommandFrame frame;
    DecodeFrame(frame, text, length);
    const size_t infoBytes = static_cast<size_t>(frame.LENID / 2);
    // Whole: as many characters as LENID calls for, and the checksum over VER..INFO holds.
    bool intact = length == FrameLength(frame.LENID);
    if (intact) {
        const size_t end = 13 + 2 * infoBytes;
        uint8_t high = 0;
        uint8_t low = 0;
        HexToByte(text + end, high);
        HexToByte(text + end + 2, low);
        intact = FrameChecksum(text + 1, end - 1) == static_cast<uint16_t>((high << 8) | low);
    }
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", frame.CID2);
    nlohmann::ordered_json decoded = {
        {"code", code},
        {"name", direction == FrameDirection::Sent ? CommandName(frame.CID2) : ReplyName(frame.CID2)},
        {"info_bytes", infoBytes},
        {"intact", intact}};
    // A data packet's INFO begins with the packet count and the packet's number, low byte first.
    if (direction == FrameDirection::Sent && frame.CID2 == cmd::kDataPacket && infoBytes >= 4) {
        decoded["packet"] = frame.INFO[2] | (frame.INFO[3] << 8);
        decoded["packets"] = frame.INFO[0] | (frame.INFO[1] << 8);
    }
    return decoded;
}

}  // namespace

std::string TraceLine(double seconds, std::string_view port, FrameDirection direction, const uint8_t* bytes,
                      size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        if (i) hex += ' ';
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0xF];
    }
    // A chunk may hold several frames, a frame and stray bytes, or no frame at all (a module's
    // binary answer); each whole "~ ... CR" in it is decoded.
    const auto* text = reinterpret_cast<const char*>(bytes);
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (size_t start = 0; start < length; ++start) {
        if (text[start] != kSoi) continue;
        size_t end = start + 1;
        while (end < length && text[end] != kEoi && text[end] != kSoi) ++end;
        if (end >= length || text[end] != kEoi) continue;
        frames.push_back(DecodedFrame(text + start, end - start + 1, direction));
        start = end;
    }
    return JsonLine()
        .Fixed("t", seconds, 6)
        .Text("port", port)
        .Text("dir", direction == FrameDirection::Sent ? "sent" : "received")
        .Number("length", static_cast<int64_t>(length))
        .Value("frames", std::move(frames))
        .Text("hex", hex)
        .Str();
}

// Binary, so a line ends in a line feed alone and the file is the same on every system.
TraceWriter::TraceWriter(const std::filesystem::path& path)
    : m_file(path, std::ios::out | std::ios::trunc | std::ios::binary) {
    if (!m_file) throw std::runtime_error("cannot create the trace file \"" + PathToUtf8(path) + "\"");
}

void TraceWriter::Write(std::string_view port, FrameDirection direction, const uint8_t* bytes,
                        size_t length) {
    // Stamped under the lock, so the file reads in time order across ports.
    std::lock_guard lock(m_mutex);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin).count();
    const std::string line = TraceLine(seconds, port, direction, bytes, length);
    // Flushed per line: a trace is wanted most when the run ends badly.
    m_file << line << '\n' << std::flush;
}

void TraceWriter::Ignored(std::string_view port, std::string_view why) { Remark(port, "ignored", why); }

void TraceWriter::Note(std::string_view port, std::string_view note) { Remark(port, "note", note); }

void TraceWriter::Remark(std::string_view port, std::string_view key, std::string_view text) {
    std::lock_guard lock(m_mutex);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin).count();
    m_file << JsonLine().Fixed("t", seconds, 6).Text("port", port).Text(key, text).Str() << '\n' << std::flush;
}

}  // namespace qxr
