// What a station says when it stops, and the JSON events every command writes.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "cli/CliCommand.h"
#include "cli/report/JsonEventWriter.h"
#include "cli/report/StationSummary.h"
#include "record/TimeText.h"

namespace qxr::cli {
namespace {

using test::Lines;

const auto kNoon = std::chrono::system_clock::time_point(std::chrono::seconds(1'765'022'400));

// Each Write call produces exactly one line ending in a newline. The line holds time, then event,
// then the fields in the order they were chained. The newline inside "two\nlines" comes out as the
// two characters \n, so the event still takes one line.
TEST(JsonEventWriterTest, EachEventIsOneLineWithItsTimeAndNameFirstAndItsFieldsInOrder) {
    std::ostringstream out;
    // The writer gets its time from the function passed here, so every line carries the same known
    // time.
    JsonEventWriter events(out, [] { return kNoon; });
    events.Write("retry", JsonLine().Text("port", "COM7").Number("packet", 5).Text("text", "two\nlines"));
    events.Write("end");
    const std::string time = IsoTimeText(kNoon);
    EXPECT_EQ(out.str(), "{\"time\":\"" + time +
                             "\",\"event\":\"retry\",\"port\":\"COM7\",\"packet\":5,\"text\":\"two\\nlines\"}\n"
                             "{\"time\":\"" + time + "\",\"event\":\"end\"}\n");
}

// The literal is split after \xFC because a following f would otherwise continue the hex escape.
// The lone byte is not valid UTF-8. The line must still parse as JSON, and the byte reads back as
// U+FFFD in place of the bad byte.
TEST(JsonEventWriterTest, BytesThatAreNoUtf8StillGiveAnEventAProgramCanRead) {
    std::ostringstream out;
    JsonEventWriter events(out, [] { return kNoon; });
    events.Write("device-message", JsonLine().Text("text", "Pr\xFC" "fplatz"));
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 1u);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(lines[0]), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[0];
    EXPECT_EQ(document.object().value("text").toString(), QString::fromUtf8("Pr\uFFFDfplatz"));
}

// Builds a tally from its counts and leaves portUnavailable at its default, so only the fixture
// case "unavailable" sets it.
StationTally Tally(int passed, int failed, int cancelled = 0, int unrecorded = 0) {
    StationTally tally;
    tally.passed = passed;
    tally.failed = failed;
    tally.cancelled = cancelled;
    tally.unrecorded = unrecorded;
    return tally;
}

// The ranking that the rows prove is as follows. A cancelled unit beats everything else, including
// a port that was unavailable. An unrecorded unit beats a failure. A port that could not be opened
// beats passes. A port that saw no units at all still gives kExitOk.
TEST(StationSummaryTest, TheExitStatusIsTheWorstThatHappenedOnAnyPort) {
    StationTally unavailable;
    unavailable.portUnavailable = true;
    struct Case {
        const char* name;
        std::vector<StationTally> tallies;
        int status;
    };
    const Case cases[] = {
        {"all passed", {Tally(3, 0), Tally(2, 0)}, kExitOk},
        {"nothing came", {Tally(0, 0)}, kExitOk},
        {"a failure", {Tally(3, 0), Tally(2, 1)}, kExitFailed},
        {"a port not to be had", {Tally(3, 0), unavailable}, kExitPortUnavailable},
        {"a unit not recorded outweighs a failure", {Tally(3, 1, 0, 1)}, kExitNotRecorded},
        {"a unit cut short outweighs all", {Tally(0, 1, 1, 1), unavailable}, kExitCancelled},
    };
    for (const Case& c : cases) EXPECT_EQ(StationExitStatus(c.tallies), c.status) << c.name;
}

// With every cancelled and unrecorded count at zero, those two columns are left out, and the "all"
// row sums the ports (12+3=15 passed, 1+0=1 failed). With a single port there is no "all" row. The
// port column is padded in display width. Each of the three CJK characters takes two columns, so
// "/dev/测试站" is 11 wide, and 11 + 7 blanks + "2" = 19 ends under "passed".
TEST(StationSummaryTest, TheTableCountsEachPortAndAllAndAddsColumnsOnlyWhenNeeded) {
    std::ostringstream plain;
    PrintStationSummary(plain, {{"COM7", ""}, {"COM8", ""}}, {Tally(12, 1), Tally(3, 0)}, kExitFailed, false);
    EXPECT_EQ(plain.str(),
              "port  passed  failed\n"
              "COM7      12       1\n"
              "COM8       3       0\n"
              "all       15       1\n");

    // The list passed last is printed after the table as the serials that were scanned but not
    // used.
    std::ostringstream more;
    PrintStationSummary(more, {{"/dev/测试站", ""}}, {Tally(2, 0, 1, 1)}, kExitCancelled, false,
                        {"QX-0042", "QX-0043"});
    EXPECT_EQ(more.str(),
              "port         passed  failed  cancelled  not recorded\n"
              "/dev/测试站       2       0          1             1\n"
              "serials scanned and not used: QX-0042 QX-0043\n");
}

// With the JSON flag set, each port becomes one summary event that always carries all four counts,
// even when they are zero. The unused serials follow as an array, and a final end event carries
// the exit status passed in.
TEST(StationSummaryTest, AsJsonEachPortIsASummaryEventAndTheEndCarriesTheStatus) {
    std::ostringstream out;
    PrintStationSummary(out, {{"COM7", ""}, {"COM8", ""}}, {Tally(12, 1, 0, 2), Tally(3, 0)}, kExitNotRecorded,
                        true, {"QX-0042"}, [] { return kNoon; });
    const std::string time = "{\"time\":\"" + IsoTimeText(kNoon) + "\",";
    EXPECT_EQ(out.str(),
              time + "\"event\":\"summary\",\"port\":\"COM7\",\"passed\":12,\"failed\":1,\"cancelled\":0,"
                     "\"not_recorded\":2}\n" +
                  time + "\"event\":\"summary\",\"port\":\"COM8\",\"passed\":3,\"failed\":0,\"cancelled\":0,"
                         "\"not_recorded\":0}\n" +
                  time + "\"event\":\"unused-serials\",\"serials\":[\"QX-0042\"]}\n" +
                  time + "\"event\":\"end\",\"exit\":5}\n");
}

}  // namespace
}  // namespace qxr::cli
