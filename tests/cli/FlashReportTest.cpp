// What qxr-flash flash shows, fed with the events an engine reports, on a clock the test moves.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <optional>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.h"
#include "cli/FlashReport.h"
#include "cli/StationRun.h"
#include "record/DisplayWidth.h"
#include "record/TimeText.h"
#include "record/UpdateRecord.h"

namespace qxr::cli {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;
using test::Lines;

// Parses one output line as a JSON object; a parse error or a non-object adds a non-fatal failure
// naming the line, and the object returned is then empty, so the checks on its fields fail as
// well.
QJsonObject ParseJson(const std::string& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(document.isObject()) << line;
    return document.object();
}

// An Outcome with only its code set; every other field keeps the value Outcome gives it by
// default.
Outcome MakeOutcome(OutcomeCode code) {
    Outcome outcome;
    outcome.code = code;
    return outcome;
}

// A packet refused after 4 attempts, that is 3 retries; the 3 is what the summary table and the
// station lines are expected to show as retries.
Outcome NotAcknowledged(int packet, int packets) {
    Outcome outcome = MakeOutcome(OutcomeCode::PacketNotAcknowledged);
    outcome.packet = packet;
    outcome.packets = packets;
    outcome.attempts = 4;
    outcome.retries = 3;
    return outcome;
}

// A device error 3 with its text, on command 0x82; ShortCause below turns it into "device error 3
// at packet 2 of 5".
Outcome DeviceErrorAt(int packet, int packets) {
    Outcome outcome = MakeOutcome(OutcomeCode::DeviceError);
    outcome.deviceCode = 3;
    outcome.detail = "Receive Check Error";
    outcome.command = 0x82;
    outcome.packet = packet;
    outcome.packets = packets;
    return outcome;
}

// Counts occurrences that do not overlap: each search resumes just past the previous match, so for
// "aaa" and "aa" the count is 1.
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A complete run with its byte count, as the summary's bytes column and the outcome text use it.
Outcome Complete(int32_t bytes) {
    Outcome outcome = MakeOutcome(OutcomeCode::Complete);
    outcome.bytes = bytes;
    return outcome;
}

// Fixture for the reporter tests: the reporter writes to two string streams in place of standard
// output and standard error, and reads its clock from `now`, which only the test moves.
class ReportTest : public ::testing::Test {
  protected:
    // Replaces any earlier reporter with a new one for the given style, with COM7 and COM8 by
    // default; `out` and `err` are not cleared here, so tests that need fresh output clear them
    // first.
    FlashReporter& Make(ProgressStyle style,
                        std::vector<PortLabel> ports = {{"COM7", "/dev/pts/3"}, {"COM8", "/dev/pts/4"}}) {
        // The lambda captures the fixture, so the reporter sees every later change to `now`.
        reporter = std::make_unique<FlashReporter>(style, out, err, std::move(ports), [this] { return now; });
        return *reporter;
    }

    // A run of `packets` full packets on `port`, `step` apart.
    void Send(size_t port, int packets, std::chrono::milliseconds step) {
        // Each packet moves `now` on by `step` before it is reported, so the rate seen is 1024
        // bytes per step; the byte counts grow as 1024 × packet out of 1024 × packets.
        for (int packet = 1; packet <= packets; ++packet) {
            now += step;
            reporter->Packet(port, packet, packets, int64_t{1024} * packet, int64_t{1024} * packets);
        }
    }

    // Starts at the steady clock's epoch; only the differences between its values matter to the
    // reporter.
    TimePoint now{};
    std::ostringstream out;
    std::ostringstream err;
    std::unique_ptr<FlashReporter> reporter;
};

// The exit status follows the outcome and, for a port error, the stage: 1 for a write that failed
// while running, 4 for a port that could not be opened; a refusal gives 3 and a cancel 130 at
// either stage.
TEST(ExitStatus, FollowsTheCauseOfEachOutcome) {
    struct Row {
        OutcomeCode code;
        RunStage stage;
        int status;
    };
    const Row rows[] = {
        {OutcomeCode::Complete, RunStage::Running, 0},
        {OutcomeCode::LinkFailed, RunStage::Running, 1},
        {OutcomeCode::PacketNotAcknowledged, RunStage::Running, 1},
        {OutcomeCode::DeviceError, RunStage::Running, 1},
        {OutcomeCode::FinishNotAcknowledged, RunStage::Running, 1},
        {OutcomeCode::PortLost, RunStage::Running, 1},
        {OutcomeCode::ModuleNoAnswer, RunStage::Running, 1},
        {OutcomeCode::PortError, RunStage::Running, 1},  // a write that failed mid-run
        {OutcomeCode::PortError, RunStage::Opening, 4},
        {OutcomeCode::Refused, RunStage::Running, 3},
        {OutcomeCode::Cancelled, RunStage::Running, 130},
        {OutcomeCode::Cancelled, RunStage::Opening, 130},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ExitStatusFor(MakeOutcome(row.code), row.stage), row.status) << OutcomeName(row.code);
}

// A port's outcome is its name and device followed by the outcome's text; for a port error the
// detail already names the port on its second line.
TEST(DescribePort, GivesThePortItsDeviceAndTheCause) {
    const PortLabel label{"COM7", "/dev/ttyUSB0"};
    EXPECT_EQ(DescribePortOutcome(label, NotAcknowledged(50, 196)),
              "COM7 (/dev/ttyUSB0): " + DescribeOutcome(NotAcknowledged(50, 196)));

    Outcome busy = MakeOutcome(OutcomeCode::PortError);
    busy.detail = "Error opening serial port\nCOM7 (/dev/ttyUSB0): busy";
    // The detail's first line is dropped: the part after the newline, which already names the
    // port, stands alone.
    EXPECT_EQ(DescribePortOutcome(label, busy), "COM7 (/dev/ttyUSB0): busy");
    busy.detail = "Error opening serial port";  // no cause given: the general text, with the port
    // Without a newline the detail is the general text, so the port and device are put before it.
    EXPECT_EQ(DescribePortOutcome(label, busy), "COM7 (/dev/ttyUSB0): Error opening serial port");
    // An empty device drops the parentheses and leaves the name alone.
    EXPECT_EQ(DescribePortOutcome({"COM99", ""}, busy), "COM99: Error opening serial port");

    Outcome lost = MakeOutcome(OutcomeCode::PortLost);
    lost.packet = 2;
    lost.packets = 5;
    lost.detail = "COM7 (/dev/ttyUSB0): the device went away";
    const std::string described = DescribePortOutcome(label, lost);
    // Searching from index 1 skips the leading COM7; a second COM7 would mean the port is named
    // twice, once by the label and once by the detail.
    EXPECT_EQ(described.find("COM7", 1), std::string::npos) << "the port once: " << described;
    EXPECT_NE(described.find("the device went away"), std::string::npos) << described;
}

// In JSON style every call becomes one object on its own line of standard output, each naming its
// port and device.
TEST_F(ReportTest, JsonGivesEveryEventAsOneObjectALineWithItsPort) {
    Make(ProgressStyle::Json);
    // The calls below make nine lines: two starts, a phase, a progress, a retry, a device message,
    // two outcomes and the end.
    reporter->Start(0, 3000, 3);
    reporter->Start(1, 3000, 3);
    reporter->Phase(0, EnginePhase::Sending);
    // The half second between the Sending phase and the first packet gives the rate of 2048 bytes
    // a second at events[3].
    now += 500ms;
    reporter->Packet(0, 1, 3, 1024, 3000);
    reporter->Retry(1, PacketRetry{1, 2, 4, RetryCause::NoAnswer});
    // The text holds quotes; events[5] must read it back unchanged, so the writer escapes them.
    reporter->Message(1, DeviceMessage::ReceiveCheckError, "Receive Check \"Error\"");
    reporter->Finish(0, Complete(3000), RunStage::Running);
    reporter->Finish(1, NotAcknowledged(1, 3), RunStage::Running);
    // Conclude returns the highest exit among the ports: 1 from COM8's failure, over COM7's 0.
    EXPECT_EQ(reporter->Conclude(), 1);
    EXPECT_EQ(err.str(), "") << "JSON mode writes nothing to standard error";

    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 9u) << out.str();
    std::vector<QJsonObject> events;
    for (const std::string& line : lines) events.push_back(ParseJson(line));
    EXPECT_EQ(events[0]["event"].toString(), "start");
    EXPECT_EQ(events[0]["port"].toString(), "COM7");
    EXPECT_EQ(events[0]["device"].toString(), "/dev/pts/3");
    EXPECT_EQ(events[0]["bytes"].toInt(), 3000);
    EXPECT_EQ(events[2]["event"].toString(), "phase");
    EXPECT_EQ(events[3]["event"].toString(), "progress");
    EXPECT_EQ(events[3]["percent"].toInt(), 34);
    EXPECT_EQ(events[3]["rate"].toInt(), 2048);  // 1024 bytes in the half second since sending began
    EXPECT_EQ(events[4]["event"].toString(), "retry");
    EXPECT_EQ(events[4]["port"].toString(), "COM8");
    EXPECT_EQ(events[4]["attempt"].toInt(), 2);
    EXPECT_EQ(events[4]["attempts"].toInt(), 4);
    EXPECT_EQ(events[4]["cause"].toString(), "no-answer");
    EXPECT_EQ(events[5]["event"].toString(), "device-message");
    EXPECT_EQ(events[5]["message"].toString(), "receive-check-error");
    EXPECT_EQ(events[5]["text"].toString(), "Receive Check \"Error\"");
    EXPECT_EQ(events[6]["outcome"].toString(), "complete");
    EXPECT_EQ(events[6]["exit"].toInt(), 0);
    EXPECT_EQ(events[7]["port"].toString(), "COM8");
    EXPECT_EQ(events[7]["outcome"].toString(), OutcomeName(OutcomeCode::PacketNotAcknowledged));
    EXPECT_EQ(events[7]["packet"].toInt(), 1);
    EXPECT_EQ(events[7]["exit"].toInt(), 1);
    EXPECT_EQ(events[7]["retries"].toInt(), 3);
    // The end event carries the overall exit and how many ports completed.
    EXPECT_EQ(events[8]["event"].toString(), "end");
    EXPECT_EQ(events[8]["exit"].toInt(), 1);
    EXPECT_EQ(events[8]["complete"].toInt(), 1);
}

