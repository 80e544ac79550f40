// The main window: its controls after start-up, start-up and close with config.ini, the event
// rules the handlers rely on, and the settings dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "MainWindowFixture.h"

namespace qxr::test {
namespace {

// Every test calls StartUp itself, so each one can prepare config.ini or the recording port before
// the window is built.
class MainFormTest : public MainWindowFixture {};

// One expected control. A null caption marks a picture label: its pixmap size is checked against
// the geometry instead of a text.
struct ControlRow {
    const char* name;
    const char* className;
    const char* caption;
    QRect geometry;
    const char* parent;  // objectName of the parent
    bool visible;
};

// The table is compared after StartUp alone, with no user action, so it pins the window's first
// look, including which controls start hidden.
TEST_F(MainFormTest, EveryControlHasItsKindCaptionPlaceAndInitialState) {
    StartUp();
    const ControlRow rows[] = {
        {"TeLabel1", "QLabel", "Serial Port:", {32, 24, 65, 16}, "MainForm", true},
        {"TeComboBox1", "QComboBox", "COM1", {104, 20, 73, 24}, "MainForm", true},
        {"TeGroupBox1", "QGroupBox", "Product Type", {24, 64, 521, 57}, "MainForm", true},
        {"kpl", "QCheckBox", "KPL", {16, 24, 49, 20}, "TeGroupBox1", true},
        {"rvn", "QCheckBox", "RVN9.6/10.4", {96, 24, 113, 20}, "TeGroupBox1", true},
        {"maq7", "QCheckBox", "Q7-MA", {232, 24, 65, 20}, "TeGroupBox1", true},
        {"mkq7", "QCheckBox", "Q7-MK", {344, 28, 57, 12}, "TeGroupBox1", true},
        {"hive5", "QCheckBox", "Hive_5.0", {440, 24, 98, 20}, "TeGroupBox1", true},
        {"Label1", "QLabel", "File Path:", {44, 144, 55, 16}, "MainForm", true},
        {"Mm_Path", "QPlainTextEdit", "", {116, 131, 245, 37}, "MainForm", true},
        {"Bt_Open", "QPushButton", "Import", {124, 172, 89, 21}, "MainForm", true},
        {"Bt_Update", "QPushButton", "Update", {264, 172, 89, 21}, "MainForm", true},
        {"CheckBox2", "QCheckBox", "Passive Update (Reset Key Operate or Restart)", {40, 200, 313, 17}, "MainForm", true},
        {"CheckBox1", "QCheckBox", "Online Active Update", {40, 224, 145, 33}, "MainForm", true},
        {"TeGroupBox3", "QGroupBox", "", {360, 192, 233, 33}, "MainForm", false},
        {"wifiup", "QCheckBox", "Wifi Comm", {16, 8, 81, 17}, "TeGroupBox3", true},
        {"innerup", "QCheckBox", "Inner Comm", {104, 8, 98, 20}, "TeGroupBox3", true},
        {"Label2", "QLabel", "Module Address:", {200, 232, 102, 16}, "MainForm", false},
        {"ComboBox1", "QComboBox", "0", {312, 230, 65, 24}, "MainForm", false},
        {"BitBtn1", "QPushButton", "Connect", {416, 226, 73, 25}, "MainForm", false},
        {"TeCheckBox5", "QCheckBox", "Serial Port Test", {40, 264, 129, 25}, "MainForm", true},
        {"TeLabel3", "QLabel", "Module Address:", {200, 270, 102, 16}, "MainForm", false},
        {"TeSComboBox2", "QComboBox", "0", {312, 268, 65, 24}, "MainForm", false},
        {"BitBtn2", "QPushButton", "Communicate Test", {392, 264, 121, 25}, "MainForm", false},
        {"Label6", "QLabel", "Updating......", {320, 296, 65, 17}, "MainForm", false},
        {"TeGroupBox2", "QGroupBox", "Preview Of Product Type", {8, 316, 705, 329}, "MainForm", false},
        {"ImageQ7MA", "QLabel", nullptr, {16, 16, 681, 257}, "TeGroupBox2", false},
        {"ImageQ7MK", "QLabel", nullptr, {8, 24, 681, 257}, "TeGroupBox2", false},
        {"ImageRVN", "QLabel", nullptr, {8, 16, 689, 89}, "TeGroupBox2", false},
        {"ImageKPL", "QLabel", nullptr, {120, 16, 465, 161}, "TeGroupBox2", false},
        {"Imagehive5", "QLabel", nullptr, {248, 8, 217, 297}, "TeGroupBox2", false},
        {"Button1", "QPushButton", "加密", {596, 108, 69, 17}, "MainForm", false},
        {"Button2", "QPushButton", "解密", {596, 84, 69, 21}, "MainForm", false},
        {"Button3", "QPushButton", "串口设置", {580, 12, 69, 21}, "MainForm", false},
        {"Button4", "QPushButton", "读版本", {589, 60, 69, 21}, "MainForm", false},
        {"StatusLine", "QLabel", "", {40, 296, 272, 17}, "MainForm", true},
    };
    // A control missing from the form stops only its own row, through the ASSERT, and SCOPED_TRACE
    // puts the row's name on every failure inside it.
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto* w = form->findChild<QWidget*>(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(row.className));
        EXPECT_EQ(w->geometry(), row.geometry);
        EXPECT_EQ(w->parentWidget()->objectName(), row.parent);
        // isHidden reflects only the widget's own hide flag. isVisible would also need the
        // top-level form to be shown, and these tests never show it.
        EXPECT_EQ(!w->isHidden(), row.visible);
        // Every listed control starts enabled, hidden ones included.
        EXPECT_TRUE(w->isEnabled());
        if (!row.caption) {
            auto* picture = qobject_cast<QLabel*>(w);
            EXPECT_EQ(picture->pixmap().size(), row.geometry.size());
            continue;
        }
        // QAbstractButton covers both the push buttons and the check boxes. A control matching
        // none of the casts keeps an empty text and can only match an empty caption.
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        else if (auto* c = qobject_cast<QComboBox*>(w)) text = c->currentText();
        else if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) text = m->toPlainText();
        // toStdString yields UTF-8, so the Chinese captions compare byte for byte with the UTF-8
        // literals in the table.
        EXPECT_EQ(text.toStdString(), row.caption);
        // Every check box, including the product and channel boxes, starts unchecked.
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            EXPECT_FALSE(box->isChecked());
        }
    }
    EXPECT_EQ(form->windowTitle(), "QXR UPDATE V2.4");
    EXPECT_EQ(form->pos(), QPoint(331, 213));
    // The port box shows "COM1" as its text while holding no list items; the list is filled only
    // later.
    EXPECT_EQ(form->findChild<QComboBox*>("TeComboBox1")->count(), 0);
    auto* modules = form->findChild<QComboBox*>("ComboBox1");
    auto* testAddresses = form->findChild<QComboBox*>("TeSComboBox2");
    // Both address boxes list 0 to 63, so index and address text agree: item 63 is "63".
    for (QComboBox* box : {modules, testAddresses}) {
        ASSERT_EQ(box->count(), 64);
        EXPECT_EQ(box->itemText(0), "0");
        EXPECT_EQ(box->itemText(63), "63");
    }
    auto* bar = form->findChild<QProgressBar*>("PB_Update");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
    // QRect::bottom() is y + height - 1. For a form 700 high, a bar touching the lower edge has
    // bottom 699.
    EXPECT_EQ(bar->geometry().bottom(), form->height() - 1);  // docked to the bottom edge
    auto* red = form->findChild<QLabel*>("Label6");
    // The red Window colour is painted only when autoFillBackground is on; checking the palette
    // alone would pass for an unpainted label.
    EXPECT_TRUE(red->autoFillBackground());
    EXPECT_EQ(red->palette().color(QPalette::Window), QColor(Qt::red));
}

