#include "image/PacketFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "image/TextFile.h"
#include "platform/NativeFile.h"

namespace qxr {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEndWord = ":00000001FF";
constexpr size_t kMinRecordChars = 9;       // start, count, address and type must be complete
constexpr size_t kMinBaseRecordChars = 13;  // an extended-address record also needs its 4-digit value
constexpr int64_t kMaxImageBytes = std::numeric_limits<int32_t>::max();
constexpr size_t kWriteBlockBytes = 1 << 20;

std::string Quoted(const fs::path& path) { return "\"" + PathToUtf8(path) + "\""; }

std::string SystemReason() {
    return errno != 0 ? SystemErrorText(errno) : std::string("unknown reason");
}

bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

[[noreturn]] void FailFormat(const fs::path& hexPath, size_t line, const std::string& what) {
    throw HexFormatError("File " + Quoted(hexPath) + " is not a valid HEX file (line " +
                             std::to_string(line) + ": " + what + ")",
                         line);
}

// Splits the HEX text into records until the end word, and follows the extended-address records.
class RecordReader {
  public:
    RecordReader(std::string_view text, const fs::path& hexPath) : m_text(text), m_hexPath(hexPath) {}

    std::vector<HexDataRecord> ReadAll() {
        std::vector<HexDataRecord> records;
        // One record a line is the rule; reserving for it saves the list's regrowth copies.
        records.reserve(static_cast<size_t>(std::count(m_text.begin(), m_text.end(), '\n')) + 1);
        int64_t extendedBase = 0;
        while (auto word = NextWord()) {
            if (*word == kEndWord) break;
            if (word->size() < kMinRecordChars) Fail("record too short for its fields");
            const uint32_t type = Field(*word, 7, 2, "record type");
            switch (type) {
                case 0x03:  // start segment address: says nothing about the image
                case 0x05:  // start linear address: likewise
                    break;
                case 0x02:
                    extendedBase = int64_t{BaseValue(*word)} * 16;
                    break;
                case 0x04:
                    extendedBase = int64_t{BaseValue(*word)} * 65536;
                    break;
                default: {
                    // A record of byte count 00 adds no byte. Left in the list it would pull the
                    // running end back to its own address (a lower-case end record ":00000001ff"
                    // sorts beside the record at 0000) and make the next record repeat fill over
                    // bytes already written, shifting the rest of the image.
                    HexDataRecord record = DataRecord(*word, extendedBase);
                    if (record.byteCount > 0) records.push_back(record);
                    break;
                }
            }
        }
        return records;
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const { FailFormat(m_hexPath, m_line, what); }

    std::optional<std::string_view> NextWord() {
        const size_t size = m_text.size();
        while (m_next < size && IsWordBreak(m_text[m_next])) {
            if (m_text[m_next] == '\n') ++m_line;
            ++m_next;
        }
        if (m_next == size) return std::nullopt;
        const size_t start = m_next;
        while (m_next < size && !IsWordBreak(m_text[m_next])) ++m_next;
        return m_text.substr(start, m_next - start);
    }

    uint32_t Field(std::string_view word, size_t position, size_t length, const char* name) const {
        uint32_t value = 0;
        for (char c : word.substr(position, length)) {
            uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<uint32_t>(c - 'A' + 10);
            } else {
                Fail(std::string(name) + " is not hexadecimal");
            }
            value = value * 16 + digit;
        }
        return value;
    }

    uint32_t BaseValue(std::string_view word) const {
        if (word.size() < kMinBaseRecordChars) Fail("extended address record too short for its value");
        return Field(word, 9, 4, "extended address");
    }

    HexDataRecord DataRecord(std::string_view word, int64_t extendedBase) const {
        HexDataRecord record;
        record.byteCount = static_cast<int32_t>(Field(word, 1, 2, "byte count"));
        record.startAddress = Field(word, 3, 4, "address") + extendedBase;
        // The data digits as they stand; a word that ends early gives fewer of them.
        const auto digits = word.substr(9, 2 * static_cast<size_t>(record.byteCount));
        record.dataOffset = static_cast<size_t>(digits.data() - m_text.data());
        record.dataChars = static_cast<uint32_t>(digits.size());
        record.line = static_cast<uint32_t>(m_line);
        return record;
    }

