// The window keeps an update's record the moment the run ends, before any box: "Update Complete"
// may stay open until the power goes, and a record that waits for its OK is lost with it.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../protocol/LinkHarness.h"
#include "HexRecord.h"
#include "MainWindowFixture.h"
#include "record/UpdateRecord.h"

namespace qxr::test {
namespace {

// 20 bytes: one packet.
const std::string kImage = Record(0, 0x0000, std::vector<uint8_t>(16, 0x11)) + "\r\n" +
                           Record(0, 0x0010, std::vector<uint8_t>(4, 0x22)) + "\r\n:00000001FF\r\n";

// What updates.log held while one box was open.
struct BoxSeen {
    std::string text;
    UpdateLog log;
};

class RecordBeforeBoxes : public MainWindowFixture {
  protected:
    void SetUp() override {
        StartUp();
        form->SetChecked(Control::kpl, true);
        form->SetChecked(Control::CheckBox2, true);  // passive: no module to connect
        chooser.answers.push_back(dir.Write("KPL_app.hex", kImage).string());
        form->ImportClick();
        ASSERT_TRUE(prompts.shown.empty()) << prompts.shown.front();
        // Read at the moment each box is asked, as a technician's power cut would find the disk.
        prompts.whileOpen = [this](const std::string& text) {
            seen.push_back({text, ReadUpdateRecords(dir.Path())});
        };
    }

    FakeDevice device{com, loop};
    std::vector<BoxSeen> seen;
};

struct EndCase {
    const char* name;
    FakeDevice::CommandAnswer answer;
    size_t boxes;  // the run's own boxes, all shown after it ended
    bool complete;
    int failedPacket;
    int retries;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RecordBeforeEveryEndBox : public RecordBeforeBoxes, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RecordBeforeEveryEndBox, TheRecordIsOnDiskWhileEachBoxIsOpen) {
    const EndCase& c = GetParam();
    device.answer = c.answer;
    form->UpdateClick();

    ASSERT_EQ(seen.size(), c.boxes) << (seen.empty() ? "no box" : seen.back().text);
    const UpdateLog after = ReadUpdateRecords(dir.Path());
    ASSERT_EQ(after.records.size(), 1u);
    const UpdateRecord& record = after.records[0];
    EXPECT_EQ(record.complete, c.complete);
    EXPECT_EQ(record.failedPacket, c.failedPacket);
    EXPECT_EQ(record.retries, c.retries);
    EXPECT_EQ(record.port, "COM1");
    EXPECT_EQ(record.kind, "KPL");
    EXPECT_EQ(record.hexPath, (dir.Path() / "KPL_app.hex").string());
    EXPECT_EQ(record.bytes, 20);
    for (const BoxSeen& box : seen) {
        // Exactly the record the run ends with, already whole, while the box is up.
        ASSERT_EQ(box.log.records.size(), 1u) << box.text;
        EXPECT_EQ(box.log.records[0], record) << box.text;
        EXPECT_EQ(box.log.damagedLines, 0u) << box.text;
    }
    EXPECT_TRUE(form->IsEnabled(Control::Bt_Update));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RecordBeforeEveryEndBox,
    ::testing::Values(
        EndCase{"Complete", [](const CommandFrame& c, int) { return StandardReply(c); }, 1, true, 0, 0},
        // Every send of the packet goes unanswered: two boxes, the record before the first.
        EndCase{"PacketNotAcknowledged",
                [](const CommandFrame& c, int) -> std::optional<std::string> {
                    if (c.CID2 == cmd::kDataPacket) return std::nullopt;
                    return StandardReply(c);
                },
                2, false, 1, 3},
        // No product on the line: the link's box and "Link Failed!".
        EndCase{"LinkFailed", [](const CommandFrame&, int) -> std::optional<std::string> { return std::nullopt; },
                2, false, 0, 0}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// A record that cannot be written is told after the outcome, and the window is unlocked anyway.
TEST_F(RecordBeforeBoxes, ARecordThatCannotBeWrittenIsToldAfterTheOutcome) {
    // A folder where the file should be stops root as well as anyone.
    std::filesystem::create_directory(dir.Path() / kUpdateLogName);
    form->UpdateClick();

    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[0], "Update Complete,Amount of Code: 20");
    const std::string failure = prompts.shown[1];
    EXPECT_EQ(failure.rfind("Cannot open the update record " + (dir.Path() / kUpdateLogName).string() + "\n", 0),
              0u)
        << failure;
#ifndef _WIN32  // the system's own words: Windows says the access is denied
    EXPECT_NE(failure.find("directory"), std::string::npos) << failure;
#endif
    EXPECT_TRUE(form->IsEnabled(Control::Bt_Update));
    EXPECT_TRUE(form->IsEnabled(Control::Bt_Open));
}

}  // namespace
}  // namespace qxr::test