// Two threads report 500 packets each at the same time; all 1000 lines must parse as whole
// progress objects, so no two writes mix within a line.
TEST_F(ReportTest, JsonLinesStayWholeWhenPortsReportFromTheirOwnThreads) {
    Make(ProgressStyle::Json);
    std::vector<std::thread> threads;
    for (size_t port = 0; port < 2; ++port)
        threads.emplace_back([this, port] {
            for (int packet = 1; packet <= 500; ++packet)
                reporter->Packet(port, packet, 500, 1024 * packet, 512000);
        });
    for (auto& thread : threads) thread.join();
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 1000u);
    for (const std::string& line : lines) ASSERT_EQ(ParseJson(line)["event"].toString(), "progress") << line;
}

// Plain lines for 200 packets of 300 ms: a tenth is reached every 6 s, so between tenths it is the
// once-a-second rule that decides.
TEST_F(ReportTest, PlainLinesComeAtEachTenthAndAtMostOnceASecondBetween) {
    Make(ProgressStyle::Lines, {{"COM7", "/dev/pts/3"}});
    reporter->Start(0, 200 * 1024, 200);
    // 200 packets, 300 ms each: a tenth every 6 s, so the second-rule decides between the tenths.
    std::vector<std::pair<double, int>> printed;  // (seconds, percent) of each progress line
    // A line counts as printed when standard error grows; its time is 0.3 s per packet and its
    // percent is worked out with the same integer division, so packet 20 reads 10%.
    for (int packet = 1; packet <= 200; ++packet) {
        now += 300ms;
        const size_t before = err.str().size();
        reporter->Packet(0, packet, 200, int64_t{1024} * packet, 200 * 1024);
        if (err.str().size() != before)
            printed.emplace_back(0.3 * packet, static_cast<int>(int64_t{100} * packet / 200));
    }
    ASSERT_FALSE(printed.empty());
    // Two lines in a row must either cross into a new tenth or lie at least a second apart; the
    // 1e-9 absorbs the rounding in 0.3 × packet.
    for (size_t i = 1; i < printed.size(); ++i) {
        const bool newTenth = printed[i].second / 10 != printed[i - 1].second / 10;
        EXPECT_TRUE(newTenth || printed[i].first - printed[i - 1].first >= 1.0 - 1e-9)
            << "lines at " << printed[i - 1].first << " s and " << printed[i].first << " s";
    }
    // Each multiple of ten percent from 10 to 100 must have a line of its own.
    for (int tenth = 1; tenth <= 10; ++tenth) {
        const bool seen = std::any_of(printed.begin(), printed.end(),
                                      [tenth](const auto& line) { return line.second == tenth * 10; });
        EXPECT_TRUE(seen) << tenth * 10 << "% has no line";
    }
    // 200 packets × 300 ms is a 60 s run, so at most one line a second allows 60 lines.
    EXPECT_LE(printed.size(), 60u);  // a 60 s run: never more than one a second
    EXPECT_EQ(out.str(), "");        // progress is not a result
}

// At 10 ms a packet the whole image takes one second, which the second rule alone would let
// through as a single line; each of the ten tenths must still have its line.
TEST_F(ReportTest, PlainLinesOnAFastLineStillMarkEveryTenth) {
    Make(ProgressStyle::Lines, {{"COM7", "/dev/pts/3"}});
    reporter->Start(0, 100 * 1024, 100);
    Send(0, 100, 10ms);  // one second for the whole image
    size_t lines = 0;
    for (const std::string& line : Lines(err.str())) lines += line.find("% ") != std::string::npos;
    EXPECT_EQ(lines, 10u) << err.str();
    // The last line gives the full count of bytes out of the total.
    EXPECT_NE(err.str().find("COM7: 100% 102400 of 102400 bytes"), std::string::npos) << err.str();
}

