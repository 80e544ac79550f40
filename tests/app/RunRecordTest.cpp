// What the window's record of a run says beyond the engine's outcome: the channel a product reached
// over two of them ran on, and the reason the window's own box gave. The channel boxes stay locked
// while the run goes on.
#include <optional>
#include <string>
#include <vector>

#include "../protocol/LinkHarness.h"
#include "HexRecord.h"
#include "MainWindowFixture.h"
#include "record/UpdateRecord.h"

namespace qxr::test {
namespace {

using C = Control;

const std::string kImage = Record(0, 0x0000, std::vector<uint8_t>(16, 0x11)) + "\r\n:00000001FF\r\n";

struct RecordCase {
    const char* name;
    Control kind;
    const char* file;
    bool passive;
    std::optional<Control> channelBox;
    bool productAnswers;
    const char* channel;        // as the record keeps it
    const char* messageEnding;  // the last line of the record's message
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class RunRecordTest : public MainWindowFixture, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RunRecordTest, TheRecordNamesTheChannelAndTheWindowsReason) {
    const RecordCase& c = GetParam();
    StartUp();
    form->SetChecked(c.kind, true);
    if (c.passive) form->SetChecked(C::CheckBox2, true);
    if (c.channelBox) form->SetChecked(*c.channelBox, true);
    chooser.answers.push_back(dir.Write(c.file, kImage).string());
    form->ImportClick();
    prompts.shown.clear();
    FakeDevice device{com, loop};
    std::vector<bool> channelBoxesEnabled;
    device.answer = [&](const CommandFrame& frame, int) -> std::optional<std::string> {
        channelBoxesEnabled.push_back(form->IsEnabled(C::wifiup) || form->IsEnabled(C::innerup));
        if (!c.productAnswers) return std::nullopt;
        return StandardReply(frame);
    };

    form->UpdateClick();

    const UpdateLog log = ReadUpdateRecords(dir.Path());
    ASSERT_EQ(log.records.size(), 1u);
    const UpdateRecord& record = log.records[0];
    EXPECT_EQ(record.channel, c.channel);
    const std::string& message = record.message;
    const std::string ending = c.messageEnding;
    ASSERT_GE(message.size(), ending.size()) << message;
    EXPECT_EQ(message.substr(message.size() - ending.size()), ending) << message;
    ASSERT_FALSE(channelBoxesEnabled.empty());
    for (bool enabled : channelBoxesEnabled) EXPECT_FALSE(enabled);
    EXPECT_TRUE(form->IsEnabled(C::innerup));  // unlocked again afterwards
    // Read back whole: the channel survives the file.
    EXPECT_EQ(UpdateRecordFromJson(UpdateRecordToJson(record)), record);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunRecordTest,
    ::testing::Values(
        RecordCase{"HiveInner", C::hive5, "UPGRADE_HGX_app.hex", true, C::innerup, true, "inner", "16 bytes"},
        // No channel ticked: the passive mode ran at wifi's rate.
        RecordCase{"HiveNoChannel", C::hive5, "UPGRADE_HGX_app.hex", true, std::nullopt, true, "wifi", "16 bytes"},
        RecordCase{"KplHasNoChannel", C::kpl, "KPL_app.hex", true, std::nullopt, true, "", "16 bytes"},
        // The box says to press Connect first; the record says so too.
        RecordCase{"OnlineWithoutConnect", C::kpl, "KPL_app.hex", false, std::nullopt, false, "",
                   "The module is not connected: press Connect first."}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qxr::test
