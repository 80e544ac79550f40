#include "record/UpdateRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include "platform/NativeFile.h"

namespace qxr {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
std::string S(const QString& text) { return text.toUtf8().toStdString(); }

// The technician's local time with its offset, so the log reads as the clock on the wall did.
QString TimeText(system_clock::time_point time) {
    const qint64 ms = std::chrono::duration_cast<milliseconds>(time.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

std::optional<system_clock::time_point> TimeFromText(const QString& text) {
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) return std::nullopt;
    return system_clock::time_point(milliseconds(time.toMSecsSinceEpoch()));
}

const char* ModeText(UpdateMode mode) { return mode == UpdateMode::OnlineActive ? "online" : "passive"; }

std::string ErrnoText(int error) { return SystemErrorText(error); }

// A crash can leave a last line without its line break; the new line must not be glued to it.
bool EndsInsideALine(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() <= 0) return false;
    in.seekg(-1, std::ios::end);
    char last = '\n';
    in.get(last);
    return last != '\n';
}

}  // namespace

bool operator==(const UpdateRecord& a, const UpdateRecord& b) {
    return a.started == b.started && a.ended == b.ended && a.port == b.port && a.device == b.device &&
           a.kind == b.kind && a.mode == b.mode && a.moduleAddress == b.moduleAddress &&
           a.hexPath == b.hexPath && a.imageSha256 == b.imageSha256 && a.bytes == b.bytes &&
           a.packets == b.packets && a.version == b.version && a.complete == b.complete &&
           a.cancelled == b.cancelled && a.failedPacket == b.failedPacket && a.message == b.message &&
           a.retries == b.retries && a.bytesSent == b.bytesSent && a.unit == b.unit && a.station == b.station &&
           a.operatorName == b.operatorName;
}