    std::string_view m_text;
    const fs::path& m_hexPath;
    size_t m_next = 0;
    size_t m_line = 1;
};

// Turns image bytes into hex text in large blocks, breaking the line after every 1024th byte, and
// hands each full block to the sink.
class PacketWriter {
  public:
    using Sink = std::function<void(const char*, size_t)>;

    explicit PacketWriter(const Sink& sink) : m_sink(sink), m_buffer(kWriteBlockBytes) {}

    void Fill(int64_t bytes) {
        static const std::string kFillLine = [] {
            std::string line;
            for (int32_t i = 0; i < kPacketBytes; ++i) line += "FF";
            return line;
        }();
        Put(bytes, [](char* out, int64_t, size_t count) { std::memcpy(out, kFillLine.data(), 2 * count); });
    }

    void Data(std::string_view digits) {
        const char* source = digits.data();
        Put(static_cast<int64_t>(digits.size() / 2), [source](char* out, int64_t done, size_t count) {
            std::memcpy(out, source + 2 * done, 2 * count);
        });
    }

    void Finish() { FlushBuffer(); }

  private:
    template <typename CopyPairs>
    void Put(int64_t bytes, CopyPairs copyPairs) {
        int64_t done = 0;
        while (done < bytes) {
            const int64_t roomInLine = kPacketBytes - m_count % kPacketBytes;
            const auto count = static_cast<size_t>(std::min(bytes - done, roomInLine));
            Reserve(2 * count + 2);
            copyPairs(m_buffer.data() + m_used, done, count);
            m_used += 2 * count;
            done += static_cast<int64_t>(count);
            m_count += static_cast<int64_t>(count);
            if (m_count % kPacketBytes == 0) {
                m_buffer[m_used++] = '\r';
                m_buffer[m_used++] = '\n';
            }
        }
    }

    void Reserve(size_t chars) {
        if (m_used + chars > m_buffer.size()) FlushBuffer();
    }

    void FlushBuffer() {
        if (m_used == 0) return;
        m_sink(m_buffer.data(), m_used);
        m_used = 0;
    }

    const Sink& m_sink;
    std::vector<char> m_buffer;
    size_t m_used = 0;
    int64_t m_count = 0;
};

// Deletes a file standing at the packet path and creates it afresh.
std::ofstream CreatePacketFile(const fs::path& packetPath) {
    const auto fail = [&](const std::string& reason) {
        throw PacketFileError("Cannot create the packet file " + Quoted(packetPath) + ": " + reason);
    };
    std::error_code ec;
    const auto status = fs::symlink_status(packetPath, ec);
    if (fs::is_directory(status)) fail("it is a folder");
    // Never delete or write into a device or a pipe that happens to carry the name.
    if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_symlink(status)) {
        fail("it is not a regular file");
    }
    if (fs::exists(status)) fs::remove(packetPath, ec);  // a failure shows when creating it

    errno = 0;
    std::ofstream out(packetPath, std::ios::binary | std::ios::trunc);
    if (!out) fail(SystemReason());
    return out;
}

// Leaves the packet file empty after a failed write, so no half image waits there to be sent.
void EmptyPacketFile(const fs::path& packetPath) {
    std::ofstream truncate(packetPath, std::ios::binary | std::ios::trunc);
}

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

PacketImage::PacketImage(std::string hexText, const fs::path& hexPath) : m_text(std::move(hexText)) {
    RecordReader reader(m_text, hexPath);
    m_records = reader.ReadAll();
    // Records at one address keep their file order, so the output does not depend on the sort.
    // Most files are written in address order already; they need no sort and no sort buffer.
    const auto byAddress = [](const HexDataRecord& a, const HexDataRecord& b) {
        return a.startAddress < b.startAddress;
    };
    if (!std::is_sorted(m_records.begin(), m_records.end(), byAddress)) {
        std::stable_sort(m_records.begin(), m_records.end(), byAddress);
    }
    // The count is known before anything is written; addresses reach at most 0xFFFFFFFF + 0xFFFF,
    // so the sum cannot overflow.
    int64_t runningEnd = 0;
    for (const HexDataRecord& record : m_records) {
        m_byteCount += std::max<int64_t>(0, record.startAddress - runningEnd) +
                       static_cast<int64_t>(record.dataChars / 2);
        runningEnd = record.startAddress + record.byteCount;
    }
}