// Three ports: COM7 completes its 5 packets, COM8 sends 4 and then retries the fifth three times
// before giving up, and COM9 fails while opening.
TEST_F(ReportTest, TheSummaryGivesEachPortsOutcomeBytesTimeAndRetries) {
    Make(ProgressStyle::Lines, {{"COM7", "/dev/pts/3"}, {"COM8", "/dev/pts/4"}, {"COM9", "/dev/pts/5"}});
    for (size_t port = 0; port < 3; ++port) reporter->Start(port, 5 * 1024, 5);
    Send(0, 5, 100ms);
    Send(1, 4, 100ms);
    for (int attempt = 2; attempt <= 4; ++attempt) reporter->Retry(1, PacketRetry{5, attempt, 4, RetryCause::NoAnswer});
    reporter->Finish(0, Complete(5 * 1024), RunStage::Running);
    reporter->Finish(1, NotAcknowledged(5, 5), RunStage::Running);
    Outcome busy = MakeOutcome(OutcomeCode::PortError);
    busy.detail = "Error opening serial port\nCOM9 (/dev/pts/5): busy";
    reporter->Finish(2, busy, RunStage::Opening);
    // The highest of the three ports' exits, 0, 1 and 4, is the status of the whole run.
    EXPECT_EQ(reporter->Conclude(), 4);  // the highest of 0, 1 and 4

    // Each failure is also said on standard error, after the tool's name, the port and the device.
    EXPECT_NE(err.str().find("qxr-flash: COM8 (/dev/pts/4): " + DescribeOutcome(NotAcknowledged(5, 5))),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("qxr-flash: COM9 (/dev/pts/5): busy"), std::string::npos) << err.str();
    // The table on standard output has a heading line and one line for each port, in the order
    // given.
    const std::vector<std::string> table = Lines(out.str());
    ASSERT_EQ(table.size(), 4u) << out.str();
    EXPECT_EQ(table[0].substr(0, 4), "port");
    for (const char* column : {"outcome", "bytes", "time", "retries"})
        EXPECT_NE(table[0].find(column), std::string::npos) << column;
    EXPECT_EQ(table[1].substr(0, 4), "COM7");
    EXPECT_NE(table[1].find(DescribeOutcome(Complete(5 * 1024))), std::string::npos) << table[1];
    // The bytes column holds the bytes last reported by Packet: 5120 for COM7, but only 4096 for
    // COM8, which never sent its fifth packet.
    EXPECT_NE(table[1].find(" 5120 "), std::string::npos) << table[1];
    EXPECT_EQ(table[2].substr(0, 4), "COM8");
    EXPECT_NE(table[2].find(DescribeOutcome(NotAcknowledged(5, 5))), std::string::npos) << table[2];
    EXPECT_NE(table[2].find(" 4096 "), std::string::npos) << table[2];
    // The retries column is the last one; COM8's three Retry calls end its line with 3.
    EXPECT_EQ(table[2].back(), '3') << "three retries: " << table[2];
    EXPECT_EQ(table[3].find("COM9", 1), std::string::npos) << "the port once: " << table[3];
    // COM9's cause stands between two-space column gaps without the port being named again inside
    // it.
    EXPECT_NE(table[3].find("  busy  "), std::string::npos) << table[3];
}

// A port named by a path in any script: the outcome, bytes, time and retries columns still begin
// where their headings do, counted in the terminal's columns.
TEST_F(ReportTest, TheSummaryLinesUpPortsNamedInAnyScript) {
    // One port name has Latin letters with diacritics, one has Chinese characters, which take two
    // columns each; all three devices are empty.
    Make(ProgressStyle::Lines, {{"/dev/serial/by-id/Prüfplatz-Süd", ""}, {"/dev/测试站", ""}, {"COM7", ""}});
    for (size_t port = 0; port < 3; ++port) {
        reporter->Start(port, 2048, 2);
        Send(port, 2, 100ms);
        reporter->Finish(port, Complete(2048), RunStage::Running);
    }
    // A retry on the CJK port alone, so its retries column reads 1 while the others read 0, and
    // the line ends must still align.
    reporter->Retry(1, PacketRetry{2, 2, 4, RetryCause::NoAnswer});
    reporter->Conclude();
    const std::vector<std::string> table = Lines(out.str());
    ASSERT_EQ(table.size(), 4u) << out.str();
    // Measures where a cell begins as the display width of the text before it, so a double-width
    // character counts as two columns rather than its byte length.
    const auto column = [](const std::string& line, const std::string& cell) {
        const size_t at = line.find(cell);
        EXPECT_NE(at, std::string::npos) << cell << " not on: " << line;
        return DisplayWidth(line.substr(0, at));
    };
    const std::string complete = DescribeOutcome(Complete(2048));
    for (size_t row = 1; row < table.size(); ++row) {
        EXPECT_EQ(column(table[row], complete), column(table[0], "outcome")) << table[row];
        // Equal display width across lines means the retries column ends in the same column on
        // every row.
        EXPECT_EQ(DisplayWidth(table[row]), DisplayWidth(table[0])) << "the retries end alike: " << table[row];
    }
}

// A packet that goes again says why: no acknowledgement came, or one came that may have been an
// earlier packet's, which is not the line losing the frame.
TEST_F(ReportTest, ARetryLineSaysWhyThePacketWentAgainAndWhichAttemptItIs) {
    // Two retries on one port with different causes: no answer, and an answer that could not be
    // told from an earlier packet's; each line gives the attempt number out of the allowed
    // attempts.
    Make(ProgressStyle::Lines);
    reporter->Start(0, 3000, 3);
    reporter->Retry(0, PacketRetry{2, 2, 4, RetryCause::NoAnswer});
    reporter->Retry(0, PacketRetry{3, 1, 4, RetryCause::AnswerOwedElsewhere});
    // Both streams are searched, so the test does not fix which stream carries the retry lines.
    const std::string text = err.str() + out.str();
    EXPECT_NE(text.find("packet 2 sent again: no acknowledgement (attempt 2 of 4)"), std::string::npos) << text;
    EXPECT_NE(text.find("packet 3 sent again: its acknowledgement could not be told from an earlier packet's "
                        "(attempt 1 of 4)"),
              std::string::npos)
        << text;
}

// Quiet style prints nothing on standard error and drops progress, retries and device messages;
// standard output gets one outcome line per port, and the cancelled port makes the exit 130.
TEST_F(ReportTest, QuietPrintsOneOutcomeLineAPortAndNothingElse) {
    Make(ProgressStyle::Quiet);
    reporter->Start(0, 2048, 2);
    reporter->Start(1, 2048, 2);
    Send(0, 2, 100ms);
    reporter->Retry(1, PacketRetry{1, 2, 4, RetryCause::NoAnswer});
    reporter->Message(1, DeviceMessage::FlashCheckError, "Flash Check Error");
    reporter->Finish(0, Complete(2048), RunStage::Running);
    reporter->Finish(1, MakeOutcome(OutcomeCode::Cancelled), RunStage::Running);
    EXPECT_EQ(reporter->Conclude(), 130);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), "COM7 (/dev/pts/3): " + DescribeOutcome(Complete(2048)) + "\nCOM8 (/dev/pts/4): " +
                             DescribeOutcome(MakeOutcome(OutcomeCode::Cancelled)) + "\n");
}

// Live lines are drawn on standard error, one per port; a redraw with nothing changed writes
// nothing, and a redraw after a change first moves the cursor back over the earlier drawing.
TEST_F(ReportTest, LiveLinesAreDrawnInPlaceAndOnlyWhenSomethingChanged) {
    Make(ProgressStyle::Live);
    reporter->Start(0, 2048, 2);
    reporter->Start(1, 2048, 2);
    reporter->Redraw();
    const std::string first = err.str();
    // The first drawing has nothing above it to go back over, so no cursor-up sequence appears.
    EXPECT_EQ(first.find("\x1b[2F"), std::string::npos) << "nothing above to go back to";
    reporter->Redraw();
    EXPECT_EQ(err.str(), first) << "no change, no drawing";
    now += 1s;
    // A second on the clock and half the image make the progress text for the second drawing.
    reporter->Packet(0, 1, 2, 1024, 2048);
    reporter->Redraw();
    const std::string second = err.str().substr(first.size());
    // The second drawing starts with the cursor going back up two lines, one for each port.
    EXPECT_EQ(second.rfind("\x1b[2F", 0), 0u) << "back up over both port lines";
    // The bar has twenty cells; at 50% ten are filled.
    EXPECT_NE(second.find("COM7: [##########..........] 50% 1024 of 2048 bytes"), std::string::npos)
        << second;
    // A port with nothing sent yet reads "starting".
    EXPECT_NE(second.find("COM8: starting"), std::string::npos) << second;
    EXPECT_EQ(out.str(), "");
}

