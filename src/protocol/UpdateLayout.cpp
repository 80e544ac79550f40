/*
 * Lays out the update panel and picks line rates by product kind and channel. ApplyUpdateLayout
 * hides the test controls, shows the import and update controls, then either hides the active-mode
 * controls (for Q7Mk) or shows them with CheckBox1 ticked. ConfirmationBaudRate reuses
 * UpdateLayoutBaudRate except for a Hive5 on an unknown channel.
 */
#include "protocol/UpdateLayout.h"

namespace qxr {

void ApplyUpdateLayout(ControlPanel& panel, uint8_t productKind) {
    for (Control c : {Control::TeLabel3, Control::TeSComboBox2, Control::BitBtn2}) panel.Hide(c);
    for (Control c :
         {Control::Label1, Control::Mm_Path, Control::Bt_Open, Control::Bt_Update, Control::CheckBox2})
        panel.Show(c);
    if (productKind == kKindQ7Mk) {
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
    if (productKind == kKindKpl) return kBaud19200;
    // Only the inner channel gives Hive5 57600; wifi, none or any other value gives 115200.
    if (productKind == kKindHive5) return commChannel == kChannelInner ? kBaud57600 : kBaud115200;
    return kBaud57600;
}

std::optional<uint32_t> ConfirmationBaudRate(uint8_t productKind, uint8_t commChannel) {
    // A Hive5 with channel 0 gets no rate here, although UpdateLayoutBaudRate would give it
    // 115200.
    if (productKind == kKindHive5 && commChannel != kChannelInner && commChannel != kChannelWifi)
        return std::nullopt;
    return UpdateLayoutBaudRate(productKind, commChannel);
}

// Unlike the two rates above, this ignores the channel, so a Hive5 gets 57600.
uint32_t LeaveTestBaudRate(uint8_t productKind) { return productKind == kKindKpl ? kBaud19200 : kBaud57600; }

}  // namespace qxr
