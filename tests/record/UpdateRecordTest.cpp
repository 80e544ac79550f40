// The update record: one JSON line per update, appended without losing an earlier line, read back
// with damaged lines skipped, and shown as a table.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ScopedTimeZone.h"
#include "TempDir.h"
#include "record/RunRecord.h"
#include "record/UpdateRecord.h"
#include "platform/NativeFile.h"

namespace qxr {
namespace {

using namespace std::chrono;
using test::TempDir;

system_clock::time_point At(int64_t msSinceEpoch) {
    return system_clock::time_point(milliseconds(msSinceEpoch));
}

// A complete online run that ends 42.333 s after it starts, the durationMs the CSV test expects.
// bytesSent is left unset.
UpdateRecord CompleteUpdate() {
    UpdateRecord record;
    record.started = At(1'765'000'000'123);  // 2025-12-06 05:46:40.123 UTC
    record.ended = At(1'765'000'042'456);
    record.port = "COM7";
    record.device = "/dev/pts/4";
    record.kind = "KPL";
    record.mode = UpdateMode::OnlineActive;
    record.moduleAddress = 1;
    record.hexPath = "/home/tech/images/KPL_demo.hex";
    record.imageSha256 = std::string(64, 'a');
    record.bytes = 3072;
    record.packets = 3;
    record.version = "1.0";
    record.complete = true;
    record.message = "Update Complete,Amount of Code: 3000";
    record.retries = 1;
    return record;
}

// Derived from the complete run: one minute long, passive with no module address (written as
// "module":null), a message with a newline, and 6144 of 20480 bytes sent.
UpdateRecord FailedUpdate() {
    UpdateRecord record = CompleteUpdate();
    record.started = At(1'765'000'100'000);
    record.ended = At(1'765'000'160'000);
    record.port = "COM33";
    record.kind = "Q7-MK";
    record.mode = UpdateMode::Passive;
    record.moduleAddress.reset();
    record.hexPath = "C:\\images\\QXRQ7_MK_v2.hex";
    record.bytes = 20480;
    record.packets = 20;
    record.complete = false;
    record.failedPacket = 7;
    record.message = "Update Fail\nno answer";
    record.retries = 4;
    record.bytesSent = 6144;
    return record;
}

// Binary mode keeps "\r\n" and every byte as written, so newline counts and byte-for-byte
// comparisons hold on Windows too.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class UpdateRecordTest : public ::testing::Test {
  protected:
    std::filesystem::path Log() const { return dir.Path() / kUpdateLogName; }

    // The table shows local time; the zone is fixed so the text is known.
    test::ScopedTimeZone zone{"UTC"};
    TempDir dir;
};

TEST_F(UpdateRecordTest, RecordsComeBackAsTheyWereAppendedOneLineEach) {
    UpdateRecord unusual = FailedUpdate();
    // A path with non-ASCII text, double quotes and a backslash, plus failedPacket 0, checks that
    // escaping and reading back lose nothing.
    unusual.hexPath = "/tmp/固件 \"new\"\\v2.hex";
    unusual.failedPacket = 0;
    unusual.message = "Plese Import File";
    const UpdateRecord records[] = {CompleteUpdate(), FailedUpdate(), unusual};
    for (const UpdateRecord& record : records) ASSERT_FALSE(AppendUpdateRecord(dir.Path(), record));

    const UpdateLog log = ReadUpdateRecords(dir.Path());
    EXPECT_TRUE(log.found);
    EXPECT_EQ(log.damagedLines, 0u);
    ASSERT_EQ(log.records.size(), std::size(records));
    // Records compare equal field by field, down to the milliseconds of the times, after the round
    // trip through the file.
    for (size_t i = 0; i < std::size(records); ++i) EXPECT_EQ(log.records[i], records[i]) << i;

    const std::string text = ReadAll(Log());
    // One newline per record, including after the last one, so the next append starts on its own
    // line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(UpdateRecordTest, TheJsonLineCarriesTheDurationAndTheOutcome) {
    const std::string line = UpdateRecordToJson(FailedUpdate());
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find("\"durationMs\":60000"), std::string::npos) << line;
    EXPECT_NE(line.find("\"outcome\":\"failed\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"failedPacket\":7"), std::string::npos) << line;
    EXPECT_NE(line.find("\"module\":null"), std::string::npos) << line;
}

