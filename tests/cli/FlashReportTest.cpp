// What qxr-flash flash shows, fed with the events an engine reports, on a clock the test moves.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.h"
#include "cli/FlashReport.h"

namespace qxr::cli {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;
using test::Lines;

QJsonObject ParseJson(const std::string& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(document.isObject()) << line;
    return document.object();
}

Outcome MakeOutcome(OutcomeCode code) {
    Outcome outcome;
    outcome.code = code;
    return outcome;
}

Outcome NotAcknowledged(int packet, int packets) {
    Outcome outcome = MakeOutcome(OutcomeCode::PacketNotAcknowledged);
    outcome.packet = packet;
    outcome.packets = packets;
    outcome.attempts = 4;
    outcome.retries = 3;
    return outcome;
}

Outcome Complete(int32_t bytes) {
    Outcome outcome = MakeOutcome(OutcomeCode::Complete);
    outcome.bytes = bytes;
    return outcome;
}

class ReportTest : public ::testing::Test {
  protected:
    FlashReporter& Make(ProgressStyle style,
                        std::vector<PortLabel> ports = {{"COM7", "/dev/pts/3"}, {"COM8", "/dev/pts/4"}}) {
        reporter = std::make_unique<FlashReporter>(style, out, err, std::move(ports), [this] { return now; });
        return *reporter;
    }

    // A run of `packets` full packets on `port`, `step` apart.
    void Send(size_t port, int packets, std::chrono::milliseconds step) {
        for (int packet = 1; packet <= packets; ++packet) {
            now += step;
            reporter->Packet(port, packet, packets, int64_t{1024} * packet, int64_t{1024} * packets);
        }
    }

