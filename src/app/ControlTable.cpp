/*
 * Defines the main window's controls as one static array of ControlSpec values. Each gives the
 * control's identity, kind, caption, left, top, width and height, whether it starts visible and,
 * optionally, the group box it sits in. Every parent box appears earlier in the array than its
 * children, so a single pass in order always meets a box before anything placed in it. Several
 * entries start hidden, among them the progress bar, the preview box with its pictures, and the
 * module address labels and combo boxes.
 */
#include "app/ControlTable.h"

#include <array>

namespace qxr {

using C = Control;
using K = ControlKind;

// The caption of Memo1: adjacent literals joined at compile time, with \n breaking the lines
// inside the memo and no break after the last. It is declared extern in the header, so other code
// can show the same text.
const char* const kOperationInstructions =
    "Operation Instruction\n"
    "1.Select Serial Port : Serial Port Change \n"
    "or Double click Serial Port box can auto \n"
    "open Serial Port \n"
    "2.Select Product Type : Refer to Previwe \n"
    "of product type\n"
    "3.Import File : Import HEX File\n"
    "4.Select Update Mode:Reset or Online \n"
    "Active Update. \n"
    "(if support Online Active Update):Select \n"
    "Module address ,Click Connect\n"
    "5.Update : Click Update according to the \n"
    "prompt\n"
    "6.Serial Port Test (if support): Select \n"
    "Module address,Check Communication is \n"
    "normal or not";

namespace {

// Group boxes come before the controls they hold.
const std::array kTable = {
    ControlSpec{C::TeLabel1, K::Label, "Serial Port:", 32, 24, 65, 16, true, {}},
    ControlSpec{C::TeComboBox1, K::ComboBox, "COM1", 104, 20, 73, 24, true, {}},
    ControlSpec{C::Memo1, K::Memo, kOperationInstructions, 576, 8, 217, 137, true, {}},
    ControlSpec{C::TeGroupBox1, K::GroupBox, "Product Type", 24, 64, 521, 57, true, {}},
    ControlSpec{C::kpl, K::CheckBox, "KPL", 16, 24, 49, 20, true, C::TeGroupBox1},
    ControlSpec{C::rvn, K::CheckBox, "RVN9.6/10.4", 96, 24, 113, 20, true, C::TeGroupBox1},
    ControlSpec{C::maq7, K::CheckBox, "Q7-MA", 232, 24, 65, 20, true, C::TeGroupBox1},
    ControlSpec{C::mkq7, K::CheckBox, "Q7-MK", 344, 28, 57, 12, true, C::TeGroupBox1},
    ControlSpec{C::hive5, K::CheckBox, "Hive_5.0", 440, 24, 98, 20, true, C::TeGroupBox1},
    ControlSpec{C::Label1, K::Label, "File Path:", 44, 144, 55, 16, true, {}},
    ControlSpec{C::Mm_Path, K::Memo, "", 116, 131, 245, 37, true, {}},
    ControlSpec{C::Bt_Open, K::Button, "Import", 124, 172, 89, 21, true, {}},
    ControlSpec{C::Bt_Update, K::Button, "Update", 264, 172, 89, 21, true, {}},
    ControlSpec{C::CheckBox2, K::CheckBox, "Passive Update (Reset Key Operate or Restart)", 40, 200, 313, 17, true, {}},
    ControlSpec{C::CheckBox1, K::CheckBox, "Online Active Update", 40, 224, 145, 33, true, {}},
    ControlSpec{C::TeGroupBox3, K::GroupBox, "", 360, 192, 233, 33, false, {}},
    ControlSpec{C::wifiup, K::CheckBox, "Wifi Comm", 16, 8, 81, 17, true, C::TeGroupBox3},
    ControlSpec{C::innerup, K::CheckBox, "Inner Comm", 104, 8, 98, 20, true, C::TeGroupBox3},
    ControlSpec{C::Label2, K::Label, "Module Address:", 200, 232, 102, 16, false, {}},
    ControlSpec{C::ComboBox1, K::ComboBox, "0", 312, 230, 65, 24, false, {}},
    ControlSpec{C::BitBtn1, K::Button, "Connect", 416, 226, 73, 25, false, {}},
    ControlSpec{C::TeCheckBox5, K::CheckBox, "Serial Port Test", 40, 264, 129, 25, true, {}},
    ControlSpec{C::TeLabel3, K::Label, "Module Address:", 200, 270, 102, 16, false, {}},
    ControlSpec{C::TeSComboBox2, K::ComboBox, "0", 312, 268, 65, 24, false, {}},
    ControlSpec{C::BitBtn2, K::Button, "Communicate Test", 392, 264, 121, 25, false, {}},
    ControlSpec{C::Label6, K::Label, "Updating......", 320, 296, 65, 17, false, {}},
    ControlSpec{C::StatusLine, K::Label, "", 40, 296, 272, 17, true, {}},
    ControlSpec{C::PortLine, K::Label, "", 400, 296, 385, 17, true, {}},
    ControlSpec{C::StopButton, K::Button, "Stop", 360, 172, 89, 21, false, {}},
    ControlSpec{C::SettingsButton, K::Button, "Settings", 596, 152, 89, 21, true, {}},
    ControlSpec{C::ReadVersionButton, K::Button, "Read version", 596, 178, 89, 21, true, {}},
    ControlSpec{C::HistoryButton, K::Button, "History", 700, 152, 89, 21, true, {}},
    ControlSpec{C::PB_Update, K::ProgressBar, "", 0, 623, 793, 26, false, {}},
    // Its height is fitted between its top and the progress bar whenever the window's height changes.
    ControlSpec{C::TeGroupBox2, K::GroupBox, "Preview Of Product Type", 8, 316, 705, 329, false, {}},
    ControlSpec{C::ImageQ7MA, K::Picture, "Q7-MA", 16, 16, 681, 257, false, C::TeGroupBox2},
    ControlSpec{C::ImageQ7MK, K::Picture, "Q7-MK", 8, 24, 681, 257, false, C::TeGroupBox2},
    ControlSpec{C::ImageRVN, K::Picture, "RVN9.6/10.4", 8, 16, 689, 89, false, C::TeGroupBox2},
    ControlSpec{C::ImageKPL, K::Picture, "KPL", 120, 16, 465, 161, false, C::TeGroupBox2},
    ControlSpec{C::Imagehive5, K::Picture, "Hive_5.0", 248, 8, 217, 297, false, C::TeGroupBox2},
    ControlSpec{C::Button1, K::Button, "加密", 596, 108, 69, 17, false, {}},
    ControlSpec{C::Button2, K::Button, "解密", 596, 84, 69, 21, false, {}},
    ControlSpec{C::Button3, K::Button, "串口设置", 580, 12, 69, 21, false, {}},
    ControlSpec{C::Button4, K::Button, "读版本", 589, 60, 69, 21, false, {}},
};

}  // namespace

// A view of the static table, valid for the whole run, in kTable's order, so callers that place
// controls in sequence meet each group box before the children that name it as their parent.
std::span<const ControlSpec> MainControlTable() { return kTable; }

}  // namespace qxr