TEST_F(UpdateRecordTest, ADamagedLastLineIsSkippedAndKeptAsItIs) {
    ASSERT_FALSE(AppendUpdateRecord(dir.Path(), CompleteUpdate()));
    // A crash in the middle of the next line's write.
    const std::string whole = UpdateRecordToJson(FailedUpdate());
    // Half a line with no trailing newline stands for a write cut off by a crash.
    const std::string damaged = whole.substr(0, whole.size() / 2);
    {
        std::ofstream out(Log(), std::ios::binary | std::ios::app);
        out << damaged;
    }
    // A snapshot of the whole file, to show that the next append leaves every earlier byte, the
    // damaged ones included, in place.
    const std::string before = ReadAll(Log());

    UpdateLog log = ReadUpdateRecords(dir.Path());
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0], CompleteUpdate());
    EXPECT_EQ(log.damagedLines, 1u);

    // The next update's line is whole and the damaged one stays byte for byte.
    ASSERT_FALSE(AppendUpdateRecord(dir.Path(), FailedUpdate()));
    const std::string after = ReadAll(Log());
    ASSERT_GE(after.size(), before.size());
    EXPECT_EQ(after.substr(0, before.size()), before);
    log = ReadUpdateRecords(dir.Path());
    // Two records and still one damaged line show that the new record began on a line of its own
    // and was not joined onto the cut text.
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[1], FailedUpdate());
    EXPECT_EQ(log.damagedLines, 1u);
}

TEST_F(UpdateRecordTest, PortsEndingTogetherEachAddOneWholeLineAndNoEmptyOne) {
    // A station's ports write their records from their own threads, often in the same millisecond.
    // A long record spans pages, so a careless look at the file's end can catch one half written.
    UpdateRecord record = FailedUpdate();
    // 9000 characters of message make each line several thousand bytes long.
    record.message = std::string(9000, 'x');
    constexpr int kPorts = 8;
    constexpr int kRecordsEach = 40;
    // Eight threads, 40 appends each, so 320 lines in all, written concurrently to one file.
    std::vector<std::thread> ports;
    for (int port = 0; port < kPorts; ++port)
        ports.emplace_back([&, port] {
            // Each thread works on its own copy, so no two threads touch the same record.
            UpdateRecord own = record;
            own.port = "COM" + std::to_string(port + 1);
            for (int i = 0; i < kRecordsEach; ++i) EXPECT_FALSE(AppendUpdateRecord(dir.Path(), own));
        });
    for (std::thread& port : ports) port.join();

    const std::string text = ReadAll(Log());
    // Under the race, the appender must neither add a line break where the file already ends in
    // one nor start the file with one. Either would show up here as an empty line.
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << "an empty line between two records";
    EXPECT_NE(text.front(), '\n');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kPorts * kRecordsEach);
    const UpdateLog log = ReadUpdateRecords(dir.Path());
    EXPECT_EQ(log.records.size(), size_t{kPorts * kRecordsEach});
    EXPECT_EQ(log.damagedLines, 0u);
}

TEST_F(UpdateRecordTest, LinesThatAreNotWholeRecordsAreCounted) {
    std::string withoutOutcome = UpdateRecordToJson(CompleteUpdate());
    // "\"outcome\"" is nine characters long. Replacing it keeps the line valid JSON that lacks the
    // outcome key.
    withoutOutcome.replace(withoutOutcome.find("\"outcome\""), 9, "\"result\"");
    // The lines are: a non-JSON word, a good record ending in "\r\n", an empty line, a JSON array,
    // a record without outcome, and a record whose start is no time. Only the good one is read.
    // The four bad lines are counted, while the empty line is not, and the trailing carriage
    // return does not damage its line.
    dir.Write(kUpdateLogName, "garbage\n" + UpdateRecordToJson(CompleteUpdate()) + "\r\n\n[1,2]\n" +
                                  withoutOutcome + "\n{\"started\":\"yesterday\"}\n");
    const UpdateLog log = ReadUpdateRecords(dir.Path());
    EXPECT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.damagedLines, 4u);
}