// A port line is cut by the columns the terminal has, not by bytes: a name in a wide script would
// otherwise wrap, and every later drawing would go back over one line too few.
TEST_F(ReportTest, ALiveLineFitsTheTerminalInColumnsAndKeepsWholeCharacters) {
    // Each case gives a terminal width and the line expected, cut to less than that many columns.
    struct Case {
        size_t terminalColumns;
        std::string line;  // one column short of the edge at most
    };
    const Case cases[] = {
        {16, "测试站-北: wait"},
        {6, "测试"},  // half of the next character would be drawn as a whole one of another kind
        {40, "测试站-北: waiting for a product"},
    };
    // Each case starts from an empty err and a new reporter, and sets the width before the first
    // drawing.
    for (const Case& c : cases) {
        err.str("");
        Make(ProgressStyle::Live, {{"测试站-北", ""}});
        reporter->SetLineWidth(c.terminalColumns);
        reporter->Note(0, "waiting for a product");
        reporter->Redraw();
        const std::vector<std::string> lines = Lines(err.str());
        ASSERT_EQ(lines.size(), 1u) << err.str();
        // Each line starts with the sequence that clears the terminal line, then the text cut to
        // fit; the width stays below the terminal's columns, so the cursor never reaches the last
        // column and wraps.
        EXPECT_EQ(lines[0], "\x1b[2K" + c.line) << c.terminalColumns;
        EXPECT_LT(DisplayWidth(c.line), c.terminalColumns);
    }
}

// As the width shrinks, the retries go first, then the byte counts, the rate, the bar and the
// percent, while the time left stays; width 0 means no limit.
TEST_F(ReportTest, ANarrowTerminalLosesTheLessImportantFieldsBeforeTheTimeLeft) {
    struct Case {
        size_t width;
        const char* line;  // without the clearing sequence
    };
    const Case cases[] = {
        {0, "COM7: [#####...............] 25% 1024 of 4096 bytes, 1.0 kB/s, 0:03 left, 0 retries"},
        {80, "COM7: [#####...............] 25% 1024 of 4096 bytes, 1.0 kB/s, 0:03 left"},
        {60, "COM7: [#####...............] 25% 1.0 kB/s, 0:03 left"},
        {50, "COM7: [#####...............] 25% 0:03 left"},
        {40, "COM7: 25% 0:03 left"},
        {19, "COM7: 0:03 left"},
        {12, "COM7: 0:03 "},  // nothing left to give up: cut, so it does not wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        err.str("");
        Make(ProgressStyle::Live, {{"COM7", "/dev/pts/3"}});
        reporter->SetLineWidth(c.width);
        reporter->Start(0, 4096, 4);
        reporter->Phase(0, EnginePhase::Sending);
        // The first 1024 bytes take one second: a rate of 1.0 kB/s, with 3072 bytes left, reads
        // 0:03.
        now += 1s;
        reporter->Packet(0, 1, 4, 1024, 4096);
        reporter->Redraw();
        const std::vector<std::string> lines = Lines(err.str());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "\x1b[2K" + std::string(c.line));
        if (c.width > 0) {
            // The four bytes of the clearing sequence are not counted; these lines are ASCII, so
            // their bytes equal their columns.
            EXPECT_LT(lines[0].size() - 4, c.width);
        }
    }
}

// When the table replaces the live lines, each failure is said only once, in the table, and no
// "qxr-flash:" line comes above the port lines.
TEST_F(ReportTest, OnATerminalAFailureIsSaidOnceInTheTable) {
    Make(ProgressStyle::Live);
    reporter->SetTableReplacesLiveLines(true);
    reporter->Start(0, 2048, 2);
    reporter->Start(1, 2048, 2);
    reporter->Redraw();
    reporter->Finish(0, Complete(2048), RunStage::Running);
    reporter->Finish(1, NotAcknowledged(2, 2), RunStage::Running);
    reporter->Redraw();
    const size_t drawn = err.str().size();
    EXPECT_EQ(reporter->Conclude(), 1);
    EXPECT_EQ(err.str().find("qxr-flash:"), std::string::npos) << "nothing above the port lines";
    // Concluding moves the cursor up over both port lines and clears to the end of the screen, so
    // the table on standard output takes their place.
    EXPECT_EQ(err.str().substr(drawn), "\x1b[2F\x1b[J") << "the port lines make way for the table";
    const std::string failure = DescribeOutcome(NotAcknowledged(2, 2));
    const std::string table = out.str();
    ASSERT_NE(table.find(failure), std::string::npos) << table;
    // Searching again past the first match must find nothing: the failure is in the table only
    // once.
    EXPECT_EQ(table.find(failure, table.find(failure) + 1), std::string::npos) << table;

    // Standard output elsewhere (a file): the port lines stay, the last word on the terminal.
    out.str("");
    // The second part is a new reporter without the table setting: the failure stays on the port's
    // live line, still with no separate "qxr-flash:" line.
    err.str("");
    Make(ProgressStyle::Live);
    reporter->Start(0, 2048, 2);
    reporter->Finish(0, NotAcknowledged(2, 2), RunStage::Running);
    reporter->Conclude();
    EXPECT_NE(err.str().find("COM7 (/dev/pts/3): " + failure), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("qxr-flash:"), std::string::npos) << err.str();
}

// The clock text is local time, so only what stays fixed across zones is checked: eight characters
// ending in the seconds, and the ISO text's seconds with their milliseconds.
TEST_F(ReportTest, PlainLinesAndJsonEventsCarryTheTimeTheyHappened) {
    // 2026-12-14 02:09:21.5 UTC, shown in whatever zone the machine is in.
    const auto wall = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797214161500));
    const std::string clock = ClockTimeText(wall);
    ASSERT_EQ(clock.size(), 8u);
    EXPECT_EQ(clock.substr(5), ":21");
    const std::string iso = IsoTimeText(wall);
    EXPECT_NE(iso.find(":09:21.500"), std::string::npos) << iso;

    for (const ProgressStyle style : {ProgressStyle::Lines, ProgressStyle::Json}) {
        out.str("");
        err.str("");
        // The extra last argument gives the reporter a fixed wall clock next to the moved steady
        // clock, so every line carries the same time.
        reporter = std::make_unique<FlashReporter>(style, out, err, std::vector<PortLabel>{{"COM7", "/dev/pts/3"}},
                                                   [this] { return now; }, [wall] { return wall; });
        reporter->Start(0, 2048, 2);
        reporter->Phase(0, EnginePhase::Sending);
        reporter->Waiting(0, 27);
        Send(0, 2, 100ms);
        reporter->Retry(0, PacketRetry{2, 2, 4, RetryCause::NoAnswer});
        reporter->Message(0, DeviceMessage::Version, "Version 1.8");
        reporter->Finish(0, Complete(2048), RunStage::Running);
        reporter->Conclude();
        if (style == ProgressStyle::Lines) {
            const std::vector<std::string> lines = Lines(err.str());
            // In Lines style all eight lines on standard error begin with the clock time, then the
            // port.
            ASSERT_EQ(lines.size(), 8u) << err.str();
            for (const std::string& line : lines) EXPECT_EQ(line.rfind(clock + " COM7", 0), 0u) << line;
        } else {
            for (const std::string& line : Lines(out.str())) {
                // In JSON style "time" is the first key, checked on the text before parsing, and
                // its value is the ISO text of the wall time.
                EXPECT_EQ(line.rfind("{\"time\":", 0), 0u) << "the time first: " << line;
                EXPECT_EQ(ParseJson(line)["time"].toString().toStdString(), iso) << line;
            }
        }
    }
}