TEST_F(MainFormTest, InstructionsHoldTheirSixteenLines) {
    StartUp();
    // The text is split on '\n', so a trailing newline would show up as a seventeenth, empty line
    // and fail the count.
    const QStringList lines = form->findChild<QPlainTextEdit*>("Memo1")->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[0], "Operation Instruction");
    // Lines are compared exactly as written, trailing spaces included.
    EXPECT_EQ(lines[1], "1.Select Serial Port : Serial Port Change ");
    EXPECT_EQ(lines[4], "2.Select Product Type : Refer to Previwe ");
    EXPECT_EQ(lines[8], "Active Update. ");
    EXPECT_EQ(lines[15], "normal or not");
}

TEST_F(MainFormTest, StateFieldsAreZeroAfterStartUp) {
    StartUp();
    const LinkState& link = form->Engine().State();
    EXPECT_EQ(link.PendingCommand, 0);
    EXPECT_EQ(link.AckedCommand, 0);
    EXPECT_EQ(link.ModuleReply, 0);
    EXPECT_FALSE(link.Linked || link.Updating || link.ActiveMode || link.ModuleConnected);
    const WindowSelection& s = form->Selection();
    EXPECT_EQ(s.CodeSize, 0);
    EXPECT_FALSE(s.ActiveMode);
    // PortStarted is the only field that is not cleared: the default start-up opened the port.
    EXPECT_TRUE(s.PortStarted);
    EXPECT_EQ(s.ProductKind, 0);
    EXPECT_EQ(s.CommChannel, 0);
    EXPECT_TRUE(s.HexPath.empty());
}

