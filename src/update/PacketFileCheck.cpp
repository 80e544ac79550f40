/*
 * Reads the packet file one character at a time into a Checker, which gathers each run of
 * non-blank characters and decodes it into a packet of hexadecimal byte pairs while adding up the
 * byte total. The first fault stops reading and records which packet caused it. LoadPacketFile
 * first rules out a missing or non-regular file, and at the end clears the packets on any error.
 * PacketDigest hashes the packets that were kept, and PacketFileFaultText turns the recorded fault
 * into the user's message.
 */
#include "update/PacketFileCheck.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/NativeFile.h"

namespace qxr {
namespace {

constexpr char kTextEnd = 26;  // end of a text-mode file

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

class Checker {
  public:
    Checker(PacketFile& result, int32_t codeSize) : m_result(result), m_codeSize(codeSize) {}

    // False once an error is found; reading stops there.
    bool Take(char c) {
        if (!IsWhiteSpace(c)) {
            // One character of slack: a lone last character of an odd word is ignored.
            if (m_word.size() >= 2 * kMaxPacketBytes + 1) {
                ++m_packetNumber;
                return Fail(PacketFileFault::PacketTooLong);
            }
            m_word.push_back(c);
            return true;
        }
        return EndWord();
    }

    bool EndWord() {
        // A run of several blanks ends an empty word, which is skipped so that it is not counted
        // as a packet.
        if (m_word.empty()) return true;
        ++m_packetNumber;
        // A 5-character word gives 2 bytes and drops its fifth character; a 1-character word gives
        // 0 bytes.
        const size_t bytes = m_word.size() / 2;
        if (bytes == 0) return Fail(PacketFileFault::NoBytePair);
        std::vector<uint8_t> packet(bytes);
        for (size_t i = 0; i < bytes; ++i) {
            const int high = HexValue(m_word[2 * i]);
            const int low = HexValue(m_word[2 * i + 1]);
            if (high < 0 || low < 0) return Fail(PacketFileFault::NotHex);
            packet[i] = static_cast<uint8_t>(high * 16 + low);
        }
        m_result.byteTotal += static_cast<int64_t>(bytes);
        // Keep only what can match the import; the rest is counted for the message.
        if (m_result.byteTotal <= m_codeSize) m_result.packets.push_back(std::move(packet));
        m_word.clear();
        return true;
    }

  private:
    bool Fail(PacketFileFault error) {
        m_result.error = error;
        m_result.badPacket = m_packetNumber;
        return false;
    }

    PacketFile& m_result;
    int32_t m_codeSize;
    std::string m_word;
    size_t m_packetNumber = 0;
};

}  // namespace

PacketFile LoadPacketFile(const std::filesystem::path& path, int32_t codeSize) {
    PacketFile result;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // The not_found case is checked before ec, so a missing file is reported as Missing even
    // though ec is set.
    if (status.type() == std::filesystem::file_type::not_found) {
        result.error = PacketFileFault::Missing;
        return result;
    }
    if (ec || status.type() != std::filesystem::file_type::regular) {
        result.error = PacketFileFault::Unreadable;
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = PacketFileFault::Unreadable;
        return result;
    }

    Checker checker(result, codeSize);
    bool good = true;
    for (std::istreambuf_iterator<char> it(in), end; it != end && good; ++it) {
        // The word in progress at byte 26 is not lost: EndWord after the loop decodes it.
        if (*it == kTextEnd) break;
        good = checker.Take(*it);
    }
    // A read error ends the iterator just like the end of the file does; only the stream's bad bit
    // tells the two apart.
    if (good && in.bad()) {
        result.error = PacketFileFault::Unreadable;
        good = false;
    }
    // Decodes the last word when the file does not end with white space.
    if (good) good = checker.EndWord();
    if (good && result.byteTotal != codeSize) result.error = PacketFileFault::SizeMismatch;
    // Clears the packets kept before a later fault, so a failed check never hands on part of the
    // file.
    if (result.error != PacketFileFault::None) result.packets.clear();
    return result;
}

uint64_t PacketDigest(const PacketFile& file) {
    constexpr uint64_t kOffsetBasis = 14695981039346656037ull;
    constexpr uint64_t kPrime = 1099511628211ull;
    uint64_t hash = kOffsetBasis;
    const auto add = [&](uint8_t byte) { hash = (hash ^ byte) * kPrime; };
    for (const auto& packet : file.packets) {
        const uint64_t size = packet.size();
        // Each length is hashed as 8 bytes, low byte first, so the packets AB and CD give a
        // different digest than the single packet ABCD.
        for (int shift = 0; shift < 64; shift += 8) add(static_cast<uint8_t>(size >> shift));
        for (uint8_t byte : packet) add(byte);
    }
    return hash;
}

std::string PacketFileFaultText(const PacketFile& file, const std::filesystem::path& path, int32_t codeSize) {
    const std::string name = "The packet file " + PathToUtf8(path);
    const std::string again = " Please import the HEX file again.";
    const std::string packet = " packet " + std::to_string(file.badPacket);
    switch (file.error) {
        case PacketFileFault::None:
            return {};
        case PacketFileFault::Missing:
            return name + " is missing." + again;
        case PacketFileFault::Unreadable:
            return name + " cannot be read." + again;
        case PacketFileFault::NotHex:
            return name + " is damaged:" + packet + " holds a character that is not hexadecimal." + again;
        case PacketFileFault::PacketTooLong:
            return name + " is damaged:" + packet + " is longer than " + std::to_string(kMaxPacketBytes) +
                   " bytes." + again;
        case PacketFileFault::NoBytePair:
            return name + " is damaged:" + packet + " holds no complete byte." + again;
        case PacketFileFault::SizeMismatch:
            return name + " holds " + std::to_string(file.byteTotal) + " bytes, but the imported image has " +
                   std::to_string(codeSize) + " bytes." + again;
    }
    // Reached only for a value outside the enumerators.
    return {};
}

}  // namespace qxr