    TimePoint now{};
    std::ostringstream out;
    std::ostringstream err;
    std::unique_ptr<FlashReporter> reporter;
};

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

TEST(DescribePort, GivesThePortItsDeviceAndTheCause) {
    const PortLabel label{"COM7", "/dev/ttyUSB0"};
    EXPECT_EQ(DescribePortOutcome(label, NotAcknowledged(50, 196)),
              "COM7 (/dev/ttyUSB0): " + DescribeOutcome(NotAcknowledged(50, 196)));

    Outcome busy = MakeOutcome(OutcomeCode::PortError);
    busy.detail = "Error opening serial port\nCOM7 (/dev/ttyUSB0): busy";
    EXPECT_EQ(DescribePortOutcome(label, busy), "COM7 (/dev/ttyUSB0): busy");
    busy.detail = "Error opening serial port";  // no cause given: the general text, with the port
    EXPECT_EQ(DescribePortOutcome(label, busy), "COM7 (/dev/ttyUSB0): Error opening serial port");
    EXPECT_EQ(DescribePortOutcome({"COM99", ""}, busy), "COM99: Error opening serial port");

    Outcome lost = MakeOutcome(OutcomeCode::PortLost);
    lost.packet = 2;
    lost.packets = 5;
    lost.detail = "COM7 (/dev/ttyUSB0): the device went away";
    const std::string described = DescribePortOutcome(label, lost);
    EXPECT_EQ(described.find("COM7", 1), std::string::npos) << "the port once: " << described;
    EXPECT_NE(described.find("the device went away"), std::string::npos) << described;
}

TEST_F(ReportTest, JsonGivesEveryEventAsOneObjectALineWithItsPort) {
    Make(ProgressStyle::Json);
    reporter->Start(0, 3000, 3);
    reporter->Start(1, 3000, 3);
    reporter->Phase(0, EnginePhase::Sending);
    now += 500ms;
    reporter->Packet(0, 1, 3, 1024, 3000);
    reporter->Retry(1, 1, 2);
    reporter->Message(1, DeviceMessage::ReceiveCheckError, "Receive Check \"Error\"");
    reporter->Finish(0, Complete(3000), RunStage::Running);
    reporter->Finish(1, NotAcknowledged(1, 3), RunStage::Running);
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
    EXPECT_EQ(events[8]["event"].toString(), "end");
    EXPECT_EQ(events[8]["exit"].toInt(), 1);
    EXPECT_EQ(events[8]["complete"].toInt(), 1);
}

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

TEST_F(ReportTest, PlainLinesComeAtEachTenthAndAtMostOnceASecondBetween) {
    Make(ProgressStyle::Lines, {{"COM7", "/dev/pts/3"}});
    reporter->Start(0, 200 * 1024, 200);
    // 200 packets, 300 ms each: a tenth every 6 s, so the second-rule decides between the tenths.
    std::vector<std::pair<double, int>> printed;  // (seconds, percent) of each progress line
    for (int packet = 1; packet <= 200; ++packet) {
        now += 300ms;
        const size_t before = err.str().size();
        reporter->Packet(0, packet, 200, int64_t{1024} * packet, 200 * 1024);
        if (err.str().size() != before)
            printed.emplace_back(0.3 * packet, static_cast<int>(int64_t{100} * packet / 200));
    }
    ASSERT_FALSE(printed.empty());
    for (size_t i = 1; i < printed.size(); ++i) {
        const bool newTenth = printed[i].second / 10 != printed[i - 1].second / 10;
        EXPECT_TRUE(newTenth || printed[i].first - printed[i - 1].first >= 1.0 - 1e-9)
            << "lines at " << printed[i - 1].first << " s and " << printed[i].first << " s";
    }
    for (int tenth = 1; tenth <= 10; ++tenth) {
        const bool seen = std::any_of(printed.begin(), printed.end(),
                                      [tenth](const auto& line) { return line.second == tenth * 10; });
        EXPECT_TRUE(seen) << tenth * 10 << "% has no line";
    }
    EXPECT_LE(printed.size(), 60u);  // a 60 s run: never more than one a second
    EXPECT_EQ(out.str(), "");        // progress is not a result
}

TEST_F(ReportTest, PlainLinesOnAFastLineStillMarkEveryTenth) {
    Make(ProgressStyle::Lines, {{"COM7", "/dev/pts/3"}});
    reporter->Start(0, 100 * 1024, 100);
    Send(0, 100, 10ms);  // one second for the whole image
    size_t lines = 0;
    for (const std::string& line : Lines(err.str())) lines += line.find("% ") != std::string::npos;
    EXPECT_EQ(lines, 10u) << err.str();
    EXPECT_NE(err.str().find("COM7: 100% 102400 of 102400 bytes"), std::string::npos) << err.str();
}

TEST_F(ReportTest, TheSummaryGivesEachPortsOutcomeBytesTimeAndRetries) {
    Make(ProgressStyle::Lines, {{"COM7", "/dev/pts/3"}, {"COM8", "/dev/pts/4"}, {"COM9", "/dev/pts/5"}});
    for (size_t port = 0; port < 3; ++port) reporter->Start(port, 5 * 1024, 5);
    Send(0, 5, 100ms);
    Send(1, 4, 100ms);
    for (int attempt = 2; attempt <= 4; ++attempt) reporter->Retry(1, 5, attempt);
    reporter->Finish(0, Complete(5 * 1024), RunStage::Running);
    reporter->Finish(1, NotAcknowledged(5, 5), RunStage::Running);
    Outcome busy = MakeOutcome(OutcomeCode::PortError);
    busy.detail = "Error opening serial port\nCOM9 (/dev/pts/5): busy";
    reporter->Finish(2, busy, RunStage::Opening);
    EXPECT_EQ(reporter->Conclude(), 4);  // the highest of 0, 1 and 4

    EXPECT_NE(err.str().find("qxr-flash: COM8 (/dev/pts/4): " + DescribeOutcome(NotAcknowledged(5, 5))),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("qxr-flash: COM9 (/dev/pts/5): busy"), std::string::npos) << err.str();
    const std::vector<std::string> table = Lines(out.str());
    ASSERT_EQ(table.size(), 4u) << out.str();
    EXPECT_EQ(table[0].substr(0, 4), "port");
    for (const char* column : {"outcome", "bytes", "time", "retries"})
        EXPECT_NE(table[0].find(column), std::string::npos) << column;
    EXPECT_EQ(table[1].substr(0, 4), "COM7");
    EXPECT_NE(table[1].find(DescribeOutcome(Complete(5 * 1024))), std::string::npos) << table[1];
    EXPECT_NE(table[1].find(" 5120 "), std::string::npos) << table[1];
    EXPECT_EQ(table[2].substr(0, 4), "COM8");
    EXPECT_NE(table[2].find(DescribeOutcome(NotAcknowledged(5, 5))), std::string::npos) << table[2];
    EXPECT_NE(table[2].find(" 4096 "), std::string::npos) << table[2];
    EXPECT_EQ(table[2].back(), '3') << "three retries: " << table[2];
    EXPECT_EQ(table[3].find("COM9", 1), std::string::npos) << "the port once: " << table[3];
    EXPECT_NE(table[3].find("  busy  "), std::string::npos) << table[3];
}

TEST_F(ReportTest, QuietPrintsOneOutcomeLineAPortAndNothingElse) {
    Make(ProgressStyle::Quiet);
    reporter->Start(0, 2048, 2);
    reporter->Start(1, 2048, 2);
    Send(0, 2, 100ms);
    reporter->Retry(1, 1, 2);
    reporter->Message(1, DeviceMessage::FlashCheckError, "Flash Check Error");
    reporter->Finish(0, Complete(2048), RunStage::Running);
    reporter->Finish(1, MakeOutcome(OutcomeCode::Cancelled), RunStage::Running);
    EXPECT_EQ(reporter->Conclude(), 130);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), "COM7 (/dev/pts/3): " + DescribeOutcome(Complete(2048)) + "\nCOM8 (/dev/pts/4): " +
                             DescribeOutcome(MakeOutcome(OutcomeCode::Cancelled)) + "\n");
}