struct StartupCase {
    const char* name;
    // A null configIni makes the loop delete config.ini, so that case runs without the file.
    const char* configIni;  // nullptr: no file
    PortAddress address;
    uint32_t baud;
    const char* boxText;
};

#ifndef _WIN32  // COM names map to Linux devices here; Windows opens \\.\COMn itself
TEST_F(MainFormTest, StartUpNamesAndOpensThePortFromConfig) {
    // Section and key names match regardless of case ("[COM]", "PORT"). 0xE100 is 57344 + 256 =
    // 57600. An unreadable rate falls back to 9600. COMn maps to /dev/ttyS(n-1), so COM12 opens
    // /dev/ttyS11. A [devices] entry replaces that mapping.
    const StartupCase cases[] = {
        {"no config.ini", nullptr, {"COM1", "/dev/ttyS0"}, 9600, "COM1"},
        {"COM3", "[com]\nport=COM3\nbaudrate=19200\n", {"COM3", "/dev/ttyS2"}, 19200, "COM3"},
        {"two-digit port", "[COM]\nPORT=COM12\n", {"COM12", "/dev/ttyS11"}, 9600, "COM12"},
        {"hex baud", "[com]\nbaudrate=0xE100\n", {"COM1", "/dev/ttyS0"}, 57600, "COM1"},
        {"bad baud", "[com]\nbaudrate=abc\n", {"COM1", "/dev/ttyS0"}, 9600, "COM1"},
        {"short port text", "[com]\nport=7\n", {"COM", ""}, 9600, "7"},
        {"[devices] entry", "[com]\nport=COM7\n[devices]\nCOM7=/dev/pts/4\n", {"COM7", "/dev/pts/4"}, 9600, "COM7"},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one directory, so the previous case's file has to go first.
        std::filesystem::remove(dir.Path() / "config.ini");
        if (c.configIni) dir.Write("config.ini", c.configIni);
        StartUp();
        EXPECT_EQ(com.Address(), c.address);
        EXPECT_EQ(com.BaudRate(), c.baud);
        EXPECT_TRUE(com.IsOpen());
        EXPECT_EQ(form->Text(Control::TeComboBox1), c.boxText);
        // Same as TearDown: the form lets go of the dialog before the next StartUp replaces both
        // objects.
        form->SetSettingForm(nullptr);
    }
}
#endif

