// Whole updates: every example image in the passive mode, and the online active mode after a module
// connect. The device's copy of the image is compared byte for byte with the HEX file.
#include <optional>

#include "E2eFixture.h"
#include "FlatImage.h"

namespace qxr::test {
namespace {

constexpr char kComplete[] = "Update Complete,Amount of Code: ";

struct PassiveCase {
    const char* name;
    Control kindBox;
    const char* example;
    uint32_t baud;                   // the rate the kind and the passive mode leave on the line
    std::optional<const char*> ask;  // what ticking the passive box asks first
};

// Names the case in test listings (the default printout holds addresses, which change per build).
void PrintTo(const PassiveCase& c, std::ostream* os) { *os << c.name; }

class PassiveUpdateTest : public E2eTest, public ::testing::WithParamInterface<PassiveCase> {};

TEST_P(PassiveUpdateTest, DeviceReceivesTheImageOfTheHexFile) {
    const PassiveCase& c = GetParam();
    const std::string expected = FlatImageOfHex(ExamplePath(c.example));
    ASSERT_NO_FATAL_FAILURE(Start({}));

    Tick(c.kindBox);
    Tick(Control::CheckBox2);
    ASSERT_TRUE(form->IsChecked(Control::CheckBox2));
    ASSERT_FALSE(form->IsChecked(Control::CheckBox1));
    if (c.ask) {
        ASSERT_EQ(prompts.shown, std::vector<std::string>{*c.ask});
    } else {
        ASSERT_TRUE(prompts.shown.empty()) << prompts.shown.front();
    }
    ASSERT_NO_FATAL_FAILURE(Import(c.example));
    ASSERT_EQ(Selection().CodeSize, static_cast<int32_t>(expected.size()));
    settings->SetText(Control::Ed_Ver, "2.3");
    const auto dateBefore = LocalDate();

    form->UpdateClick();

    const auto dateAfter = LocalDate();
    EXPECT_EQ(LastShown(), kComplete + std::to_string(Selection().CodeSize));
    EXPECT_EQ(com->BaudRate(), c.baud);
    EXPECT_FALSE(State().Linked);
    EXPECT_FALSE(State().Updating);
    EXPECT_TRUE(form->IsEnabled(Control::Bt_Update));
    ASSERT_NO_FATAL_FAILURE(StopSimulator());

    EXPECT_EQ(dir.Read("received.bin"), expected);
    EXPECT_EQ(status.Count("image_complete"), 1);
    EXPECT_EQ(status.Count("block_count"), static_cast<long>((expected.size() + 1023) / 1024));
    EXPECT_EQ(status.Count("resends"), 0);
    EXPECT_EQ(status.Count("finish_seen"), 1);
    EXPECT_EQ(status.Count("end_seen"), 1);
    EXPECT_EQ(status.Count("frames_bad"), 0);
    EXPECT_EQ(status.Count("garbage_bytes"), 0);
    EXPECT_EQ(status.Count("line_rate"), static_cast<long>(c.baud));
    const std::vector<int> finish = HexFields(status.Text("finish_info"));
    ASSERT_EQ(finish.size(), 8u) << status.Text("finish_info");
    const std::array<int, 3> date = {finish[0], finish[1], finish[2]};
    EXPECT_TRUE(date == dateBefore || date == dateAfter) << status.Text("finish_info");
    EXPECT_EQ(finish[6], 2);  // Ed_Ver 2.3
    EXPECT_EQ(finish[7], 3);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, PassiveUpdateTest,
    ::testing::Values(
        PassiveCase{"KPL", Control::kpl, "KPL_demo.hex", 19200, std::nullopt},
        PassiveCase{"RVN", Control::rvn, "RVN_demo.hex", 57600, std::nullopt},
        PassiveCase{"Q7MA", Control::maq7, "QXRQ7_RVN-MA_demo.hex", 57600, std::nullopt},
        PassiveCase{"Q7MK", Control::mkq7, "QXRQ7_MK_demo.hex", 57600, std::nullopt},
        // No channel chosen: the passive box takes the wifi rate.
        PassiveCase{"Hive5", Control::hive5, "UPGRADE_HGX_demo.hex", 115200,
                    "Plese Select Update Mode\nTick Wifi Comm or Inner Comm: the product's channel sets the "
                    "line rate (Wifi Comm until one is ticked)."}),
    [](const ::testing::TestParamInfo<PassiveCase>& info) { return info.param.name; });

struct ActiveCase {
    const char* name;
    Control kindBox;
    const char* example;
    std::vector<std::string> simOptions;
    uint8_t channel;    // CommChannel after the connect
    uint32_t baud;      // the rate the connect leaves for the update
    long moduleFrames;  // first-link polls and the second-link frame the module saw
    std::string statusRates;  // the status line's end
};

void PrintTo(const ActiveCase& c, std::ostream* os) { *os << c.name; }

class ActiveUpdateTest : public E2eTest, public ::testing::WithParamInterface<ActiveCase> {};

// The simulator's boot loader ignores every command frame until the module has been linked, so the
// update can only complete through the connect.
TEST_P(ActiveUpdateTest, ConnectsTheModuleThenUpdates) {
    const ActiveCase& c = GetParam();
    const std::string expected = FlatImageOfHex(ExamplePath(c.example));
    ASSERT_NO_FATAL_FAILURE(Start(c.simOptions));

    Tick(c.kindBox);
    ASSERT_TRUE(form->IsChecked(Control::CheckBox1));  // the kind chooses the online active mode
    ASSERT_TRUE(Selection().ActiveMode);
    form->ConnectClick();
    EXPECT_TRUE(prompts.shown.empty()) << LastShown();
    ASSERT_TRUE(State().ModuleConnected);
    // A successful connect shows no box: the status line says which module answered, at what rate,
    // and the update's rate where that differs.
    EXPECT_EQ(form->Text(Control::StatusLine),
              "Module " + form->Text(Control::ComboBox1) + " connected at " + c.statusRates);
    EXPECT_EQ(Selection().CommChannel, c.channel);
    EXPECT_EQ(com->BaudRate(), c.baud);
    EXPECT_TRUE(form->IsEnabled(Control::Bt_Update));
    EXPECT_TRUE(form->IsEnabled(Control::ComboBox1));

    ASSERT_NO_FATAL_FAILURE(Import(c.example));
    form->UpdateClick();

    EXPECT_EQ(LastShown(), kComplete + std::to_string(expected.size()));
    EXPECT_EQ(prompts.shown.size(), 1u);
    EXPECT_FALSE(State().ModuleConnected);  // every run drops the module
    EXPECT_EQ(form->Text(Control::StatusLine), "");
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(dir.Read("received.bin"), expected);
    EXPECT_EQ(status.Count("module_frames"), c.moduleFrames);
    EXPECT_EQ(status.Count("module_answers"), 1);
    EXPECT_EQ(status.Count("module_links"), 1);
    EXPECT_EQ(status.Count("ignored_frames"), 0);
    EXPECT_EQ(status.Count("first_links"), 1);
    EXPECT_EQ(status.Count("finish_seen"), 1);
    EXPECT_EQ(status.Count("end_seen"), 1);
    EXPECT_EQ(status.Count("frames_bad"), 0);
    EXPECT_EQ(status.Count("line_rate"), static_cast<long>(c.baud));
}

INSTANTIATE_TEST_SUITE_P(
    ModuleChannels, ActiveUpdateTest,
    ::testing::Values(ActiveCase{"Hive5Inner",
                                 Control::hive5,
                                 "UPGRADE_HGX_demo.hex",
                                 {"--module-address", "0", "--module-channel", "inner", "--module-gate"},
                                 1,
                                 57600,
                                 2,
                                 "57600 baud"},
                      // The module stays silent to the poll at 57600 and answers the one at 115200.
                      ActiveCase{"Hive5Wifi",
                                 Control::hive5,
                                 "UPGRADE_HGX_demo.hex",
                                 {"--module-address", "0", "--module-channel", "wifi", "--module-gate"},
                                 2,
                                 115200,
                                 3,
                                 "115200 baud"},
                      // The kind sets the address box to 1; the update runs at 19200 after a poll at 9600.
                      ActiveCase{"KPL",
                                 Control::kpl,
                                 "KPL_demo.hex",
                                 {"--module-address", "1", "--module-gate"},
                                 0,
                                 19200,
                                 2,
                                 "9600, update at 19200 baud"}),
    [](const ::testing::TestParamInfo<ActiveCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qxr::test

namespace qxr::test {
namespace {

// After a run the module has to be connected again; an Update without that fails, and both of its
// boxes say what to do.
TEST_F(E2eTest, AnUpdateWithoutConnectSaysToPressConnectFirst) {
    ASSERT_NO_FATAL_FAILURE(Start({"--module-address", "1", "--module-gate"}));
    Tick(Control::kpl);
    ASSERT_TRUE(Selection().ActiveMode);
    ASSERT_NO_FATAL_FAILURE(Import("KPL_demo.hex"));
    form->UpdateClick();
    constexpr char kHint[] = "\nThe module is not connected: press Connect first.";
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{std::string("Can Not Receive FIRST_Link Command ACK") + kHint,
                                                       std::string("Link Failed!") + kHint}));
}

}  // namespace
}  // namespace qxr::test