// A countdown while linking: the live line shows the latest seconds left, plain lines say it once,
// and JSON gives the seconds as a field.
TEST_F(ReportTest, AWaitForTheProductCountsDownOnTheLiveLineAndIsSaidOnceOnPlainLines) {
    Make(ProgressStyle::Live, {{"COM7", "/dev/pts/3"}});
    reporter->Start(0, 2048, 2);
    reporter->Phase(0, EnginePhase::Linking);
    reporter->Waiting(0, 30);
    reporter->Waiting(0, 27);
    reporter->Redraw();
    // Two Waiting calls and one drawing: only the latest count, 27, shows.
    EXPECT_EQ(Lines(err.str()).back(), "\x1b[2KCOM7: reset the product now (27 s left)");
    reporter->Phase(0, EnginePhase::Sending);
    Send(0, 1, 100ms);
    reporter->Redraw();
    // Once packets are being sent, the port's line is the progress bar again.
    EXPECT_NE(Lines(err.str()).back().find("COM7: [##########"), std::string::npos) << "the wait is over";

    err.str("");
    Make(ProgressStyle::Lines, {{"COM7", "/dev/pts/3"}});
    reporter->Start(0, 2048, 2);
    // Five Waiting calls, from 30 down to 26, give a single line, the first.
    for (int left = 30; left > 25; --left) reporter->Waiting(0, left);
    size_t said = 0;
    for (const std::string& line : Lines(err.str())) said += line.find("reset the product now (30 s left)") != std::string::npos;
    EXPECT_EQ(said, 1u) << err.str();
    EXPECT_EQ(err.str().find("29 s left"), std::string::npos) << "a line a second says nothing new";

    // `out` is not cleared here, but the JSON line is the last one written.
    Make(ProgressStyle::Json, {{"COM7", "/dev/pts/3"}});
    reporter->Waiting(0, 12);
    EXPECT_EQ(ParseJson(Lines(out.str()).back())["seconds_left"].toInt(), 12);
}

// For a device that is not serial, the detail's second line, which names the port with the
// system's cause, is the text and the detail of the JSON outcome; failing while opening gives exit
// 4.
TEST_F(ReportTest, APortThatIsNoSerialDeviceIsToldInTheSystemsWordsOnly) {
    Make(ProgressStyle::Json, {{"COM5", "/dev/null"}});
    Outcome notSerial = MakeOutcome(OutcomeCode::PortError);
    notSerial.detail = "File handle is not a comm handle \nCOM5 (/dev/null): not a serial device (Inappropriate ioctl for device)";
    reporter->Finish(0, notSerial, RunStage::Opening);
    EXPECT_EQ(reporter->Conclude(), 4);
    const QJsonObject outcome = ParseJson(Lines(out.str()).at(0));
    for (const char* field : {"text", "detail"}) {
        EXPECT_EQ(outcome[field].toString().toStdString(),
                  "COM5 (/dev/null): not a serial device (Inappropriate ioctl for device)")
            << field;
    }
}

// Ports end in the order 3, 2, 1, but the quiet lines come only at Conclude and follow the order
// the ports were given.
TEST_F(ReportTest, QuietListsThePortsInTheOrderGivenWhateverOrderTheyEnd) {
    Make(ProgressStyle::Quiet, {{"COM9", "/dev/pts/5"}, {"COM7", "/dev/pts/3"}, {"COM8", "/dev/pts/4"}});
    for (size_t port = 0; port < 3; ++port) reporter->Start(port, 1024, 1);
    reporter->Finish(2, Complete(1024), RunStage::Running);
    reporter->Finish(1, NotAcknowledged(1, 1), RunStage::Running);
    reporter->Finish(0, Complete(1024), RunStage::Running);
    EXPECT_EQ(out.str(), "") << "nothing before the end";
    EXPECT_EQ(reporter->Conclude(), 1);
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("COM9 ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("COM7 ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("COM8 ", 0), 0u);
}

// Each unit gives one line on standard output with the time, port, unit number and PASS or FAIL
// with the cause; notes go to standard error with the time.
TEST_F(ReportTest, AStationSaysPassOrFailPerUnitAndStartsEachUnitAfresh) {
    const auto wall = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797214161500));
    reporter = std::make_unique<FlashReporter>(ProgressStyle::Lines, out, err,
                                               std::vector<PortLabel>{{"COM7", "/dev/pts/3"}},
                                               [this] { return now; }, [wall] { return wall; });
    reporter->Start(0, 2048, 2);
    reporter->Retry(0, PacketRetry{1, 2, 4, RetryCause::NoAnswer});
    Send(0, 2, 100ms);
    reporter->UnitResult(0, 1, Complete(2048));
    reporter->Note(0, "remove the product");
    // A new Start for the same port begins the next unit with its own counts.
    reporter->Start(0, 2048, 2);
    reporter->Finish(0, NotAcknowledged(1, 2), RunStage::Running);
    reporter->UnitResult(0, 2, NotAcknowledged(1, 2));
    const std::string clock = ClockTimeText(wall);
    EXPECT_EQ(out.str(), clock + "  COM7  unit 1  PASS\n" + clock + "  COM7  unit 2  FAIL  " +
                             DescribeOutcome(NotAcknowledged(1, 2)) + "\n");
    EXPECT_NE(err.str().find(clock + " COM7: remove the product"), std::string::npos) << err.str();
    // The exit is 1 from the failed second unit.
    EXPECT_EQ(reporter->Conclude(), 1);
    // The second unit's retries are its own: 3 from its outcome, not 3 + the first unit's 1.
    EXPECT_EQ(Lines(out.str()).back().back(), '3') << out.str();

    out.str("");
    Make(ProgressStyle::Json, {{"COM7", "/dev/pts/3"}});
    // In JSON a unit is an event with its number, a result of "pass" or "fail", and the outcome's
    // name.
    reporter->UnitResult(0, 4, NotAcknowledged(1, 2));
    const QJsonObject unit = ParseJson(Lines(out.str()).back());
    EXPECT_EQ(unit["event"].toString(), "unit");
    EXPECT_EQ(unit["unit"].toInt(), 4);
    EXPECT_EQ(unit["result"].toString(), "fail");
    EXPECT_EQ(unit["outcome"].toString(), "packet-not-acknowledged");
}

