// --trace: the bytes of every frame, decoded where they form a command frame, one JSON line each.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "record/WireTrace.h"
#include "protocol/FrameCodec.h"

namespace qxr::cli {
namespace {

// A parse error is recorded as a test failure, but the function still returns the document's
// object, which is empty. Later field checks then fail instead of the test stopping here.
QJsonObject Parse(const std::string& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    return document.object();
}

// VER and CID1 are fixed, and only the code and INFO vary. LENID is set to twice the INFO byte
// count. INFO is copied from its start, so info must not be longer than frame.INFO.
std::string Frame(uint8_t code, std::vector<uint8_t> info) {
    CommandFrame frame;
    frame.VER = 0x20;
    frame.CID1 = 0xD0;
    frame.CID2 = code;
    frame.LENID = static_cast<int16_t>(2 * info.size());
    std::copy(info.begin(), info.end(), frame.INFO.begin());
    return EncodeFrameText(frame);
}

// Formats a single chunk as one trace line for port COM7 at the given time and parses it back.
QJsonObject Trace(FrameDirection direction, const std::string& bytes, double seconds = 1.5) {
    return Parse(
        TraceLine(seconds, "COM7", direction, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

TEST(WireTrace, DecodesASentDataPacketWithItsNumber) {
    // The expected packets and packet checks below read these four bytes as two low-byte-first
    // pairs: C4 00 gives 196 and 32 00 gives 50.
    std::vector<uint8_t> info = {0xC4, 0x00, 0x32, 0x00};  // packet 50 of 196
    // Padding with 1024 more bytes makes 1028 bytes of INFO, which the decoded info_bytes must
    // report.
    info.resize(4 + 1024, 0xAB);
    const std::string frame = Frame(cmd::kDataPacket, info);
    const QJsonObject line = Trace(FrameDirection::Sent, frame);
    EXPECT_DOUBLE_EQ(line["t"].toDouble(), 1.5);
    EXPECT_EQ(line["port"].toString(), "COM7");
    EXPECT_EQ(line["dir"].toString(), "sent");
    EXPECT_EQ(line["length"].toInt(), static_cast<int>(frame.size()));
    EXPECT_EQ(line["hex"].toString().left(8), "7E 32 30");
    // Each byte is two hex digits and the bytes are separated by single blanks, so n bytes give
    // 3n−1 characters.
    EXPECT_EQ(line["hex"].toString().size(), static_cast<int>(frame.size() * 3 - 1));
    const QJsonArray frames = line["frames"].toArray();
    ASSERT_EQ(frames.size(), 1);
    const QJsonObject decoded = frames[0].toObject();
    EXPECT_EQ(decoded["code"].toString(), "0x82");
    EXPECT_EQ(decoded["name"].toString(), "data");
    EXPECT_EQ(decoded["info_bytes"].toInt(), 1028);
    EXPECT_EQ(decoded["packet"].toInt(), 50);
    EXPECT_EQ(decoded["packets"].toInt(), 196);
    EXPECT_TRUE(decoded["intact"].toBool());
}

// A received chunk holding two frames gives one decoded entry per frame, in order, with names
// taken from the reply codes.
TEST(WireTrace, NamesReplyCodesAndDecodesEveryFrameOfAChunk) {
    const std::string chunk = Frame(reply::kDataPacket, {}) + Frame(reply::kReceiveCheckError, {});
    const QJsonArray frames = Trace(FrameDirection::Received, chunk)["frames"].toArray();
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].toObject()["code"].toString(), "0x05");
    EXPECT_EQ(frames[0].toObject()["name"].toString(), "data");
    EXPECT_EQ(frames[1].toObject()["name"].toString(), "receive-check-error");
    // The same code read as a command is another thing: the direction decides the table.
    EXPECT_EQ(Trace(FrameDirection::Sent, Frame(cmd::kEnd, {}))["frames"]
                  .toArray()[0]
                  .toObject()["name"]
                  .toString(),
              "end");
}

// A frame with a changed checksum character, or with two characters removed, is still listed but
// marked not intact. Bytes that form no frame give an empty frames array while the raw hex is
// kept.
TEST(WireTrace, MarksADamagedFrameAndLeavesBytesThatAreNoFrameUndecoded) {
    std::string damaged = Frame(reply::kFinish, {1, 2});
    // Switching the character between '0' and '1' guarantees that it actually changes, whatever it
    // was.
    damaged[damaged.size() - 2] = damaged[damaged.size() - 2] == '0' ? '1' : '0';  // checksum
    EXPECT_FALSE(
        Trace(FrameDirection::Received, damaged)["frames"].toArray()[0].toObject()["intact"].toBool());

    std::string cut = Frame(reply::kFinish, {1, 2});
    cut.erase(3, 2);  // two characters lost on the line
    EXPECT_FALSE(Trace(FrameDirection::Received, cut)["frames"].toArray()[0].toObject()["intact"].toBool());

    // The length is given explicitly so the string keeps all 7 bytes exactly as written.
    const std::string moduleAnswer("\x11\x03\x10\x00\x21\x7E\x20", 7);  // a '~' with no frame after it
    const QJsonObject line = Trace(FrameDirection::Received, moduleAnswer);
    EXPECT_TRUE(line["frames"].toArray().isEmpty());
    EXPECT_EQ(line["hex"].toString(), "11 03 10 00 21 7E 20");
}

// Four threads write 300 lines each, so 1200 lines are expected. Each line must parse whole with
// its one frame, and t must never decrease through the file. The time stamps therefore have to
// follow the order in which lines reach the file.
TEST(WireTrace, LinesFromSeveralPortThreadsStayWholeAndInTimeOrder) {
    test::TempDir dir;
    const std::string path = (dir.Path() / "trace.jsonl").string();
    {
        TraceWriter writer(path);
        const std::string frame = Frame(cmd::kFirstLink, {});
        std::vector<std::thread> threads;
        for (int port = 0; port < 4; ++port)
            threads.emplace_back([&writer, &frame, port] {
                for (int i = 0; i < 300; ++i)
                    writer.Write("COM" + std::to_string(port), FrameDirection::Sent,
                                 reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
            });
        for (auto& thread : threads) thread.join();
    }
    std::ifstream in(path);
    int lines = 0;
    double last = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        const QJsonObject object = Parse(line);
        ASSERT_EQ(object["frames"].toArray().size(), 1) << line;
        ASSERT_GE(object["t"].toDouble(), last) << "time stamps are monotonic through the file";
        last = object["t"].toDouble();
    }
    EXPECT_EQ(lines, 1200);
}

// When the file cannot be created, the constructor throws a runtime_error whose message contains
// the path.
TEST(WireTrace, AFileThatCannotBeMadeIsNamed) {
    try {
        TraceWriter writer("/nonexistent-folder/trace.jsonl");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent-folder/trace.jsonl"), std::string::npos);
    }
}

}  // namespace
}  // namespace qxr::cli
