/*
 * Keeps updates.log, which holds one JSON object per line for each run, along with everything that
 * reads the log back. UpdateRecordToJson and UpdateRecordFromJson map a record to a line and back.
 * AppendUpdateRecord writes one whole line through AppendFile. ReadUpdateRecords reads every line,
 * counting lines that do not parse as damaged rather than stopping at them. The remaining
 * functions present records already read: failure messages, a CSV export, a terminal table whose
 * optional columns appear only when some record fills them, time ordering, and lookups by serial.
 */
#include "record/UpdateRecord.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/NativeFile.h"
#include "record/JsonLine.h"
#include "record/TextTable.h"
#include "record/TimeText.h"

namespace qxr {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// Only the online active mode prints as online; any other value prints as passive.
const char* ModeText(UpdateMode mode) { return mode == UpdateMode::OnlineActive ? "online" : "passive"; }

std::string ErrnoText(int error) { return SystemErrorText(error); }

}  // namespace

// Compares every field, including the digest, the message and the optional fields. A field added
// to UpdateRecord has to be listed here, or two records that differ only in that field compare
// equal.
bool operator==(const UpdateRecord& a, const UpdateRecord& b) {
    return a.started == b.started && a.ended == b.ended && a.port == b.port && a.device == b.device &&
           a.kind == b.kind && a.mode == b.mode && a.moduleAddress == b.moduleAddress &&
           a.hexPath == b.hexPath && a.imageSha256 == b.imageSha256 && a.bytes == b.bytes &&
           a.packets == b.packets && a.version == b.version && a.complete == b.complete &&
           a.cancelled == b.cancelled && a.failedPacket == b.failedPacket && a.message == b.message &&
           a.retries == b.retries && a.replies == b.replies && a.bytesSent == b.bytesSent && a.unit == b.unit && a.station == b.station &&
           a.operatorName == b.operatorName && a.serial == b.serial && a.job == b.job &&
           a.attempt == b.attempt && a.channel == b.channel;
}

