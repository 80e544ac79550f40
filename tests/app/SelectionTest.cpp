// Product kind and update mode selection through the real window, with the mode handlers running
// nested inside the kind handlers as they do for the user.
#include <QCoreApplication>
#include <QEvent>

#include "MainWindowFixture.h"

namespace qxr::test {
namespace {

using C = Control;

// Fixture for every selection test: SetUp brings the window up through StartUp, so each test
// starts with no kind chosen, the fake port `com` at its start rate and `prompts` recording what
// the window says.
class SelectionTest : public MainWindowFixture {
protected:
    void SetUp() override { StartUp(); }
    // Shorthand for the layout checks: whether the form reports the control as visible, going by
    // the form's own state rather than a widget lookup.
    bool Shown(Control c) { return form->IsVisible(c); }
};

// One row per product kind box: what checking that box must leave in the window's controls, its
// selection and the port's rate.
struct KindRow {
    Control box;
    uint8_t kind;
    // How many entries ComboBox1 must hold after the choice: 64 for the rvn, maq7 and mkq7 rows,
    // none for kpl and hive5.
    size_t moduleItems;
    // The text ComboBox1 must then show: "1" for kpl, "0" for every other kind.
    const char* moduleText;
    bool online;  // CheckBox1 checked (online active) rather than CheckBox2 (passive)
    // Only the mkq7 row hides CheckBox1, and it is also the only row whose mode is passive rather
    // than online.
    bool checkBox1Shown;
    // TeCheckBox5 is shown for rvn, maq7 and mkq7, the kinds that the serial test later keeps in
    // its layout.
    bool testBoxShown;
    uint32_t baud;  // 0: unchanged from the 4800 set before
};

// Runs all rows in one window, in order, so each kind is chosen while the previous one is still
// checked; this is what lets the end of the loop check that the kind boxes act as one group.
TEST_F(SelectionTest, EachKindArrangesTheWindowAsItsRowSays) {
    const KindRow rows[] = {
        {C::kpl, 1, 0, "1", true, true, false, 19200},
        {C::rvn, 2, 64, "0", true, true, true, 57600},
        {C::maq7, 3, 64, "0", true, true, true, 57600},
        {C::mkq7, 4, 64, "0", false, false, true, 57600},
        {C::hive5, 5, 0, "0", true, true, false, 0},
    };
    // Each pass sets a path and a rate of 4800 first, so the row can show that choosing a kind
    // clears the path and either sets its own rate or, for baud 0, leaves the 4800 in place.
    for (const KindRow& row : rows) {
        SCOPED_TRACE(ControlName(row.box));
        form->SetText(C::Mm_Path, "/tmp/previous.hex");
        com.SetBaudRate(4800);
        form->SetChecked(row.box, true);
        const WindowSelection& s = form->Selection();
        EXPECT_EQ(s.ProductKind, row.kind);
        EXPECT_EQ(form->Items(C::ComboBox1).size(), row.moduleItems);
        EXPECT_EQ(form->Text(C::ComboBox1), row.moduleText);
        EXPECT_EQ(form->IsChecked(C::CheckBox1), row.online);
        EXPECT_EQ(form->IsChecked(C::CheckBox2), !row.online);
        // The engine's selection must agree with the mode boxes: ActiveMode follows CheckBox1
        // being the checked one.
        EXPECT_EQ(s.ActiveMode, row.online);
        EXPECT_EQ(Shown(C::CheckBox1), row.checkBox1Shown);
        // Label2, ComboBox1 and BitBtn1 are shown exactly when the row's mode is online; for mkq7
        // all three are hidden.
        for (Control c : {C::Label2, C::ComboBox1, C::BitBtn1}) EXPECT_EQ(Shown(c), row.online) << ControlName(c);
        EXPECT_EQ(Shown(C::TeCheckBox5), row.testBoxShown);
        // For the hive5 row baud is 0, so the expected rate is the 4800 set at the top of the
        // pass.
        EXPECT_EQ(com.BaudRate(), row.baud ? row.baud : 4800u);
        EXPECT_EQ(form->Text(C::Mm_Path), "");
        // Whatever the kind, the image path and the update controls are shown after the choice.
        for (Control c : {C::Label1, C::Mm_Path, C::Bt_Open, C::Bt_Update}) EXPECT_TRUE(Shown(c)) << ControlName(c);
        // The serial test controls and the channel group stay hidden after a kind choice alone,
        // even for kinds that show TeCheckBox5.
        for (Control c : {C::TeLabel3, C::TeSComboBox2, C::BitBtn2, C::TeGroupBox3})
            EXPECT_FALSE(Shown(c)) << ControlName(c);
        // Counts the kind boxes still checked; exactly one must remain, so checking a new kind has
        // unchecked the one chosen in the previous pass.
        int checkedKinds = 0;
        for (Control c : {C::kpl, C::rvn, C::maq7, C::mkq7, C::hive5}) checkedKinds += form->IsChecked(c);
        EXPECT_EQ(checkedKinds, 1);
    }
}

// Unchecking the chosen kind is itself a change of the box; the window must ignore it rather than
// reset the kind, path, rate or mode.
TEST_F(SelectionTest, UncheckingTheChosenKindChangesNothingElse) {
    form->SetChecked(C::rvn, true);
    form->SetText(C::Mm_Path, "/tmp/RVN.hex");
    com.SetBaudRate(4800);
    // After this uncheck no kind box is checked, yet the selection still holds kind 2 from the
    // earlier choice.
    form->SetChecked(C::rvn, false);
    EXPECT_EQ(form->Selection().ProductKind, 2);
    EXPECT_EQ(form->Text(C::Mm_Path), "/tmp/RVN.hex");
    EXPECT_EQ(com.BaudRate(), 4800u);
    EXPECT_TRUE(form->IsChecked(C::CheckBox1));
}

// Switching between the passive and online boxes must drop any module connection and reply, and
// set the mode on both the boxes and the engine.
TEST_F(SelectionTest, ChoosingAModeClearsAConnectedModule) {
    form->SetChecked(C::rvn, true);
    // The connection is faked by writing the engine's internal state directly, without any module
    // connect having run.
    form->Engine().InternalState().ModuleConnected = true;
    form->Engine().InternalState().ModuleReply = 17;
    // Choosing passive for rvn unchecks CheckBox1, zeroes the connection flag and reply 17, and
    // puts rvn's 57600 on the line.
    form->SetChecked(C::CheckBox2, true);
    EXPECT_FALSE(form->IsChecked(C::CheckBox1));
    EXPECT_FALSE(form->Selection().ActiveMode);
    EXPECT_FALSE(form->Engine().State().ModuleConnected);
    EXPECT_EQ(form->Engine().State().ModuleReply, 0);
    EXPECT_EQ(com.BaudRate(), 57600u);
    // Sets the connection again so the switch back to online is shown to clear it as well.
    form->Engine().InternalState().ModuleConnected = true;
    form->SetChecked(C::CheckBox1, true);
    EXPECT_FALSE(form->IsChecked(C::CheckBox2));
    EXPECT_FALSE(form->Engine().State().ModuleConnected);
    EXPECT_TRUE(form->Engine().State().ActiveMode);
    EXPECT_TRUE(form->Selection().ActiveMode);
}

// For kind 5 the passive mode asks the technician to pick a channel, and each channel ticked
// afterwards sets the line rate.
TEST_F(SelectionTest, PassiveModeForKindFiveAsksForTheChannelAndFollowsIt) {
    form->SetChecked(C::rvn, true);  // 57600
    // hive5 is chosen after rvn; the rate staying at 57600 shows that kind 5 sets no rate of its
    // own.
    form->SetChecked(C::hive5, true);
    EXPECT_EQ(com.BaudRate(), 57600u);  // kind 5 leaves the rate alone
    // Choosing passive for kind 5 shows the channel group, prompts for a channel and, with none
    // ticked yet, applies wifi's 115200.
    form->SetChecked(C::CheckBox2, true);
    EXPECT_TRUE(Shown(C::TeGroupBox3));
    EXPECT_EQ(prompts.shown.back(),
              "Plese Select Update Mode\nTick Wifi Comm or Inner Comm: the product's channel sets the line "
              "rate (Wifi Comm until one is ticked).");
    EXPECT_EQ(com.BaudRate(), 115200u);  // no channel chosen yet: wifi's rate
    // Each channel ticked afterwards puts its own rate on the line at once.
    form->SetChecked(C::innerup, true);
    EXPECT_EQ(form->Selection().CommChannel, 1);
    EXPECT_EQ(com.BaudRate(), 57600u);
    form->SetChecked(C::wifiup, true);
    EXPECT_FALSE(form->IsChecked(C::innerup));
    EXPECT_EQ(form->Selection().CommChannel, 2);
    EXPECT_EQ(com.BaudRate(), 115200u);
    form->SetChecked(C::innerup, true);
    EXPECT_EQ(com.BaudRate(), 57600u);
    // Unchecking the passive box leaves the group shown; checking it again applies 57600 because
    // innerup was the last channel ticked.
    form->SetChecked(C::CheckBox2, false);
    EXPECT_TRUE(Shown(C::TeGroupBox3));  // unchecking the passive box changes nothing
    form->SetChecked(C::CheckBox2, true);
    EXPECT_EQ(com.BaudRate(), 57600u);
}

// With hive5 chosen but no passive mode, ticking a channel records it in the selection and leaves
// the rate at the 4800 set by hand.
TEST_F(SelectionTest, AChannelOutsideThePassiveModeLeavesTheRate) {
    // The online active mode takes its rate from the module connect.
    form->SetChecked(C::hive5, true);
    com.SetBaudRate(4800);
    form->SetChecked(C::innerup, true);
    EXPECT_EQ(form->Selection().CommChannel, 1);
    EXPECT_EQ(com.BaudRate(), 4800u);
}

// With no kind chosen, passive still sets 57600 but shows no channel group, which only kind 5
// gets.
TEST_F(SelectionTest, PassiveModeBeforeAnyKindSetsTheDefaultRate) {
    form->SetChecked(C::CheckBox2, true);
    EXPECT_EQ(com.BaudRate(), 57600u);
    EXPECT_FALSE(Shown(C::TeGroupBox3));
    // Checking CheckBox1 and then unchecking it leaves neither mode box checked and ComboBox1
    // hidden, unlike the kind boxes, which ignore an uncheck.
    form->SetChecked(C::CheckBox1, true);
    form->SetChecked(C::CheckBox1, false);
    EXPECT_FALSE(form->IsChecked(C::CheckBox2));  // no mode chosen
    EXPECT_FALSE(Shown(C::ComboBox1));
}

// Once the serial test is on, switching among the kinds that have it keeps the test controls shown
// in place of the update controls, at 9600.
TEST_F(SelectionTest, KindsWithTheSerialTestKeepTheTestLayout) {
    form->SetChecked(C::rvn, true);
    form->SetChecked(C::TeCheckBox5, true);
    // ASSERT rather than EXPECT: every loop pass below relies on the serial test having put 9600
    // on the line.
    ASSERT_EQ(com.BaudRate(), 9600u);
    for (Control kind : {C::maq7, C::mkq7}) {
        SCOPED_TRACE(ControlName(kind));
        // The 4800 set before each choice shows that choosing the kind reapplies the test's 9600
        // rather than leaving the rate alone.
        com.SetBaudRate(4800);
        form->SetChecked(kind, true);
        for (Control c : {C::TeLabel3, C::TeSComboBox2, C::BitBtn2}) EXPECT_TRUE(Shown(c)) << ControlName(c);
        for (Control c : {C::Label1, C::Mm_Path, C::Bt_Open, C::Bt_Update}) EXPECT_FALSE(Shown(c)) << ControlName(c);
        EXPECT_EQ(com.BaudRate(), 9600u);
    }
    // kpl has no serial test: its box is hidden, yet its checked state is kept, and kpl's own
    // 19200 applies.
    form->SetChecked(C::kpl, true);  // hides the test box but leaves it checked
    EXPECT_FALSE(Shown(C::TeCheckBox5));
    EXPECT_TRUE(form->IsChecked(C::TeCheckBox5));
    EXPECT_EQ(com.BaudRate(), 19200u);
}

// One row per kind box: the object name of its preview picture and the window height while that
// picture shows.
struct PreviewRow {
    Control box;
    const char* picture;
    int height;
};

// Hovering over a kind box shows its picture and the preview group and grows the window; leaving
// hides them and restores the height of 340.
TEST_F(SelectionTest, HoverShowsThePreviewOfTheKind) {
    const PreviewRow rows[] = {{C::kpl, "ImageKPL", 639},
                               {C::rvn, "ImageRVN", 639},
                               {C::maq7, "ImageQ7MA", 639},
                               {C::mkq7, "ImageQ7MK", 639},
                               {C::hive5, "Imagehive5", 650}};
    for (const PreviewRow& row : rows) {
        SCOPED_TRACE(row.picture);
        // Enter and Leave events are sent straight to the kind box's widget, as a mouse would
        // cause, without checking the box.
        QWidget* box = form->Widget(row.box);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(box, &enter);
        auto* picture = form->findChild<QWidget*>(row.picture);
        EXPECT_FALSE(picture->isHidden());
        EXPECT_TRUE(Shown(C::TeGroupBox2));
        // Four kinds expect a height of 639 and hive5 650 while its picture shows.
        EXPECT_EQ(form->height(), row.height);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(box, &leave);
        EXPECT_TRUE(picture->isHidden());
        EXPECT_FALSE(Shown(C::TeGroupBox2));
        EXPECT_EQ(form->height(), 340);
    }
    // After hovering over every kind box, the selection still holds kind 0, so hovering never
    // checks a box.
    EXPECT_EQ(form->Selection().ProductKind, 0);  // hovering chooses nothing
}

}  // namespace
}  // namespace qxr::test