TEST_F(ReportTest, LiveLinesAreDrawnInPlaceAndOnlyWhenSomethingChanged) {
    Make(ProgressStyle::Live);
    reporter->Start(0, 2048, 2);
    reporter->Start(1, 2048, 2);
    reporter->Redraw();
    const std::string first = err.str();
    EXPECT_EQ(first.find("\x1b[2F"), std::string::npos) << "nothing above to go back to";
    reporter->Redraw();
    EXPECT_EQ(err.str(), first) << "no change, no drawing";
    now += 1s;
    reporter->Packet(0, 1, 2, 1024, 2048);
    reporter->Redraw();
    const std::string second = err.str().substr(first.size());
    EXPECT_EQ(second.rfind("\x1b[2F", 0), 0u) << "back up over both port lines";
    EXPECT_NE(second.find("COM7: [##########..........] 50% 1024 of 2048 bytes"), std::string::npos)
        << second;
    EXPECT_NE(second.find("COM8: starting"), std::string::npos) << second;
    EXPECT_EQ(out.str(), "");
}

TEST_F(ReportTest, LiveLinesAreCutToTheTerminalSoNoneWraps) {
    Make(ProgressStyle::Live, {{"COM7", "/dev/pts/3"}});
    reporter->SetLineWidth(30);
    reporter->Start(0, 4096, 4);
    reporter->Packet(0, 1, 4, 1024, 4096);
    reporter->Redraw();
    const std::vector<std::string> lines = Lines(err.str());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "\x1b[2K" + std::string("COM7: [#####...............] 25% 1024 of 4096 bytes").substr(0, 29));
}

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
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(ParseJson(lines[1])["outcome"].toString(), "refused");
    EXPECT_EQ(ParseJson(lines[1])["exit"].toInt(), 3);
    EXPECT_EQ(ParseJson(lines[2])["exit"].toInt(), 3);
}

}  // namespace
}  // namespace qxr::cli