std::string ImageDigest::Hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : m_hash.Digest()) {
        // Two lowercase hex digits per byte, high nibble first: 0x3A gives "3a", so a 32-byte
        // digest gives 64 characters.
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

std::string ImageSha256(const PacketFile& image) {
    ImageDigest digest;
    // Only the packets' bytes are hashed, in order, so the digest follows what was sent and not
    // the file's path. An image with no packets still yields the digest of zero bytes.
    for (const auto& packet : image.packets) digest.Add(packet);
    return digest.Hex();
}

std::string RecordFailureText(const RecordFailure& failure) {
    // `what` starts empty, so the path and cause are still shown for any error value outside the
    // three cases.
    const char* what = "";
    switch (failure.error) {
        case RecordError::CannotOpen:
            what = "Cannot open the update record ";
            break;
        case RecordError::CannotWrite:
            what = "Cannot write the update record ";
            break;
        case RecordError::CannotRead:
            what = "Cannot read the update record ";
            break;
    }
    // When a cause is given, it goes on its own line; RecordFailureLine puts it after a colon
    // instead.
    return what + PathToUtf8(failure.file) + (failure.cause.empty() ? "" : "\n" + failure.cause);
}

std::string RecordFailureLine(const RecordFailure& failure) {
    // Open and write failures share one wording here; only a read failure is worded differently.
    const char* what =
        failure.error == RecordError::CannotRead ? "cannot read the record " : "cannot write the record to ";
    return what + PathToUtf8(failure.file) + (failure.cause.empty() ? "" : ": " + failure.cause);
}

// outcome is derived from two flags: complete wins over cancelled, and anything else is failed.
// module is written as null when no address was kept.
std::string UpdateRecordToJson(const UpdateRecord& record) {
    // Keys in name order, as every line of updates.log has had them.
    nlohmann::json json = {
        {"started", IsoTimeText(record.started)},
        {"ended", IsoTimeText(record.ended)},
        {"durationMs", static_cast<int64_t>(record.Duration().count())},
        {"port", record.port},
        {"device", record.device},
        {"kind", record.kind},
        {"mode", ModeText(record.mode)},
        {"module", record.moduleAddress ? nlohmann::json(*record.moduleAddress) : nlohmann::json(nullptr)},
        {"hex", record.hexPath},
        {"sha256", record.imageSha256},
        {"bytes", record.bytes},
        {"packets", record.packets},
        {"version", record.version},
        {"outcome", record.complete ? "complete" : record.cancelled ? "cancelled" : "failed"},
        {"failedPacket", record.failedPacket},
        {"message", record.message},
        {"retries", record.retries},
    };
    // Optional fields are left out when unset or empty. Plain nlohmann::json keeps its keys in a
    // sorted map, so these land alphabetically among the fixed ones, not at the end.
    if (record.bytesSent) json["sent"] = *record.bytesSent;
    if (record.unit) json["unit"] = *record.unit;
    if (!record.station.empty()) json["station"] = record.station;
    if (!record.operatorName.empty()) json["operator"] = record.operatorName;
    if (!record.serial.empty()) json["serial"] = record.serial;
    if (!record.channel.empty()) json["channel"] = record.channel;
    if (record.attempt) json["try"] = *record.attempt;
    if (!record.job.empty()) json["job"] = record.job;
    if (!record.replies.empty()) json["replies"] = record.replies;
    // JsonText keeps the object on one line and replaces bad UTF-8, so a device name or path in
    // another code page cannot break the line.
    return JsonText(json);
}

namespace {

// A field of another type reads as empty or 0, so a record a later version extended still reads.
std::string TextField(const nlohmann::json& json, const char* key) {
    const auto found = json.find(key);
    // A missing key and a non-string value both give an empty string.
    return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<int64_t> NumberField(const nlohmann::json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_number()) return std::nullopt;
    if (found->is_number_integer()) return found->get<int64_t>();
    // A whole number written with a point (1e3, 2.0) is still that number; any other reads as 0.
    const double value = found->get<double>();
    constexpr double kInt64Limit = 9.2e18;
    // The limit sits just below 2^63, so the cast that follows stays in range. 2.5 or 1e30 read as
    // 0, not as nullopt, so the field still counts as present.
    if (value != std::trunc(value) || value <= -kInt64Limit || value >= kInt64Limit) return int64_t{0};
    return static_cast<int64_t>(value);
}

int IntField(const nlohmann::json& json, const char* key) {
    // A missing field, or one that is not a number, reads as 0.
    return static_cast<int>(NumberField(json, key).value_or(0));
}

}  // namespace

std::optional<UpdateRecord> UpdateRecordFromJson(std::string_view line) {
    // With exceptions off, parse returns a discarded value for bad JSON instead of throwing, so a
    // damaged line only yields nullopt.
    const nlohmann::json json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    // A record is whole only with every field; a line cut short by a crash is not one.
    for (const char* key : {"started", "ended", "port", "device", "kind", "mode", "module", "hex", "sha256",
                            "bytes", "packets", "version", "outcome", "failedPacket", "message", "retries"})
        if (!json.contains(key)) return std::nullopt;
    // The loop above checks only that keys are present. A present field of the wrong type reads as
    // empty here, and only an unreadable time, outcome or mode rejects the line.
    const auto started = TimeFromIsoText(TextField(json, "started"));
    const auto ended = TimeFromIsoText(TextField(json, "ended"));
    const std::string outcome = TextField(json, "outcome");
    const std::string mode = TextField(json, "mode");
    if (!started || !ended || (outcome != "complete" && outcome != "failed" && outcome != "cancelled") ||
        (mode != "online" && mode != "passive"))
        return std::nullopt;
    UpdateRecord record;
    record.started = *started;
    record.ended = *ended;
    record.port = TextField(json, "port");
    record.device = TextField(json, "device");
    record.kind = TextField(json, "kind");
    record.mode = mode == "online" ? UpdateMode::OnlineActive : UpdateMode::Passive;
    // A null module, as written when no address was kept, is not a number and leaves the address
    // empty.
    if (const auto module = NumberField(json, "module")) record.moduleAddress = static_cast<int>(*module);
    record.hexPath = TextField(json, "hex");
    record.imageSha256 = TextField(json, "sha256");
    record.bytes = NumberField(json, "bytes").value_or(0);
    record.packets = IntField(json, "packets");
    record.version = TextField(json, "version");
    record.complete = outcome == "complete";
    record.cancelled = outcome == "cancelled";
    // Added later: older records hold none of these.
    record.bytesSent = NumberField(json, "sent");
    // Absent optional fields stay empty, so a record read from a line without them compares equal
    // to one that never had them.
    if (const auto unit = NumberField(json, "unit")) record.unit = static_cast<int>(*unit);
    record.station = TextField(json, "station");
    record.operatorName = TextField(json, "operator");
    record.serial = TextField(json, "serial");
    record.channel = TextField(json, "channel");
    if (const auto attempt = NumberField(json, "try")) record.attempt = static_cast<int>(*attempt);
    record.job = TextField(json, "job");
    record.replies = TextField(json, "replies");
    record.failedPacket = IntField(json, "failedPacket");
    record.message = TextField(json, "message");
    record.retries = IntField(json, "retries");
    return record;
}

std::optional<RecordFailure> AppendUpdateRecord(const std::filesystem::path& folder,
                                                const UpdateRecord& record) {
    const std::filesystem::path file = folder / kUpdateLogName;
    std::error_code ec;
    // An error from creating the folder is not returned here. If the folder is still missing,
    // opening the file fails, and that is the failure reported.
    std::filesystem::create_directories(folder, ec);
    std::string line = UpdateRecordToJson(record) + "\n";

    AppendFile out(file);
    // errno is read right after the failed open, so the cause describes that failure.
    if (!out.IsOpen()) return RecordFailure{RecordError::CannotOpen, file, ErrnoText(errno)};
    // A crash can leave a last line without its line break; the new line must not be glued to it.
    // Asked under the file's lock: another port's record being written is not a cut line.
    if (out.EndsInsideALine()) line.insert(line.begin(), '\n');
    // One write for the whole line: appended, it lands after whatever is there, in one piece.
    if (!out.Write(line.data(), line.size()) || !out.SyncAndClose())
        return RecordFailure{RecordError::CannotWrite, file, ErrnoText(errno)};
    // No value means both the write and SyncAndClose succeeded.
    return std::nullopt;
}

UpdateLog ReadUpdateRecords(const std::filesystem::path& folder) {
    UpdateLog log;
    const std::filesystem::path file = folder / kUpdateLogName;
    std::error_code ec;
    // A missing file is no failure: the log comes back empty with found false, which tells "no
    // log" apart from "no records".
    if (!std::filesystem::exists(file, ec)) return log;
    log.found = true;
    // Binary mode keeps CR bytes, so lines ending in CRLF are trimmed by hand below, the same on
    // every system.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        log.failure = RecordFailure{RecordError::CannotRead, file, ErrnoText(errno)};
        return log;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // A line that does not parse, such as one cut short by a crash, is counted and skipped,
        // and the lines after it are still read.
        if (auto record = UpdateRecordFromJson(line))
            log.records.push_back(std::move(*record));
        else
            ++log.damagedLines;
    }
    // Only bad() means a read error; reaching the end sets eof and fail, which are normal here.
    if (in.bad()) log.failure = RecordFailure{RecordError::CannotRead, file, ErrnoText(errno)};
    return log;
}

