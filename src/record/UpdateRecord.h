#pragma once
// The record of every update: what was sent where, and how it ended. Each update appends one JSON
// line to updates.log in the data folder (the folder config.ini lives in). Appending never touches
// an earlier line; a line a crash left half written is skipped by the reader and stays as it is.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Sha256.h"
#include "update/PacketFileCheck.h"
#include "update/PortEngine.h"  // UpdateMode

namespace qxr {

constexpr char kUpdateLogName[] = "updates.log";

struct UpdateRecord {
    // Kept to the millisecond.
    std::chrono::system_clock::time_point started{};
    std::chrono::system_clock::time_point ended{};
    std::string port;    // the COM name, e.g. COM7
    std::string device;  // what it opened, e.g. /dev/ttyUSB0
    std::string kind;    // the product kind's caption, e.g. KPL
    UpdateMode mode = UpdateMode::Passive;
    std::optional<int> moduleAddress;  // online active mode only
    // How a product reached over two channels was reached ("inner" or "wifi"); empty for the others.
    std::string channel;
    std::string hexPath;
    std::string imageSha256;  // lower-case hex digest of the image bytes sent
    int64_t bytes = 0;
    int packets = 0;
    std::string version;  // major.minor as sent at the finish
    bool complete = false;
    bool cancelled = false;  // stopped on request (Ctrl-C); not complete either
    int failedPacket = 0;    // 1-based packet the update failed at; 0: not at a packet
    std::string message;     // the message the update ended with (UTF-8, may hold a second line)
    int retries = 0;         // packets sent again in all
    // How the exchange judged the product's replies, when not by syncs: "the product does not answer
    // a sync: replies counted". Empty otherwise.
    std::string replies;
    // Image bytes the device acknowledged; unknown in records written before it was kept.
    std::optional<int64_t> bytesSent;
    // A station's run: the unit's number on its port, and the names given for the station and
    // its operator (empty when none was given).
    std::optional<int> unit;
    std::string station;
    std::string operatorName;
    // A production line's unit: its serial number as scanned, and the file name of the job that
    // released its image (empty when none was given).
    std::string serial;
    std::string job;
    // A station's unit tried again after a fault on the line: which try this record is (1, 2, ...);
    // none when the station does not try units again.
    std::optional<int> attempt;

    std::chrono::milliseconds Duration() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(ended - started);
    }
};

bool operator==(const UpdateRecord& a, const UpdateRecord& b);

// The SHA-256 of the image bytes as they leave, fed packet by packet.
class ImageDigest {
  public:
    void Add(std::span<const uint8_t> bytes) { m_hash.Add(bytes); }
    std::string Hex() const;  // lower-case

  private:
    Sha256 m_hash;
};

// The digest of an image's packets as they leave: what a record and a job name the image by.
std::string ImageSha256(const PacketFile& image);

enum class RecordError { CannotOpen, CannotWrite, CannotRead };

struct RecordFailure {
    RecordError error;
    std::filesystem::path file;
    std::string cause;  // the system's reason
};
// The user's text: what failed on which file, and why on a second line.
std::string RecordFailureText(const RecordFailure& failure);
// The same on one line, for a terminal: "cannot write the record to /path/updates.log: Permission
// denied".
std::string RecordFailureLine(const RecordFailure& failure);

// One compact JSON object, no line break.
std::string UpdateRecordToJson(const UpdateRecord& record);
// None when the text is not a whole record.
std::optional<UpdateRecord> UpdateRecordFromJson(std::string_view line);

// Appends the record as one line to updates.log in `folder` (created when missing).
[[nodiscard]] std::optional<RecordFailure> AppendUpdateRecord(const std::filesystem::path& folder,
                                                              const UpdateRecord& record);

struct UpdateLog {
    bool found = false;  // updates.log exists
    std::vector<UpdateRecord> records;
    size_t damagedLines = 0;  // lines that are not a whole record, skipped
    std::optional<RecordFailure> failure;
};
// Every whole record of updates.log in `folder`, oldest first.
UpdateLog ReadUpdateRecords(const std::filesystem::path& folder);

// "complete", "cancelled", "failed at packet 7: <message>" or "failed: <message>", on one line; a
// message that names its packet itself is not told the packet again.
std::string OutcomeText(const UpdateRecord& record);

// The bytes column: the bytes sent, as far as the record knows them.
std::string BytesSentText(const UpdateRecord& record);

// The records as CSV (RFC 4180): a heading line, then one line per record with every field.
std::string UpdateLogCsv(std::span<const UpdateRecord> records);

// The records as a table for the terminal: time, port, kind, file name, bytes, outcome, and a
// station's station, operator and unit number when any of the records has them; a heading line
// first, columns aligned.
std::string UpdateLogTable(std::span<const UpdateRecord> records);

// The records by the time each update started, earliest first; those that started together stay in
// the order they were written. Several ports append as their runs end, so the file's order is the
// order of the ends.
std::vector<UpdateRecord> InTimeOrder(std::vector<UpdateRecord> records);

// Every record of the unit with serial number `serial` (matched exactly), earliest first.
std::vector<UpdateRecord> SerialHistory(std::span<const UpdateRecord> records, std::string_view serial);

// The latest complete update of the unit with serial number `serial`; none when it never passed.
std::optional<UpdateRecord> LastPassOfSerial(std::span<const UpdateRecord> records, std::string_view serial);

// For the port's line when a serial passed before: "updated before: 2026-12-14 09:12 on COM7, PASS"
// (local time, to the minute).
std::string UpdatedBeforeText(const UpdateRecord& earlier);

}  // namespace qxr
