#pragma once
// The packet file: the device's memory image laid out flat from address 0 as hex text, 1024 image
// bytes (2048 characters) to a line, CR LF after every 1024th byte. The transfer sends line k as
// packet k. Addresses that no data record covers, from address 0 up, are written as "FF"; data
// bytes are copied as their two characters stand in the HEX file. No checksum is checked here: the
// record check does that on the import's side.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/AppError.h"

namespace qxr {

constexpr int32_t kPacketBytes = 1024;  // image bytes per line of the packet file
// The packet file's name; the import writes it and the update reads it, both in the current folder.
constexpr char kPacketFileName[] = "tempHex.txt";

// A word of the HEX file cannot be taken as a record: too short for its fields, a field that is not
// hexadecimal, or an address beyond what a packet file can hold. The packet file is left empty.
class HexFormatError : public AppError {
  public:
    HexFormatError(const std::string& message, size_t line) : AppError(message), m_line(line) {}
    size_t Line() const { return m_line; }  // 1-based line of the offending word

  private:
    size_t m_line;
};

// The HEX file opened but could not be read through. The packet file is left empty.
class HexReadError : public AppError {
  public:
    using AppError::AppError;
};

// The packet file cannot be created or written (a folder that cannot be written, a full disk, a
// path that is a folder). What was written is emptied again; no count is reported for it.
class PacketFileError : public AppError {
  public:
    using AppError::AppError;
};

// One data record of the HEX file: where it lands and where its data digits stand in the HEX text.
struct HexDataRecord {
    int64_t startAddress = 0;  // the record's address plus the extended base in force
    size_t dataOffset = 0;     // first data digit, in the HEX text
    int32_t byteCount = 0;     // the byte count the record states
    uint32_t dataChars = 0;    // data digits present: fewer than 2 * byteCount when the word ends early
    uint32_t line = 0;         // 1-based line of the record, for messages
};

// A HEX text read into its data records, in address order. What the packet file made from it holds
// is known before a byte of it is written, so a caller can refuse an image without building it (a
// base of 0x08000000 would otherwise make 128 MiB of fill first).
class PacketImage {
  public:
    // Reads the records of `hexText` (the file's bytes up to a byte 26). `hexPath` names the file in
    // messages. Throws HexFormatError for a word that cannot be taken as a record.
    PacketImage(std::string hexText, const std::filesystem::path& hexPath);

    // Image bytes from address 0, fill included: what the packet file will hold.
    int64_t ByteCount() const { return m_byteCount; }
    // Lines of the packet file, each one packet of the transfer.
    int64_t PacketCount() const { return (m_byteCount + kPacketBytes - 1) / kPacketBytes; }
    // The lowest address that a data record starts at; none when no record holds data.
    std::optional<int64_t> LowestAddress() const;
    // Line of the first record whose bytes take the image beyond `bytes`; 0 when none does.
    size_t LineBeyond(int64_t bytes) const;

    // Hands the packet text to `sink` in blocks of up to 1 MiB, in order. A sink that throws stops it.
    void Write(const std::function<void(const char* chars, size_t count)>& sink) const;
    // The whole packet text.
    std::string Text() const;

  private:
    std::string m_text;
    std::vector<HexDataRecord> m_records;
    int64_t m_byteCount = 0;
};

struct PacketFileReport {
    int32_t byteCount = 0;     // image bytes written, fill included
    bool hexFileRead = false;  // false: the HEX file could not be opened and the packet file is empty
};

// Converts the HEX file into the packet file at `packetPath` (an existing file there is deleted and
// created afresh) and tells whether the HEX file could be opened at all.
// Throws HexFormatError, HexReadError or PacketFileError.
PacketFileReport ConvertHexFile(const std::filesystem::path& hexPath,
                                const std::filesystem::path& packetPath);

// As ConvertHexFile; returns the number of image bytes written. A HEX file that cannot be opened
// gives an empty packet file and 0.
int32_t MakePacketFile(const std::filesystem::path& hexPath, const std::filesystem::path& packetPath);

}  // namespace qxr