std::optional<int64_t> PacketImage::LowestAddress() const {
    if (m_records.empty()) return std::nullopt;
    return m_records.front().startAddress;
}

size_t PacketImage::LineBeyond(int64_t bytes) const {
    int64_t total = 0;
    int64_t runningEnd = 0;
    for (const HexDataRecord& record : m_records) {
        total += std::max<int64_t>(0, record.startAddress - runningEnd) +
                 static_cast<int64_t>(record.dataChars / 2);
        if (total > bytes) return record.line;
        runningEnd = record.startAddress + record.byteCount;
    }
    return 0;
}

void PacketImage::Write(const std::function<void(const char*, size_t)>& sink) const {
    PacketWriter writer(sink);
    int64_t runningEnd = 0;
    for (const HexDataRecord& record : m_records) {
        // Overlapping records are each written in full; the running end then follows the record
        // just written, even when that moves it back.
        if (record.startAddress > runningEnd) writer.Fill(record.startAddress - runningEnd);
        writer.Data(std::string_view(m_text).substr(record.dataOffset, record.dataChars));
        runningEnd = record.startAddress + record.byteCount;
    }
    writer.Finish();
}

std::string PacketImage::Text() const {
    std::string text;
    text.reserve(static_cast<size_t>(2 * m_byteCount + 2 * (m_byteCount / kPacketBytes)));
    Write([&text](const char* chars, size_t count) { text.append(chars, count); });
    return text;
}

PacketFileReport ConvertHexFile(const fs::path& hexPath, const fs::path& packetPath) {
    // The whole HEX text is read before the packet file is touched; the records are sorted before
    // anything can be written anyway.
    auto hex = image::ReadTextFile(hexPath);
    const bool opened =
        hex.status == image::TextReadStatus::Ok || hex.status == image::TextReadStatus::ReadFailed;
    if (opened && SameFile(hexPath, packetPath)) {
        throw PacketFileError("Cannot create the packet file " + Quoted(packetPath) +
                              ": it is the HEX file being converted");
    }

    std::ofstream out = CreatePacketFile(packetPath);
    if (!opened) {
        out.close();
        if (out.fail()) {
            throw PacketFileError("Cannot write the packet file " + Quoted(packetPath) + ": " +
                                  SystemReason());
        }
        return {};
    }
    if (hex.status == image::TextReadStatus::ReadFailed) {
        throw HexReadError("Cannot read file " + Quoted(hexPath) + " to its end");
    }

    const PacketImage image(std::move(hex.text), hexPath);
    // Refused while the packet file is still empty.
    if (image.ByteCount() > kMaxImageBytes) {
        FailFormat(hexPath, image.LineBeyond(kMaxImageBytes), "image grows beyond 2 GiB");
    }

    const auto fail = [&packetPath] {
        throw PacketFileError("Cannot write the packet file " + Quoted(packetPath) + ": " + SystemReason());
    };
    try {
        image.Write([&](const char* chars, size_t count) {
            errno = 0;
            out.write(chars, static_cast<std::streamsize>(count));
            if (!out) fail();
        });
        errno = 0;
        out.close();
        if (out.fail()) fail();
        return {static_cast<int32_t>(image.ByteCount()), true};
    } catch (const PacketFileError&) {
        out.close();
        EmptyPacketFile(packetPath);
        throw;
    }
}

int32_t MakePacketFile(const fs::path& hexPath, const fs::path& packetPath) {
    return ConvertHexFile(hexPath, packetPath).byteCount;
}

}  // namespace qxr