// A missing log reports found = false with no failure, so "nothing recorded yet" stays apart from
// a log that could not be read.
TEST_F(UpdateRecordTest, NoLogYetIsNoRecordAndNoFailure) {
    const UpdateLog log = ReadUpdateRecords(dir.Path());
    EXPECT_FALSE(log.found);
    EXPECT_TRUE(log.records.empty());
    EXPECT_FALSE(log.failure);
}

TEST_F(UpdateRecordTest, AFolderThatCannotHoldTheLogIsReported) {
    // A plain file stands where the folder should be, so the log inside it cannot be opened.
    dir.Write("plain-file", "x");
    const auto failure = AppendUpdateRecord(dir.Path() / "plain-file", CompleteUpdate());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, RecordError::CannotOpen);
    const std::string text = RecordFailureText(*failure);
    // The failure text must name the log's path, ending with the plain file and the log's name, on
    // a line of its own, and must keep the system's cause.
    EXPECT_NE(text.find(PathToUtf8(std::filesystem::path("plain-file") / kUpdateLogName) + "\n"), std::string::npos)
        << text;
    EXPECT_FALSE(failure->cause.empty());
}

// Feeding the same three bytes whole or split into pieces must give the same digest.
TEST_F(UpdateRecordTest, TheDigestIsTheSha256OfTheBytesFedInAnyPieces) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    ImageDigest whole;
    whole.Add(abc);
    EXPECT_EQ(whole.Hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ImageDigest pieces;
    pieces.Add(std::span(abc).first(1));
    pieces.Add(std::span(abc).subspan(1));
    EXPECT_EQ(pieces.Hex(), whole.Hex());
}