// A run whose record could not be written is an error in every style: the line on standard error
// names the file and the cause, the port's outcome says "not recorded", and the exit status is 5
// even for a complete run, unless Ctrl-C gave 130.
TEST_F(ReportTest, ARunThatWasNotRecordedIsAnErrorInEveryStyle) {
    // One port's record could not be written; the cases vary the style and the other port's
    // outcome.
    const std::string cause = "cannot write the record to /srv/qxr/updates.log: Permission denied";
    const std::string errorLine = "qxr-flash: COM7: " + cause + "\n";
    struct Case {
        ProgressStyle style;
        Outcome other;  // COM8's outcome
        int status;
    };
    // COM8 completes, fails or is cancelled; only the cancel overrides the status of 5.
    const Case cases[] = {
        {ProgressStyle::Lines, Complete(2048), 5},
        {ProgressStyle::Lines, NotAcknowledged(1, 2), 5},
        {ProgressStyle::Quiet, Complete(2048), 5},
        {ProgressStyle::Json, Complete(2048), 5},
        {ProgressStyle::Live, Complete(2048), 5},
        {ProgressStyle::Lines, MakeOutcome(OutcomeCode::Cancelled), 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        out.str("");
        err.str("");
        Make(c.style);
        reporter->Start(0, 2048, 2);
        reporter->Start(1, 2048, 2);
        // NotRecorded comes before Finish and is for COM7 only, so COM8's output must show nothing
        // of it.
        reporter->NotRecorded(0, cause);
        reporter->Finish(0, Complete(2048), RunStage::Running);
        reporter->Finish(1, c.other, RunStage::Running);
        EXPECT_EQ(reporter->Conclude(), c.status);
        EXPECT_NE(err.str().find(errorLine), std::string::npos) << err.str();
        EXPECT_EQ(err.str().find("COM8: cannot write"), std::string::npos) << "COM8 was recorded: " << err.str();
        if (c.style == ProgressStyle::Json) {
            const std::vector<std::string> lines = Lines(out.str());
            // JSON lines: two starts, COM7's outcome, COM8's outcome and the end.
            ASSERT_EQ(lines.size(), 5u) << out.str();
            const QJsonObject outcome = ParseJson(lines[2]);
            EXPECT_EQ(outcome["event"].toString(), "outcome");
            EXPECT_EQ(outcome["outcome"].toString(), "complete");
            EXPECT_EQ(outcome["exit"].toInt(), 5);
            // The default of true means that a missing key would read as recorded and fail the
            // check.
            EXPECT_FALSE(outcome["recorded"].toBool(true));
            EXPECT_EQ(outcome["record_error"].toString().toStdString(), cause);
            // The default of false means that COM8 must carry "recorded" as true, not just leave
            // the key out.
            EXPECT_TRUE(ParseJson(lines[3])["recorded"].toBool(false)) << lines[3];
            EXPECT_EQ(ParseJson(lines[4])["exit"].toInt(), c.status);
        } else {
            // The table (or the quiet lines): COM7's outcome with "not recorded", COM8's without.
            const std::vector<std::string> lines = Lines(out.str());
            const auto com7 = std::find_if(lines.begin(), lines.end(),
                                           [](const std::string& l) { return l.rfind("COM7", 0) == 0; });
            const auto com8 = std::find_if(lines.begin(), lines.end(),
                                           [](const std::string& l) { return l.rfind("COM8", 0) == 0; });
            ASSERT_NE(com7, lines.end()) << out.str();
            ASSERT_NE(com8, lines.end()) << out.str();
            EXPECT_NE(com7->find(DescribeOutcome(Complete(2048)) + ", not recorded"), std::string::npos) << *com7;
            EXPECT_EQ(com8->find("not recorded"), std::string::npos) << *com8;
        }
    }
}

// Being not recorded belongs to one unit: each Start clears it, so the third unit, with no
// NotRecorded, reads as a plain PASS.
TEST_F(ReportTest, AStationUnitNotRecordedSaysSoOnItsLineAndTheNextUnitStartsClean) {
    const auto wall = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797214161500));
    reporter = std::make_unique<FlashReporter>(ProgressStyle::Lines, out, err,
                                               std::vector<PortLabel>{{"COM7", "/dev/pts/3"}},
                                               [this] { return now; }, [wall] { return wall; });
    const std::string cause = "cannot write the record to /srv/qxr/updates.log: No space left on device";
    reporter->Start(0, 2048, 2);
    reporter->NotRecorded(0, cause);
    reporter->UnitResult(0, 1, Complete(2048));
    reporter->Start(0, 2048, 2);
    reporter->NotRecorded(0, cause);
    reporter->UnitResult(0, 2, NotAcknowledged(1, 2));
    reporter->Start(0, 2048, 2);
    reporter->UnitResult(0, 3, Complete(2048));
    const std::string clock = ClockTimeText(wall);
    // The cause follows the verdict and any failure text after "NOT RECORDED:".
    EXPECT_EQ(out.str(), clock + "  COM7  unit 1  PASS  NOT RECORDED: " + cause + "\n" + clock +
                             "  COM7  unit 2  FAIL  " + DescribeOutcome(NotAcknowledged(1, 2)) +
                             "  NOT RECORDED: " + cause + "\n" + clock + "  COM7  unit 3  PASS\n");
    EXPECT_NE(err.str().find("qxr-flash: COM7: " + cause + "\n"), std::string::npos) << err.str();

    out.str("");
    Make(ProgressStyle::Json, {{"COM7", "/dev/pts/3"}});
    reporter->Start(0, 2048, 2);
    reporter->NotRecorded(0, cause);
    reporter->UnitResult(0, 1, Complete(2048));
    const QJsonObject unit = ParseJson(Lines(out.str()).back());
    EXPECT_EQ(unit["result"].toString(), "pass");
    EXPECT_FALSE(unit["recorded"].toBool(true));
    EXPECT_EQ(unit["record_error"].toString().toStdString(), cause);
}

// A refused image is said once on standard error, with the file and the reason; no port ran, so
// there is no table, and the exit is 3.
TEST_F(ReportTest, ARefusedImageIsSaidOnceAndEveryPortGetsExitThree) {
    Make(ProgressStyle::Lines);
    Outcome refused = MakeOutcome(OutcomeCode::Refused);
    refused.detail = "File Type Error,Reimport File!";
    reporter->ImageRefused("RVN.hex", refused);
    EXPECT_EQ(reporter->Conclude(), 3);
    EXPECT_EQ(err.str(), "qxr-flash: RVN.hex: File Type Error,Reimport File!\n");
    EXPECT_EQ(out.str(), "") << "no table: no port ran";

    out.str("");
    Make(ProgressStyle::Json);
    reporter->ImageRefused("RVN.hex", refused);
    EXPECT_EQ(reporter->Conclude(), 3);
    const std::vector<std::string> lines = Lines(out.str());
    // In JSON the three lines are expected to hold the refused outcome, with exit 3, on the second
    // line and the end on the third.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(ParseJson(lines[1])["outcome"].toString(), "refused");
    EXPECT_EQ(ParseJson(lines[1])["exit"].toInt(), 3);
    EXPECT_EQ(ParseJson(lines[2])["exit"].toInt(), 3);
}

// The last drawing of the live lines: what came after the last cursor-up.
std::string LastDrawing(const std::string& err) {
    // With one port, each redraw goes back one line, so the last cursor-up marks where the last
    // drawing starts; without one the whole text is the drawing.
    const size_t at = err.rfind("\x1b[1F");
    return at == std::string::npos ? err : err.substr(at);
}