TEST_F(MainFormTest, AFailedOpeningIsShownAndTheWindowStillComesUp) {
    com.failOpen = true;
    StartUp();
    // The failure is only prompted; start-up still finishes, and the flag records that no port was
    // opened.
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Error opening serial port"});
    EXPECT_FALSE(form->Selection().PortStarted);
    EXPECT_FALSE(com.IsOpen());
    // The user can still open a port through the port box.
    com.failOpen = false;
    form->PortBoxDoubleClick();
    EXPECT_TRUE(com.IsOpen());
    // The close request does not close a port that start-up did not open.
    EXPECT_TRUE(form->FormCloseQuery());
    EXPECT_TRUE(com.IsOpen());
}

TEST_F(MainFormTest, CloseWritesPortBaudAndVersionAndKeepsForeignLines) {
    // The stored rate "abc" cannot be read, yet the dialog shows 57600 below, and close writes
    // that value back.
    dir.Write("config.ini", "; technician notes\n[com]\nport=COM12\nbaudrate=abc\n[extra]\nkey=value\n");
    StartUp();
    // The dialog shows the port as a bare number: "COM12" becomes "12".
    EXPECT_EQ(settings->Text(Control::Ed_Port), "12");
    EXPECT_EQ(settings->Text(Control::Ed_Baud), "57600");
    EXPECT_EQ(settings->Text(Control::Ed_Ver), "1.0");
    settings->SetText(Control::Ed_Ver, "2.3");
    ASSERT_TRUE(form->FormCloseQuery());
    EXPECT_FALSE(com.IsOpen());
    const std::string ini = dir.Read("config.ini");
    EXPECT_NE(ini.find("; technician notes"), std::string::npos);
    EXPECT_NE(ini.find("port=COM12"), std::string::npos);  // what was stored, not COM1
    EXPECT_NE(ini.find("baudrate=57600"), std::string::npos);
    EXPECT_NE(ini.find("version=2.3"), std::string::npos);
    // The foreign section survives with its key still directly under the header.
    EXPECT_NE(ini.find("[extra]\nkey=value"), std::string::npos);
}

TEST_F(MainFormTest, ACloseWithABadBaudTextIsRefusedAfterThePortIsWritten) {
    StartUp();
    form->SetText(Control::TeComboBox1, "COM5");
    // Only an opened port counts as the one to store; text typed into the box alone would not be
    // written.
    form->PortBoxDoubleClick();  // opened, so it is the port config.ini keeps
    settings->SetText(Control::Ed_Baud, "fast");
    EXPECT_FALSE(form->FormCloseQuery());
    // The refused close stops writing at the baud rate, after the port. That is why port=COM5 is
    // in the file and no version line is.
    EXPECT_EQ(prompts.shown.back(), "'fast' is not a valid integer value");
    const std::string ini = dir.Read("config.ini");
    EXPECT_NE(ini.find("port=COM5"), std::string::npos);
    EXPECT_EQ(ini.find("version"), std::string::npos);
}

TEST_F(MainFormTest, CheckBoxHandlersRunOnlyWhenTheStateChanges) {
    StartUp();
    form->SetChecked(Control::kpl, true);
    EXPECT_EQ(form->Selection().ProductKind, 1);
    // Clearing the field by hand shows whether the handler ran again; setting the same state must
    // leave it at 0.
    form->Selection().ProductKind = 0;
    form->SetChecked(Control::kpl, true);  // no change, no handler
    EXPECT_EQ(form->Selection().ProductKind, 0);
    QTest::mouseClick(form->findChild<QCheckBox*>("rvn"), Qt::LeftButton);  // a user's click
    EXPECT_EQ(form->Selection().ProductKind, 2);
    // Ticking one product box clears the other, so exactly one product kind is selected.
    EXPECT_FALSE(form->IsChecked(Control::kpl));
}

