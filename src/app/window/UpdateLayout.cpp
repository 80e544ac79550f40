/*
 * Brings back the update layout that the serial port test replaces, and picks the baud rates that
 * go with it. Every choice comes from the product kind table through FindProductKind, with
 * UpdateBaudRate giving the plain update rate.
 */
#include "app/window/UpdateLayout.h"

namespace qxr {

void ApplyUpdateLayout(ControlPanel& panel, uint8_t productKind) {
    for (Control c : {Control::TeLabel3, Control::TeSComboBox2, Control::BitBtn2}) panel.Hide(c);
    for (Control c :
         {Control::Label1, Control::Mm_Path, Control::Bt_Open, Control::Bt_Update, Control::CheckBox2})
        panel.Show(c);
    const ProductKindInfo* kind = FindProductKind(productKind);
    // A kind missing from the table (null) takes the else branch, as a kind with the online mode
    // does, so it gets the online active box checked.
    if (kind && !kind->onlineMode) {
        // This kind has no online active mode.
        for (Control c : {Control::Label2, Control::ComboBox1, Control::BitBtn1, Control::CheckBox1})
            panel.Hide(c);
        panel.SetChecked(Control::CheckBox2, true);
    } else {
        panel.SetChecked(Control::CheckBox1, true);
        for (Control c : {Control::CheckBox1, Control::Label2, Control::ComboBox1, Control::BitBtn1})
            panel.Show(c);
    }
}

uint32_t UpdateLayoutBaudRate(uint8_t productKind, uint8_t commChannel) {
    return UpdateBaudRate(productKind, commChannel);
}

std::optional<uint32_t> ConfirmationBaudRate(uint8_t productKind, uint8_t commChannel) {
    // A kind reached over two channels keeps its rate until a channel is chosen.
    const ProductKindInfo* kind = FindProductKind(productKind);
    // Only a kind with a nonzero inner rate can return nothing: for such a kind with channel 0
    // (none chosen), the caller leaves the line rate as it is.
    if (kind && kind->innerBaud != 0 && commChannel != kChannelInner && commChannel != kChannelWifi)
        return std::nullopt;
    return UpdateLayoutBaudRate(productKind, commChannel);
}

uint32_t LeaveTestBaudRate(uint8_t productKind) {
    const ProductKindInfo* kind = FindProductKind(productKind);
    // A kind missing from the table falls back to 57600.
    return kind ? kind->leaveTestBaud : kBaud57600;
}

}  // namespace qxr