void ImageDigest::Add(std::span<const uint8_t> bytes) {
    m_hash.addData(
        QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}

std::string ImageDigest::Hex() const { return m_hash.result().toHex().toStdString(); }

std::string RecordFailureText(const RecordFailure& failure) {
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
    return what + PathToUtf8(failure.file) + (failure.cause.empty() ? "" : "\n" + failure.cause);
}

std::string RecordFailureLine(const RecordFailure& failure) {
    const char* what =
        failure.error == RecordError::CannotRead ? "cannot read the record " : "cannot write the record to ";
    return what + PathToUtf8(failure.file) + (failure.cause.empty() ? "" : ": " + failure.cause);
}

std::string UpdateRecordToJson(const UpdateRecord& record) {
    QJsonObject json;
    json["started"] = TimeText(record.started);
    json["ended"] = TimeText(record.ended);
    json["durationMs"] = static_cast<qint64>(record.Duration().count());
    json["port"] = Q(record.port);
    json["device"] = Q(record.device);
    json["kind"] = Q(record.kind);
    json["mode"] = ModeText(record.mode);
    json["module"] = record.moduleAddress ? QJsonValue(*record.moduleAddress) : QJsonValue(QJsonValue::Null);
    json["hex"] = Q(record.hexPath);
    json["sha256"] = Q(record.imageSha256);
    json["bytes"] = static_cast<qint64>(record.bytes);
    json["packets"] = record.packets;
    json["version"] = Q(record.version);
    json["outcome"] = record.complete ? "complete" : record.cancelled ? "cancelled" : "failed";
    json["failedPacket"] = record.failedPacket;
    json["message"] = Q(record.message);
    json["retries"] = record.retries;
    if (record.bytesSent) json["sent"] = static_cast<qint64>(*record.bytesSent);
    if (record.unit) json["unit"] = *record.unit;
    if (!record.station.empty()) json["station"] = Q(record.station);
    if (!record.operatorName.empty()) json["operator"] = Q(record.operatorName);
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<UpdateRecord> UpdateRecordFromJson(std::string_view line) {
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(line.data(), static_cast<qsizetype>(line.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject json = document.object();
    // A record is whole only with every field; a line cut short by a crash is not one.
    for (const char* key : {"started", "ended", "port", "device", "kind", "mode", "module", "hex", "sha256",
                            "bytes", "packets", "version", "outcome", "failedPacket", "message", "retries"})
        if (!json.contains(key)) return std::nullopt;
    const auto started = TimeFromText(json["started"].toString());
    const auto ended = TimeFromText(json["ended"].toString());
    const QString outcome = json["outcome"].toString();
    const QString mode = json["mode"].toString();
    if (!started || !ended || (outcome != "complete" && outcome != "failed" && outcome != "cancelled") ||
        (mode != "online" && mode != "passive"))
        return std::nullopt;
    UpdateRecord record;
    record.started = *started;
    record.ended = *ended;
    record.port = S(json["port"].toString());
    record.device = S(json["device"].toString());
    record.kind = S(json["kind"].toString());
    record.mode = mode == "online" ? UpdateMode::OnlineActive : UpdateMode::Passive;
    if (json["module"].isDouble()) record.moduleAddress = json["module"].toInt();
    record.hexPath = S(json["hex"].toString());
    record.imageSha256 = S(json["sha256"].toString());
    record.bytes = json["bytes"].toInteger();
    record.packets = json["packets"].toInt();
    record.version = S(json["version"].toString());
    record.complete = outcome == "complete";
    record.cancelled = outcome == "cancelled";
    // Added later: older records hold none of these.
    if (json["sent"].isDouble()) record.bytesSent = json["sent"].toInteger();
    if (json["unit"].isDouble()) record.unit = json["unit"].toInt();
    record.station = S(json["station"].toString());
    record.operatorName = S(json["operator"].toString());
    record.failedPacket = json["failedPacket"].toInt();
    record.message = S(json["message"].toString());
    record.retries = json["retries"].toInt();
    return record;
}

std::optional<RecordFailure> AppendUpdateRecord(const std::filesystem::path& folder,
                                                const UpdateRecord& record) {
    const std::filesystem::path file = folder / kUpdateLogName;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string line = UpdateRecordToJson(record) + "\n";
    if (EndsInsideALine(file)) line.insert(line.begin(), '\n');

    AppendFile out(file);
    if (!out.IsOpen()) return RecordFailure{RecordError::CannotOpen, file, ErrnoText(errno)};
    // One write for the whole line: appended, it lands after whatever is there, in one piece.
    if (!out.Write(line.data(), line.size()) || !out.SyncAndClose())
        return RecordFailure{RecordError::CannotWrite, file, ErrnoText(errno)};
    return std::nullopt;
}

UpdateLog ReadUpdateRecords(const std::filesystem::path& folder) {
    UpdateLog log;
    const std::filesystem::path file = folder / kUpdateLogName;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return log;
    log.found = true;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        log.failure = RecordFailure{RecordError::CannotRead, file, ErrnoText(errno)};
        return log;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (auto record = UpdateRecordFromJson(line))
            log.records.push_back(std::move(*record));
        else
            ++log.damagedLines;
    }
    if (in.bad()) log.failure = RecordFailure{RecordError::CannotRead, file, ErrnoText(errno)};
    return log;
}

namespace {

// Columns are counted in characters, not bytes: a file name may be in any script.
size_t DisplayWidth(const std::string& text) {
    size_t width = 0;
    for (unsigned char c : text) width += (c & 0xC0) != 0x80;
    return width;
}

// The name as written on either system: the record may come from a Windows machine.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TableTime(system_clock::time_point time) {
    const qint64 ms = std::chrono::duration_cast<milliseconds>(time.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    return S(local.toString("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

std::string OutcomeText(const UpdateRecord& record) {
    if (record.complete) return "complete";
    if (record.cancelled) return "cancelled";
    std::string message;
    for (char c : record.message) {
        if (c == '\r') continue;
        message += c == '\n' ? std::string(" / ") : std::string(1, c);
    }
    std::string text = "failed";
    const std::string packet = "packet " + std::to_string(record.failedPacket);
    // "packet 20 of 40 not acknowledged ..." says where already.
    const size_t named = message.find(packet);
    const bool namesItsPacket = named != std::string::npos &&
                                (named + packet.size() == message.size() ||
                                 !std::isdigit(static_cast<unsigned char>(message[named + packet.size()])));
    if (record.failedPacket > 0 && !namesItsPacket) text += " at " + packet;
    if (!message.empty()) text += ": " + message;
    return text;
}

std::string BytesSentText(const UpdateRecord& record) {
    if (record.bytesSent) return std::to_string(*record.bytesSent);
    return record.complete ? std::to_string(record.bytes) : "-";
}

namespace {

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

std::string UpdateLogCsv(std::span<const UpdateRecord> records) {
    std::string csv =
        "started,ended,duration_ms,port,device,kind,mode,module,hex,sha256,bytes,sent,packets,version,outcome,"
        "failed_packet,message,retries,unit,station,operator\r\n";
    for (const UpdateRecord& r : records) {
        const std::vector<std::string> fields = {
            S(TimeText(r.started)),
            S(TimeText(r.ended)),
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
            r.operatorName};
        std::string line;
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
    auto cell = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    struct Column {
        std::string heading;
        bool rightAligned;
        std::function<std::string(const UpdateRecord&)> value;
    };
    std::vector<Column> columns;
    columns.push_back({"time", false, [](const UpdateRecord& r) { return TableTime(r.started); }});
    if (stations)
        columns.push_back({"station", false, [&](const UpdateRecord& r) { return cell(r.station); }});
    if (operators)
        columns.push_back({"operator", false, [&](const UpdateRecord& r) { return cell(r.operatorName); }});
    columns.push_back({"port", false, [](const UpdateRecord& r) { return r.port; }});
    if (units)
        columns.push_back(
            {"unit", true, [](const UpdateRecord& r) { return r.unit ? std::to_string(*r.unit) : "-"; }});
    columns.push_back({"kind", false, [](const UpdateRecord& r) { return r.kind; }});
    columns.push_back({"file", false, [](const UpdateRecord& r) { return FileNameOf(r.hexPath); }});
    columns.push_back({"bytes", true, [](const UpdateRecord& r) { return BytesSentText(r); }});
    columns.push_back({"outcome", false, [](const UpdateRecord& r) { return OutcomeText(r); }});

    std::vector<std::vector<std::string>> rows(1);
    for (const Column& column : columns) rows[0].push_back(column.heading);
    for (const UpdateRecord& record : records) {
        rows.emplace_back();
        for (const Column& column : columns) rows.back().push_back(column.value(record));
    }
    std::vector<size_t> widths(columns.size());
    for (const auto& row : rows)
        for (size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], DisplayWidth(row[column]));
    std::string table;
    for (const auto& row : rows) {
        std::string line;
        for (size_t column = 0; column < row.size(); ++column) {
            const std::string& cellText = row[column];
            const std::string pad(widths[column] - DisplayWidth(cellText), ' ');
            if (column > 0) line += "  ";
            // Numbers align right; the last column is not padded, so no line ends in blanks.
            if (columns[column].rightAligned)
                line += pad + cellText;
            else if (column + 1 < row.size())
                line += cellText + pad;
            else
                line += cellText;
        }
        table += line + "\n";
    }
    return table;
}

std::vector<UpdateRecord> InTimeOrder(std::vector<UpdateRecord> records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const UpdateRecord& a, const UpdateRecord& b) { return a.started < b.started; });
    return records;
}

}  // namespace qxr