namespace {

// The name as written on either system: the record may come from a Windows machine.
std::string FileNameOf(const std::string& path) {
    // Either separator counts, so C:\hex\a.hex and /tmp/a.hex both give a.hex. A path ending in a
    // separator gives an empty name.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string OutcomeText(const UpdateRecord& record) {
    if (record.complete) return "complete";
    if (record.cancelled) return "cancelled";
    std::string message;
    // CRs are dropped and line feeds become " / ", so the message fits one table cell.
    for (char c : record.message) {
        if (c == '\r') continue;
        message += c == '\n' ? std::string(" / ") : std::string(1, c);
    }
    std::string text = "failed";
    const std::string packet = "packet " + std::to_string(record.failedPacket);
    // "packet 20 of 40 not acknowledged ..." says where already.
    const size_t named = message.find(packet);
    // The packet is named again unless the message already names that exact packet. With
    // failedPacket 2, "packet 20 of 40" does not count because a digit follows, so the text
    // becomes "failed at packet 2: ...".
    const bool namesItsPacket = named != std::string::npos &&
                                (named + packet.size() == message.size() ||
                                 !std::isdigit(static_cast<unsigned char>(message[named + packet.size()])));
    // A failedPacket of 0 means no packet is known, so none is named.
    if (record.failedPacket > 0 && !namesItsPacket) text += " at " + packet;
    if (!message.empty()) text += ": " + message;
    return text;
}

std::string BytesSentText(const UpdateRecord& record) {
    if (record.bytesSent) return std::to_string(*record.bytesSent);
    // A record without a sent count shows all its bytes only when complete; for any other run the
    // amount delivered is unknown, shown as -.
    return record.complete ? std::to_string(record.bytes) : "-";
}

namespace {

std::string CsvField(const std::string& text) {
    // Quotes are needed only for a comma, quote, CR or LF. Inner quotes are doubled, so a"b
    // becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::string UpdateLogCsv(std::span<const UpdateRecord> records) {
    // The header and every row end in CRLF. The column set is fixed, so unset optional values are
    // empty fields; channel, replies and try have no column.
    std::string csv =
        "started,ended,duration_ms,port,device,kind,mode,module,hex,sha256,bytes,sent,packets,version,outcome,"
        "failed_packet,message,retries,unit,station,operator,serial,job\r\n";
    for (const UpdateRecord& r : records) {
        const std::vector<std::string> fields = {
            IsoTimeText(r.started),
            IsoTimeText(r.ended),
            std::to_string(r.Duration().count()),
            r.port,
            r.device,
            r.kind,
            ModeText(r.mode),
            r.moduleAddress ? std::to_string(*r.moduleAddress) : "",
            r.hexPath,
            r.imageSha256,
            std::to_string(r.bytes),
            r.bytesSent ? std::to_string(*r.bytesSent) : "",
            std::to_string(r.packets),
            r.version,
            r.complete ? "complete" : r.cancelled ? "cancelled" : "failed",
            std::to_string(r.failedPacket),
            r.message,
            std::to_string(r.retries),
            r.unit ? std::to_string(*r.unit) : "",
            r.station,
            r.operatorName,
            r.serial,
            r.job};
        std::string line;
        // Fields are joined by commas, each quoted only when it needs it.
        for (size_t i = 0; i < fields.size(); ++i) line += (i > 0 ? "," : "") + CsvField(fields[i]);
        csv += line + "\r\n";
    }
    return csv;
}

std::string UpdateLogTable(std::span<const UpdateRecord> records) {
    // A station's unit, station and operator get their columns when any record shown has them; the
    // window's and flash's records have none, and their table stays as it was.
    const bool units =
        std::any_of(records.begin(), records.end(), [](const UpdateRecord& r) { return r.unit.has_value(); });
    const bool stations =
        std::any_of(records.begin(), records.end(), [](const UpdateRecord& r) { return !r.station.empty(); });
    const bool operators = std::any_of(records.begin(), records.end(),
                                       [](const UpdateRecord& r) { return !r.operatorName.empty(); });
    const bool serials =
        std::any_of(records.begin(), records.end(), [](const UpdateRecord& r) { return !r.serial.empty(); });
    // Empty text in an optional column shows as - so the cell is not blank.
    auto cell = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    // Each column pairs its heading and alignment with the way its cell is computed, so headings
    // and rows come from one list and stay in step.
    struct Column {
        TableColumn heading;
        std::function<std::string(const UpdateRecord&)> value;
    };
    std::vector<Column> columns;
    columns.push_back({{"time"}, [](const UpdateRecord& r) { return DateTimeText(r.started); }});
    if (stations) columns.push_back({{"station"}, [&](const UpdateRecord& r) { return cell(r.station); }});
    if (operators) columns.push_back({{"operator"}, [&](const UpdateRecord& r) { return cell(r.operatorName); }});
    columns.push_back({{"port"}, [](const UpdateRecord& r) { return r.port; }});
    if (units)
        columns.push_back(
            {{"unit", Align::Right}, [](const UpdateRecord& r) { return r.unit ? std::to_string(*r.unit) : "-"; }});
    if (serials) columns.push_back({{"serial"}, [&](const UpdateRecord& r) { return cell(r.serial); }});
    columns.push_back({{"kind"}, [](const UpdateRecord& r) { return r.kind; }});
    columns.push_back({{"file"}, [](const UpdateRecord& r) { return FileNameOf(r.hexPath); }});
    // Right-aligned like unit; BytesSentText decides when - is shown.
    columns.push_back({{"bytes", Align::Right}, [](const UpdateRecord& r) { return BytesSentText(r); }});
    columns.push_back({{"outcome"}, [](const UpdateRecord& r) { return OutcomeText(r); }});

    std::vector<TableColumn> headings;
    for (const Column& column : columns) headings.push_back(column.heading);
    TextTable table(std::move(headings));
    for (const UpdateRecord& record : records) {
        std::vector<std::string> row;
        for (const Column& column : columns) row.push_back(column.value(record));
        table.AddRow(std::move(row));
    }
    return table.Text();
}

std::vector<UpdateRecord> InTimeOrder(std::vector<UpdateRecord> records) {
    // stable_sort keeps records with the same start time in their file order.
    std::stable_sort(records.begin(), records.end(),
                     [](const UpdateRecord& a, const UpdateRecord& b) { return a.started < b.started; });
    return records;
}

std::vector<UpdateRecord> SerialHistory(std::span<const UpdateRecord> records, std::string_view serial) {
    std::vector<UpdateRecord> history;
    // An empty serial matches nothing, rather than matching every record that has no serial.
    if (serial.empty()) return history;
    for (const UpdateRecord& record : records)
        if (record.serial == serial) history.push_back(record);
    return InTimeOrder(std::move(history));
}

std::optional<UpdateRecord> LastPassOfSerial(std::span<const UpdateRecord> records, std::string_view serial) {
    std::optional<UpdateRecord> last;
    if (serial.empty()) return last;
    // By the time it started, not by the file's order: several ports append as their runs end.
    for (const UpdateRecord& record : records)
        if (record.complete && record.serial == serial && (!last || record.started >= last->started))
            last = record;
    return last;
}

std::string UpdatedBeforeText(const UpdateRecord& earlier) {
    // "2026-12-14 09:12:40" to the minute: enough for a person to find the unit's run again.
    const std::string when = DateTimeText(earlier.started).substr(0, 16);
    // Only a complete run reads PASS; a cancelled run reads FAIL as well.
    return "updated before: " + when + " on " + earlier.port + ", " + (earlier.complete ? "PASS" : "FAIL");
}

}  // namespace qxr