#ifndef _WIN32  // COM names map to Linux devices here; Windows opens \\.\COMn itself
TEST_F(MainFormTest, ThePortBoxReopensForTheUserButNotForCode) {
    StartUp();
    // The baseline is taken after start-up's own opening; later counts are relative to it.
    const int starts = com.starts;
    form->SetText(Control::TeComboBox1, "COM4");
    // Refilling the list through code must neither open the port nor replace the shown text.
    form->SetItems(Control::TeComboBox1, {"COM2", "COM3"});
    EXPECT_EQ(com.starts, starts);
    EXPECT_EQ(form->Text(Control::TeComboBox1), "COM4");

    auto* box = form->findChild<QComboBox*>("TeComboBox1");
    box->lineEdit()->clear();
    // Typing each letter changes the edit text, but nothing opens until Return ends the entry.
    QTest::keyClicks(box->lineEdit(), "COM9");  // a typed name opens only once it is complete
    EXPECT_EQ(com.starts, starts);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(com.starts, starts + 1);
    // COM9 maps to /dev/ttyS8 by the n - 1 rule.
    EXPECT_EQ(com.Address(), (PortAddress{"COM9", "/dev/ttyS8"}));

    // A double click reopens the same name and counts as a second opening.
    QTest::mouseDClick(box->lineEdit(), Qt::LeftButton);
    EXPECT_EQ(com.starts, starts + 2);

    // The list is refilled before it drops down; the box keeps its text and opens nothing.
    box->showPopup();
    // Opening and closing the drop-down refills the list without treating it as a choice.
    box->hidePopup();
    EXPECT_EQ(com.starts, starts + 2);
    EXPECT_EQ(form->Text(Control::TeComboBox1), "COM9");
}
#endif

// The window keeps the name it shows; what that name opens is read from config.ini at each opening.
#ifndef _WIN32  // COM names map to Linux devices here; Windows opens \\.\COMn itself
TEST_F(MainFormTest, EachOpeningTakesTheDevicesEntryAsItIsThen) {
    StartUp();
    // The file is rewritten after start-up, so the mapping can only come from a fresh read at this
    // opening.
    dir.Write("config.ini", "[devices]\nCOM7=/dev/pts/4\n");
    form->SetText(Control::TeComboBox1, "COM7");
    form->PortBoxDoubleClick();
    EXPECT_EQ(com.Address(), (PortAddress{"COM7", "/dev/pts/4"}));
    dir.Write("config.ini", "[devices]\nCOM7=/dev/pts/5\n");
    form->PortBoxDoubleClick();
    EXPECT_EQ(com.Address(), (PortAddress{"COM7", "/dev/pts/5"}));
    // The device changes while the shown name stays "COM7".
    EXPECT_EQ(form->Text(Control::TeComboBox1), "COM7");
}
#endif

TEST_F(MainFormTest, AnErrorInAHandlerIsShownAndTheProgramGoesOn) {
    StartUp();
    com.failOpen = true;
    // The handler must not let the failure escape; the prompt is the only sign of it.
    form->PortBoxChange();
    EXPECT_EQ(prompts.shown.back(), "Error opening serial port");
    EXPECT_FALSE(com.IsOpen());
}

// What the technician types into the dialog before OK (or before closing it otherwise).
struct SettingsTyped {
    // An empty string leaves that field as the dialog filled it. ok = false stands for closing the
    // dialog any way other than OK.
    std::string port, baud, version;
    bool ok = true;
};

class SettingsDialogTest : public MainWindowFixture {
  protected:
    void SetUp() override {
        StartUp();
        // The runner replaces showing the dialog. It notes the port the dialog offered before
        // anything is typed, counts openings and returns the dialog's result.
        form->SetSettingDialogRunner([this] {
            portShown = settings->Text(Control::Ed_Port);
            ++opened;
            if (!typed.port.empty()) settings->SetText(Control::Ed_Port, typed.port);
            if (!typed.baud.empty()) settings->SetText(Control::Ed_Baud, typed.baud);
            if (!typed.version.empty()) settings->SetText(Control::Ed_Ver, typed.version);
            return typed.ok;
        });
    }

    SettingsTyped typed;
    std::string portShown;
    int opened = 0;
};