// A station verdict stays on the port's live line, in colour, behind each later note until the
// next Start.
TEST_F(ReportTest, AStationPortKeepsItsVerdictInColourUntilTheNextProductStarts) {
    Make(ProgressStyle::Live, {{"COM7", "/dev/pts/3"}});
    // The first flag colours the live lines on standard error and the second colours standard
    // output, which here stays plain.
    reporter->SetColours(true, false);
    const std::string red = "\x1b[1;31m";
    const std::string green = "\x1b[1;32m";
    const std::string plain = "\x1b[0m";
    reporter->Start(0, 4500, 5);
    reporter->UnitResult(0, 8, DeviceErrorAt(2, 5));
    EXPECT_NE(LastDrawing(err.str()).find(
                  "COM7: " + red + "FAIL unit 8 (device error 3 at packet 2 of 5): put it aside" + plain),
              std::string::npos)
        << err.str();
    // The unit line on standard output has no escape sequence, since only standard error was given
    // colour.
    EXPECT_EQ(Lines(out.str()).back().find("\x1b["), std::string::npos)
        << "standard output is no terminal here";

    // Later states of the port keep the verdict behind them.
    reporter->Note(0, "waiting for COM7 to come back");
    // A later note takes the front of the line, and the verdict follows as "(last: ...)", still
    // coloured.
    reporter->Redraw();
    EXPECT_NE(LastDrawing(err.str()).find("COM7: waiting for COM7 to come back (last: " + red +
                                          "FAIL unit 8" + plain + ")"),
              std::string::npos)
        << err.str();
    reporter->Note(0, "waiting for a product");
    // The engine's own word that it waits for a product changes nothing: the port's note says it.
    reporter->Waiting(0, -1);
    reporter->Redraw();
    EXPECT_NE(LastDrawing(err.str()).find("COM7: waiting for a product (last: " + red + "FAIL unit 8" +
                                          plain + ")"),
              std::string::npos)
        << err.str();
    // A serial scanned for the next unit leads the port's line.
    reporter->HeldSerial(0, "QX-0042");
    // A held serial leads the line, two spaces before the note.
    reporter->Note(0, "put the product down");
    reporter->Redraw();
    EXPECT_NE(LastDrawing(err.str()).find("COM7: QX-0042  put the product down (last: " + red + "FAIL unit 8" +
                                          plain + ")"),
              std::string::npos)
        << err.str();
    // An empty serial clears it before the next unit.
    reporter->HeldSerial(0, "");

    // The next product starts: its progress, nothing of the last one.
    reporter->Start(0, 4500, 5);
    reporter->Redraw();
    // After Start the drawing shows nothing of unit 8.
    EXPECT_EQ(LastDrawing(err.str()).find("unit 8"), std::string::npos) << LastDrawing(err.str());
    reporter->UnitResult(0, 9, Complete(4500));
    EXPECT_NE(LastDrawing(err.str()).find("COM7: " + green + "PASS unit 9: remove the product" + plain),
              std::string::npos)
        << err.str();
}

// Without colour the verdict is drawn plainly; with the bell set, each FAIL rings once and each
// PASS not at all.
TEST_F(ReportTest, WithoutColourTheVerdictIsPlainAndTheBellRingsAtEveryFailOnly) {
    Make(ProgressStyle::Live, {{"COM7", "/dev/pts/3"}});
    reporter->SetBell(true);
    reporter->Start(0, 4500, 5);
    reporter->UnitResult(0, 1, Complete(4500));
    EXPECT_EQ(Count(err.str(), "\a"), 0u);
    reporter->Start(0, 4500, 5);
    reporter->UnitResult(0, 2, DeviceErrorAt(2, 5));
    reporter->Start(0, 4500, 5);
    reporter->UnitResult(0, 3, NotAcknowledged(4, 5));
    // One PASS and two FAILs give two bells.
    EXPECT_EQ(Count(err.str(), "\a"), 2u);
    EXPECT_EQ(err.str().find("\x1b[1;3"), std::string::npos) << "no colour asked for";
    EXPECT_NE(LastDrawing(err.str()).find(
                  "COM7: FAIL unit 3 (packet 4 of 5 not acknowledged after 4 attempts): put it aside"),
              std::string::npos)
        << err.str();

    // Without --bell, none.
    Make(ProgressStyle::Live, {{"COM7", "/dev/pts/3"}});
    // A new reporter without the bell: err is not cleared, so the count of 2 from before must
    // stay.
    reporter->UnitResult(0, 1, DeviceErrorAt(2, 5));
    EXPECT_EQ(Count(err.str(), "\a"), 2u) << "nothing more";

    // The unit lines of standard output in colour when it is a colour terminal.
    out.str("");
    Make(ProgressStyle::Lines, {{"COM7", "/dev/pts/3"}});
    // With standard output given colour, only the PASS or FAIL word is coloured and reset after
    // it.
    reporter->SetColours(false, true);
    reporter->UnitResult(0, 4, Complete(4500));
    reporter->UnitResult(0, 5, DeviceErrorAt(2, 5));
    const std::vector<std::string> units = Lines(out.str());
    ASSERT_EQ(units.size(), 2u);
    EXPECT_NE(units[0].find("  COM7  unit 4  \x1b[1;32mPASS\x1b[0m"), std::string::npos) << units[0];
    EXPECT_NE(units[1].find("  COM7  unit 5  \x1b[1;31mFAIL\x1b[0m  device error 3"), std::string::npos)
        << units[1];
}

// Colour only for a terminal: a NO_COLOR with any text turns it off, one set to nothing does not,
// TERM "dumb" turns it off, and a TERM that is not set allows it.
TEST(ColourTest, OnlyATerminalThatShowsColourGetsIt) {
    struct Case {
        bool terminal;
        const char* noColor;
        const char* term;
        bool wanted;
    };
    const Case cases[] = {
        {true, nullptr, "xterm-256color", true},
        {true, nullptr, nullptr, true},
        {true, "", "xterm", true},  // NO_COLOR set to nothing counts as not set
        {true, "1", "xterm", false},
        {true, nullptr, "dumb", false},
        {false, nullptr, "xterm", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.noColor ? c.noColor : "(unset)") + " " + (c.term ? c.term : "(unset)"));
        EXPECT_EQ(ColourWanted(c.terminal, c.noColor, c.term), c.wanted);
    }
}

// A cancelled unit reads CANCELLED, not FAIL, and rings no bell even with the bell set.
TEST_F(ReportTest, AUnitCutShortIsCancelledNotFailedAndTheProbesBetweenUnitsAreNoNews) {
    Make(ProgressStyle::Lines, {{"COM7", "/dev/pts/3"}});
    reporter->SetBell(true);
    reporter->Start(0, 4500, 5);
    reporter->UnitResult(0, 3, MakeOutcome(OutcomeCode::Cancelled));
    ASSERT_EQ(Lines(out.str()).size(), 1u);
    const std::string line = Lines(out.str())[0];
    EXPECT_EQ(line.substr(line.find("  COM7")), "  COM7  unit 3  CANCELLED");
    EXPECT_EQ(err.str().find('\a'), std::string::npos) << "no FAIL, no bell";

    // What the product says to the presence checks after its verdict, and before the next unit,
    // is no news; during a unit it is.
    const size_t before = err.str().size();
    // Device messages after a unit's verdict, and while waiting for a product, are not printed;
    // once the next Start comes, they are printed again.
    reporter->Message(0, DeviceMessage::ReceiveCheckError, "Receive Check Error");
    reporter->Note(0, "waiting for a product");
    reporter->Message(0, DeviceMessage::ReceiveCheckError, "Receive Check Error");
    EXPECT_EQ(err.str().find("Receive Check Error", before), std::string::npos) << err.str();
    reporter->Start(0, 4500, 5);
    reporter->Message(0, DeviceMessage::ReceiveCheckError, "Receive Check Error");
    EXPECT_NE(err.str().find("COM7: Receive Check Error", before), std::string::npos) << err.str();

    // In JSON a cancelled unit's result is "cancelled".
    Make(ProgressStyle::Json, {{"COM7", "/dev/pts/3"}});
    reporter->UnitResult(0, 3, MakeOutcome(OutcomeCode::Cancelled));
    EXPECT_EQ(ParseJson(Lines(out.str()).back())["result"].toString(), "cancelled");
}