// Hex can be asked for part-way through. Later Add calls continue the same digest, so the final
// value matches the one fed whole.
TEST_F(UpdateRecordTest, TheDigestOfNothingAndADigestTakenHalfWay) {
    ImageDigest digest;
    EXPECT_EQ(digest.Hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const uint8_t abc[] = {'a', 'b', 'c'};
    digest.Add(std::span(abc).first(1));
    EXPECT_EQ(digest.Hex(), "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb") << "just 'a'";
    digest.Add(std::span(abc).subspan(1));
    EXPECT_EQ(digest.Hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// updates.log lines as earlier versions of the program wrote them: keys in name order, escapes,
// the zone's offset. They read back whole and are written again byte for byte.
TEST(UpdateRecordLine, ALineWrittenByAnEarlierVersionReadsAndIsWrittenTheSame) {
    // The lines carry the +05:30 offset, so the zone is set to match; writing a time back then
    // gives the same text.
    test::ScopedTimeZone zone("IST-5:30");
    const std::string lines[] = {
        "{\"bytes\":5000000000,\"device\":\"/dev/pts/4\",\"durationMs\":-14999957667,"
        "\"ended\":\"2025-06-15T20:37:22.456+05:30\",\"failedPacket\":7,"
        "\"hex\":\"/tmp/\xE5\x9B\xBA\xE4\xBB\xB6 \\\"new\\\"\\\\v2\\u0001\\u001f\x7f\\b\\f\\t/x.hex\",\"kind\":\"KPL\","
        "\"message\":\"Update Fail\\nno answer\\r\xC3\xA9\",\"mode\":\"online\",\"module\":1,\"operator\":\"li\","
        "\"outcome\":\"cancelled\",\"packets\":3,\"port\":\"COM7\",\"retries\":2,\"sent\":1234,"
        "\"sha256\":\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\","
        "\"started\":\"2025-12-06T11:16:40.123+05:30\",\"station\":\"bench\",\"unit\":3,\"version\":\"1.0\"}",
#ifndef _WIN32  // the Windows C runtime knows no local time before 1970
        "{\"bytes\":0,\"device\":\"\",\"durationMs\":0,\"ended\":\"1970-01-01T05:29:59.995+05:30\",\"failedPacket\":0,"
        "\"hex\":\"\",\"kind\":\"\",\"message\":\"\",\"mode\":\"passive\",\"module\":null,\"outcome\":\"failed\","
        "\"packets\":0,\"port\":\"\",\"retries\":0,\"sha256\":\"\",\"started\":\"1970-01-01T05:29:59.995+05:30\","
        "\"version\":\"\"}",
#endif
    };
    const auto first = UpdateRecordFromJson(lines[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->started, At(1'765'000'000'123));
    EXPECT_EQ(first->hexPath, "/tmp/\xE5\x9B\xBA\xE4\xBB\xB6 \"new\"\\v2\x01\x1f\x7f\b\f\t/x.hex");
    EXPECT_EQ(first->message, "Update Fail\nno answer\r\xC3\xA9");
    EXPECT_EQ(first->bytes, 5'000'000'000);
    EXPECT_EQ(first->bytesSent, 1234);
    EXPECT_EQ(first->unit, 3);
    EXPECT_EQ(first->moduleAddress, 1);
    EXPECT_TRUE(first->cancelled);
    // Each line written again must equal its source exactly, including key order, escape forms and
    // offset text.
    for (const std::string& line : lines) {
        const auto record = UpdateRecordFromJson(line);
        ASSERT_TRUE(record) << line;
        EXPECT_EQ(UpdateRecordToJson(*record), line);
    }
}

// A field of an unexpected type reads as empty, as a record from a later version may hold one.
TEST(UpdateRecordLine, FieldsOfAnotherTypeReadAsEmpty) {
    UpdateRecord record;
    record.started = record.ended = At(0);
    // The writer's own line is parsed, then single fields are swapped for values of the wrong
    // type.
    nlohmann::json json = nlohmann::json::parse(UpdateRecordToJson(record));
    // A number where a string belongs reads as an empty string. A string as module leaves no
    // address. 2.5 retries reads as 0, but 40.0 packets reads as 40, so an integral floating value
    // is accepted. A null sent leaves bytesSent unset. The record itself still reads.
    json["port"] = 7;
    json["module"] = "one";
    json["retries"] = 2.5;
    json["packets"] = 40.0;
    json["sent"] = nullptr;
    const auto read = UpdateRecordFromJson(json.dump());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->port, "");
    EXPECT_FALSE(read->moduleAddress);
    EXPECT_EQ(read->retries, 0);
    EXPECT_EQ(read->packets, 40);
    EXPECT_FALSE(read->bytesSent);
}

TEST_F(UpdateRecordTest, TheTableShowsTimePortKindFileNameBytesAndOutcomeAligned) {
    const UpdateRecord records[] = {CompleteUpdate(), FailedUpdate()};
    // Times print in the fixture's UTC zone. Only the file name is shown, cut at "/" or "\\". The
    // bytes column shows the bytes sent when known (6144, not 20480), and all bytes for a complete
    // run. The message's newline prints as " / ". Each column is as wide as its widest cell, with
    // two spaces between columns.
    EXPECT_EQ(UpdateLogTable(records),
              "time                 port   kind   file             bytes  outcome\n"
              "2025-12-06 05:46:40  COM7   KPL    KPL_demo.hex      3072  complete\n"
              "2025-12-06 05:48:20  COM33  Q7-MK  QXRQ7_MK_v2.hex   6144  failed at packet 7: Update Fail / "
              "no answer\n");
}

TEST_F(UpdateRecordTest, AStationsRecordsBringTheirStationOperatorAndUnitColumns) {
    UpdateRecord unit = CompleteUpdate();
    unit.unit = 12;
    unit.station = "bench-3";
    unit.operatorName = "li";
    const UpdateRecord records[] = {unit, FailedUpdate()};
    // Station, operator and unit columns appear because one record fills them. The record lacking
    // them shows "-" in each, and unit is right-aligned.
    EXPECT_EQ(UpdateLogTable(records),
              "time                 station  operator  port   unit  kind   file             bytes  outcome\n"
              "2025-12-06 05:46:40  bench-3  li        COM7     12  KPL    KPL_demo.hex      3072  complete\n"
              "2025-12-06 05:48:20  -        -         COM33     -  Q7-MK  QXRQ7_MK_v2.hex   6144  failed at packet "
              "7: Update Fail / no answer\n");
    // Only the columns some record fills.
    UpdateRecord operatorOnly = FailedUpdate();
    operatorOnly.operatorName = "li";
    const UpdateRecord some[] = {operatorOnly};
    const std::string table = UpdateLogTable(some);
    // Only the operator column is added when operator is the only extra field any record fills.
    const std::string heading = table.substr(0, table.find('\n'));
    EXPECT_EQ(heading, "time                 operator  port   kind   file             bytes  outcome");
}

TEST_F(UpdateRecordTest, ASerialGetsItsColumnWhenSomeRecordHasOne) {
    UpdateRecord scanned = CompleteUpdate();
    scanned.unit = 4;
    scanned.serial = "QX-0042";
    const UpdateRecord records[] = {scanned, FailedUpdate()};
    const std::string table = UpdateLogTable(records);
    // The serial column comes right after unit, and a record without a serial shows "-".
    EXPECT_EQ(table.substr(0, table.find('\n')),
              "time                 port   unit  serial   kind   file             bytes  outcome");
    EXPECT_NE(table.find("COM7      4  QX-0042  KPL"), std::string::npos) << table;
    EXPECT_NE(table.find("COM33     -  -        Q7-MK"), std::string::npos) << table;
}

// A unit's history across ports and runs; records appended as runs ended, not as they started.
class SerialHistoryTest : public UpdateRecordTest {
  protected:
    // Each run lasts 40 s. A complete run counts as a pass and a failed one does not.
    static UpdateRecord Run(const char* serial, const char* port, int64_t startedMs, bool complete) {
        UpdateRecord record = complete ? CompleteUpdate() : FailedUpdate();
        record.serial = serial;
        record.port = port;
        record.started = At(startedMs);
        record.ended = At(startedMs + 40'000);
        return record;
    }
    // 2026-12-14 09:12:40 UTC, and later runs of the same unit and of others.
    static constexpr int64_t kFirstPassMs = 1'797'239'560'000;
    // The vector's order stands for the file's order, which is the order in which the runs ended,
    // not the order in which they started.
    const std::vector<UpdateRecord> m_log = {
        Run("QX-0042", "COM8", kFirstPassMs + 3'600'000, false),  // failed an hour later, written first
        Run("QX-0042", "COM7", kFirstPassMs, true),
        Run("QX-0043", "COM7", kFirstPassMs + 60'000, true),
        Run("QX-00421", "COM9", kFirstPassMs + 7'200'000, true),  // another unit whose serial begins alike
        Run("", "COM9", kFirstPassMs + 9'000'000, true),           // a run without a serial
    };
};

TEST_F(SerialHistoryTest, TheHistoryHoldsOnlyThatSerialEarliestFirst) {
    // Only exact serial matches are kept, sorted by start. COM7's pass comes before the COM8
    // failure an hour later, although the failure was written first.
    const std::vector<UpdateRecord> history = SerialHistory(m_log, "QX-0042");
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].port, "COM7");
    EXPECT_EQ(history[1].port, "COM8");
    EXPECT_TRUE(SerialHistory(m_log, "QX-0044").empty());
    EXPECT_TRUE(SerialHistory(m_log, "").empty()) << "runs without a serial are no unit's history";
}

TEST_F(SerialHistoryTest, AnEarlierPassIsFoundAndSaidWithTimeAndPort) {
    // The failed COM8 run started later, but only complete runs count as passes, so COM7 is
    // returned.
    const auto earlier = LastPassOfSerial(m_log, "QX-0042");
    ASSERT_TRUE(earlier);
    EXPECT_EQ(earlier->port, "COM7") << "the later failed run is no pass";
    // The text gives the start time to the minute, the port, and PASS.
    EXPECT_EQ(UpdatedBeforeText(*earlier), "updated before: 2026-12-14 09:12 on COM7, PASS");

    // "QX-004" is a prefix of real serials yet matches none. An empty serial and a unit that only
    // failed both give no pass.
    EXPECT_FALSE(LastPassOfSerial(m_log, "QX-004")) << "a serial matches whole, not by its beginning";
    EXPECT_FALSE(LastPassOfSerial(m_log, ""));
    const std::vector<UpdateRecord> onlyFailed = {Run("QX-0050", "COM7", kFirstPassMs, false)};
    EXPECT_FALSE(LastPassOfSerial(onlyFailed, "QX-0050"));
}

TEST_F(SerialHistoryTest, OfSeveralPassesTheLatestStartedIsTheOneSaid) {
    std::vector<UpdateRecord> log = m_log;
    // Started later but written before the earlier pass: the file's order is the order of the ends.
    log.insert(log.begin(), Run("QX-0042", "COM9", kFirstPassMs + 86'400'000, true));
    const auto earlier = LastPassOfSerial(log, "QX-0042");
    ASSERT_TRUE(earlier);
    EXPECT_EQ(UpdatedBeforeText(*earlier), "updated before: 2026-12-15 09:12 on COM9, PASS");
}

TEST_F(UpdateRecordTest, StationAndOperatorNamesInAnyScriptKeepTheColumnsInLine) {
    UpdateRecord german = CompleteUpdate();
    german.unit = 3;
    german.station = "Prüfplatz-Süd";
    german.operatorName = "Jürgen";
    UpdateRecord chinese = FailedUpdate();
    chinese.unit = 14;
    chinese.station = "测试站";
    chinese.operatorName = "李明";
    const UpdateRecord records[] = {german, chinese};
    // The station column is padded by display width. The Chinese station is 6 columns wide and
    // gets seven spaces to reach the 13 columns of the German one, although the two differ in byte
    // length.
    EXPECT_EQ(UpdateLogTable(records),
              "time                 station        operator  port   unit  kind   file             bytes  outcome\n"
              "2025-12-06 05:46:40  Prüfplatz-Süd  Jürgen    COM7      3  KPL    KPL_demo.hex      3072  complete\n"
              "2025-12-06 05:48:20  测试站         李明      COM33    14  Q7-MK  QXRQ7_MK_v2.hex   6144  failed at "
              "packet 7: Update Fail / no answer\n");
}

TEST_F(UpdateRecordTest, RecordsWrittenAsTheirRunsEndedComeInTheOrderTheyStarted) {
    // Ports append as their runs end: a long run that started first is written last.
    UpdateRecord longRun = CompleteUpdate();
    longRun.port = "COM1";
    longRun.started = At(1'000);
    UpdateRecord shortRun = CompleteUpdate();
    shortRun.port = "COM2";
    shortRun.started = At(2'000);
    UpdateRecord sameStart = CompleteUpdate();
    sameStart.port = "COM3";
    sameStart.started = At(2'000);
    // The sort is by start time and keeps the input order for equal starts. COM1 started first, so
    // it leads. COM2 and COM3 share a start and keep the order they were given in.
    const std::vector<UpdateRecord> ordered = InTimeOrder({shortRun, sameStart, longRun});
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0].port, "COM1");
    EXPECT_EQ(ordered[1].port, "COM2") << "those that started together stay as written";
    EXPECT_EQ(ordered[2].port, "COM3");
}

TEST_F(UpdateRecordTest, OutcomeTextNamesThePacketOnlyWhenThereIsOne) {
    // With no failed packet the text is "failed: " plus the message, or just "failed" when the
    // message is empty.
    UpdateRecord record = FailedUpdate();
    record.failedPacket = 0;
    record.message = "Plese Import File";
    EXPECT_EQ(OutcomeText(record), "failed: Plese Import File");
    record.message.clear();
    EXPECT_EQ(OutcomeText(record), "failed");
}

TEST_F(UpdateRecordTest, OutcomeTextSaysAFailureOnceAndACancelledRunAsCancelled) {
    struct Case {
        int failedPacket;
        const char* message;
        bool cancelled;
        const char* text;
    };
    // A message that already names the failed packet, as "packet 20 " or "packet 20 of", gets no
    // "at packet 20" prefix. "packet 200" does not count as naming packet 20. A cancelled run
    // reads "cancelled" whatever its packet is.
    const Case cases[] = {
        {20, "packet 20 of 40 not acknowledged after 4 attempts", false,
         "failed: packet 20 of 40 not acknowledged after 4 attempts"},
        {20, "link lost at packet 20 of 40: COM7: gone", false, "failed: link lost at packet 20 of 40: COM7: gone"},
        {20, "packet 200 of 400 not acknowledged after 4 attempts", false,
         "failed at packet 20: packet 200 of 400 not acknowledged after 4 attempts"},
        {7, "Update Fail", false, "failed at packet 7: Update Fail"},
        {12, "cancelled", true, "cancelled"},
        {0, "cancelled", true, "cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        UpdateRecord record = FailedUpdate();
        record.failedPacket = c.failedPacket;
        record.message = c.message;
        record.cancelled = c.cancelled;
        EXPECT_EQ(OutcomeText(record), c.text);
    }
}

// Cancelled, unit, station, operator, serial and job all survive a round trip. Quotes in the
// station and serial are escaped in the line.
TEST_F(UpdateRecordTest, AStationRunKeepsItsUnitStationOperatorAndTheBytesSent) {
    UpdateRecord record = FailedUpdate();
    record.unit = 17;
    record.station = "bench \"3\"";
    record.operatorName = "Li Wei";
    record.cancelled = true;
    record.complete = false;
    record.serial = "QX-0042 \"b\"";
    record.job = "rvn-3.4.job";
    ASSERT_FALSE(AppendUpdateRecord(dir.Path(), record));
    const UpdateLog log = ReadUpdateRecords(dir.Path());
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0], record);
    const std::string text = ReadAll(dir.Path() / kUpdateLogName);
    EXPECT_NE(text.find("\"outcome\":\"cancelled\""), std::string::npos);
    EXPECT_NE(text.find("\"serial\":\"QX-0042 \\\"b\\\"\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"job\":\"rvn-3.4.job\""), std::string::npos) << text;

    // A record written before these fields existed reads as one without them.
    std::string old = UpdateRecordToJson(CompleteUpdate());
    // A line written without the newer fields reads them as unset or empty, and a run with no
    // serial writes no serial key at all.
    const auto parsed = UpdateRecordFromJson(old);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_FALSE(parsed->unit.has_value());
    EXPECT_FALSE(parsed->bytesSent.has_value());
    EXPECT_EQ(parsed->serial, "");
    EXPECT_EQ(parsed->job, "");
    EXPECT_EQ(old.find("serial"), std::string::npos) << "a run without a serial writes its line as before";
    // With bytesSent unset, a complete record shows all its bytes, while a failed one shows "-".
    EXPECT_EQ(BytesSentText(*parsed), "3072") << "complete: every byte went";
    UpdateRecord failedOld = FailedUpdate();
    failedOld.bytesSent.reset();
    EXPECT_EQ(BytesSentText(failedOld), "-") << "not known, not guessed";
}

TEST(RunRecordTest, TheBytesSentAreThoseOfThePacketsTheDeviceAcknowledged) {
    PacketFile image;
    // Packets of 1024, 1024 and 300 bytes total 2348, the same as codeSize.
    image.packets = {std::vector<uint8_t>(1024), std::vector<uint8_t>(1024), std::vector<uint8_t>(300)};
    struct Case {
        OutcomeCode code;
        int packet;
        int64_t sent;
    };
    // The packet is the failed one, counted from 1, and the bytes sent are those of the packets
    // before it. Packet 3 unacknowledged gives 1024 + 1024 = 2048. Cancelled at packet 2 gives
    // 1024. Complete or only the finish unacknowledged gives all 2348. Cancelled before the first
    // packet, a lost port and a failed link give 0.
    const Case cases[] = {
        {OutcomeCode::Complete, 0, 2348},
        {OutcomeCode::FinishNotAcknowledged, 0, 2348},
        {OutcomeCode::PacketNotAcknowledged, 3, 2048},
        {OutcomeCode::Cancelled, 2, 1024},
        {OutcomeCode::Cancelled, 0, 0},  // before the first packet
        {OutcomeCode::PortLost, 1, 0},
        {OutcomeCode::LinkFailed, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(OutcomeName(c.code) + std::string(" ") + std::to_string(c.packet));
        RunFacts facts;
        facts.productKind = 1;
        facts.image = &image;
        facts.codeSize = 2348;
        facts.outcome.code = c.code;
        facts.outcome.packet = c.packet;
        facts.outcome.packets = 3;
        const UpdateRecord record = MakeUpdateRecord(facts);
        EXPECT_EQ(record.bytesSent, c.sent);
        // bytes is always the code size, whatever the outcome. cancelled is set only for the
        // Cancelled outcome.
        EXPECT_EQ(record.bytes, 2348);
        EXPECT_EQ(record.cancelled, c.code == OutcomeCode::Cancelled);
    }
}

// A product that did not answer a sync had its replies counted: its record says so, and keeps it
// through the log; a run with syncs writes its line as before.
TEST(RunRecordTest, ARunWhoseRepliesWereCountedSaysSo) {
    PacketFile image;
    image.packets = {std::vector<uint8_t>(100)};
    for (const bool counted : {false, true}) {
        RunFacts facts;
        facts.productKind = 1;
        facts.image = &image;
        facts.codeSize = 100;
        facts.outcome.packets = 1;
        facts.outcome.repliesCounted = counted;
        const UpdateRecord record = MakeUpdateRecord(facts);
        EXPECT_EQ(record.replies, counted ? "the product does not answer a sync: replies counted" : "");
        const std::string line = UpdateRecordToJson(record);
        // The replies key is written only when the replies were counted, so other runs' lines stay
        // unchanged. Either way the value reads back the same.
        EXPECT_EQ(line.find("\"replies\"") != std::string::npos, counted) << line;
        const auto parsed = UpdateRecordFromJson(line);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->replies, record.replies);
    }
}

TEST_F(UpdateRecordTest, CsvHasEveryFieldAndQuotesWhatNeedsIt) {
    UpdateRecord station = FailedUpdate();
    station.unit = 3;
    station.station = "bench, north";
    station.operatorName = "Li \"Wei\"";
    station.serial = "SN,7";
    station.job = "q7.job";
    const UpdateRecord records[] = {CompleteUpdate(), station};
    const std::string csv = UpdateLogCsv(records);
    // Rows are split on "\r\n" only, so the bare "\n" inside the quoted failure message stays
    // within its row.
    const std::vector<std::string> rows = [&] {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = csv.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(csv.substr(start, end - start));
        return lines;
    }();
    ASSERT_EQ(rows.size(), 3u) << csv;
    // The header lists all 23 fields in a fixed order, ending with the station fields, serial and
    // job.
    EXPECT_EQ(rows[0],
              "started,ended,duration_ms,port,device,kind,mode,module,hex,sha256,bytes,sent,packets,version,"
              "outcome,failed_packet,message,retries,unit,station,operator,serial,job");
    // duration_ms is 1'765'000'042'456 − 1'765'000'000'123 = 42333.
    EXPECT_NE(rows[1].find(",42333,COM7,/dev/pts/4,KPL,online,1,/home/tech/images/KPL_demo.hex,"), std::string::npos)
        << rows[1];
    // Unlike the table, the CSV leaves sent empty when bytesSent is unset. A message containing a
    // comma is quoted. The five trailing fields (unit, station, operator, serial and job) stay
    // empty.
    EXPECT_NE(rows[1].find(",3072,,3,1.0,complete,0,\"Update Complete,Amount of Code: 3000\",1,,,,,"), std::string::npos)
        << rows[1];
    EXPECT_EQ(rows[1].substr(rows[1].size() - 6), "1,,,,,") << "no serial and no job: empty fields";
    // Fields with a comma are quoted, a quote inside a field is doubled, and a plain field such as
    // q7.job is left bare.
    EXPECT_NE(rows[2].find(",20480,6144,20,1.0,failed,7,\"Update Fail\nno answer\",4,3,\"bench, north\",\"Li \"\"Wei\"\"\",\"SN,7\",q7.job"),
              std::string::npos)
        << rows[2];
}

}  // namespace
}  // namespace qxr