TEST_F(SettingsDialogTest, OkReopensThePortOnlyWhenItsNumberChanged) {
    // Port 12, rate 115200, version untouched, and no OK, so the first click must change nothing.
    typed = {"12", "115200", "", false};
    form->SerialSettingsClick();  // closed without OK: nothing changes
    EXPECT_EQ(com.Address().name, "COM1");
    typed.ok = true;
    // The same values now with OK: a changed number reopens the port as COM12 at the new rate.
    form->SerialSettingsClick();
    EXPECT_EQ(com.Address().name, "COM12");
    EXPECT_EQ(com.BaudRate(), 115200u);
    EXPECT_TRUE(com.IsOpen());

    // The port in use is what the dialog shows; OK for the version alone leaves the port open.
    const int opensBefore = com.starts;
    // Port and rate stay empty, so only the version is typed; ok keeps its default of true.
    typed = {"", "", "2.7"};
    form->SerialSettingsClick();
    EXPECT_EQ(portShown, "12");
    // The opening count is unchanged: a version-only OK neither closes nor reopens the port.
    EXPECT_EQ(com.starts, opensBefore);
    EXPECT_TRUE(com.IsOpen());
    EXPECT_EQ(form->Text(Control::Ed_Ver), "2.7");
    // A rate alone changes the rate on the open port.
    typed = {"", "9600", ""};
    form->SerialSettingsClick();
    // The rate changes without a new opening.
    EXPECT_EQ(com.starts, opensBefore);
    EXPECT_EQ(com.BaudRate(), 9600u);
}

struct FieldCase {
    const char* name;
    SettingsTyped typed;
    // The exact prompt expected both from SerialSettingsClick and from the dialog's own accept.
    const char* refusal;
};

// Without PrintTo, gtest would print the parameter's raw bytes in failure messages; this prints
// just its name.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class SettingsFieldTest : public SettingsDialogTest, public ::testing::WithParamInterface<FieldCase> {};

// Every field is checked at OK; the refusal names the field, and the working port stays as it was.
TEST_P(SettingsFieldTest, AFieldThatCannotBeUsedIsNamedAndChangesNothing) {
    const FieldCase& c = GetParam();
    typed = c.typed;
    form->SerialSettingsClick();
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back(), c.refusal);
    // A refused OK leaves the start-up port, COM1, open.
    EXPECT_EQ(com.Address().name, "COM1");
    EXPECT_TRUE(com.IsOpen());

    // The dialog itself refuses OK with the same text and stays open.
    std::vector<std::string> refused;
    // The refusal callback captures the text that would otherwise go to the prompts.
    settings->SetRefusal([&](const std::string& text) { refused.push_back(text); });
    // accept() is the path OK takes, so the same field check runs inside the dialog itself.
    settings->accept();
    EXPECT_EQ(refused, std::vector<std::string>{c.refusal});
    // The result is not Accepted: the dialog stays open.
    EXPECT_NE(settings->result(), QDialog::Accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SettingsFieldTest,
    ::testing::Values(
        FieldCase{"PortNotANumber", {"abc", "57600", "1.0"},
                  "Port number \"abc\": enter the number of the COM port, 1 to 256 (7 for COM7)."},
        FieldCase{"PortZero", {"0", "57600", "1.0"},
                  "Port number \"0\": enter the number of the COM port, 1 to 256 (7 for COM7)."},
        FieldCase{"BaudNotANumber", {"3", "fast", "1.0"},
                  "Baud rate \"fast\": enter the rate as a whole number, for example 57600."},
        FieldCase{"VersionNotNumbers", {"3", "57600", "x.y"},
                  "Program version \"x.y\": enter two numbers from 0 to 255 joined by a point, for example 1.8."}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

TEST_F(MainFormTest, SettingsDialogHasItsCaptionAndBoxes) {
    StartUp();
    EXPECT_EQ(settings->windowTitle().toStdString(), "Serial Port Settings (串口设置)");
    // The dialog's controls are looked up by object name, as the window's own code finds them.
    for (const char* name : {"Ed_Port", "Ed_Baud", "Ed_Ver", "Button1", "Label1", "Label2", "Label3"})
        EXPECT_NE(settings->findChild<QWidget*>(name), nullptr) << name;
    // The label ends with a full-width colon, compared as UTF-8 like the title.
    EXPECT_EQ(settings->findChild<QLabel*>("Label2")->text().toStdString(), "Baud rate (波特率)：");
}

}  // namespace
}  // namespace qxr::test