// A port that goes away gets a line saying the tool waits for it; its return prints nothing of its
// own, and JSON gives both as events.
TEST_F(ReportTest, APortThatIsAwayIsSaidOnItsLineAndAsJsonEvents) {
    Make(ProgressStyle::Lines, {{"COM8", "/dev/ttyUSB1"}});
    reporter->PortAway(0);
    EXPECT_NE(err.str().find(" COM8: waiting for COM8 to come back\n"), std::string::npos) << err.str();
    reporter->PortBack(0);
    EXPECT_EQ(Lines(err.str()).size(), 1u) << "the next state says it is back: " << err.str();

    Make(ProgressStyle::Json, {{"COM8", "/dev/ttyUSB1"}});
    reporter->PortAway(0);
    reporter->PortBack(0);
    const std::vector<std::string> events = Lines(out.str());
    ASSERT_EQ(events.size(), 2u) << out.str();
    EXPECT_EQ(ParseJson(events[0])["event"].toString(), "port-away");
    EXPECT_EQ(ParseJson(events[0])["device"].toString(), "/dev/ttyUSB1");
    EXPECT_EQ(ParseJson(events[1])["event"].toString(), "port-back");
    EXPECT_EQ(ParseJson(events[1])["port"].toString(), "COM8");
}

// A scanned serial is added to its unit's line after the verdict and before any failure text; a
// unit without one has none.
TEST_F(ReportTest, AUnitsSerialIsOnItsLineAndInItsEventAndTheScannersWordsAreEvents) {
    Make(ProgressStyle::Lines, {{"COM7", "/dev/pts/3"}});
    reporter->UnitResult(0, 1, Complete(2048), "QX-0042");
    reporter->UnitResult(0, 2, DeviceErrorAt(2, 5), "QX-0043");
    reporter->UnitResult(0, 3, Complete(2048));
    const std::vector<std::string> units = Lines(out.str());
    ASSERT_EQ(units.size(), 3u) << out.str();
    EXPECT_EQ(units[0].substr(units[0].find("  COM7")), "  COM7  unit 1  PASS  serial QX-0042");
    EXPECT_EQ(units[1].substr(units[1].find("  COM7")),
              "  COM7  unit 2  FAIL  serial QX-0043  " + DescribeOutcome(DeviceErrorAt(2, 5)));
    EXPECT_EQ(units[2].substr(units[2].find("  COM7")), "  COM7  unit 3  PASS") << "no serial scanned";

    out.str("");
    Make(ProgressStyle::Json, {{"COM7", "/dev/pts/3"}, {"COM8", "/dev/pts/4"}});
    reporter->Note(0, "scan the next unit's serial");
    reporter->Note(1, "scan the next unit's serial");
    // The same note again for the same port gives no event, so six events come: three notes, the
    // station message and two units.
    reporter->Note(0, "scan the next unit's serial");  // the same note again: no news
    reporter->StationMessage("which port? (COM7, COM8) for serial QX-0044: scan or type the port's label");
    reporter->Note(0, "waiting for a product: serial QX-0044");
    reporter->UnitResult(0, 4, Complete(2048), "QX-0044");
    reporter->UnitResult(1, 1, Complete(2048));
    const std::vector<std::string> events = Lines(out.str());
    ASSERT_EQ(events.size(), 6u) << out.str();
    const struct {
        const char* event;
        const char* port;
        const char* text;
    } expected[] = {
        {"note", "COM7", "scan the next unit's serial"},
        {"note", "COM8", "scan the next unit's serial"},
        {"station-message", "", "which port? (COM7, COM8) for serial QX-0044: scan or type the port's label"},
        {"note", "COM7", "waiting for a product: serial QX-0044"},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const QJsonObject event = ParseJson(events[i]);
        EXPECT_EQ(event["event"].toString().toStdString(), expected[i].event) << events[i];
        EXPECT_EQ(event["port"].toString().toStdString(), expected[i].port) << events[i];
        EXPECT_EQ(event["text"].toString().toStdString(), expected[i].text) << events[i];
    }
    // A unit event has a "serial" field only when a serial was given.
    EXPECT_EQ(ParseJson(events[4])["serial"].toString(), "QX-0044");
    EXPECT_FALSE(ParseJson(events[5]).contains("serial")) << events[5];
    // The operator reads standard error: the question is there too.
    EXPECT_NE(err.str().find("qxr-flash: which port? (COM7, COM8) for serial QX-0044"), std::string::npos)
        << err.str();
}

// ShortCause gives the place of the failure in few words, leaving out the device path and the
// system's cause.
TEST(ShortCauseTest, SaysWhereAFailureHappenedWithoutTheLongWords) {
    Outcome lost = MakeOutcome(OutcomeCode::PortLost);
    lost.packet = 4;
    lost.packets = 5;
    lost.detail = "COM7 (/dev/pts/3): the device went away (Input/output error)";
    struct Case {
        Outcome outcome;
        const char* text;
    };
    const Case cases[] = {
        {DeviceErrorAt(2, 5), "device error 3 at packet 2 of 5"},
        {lost, "link lost at packet 4 of 5"},
        {NotAcknowledged(3, 5), "packet 3 of 5 not acknowledged after 4 attempts"},
    };
    for (const Case& c : cases) EXPECT_EQ(ShortCause(c.outcome), c.text);
}

// The last unit is the highest number among the records of that station and port, not the last
// record; with no match it is 0, and records without a unit do not count.
TEST(StationUnitsTest, GoOnFromTheLastUnitThisStationRecordedOnThePort) {
    UpdateLog log;
    auto add = [&log](const char* station, const char* port, std::optional<int> unit) {
        UpdateRecord record;
        record.station = station;
        record.port = port;
        record.unit = unit;
        log.records.push_back(record);
    };
    add("bench-3", "COM7", 4);
    add("bench-3", "COM7", 12);
    // 9 after 12 shows the order of the records does not matter: the answer stays 12.
    add("bench-3", "COM7", 9);  // numbers need not come in order
    add("bench-3", "COM8", 2);
    add("bench-4", "COM7", 30);
    // A record with no station and no unit matches no case, since every case names a station.
    add("", "COM7", std::nullopt);  // flash's runs carry no unit
    struct Case {
        const char* station;
        const char* port;
        int last;
    };
    const Case cases[] = {
        {"bench-3", "COM7", 12}, {"bench-3", "COM8", 2}, {"bench-4", "COM7", 30},
        {"bench-4", "COM8", 0},  {"bench-5", "COM7", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.station) + " " + c.port);
        EXPECT_EQ(LastUnitRecorded(log, c.station, c.port), c.last);
    }
}

}  // namespace
}  // namespace qxr::cli
