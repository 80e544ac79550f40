/*
 * Handles the product kind boxes. A click on a ticked box records the kind, hides and empties the
 * last run's bar, unticks the other kinds and clears the path box. It then shows the controls that
 * kind's update needs and sets the engine's line rate. `kKindRvn` and `kKindQ7Ma` share
 * `OnlineKindWithTest`, where `TeCheckBox5` switches the panel between update controls and test
 * controls at `kTestBaud`. Kind 5 leaves the rate to its channel boxes, applied only while the
 * passive box is ticked. Hovering a kind shows the picture its table entry names.
 */
#include "app/ProductSelection.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/window/UpdateLayout.h"
#include "image/ProductKinds.h"

namespace qxr {
namespace {

using C = Control;

// All five kind boxes, which `UncheckOtherKinds` walks to leave only the clicked one ticked.
constexpr std::array kKindBoxes = {C::kpl, C::rvn, C::maq7, C::mkq7, C::hive5};

// Matched by control name against a kind's `preview`. 340 is the client height restored when a
// preview goes away.
constexpr std::array kPreviewPictures = {C::ImageKPL, C::ImageRVN, C::ImageQ7MA, C::ImageQ7MK, C::Imagehive5};
constexpr int kClientHeightWithoutPreview = 340;

// The picture the product table names for a kind.
std::optional<Control> PreviewPicture(const ProductKindInfo& kind) {
    // First picture whose name equals the kind's `preview`. A kind naming none gives nullopt, and
    // hovering it changes nothing.
    for (Control picture : kPreviewPictures)
        if (kind.preview == ControlName(picture)) return picture;
    return std::nullopt;
}

void ShowAll(ControlPanel& panel, std::initializer_list<Control> controls) {
    for (Control c : controls) panel.Show(c);
}
void HideAll(ControlPanel& panel, std::initializer_list<Control> controls) {
    for (Control c : controls) panel.Hide(c);
}

}  // namespace

ProductSelection::ProductSelection(WindowSelection& state, ControlPanel& panel, EngineLink& link)
    : m_state(state), m_panel(panel), m_link(link) {}

void ProductSelection::ClearProgress() {
    // The last run's bar belongs to the kind it updated; under another kind it would read as done.
    m_panel.Hide(C::PB_Update);
    m_panel.SetProgress(0);
}

void ProductSelection::UncheckOtherKinds(Control own) {
    // Each unchecked box runs its own handler, which does nothing for an unchecked box.
    for (Control box : kKindBoxes)
        if (box != own) m_panel.SetChecked(box, false);
}

void ProductSelection::FillModuleAddresses() {
    // Emptied first, then set to "0", then given the 64 addresses 0 to 63. The box starts at "0"
    // with the full list to pick from.
    m_panel.SetItems(C::ComboBox1, {});
    m_panel.SetText(C::ComboBox1, "0");
    std::vector<std::string> addresses;
    for (int i = 0; i <= 63; ++i) addresses.push_back(std::to_string(i));
    m_panel.SetItems(C::ComboBox1, addresses);
}

void ProductSelection::KplBoxClick() {
    if (!m_panel.IsChecked(C::kpl)) return;
    m_state.ProductKind = kKindKpl;
    ClearProgress();
    UncheckOtherKinds(C::kpl);
    m_panel.SetText(C::Mm_Path, "");
    // KPL gets no address list, only the fixed text "1".
    m_panel.SetItems(C::ComboBox1, {});
    m_panel.SetText(C::ComboBox1, "1");
    ShowAll(m_panel, {C::CheckBox1, C::Label2, C::ComboBox1, C::BitBtn1});
    m_panel.SetChecked(C::CheckBox1, true);
    m_panel.SetChecked(C::CheckBox2, false);
    // KPL's rate comes from the kind with no channel, since it has no channel boxes.
    m_link.SetLineRate(UpdateBaudRate(kKindKpl, kChannelNone));
    HideAll(m_panel, {C::TeCheckBox5, C::TeLabel3, C::TeSComboBox2, C::BitBtn2});
    ShowAll(m_panel, {C::Label1, C::Mm_Path, C::Bt_Open, C::Bt_Update});
    m_panel.Hide(C::TeGroupBox3);
}

void ProductSelection::OnlineKindWithTest(uint8_t kind, Control own) {
    if (!m_panel.IsChecked(own)) return;
    m_state.ProductKind = kind;
    ClearProgress();
    UncheckOtherKinds(own);
    m_panel.SetText(C::Mm_Path, "");
    FillModuleAddresses();
    m_panel.Show(C::CheckBox1);
    m_panel.SetChecked(C::CheckBox2, false);
    m_panel.Show(C::TeCheckBox5);
    // The test box keeps its earlier tick. When ticked, only the test controls stay and the line
    // runs at `kTestBaud`. Otherwise the update controls return with the online box ticked.
    if (m_panel.IsChecked(C::TeCheckBox5)) {
        ShowAll(m_panel, {C::TeLabel3, C::TeSComboBox2, C::BitBtn2});
        HideAll(m_panel, {C::Label1, C::Mm_Path, C::Bt_Open, C::Bt_Update, C::CheckBox1, C::Label2,
                          C::ComboBox1, C::BitBtn1, C::TeGroupBox3});
        m_link.SetLineRate(kTestBaud);
    } else {
        HideAll(m_panel, {C::TeLabel3, C::TeSComboBox2, C::BitBtn2});
        ShowAll(m_panel, {C::Label1, C::Mm_Path, C::Bt_Open, C::Bt_Update, C::CheckBox1});
        m_link.SetLineRate(UpdateBaudRate(kind, kChannelNone));
        m_panel.SetChecked(C::CheckBox1, true);
        ShowAll(m_panel, {C::Label2, C::ComboBox1, C::BitBtn1});
        m_panel.SetChecked(C::CheckBox1, true);
        m_panel.SetChecked(C::CheckBox2, false);
        m_panel.Hide(C::TeGroupBox3);
    }
}

void ProductSelection::RvnBoxClick() { OnlineKindWithTest(kKindRvn, C::rvn); }
void ProductSelection::Q7MaBoxClick() { OnlineKindWithTest(kKindQ7Ma, C::maq7); }

void ProductSelection::Q7MkBoxClick() {
    if (!m_panel.IsChecked(C::mkq7)) return;
    m_state.ProductKind = kKindQ7Mk;
    ClearProgress();
    UncheckOtherKinds(C::mkq7);
    m_panel.Hide(C::TeGroupBox3);
    m_panel.SetText(C::Mm_Path, "");
    FillModuleAddresses();
    // Q7Mk offers no online controls: the passive box is ticked and the online box hidden and
    // unticked.
    HideAll(m_panel, {C::CheckBox1, C::Label2, C::ComboBox1, C::BitBtn1});
    m_panel.SetChecked(C::CheckBox2, true);
    m_panel.SetChecked(C::CheckBox1, false);
    m_panel.Show(C::TeCheckBox5);
    if (m_panel.IsChecked(C::TeCheckBox5)) {
        ShowAll(m_panel, {C::TeLabel3, C::TeSComboBox2, C::BitBtn2});
        HideAll(m_panel, {C::Label1, C::Mm_Path, C::Bt_Open, C::Bt_Update});
        m_link.SetLineRate(kTestBaud);
    } else {
        HideAll(m_panel, {C::TeLabel3, C::TeSComboBox2, C::BitBtn2});
        ShowAll(m_panel, {C::Label1, C::Mm_Path, C::Bt_Open, C::Bt_Update});
        m_link.SetLineRate(UpdateBaudRate(kKindQ7Mk, kChannelNone));
    }
}

void ProductSelection::Hive5BoxClick() {
    if (!m_panel.IsChecked(C::hive5)) return;
    m_state.ProductKind = kKindHive5;
    ClearProgress();
    UncheckOtherKinds(C::hive5);
    m_panel.SetText(C::Mm_Path, "");
    // Hive5 also gets no list, only "0". Unlike the other kinds, both mode boxes stay visible and
    // online starts ticked.
    m_panel.SetItems(C::ComboBox1, {});
    m_panel.SetText(C::ComboBox1, "0");
    ShowAll(m_panel, {C::CheckBox1, C::Label2, C::ComboBox1, C::BitBtn1});
    m_panel.SetChecked(C::CheckBox1, true);
    m_panel.SetChecked(C::CheckBox2, false);
    HideAll(m_panel, {C::TeCheckBox5, C::TeLabel3, C::TeSComboBox2, C::BitBtn2});
    ShowAll(m_panel, {C::CheckBox2, C::Label1, C::Mm_Path, C::Bt_Open, C::Bt_Update});
    // The rate stays: the channel decides it, at the passive box or at the module connect.
}

void ProductSelection::WifiChannelBoxClick() {
    // Wifi and inner act as a pair. Ticking one unticks the other, whose handler then returns at
    // once because its box is unticked.
    if (!m_panel.IsChecked(C::wifiup)) return;
    m_panel.SetChecked(C::innerup, false);
    m_state.CommChannel = kChannelWifi;
    ApplyPassiveChannelRate();
}

void ProductSelection::InnerChannelBoxClick() {
    if (!m_panel.IsChecked(C::innerup)) return;
    m_panel.SetChecked(C::wifiup, false);
    m_state.CommChannel = kChannelInner;
    ApplyPassiveChannelRate();
}

void ProductSelection::ApplyPassiveChannelRate() {
    // A channel chosen after the passive box would otherwise leave the other channel's rate on the
    // line, and the update would talk to the product at a rate it does not listen at. The online
    // active mode takes the rate from the module connect instead.
    if (m_state.ProductKind != kKindHive5 || !m_panel.IsChecked(C::CheckBox2)) return;
    m_link.SetLineRate(UpdateLayoutBaudRate(m_state.ProductKind, m_state.CommChannel));
}

void ProductSelection::MouseEnter(uint8_t kind) {
    const ProductKindInfo* info = FindProductKind(kind);
    // An unknown kind, or one naming no picture, leaves the window as it is.
    const std::optional<Control> picture = info ? PreviewPicture(*info) : std::nullopt;
    if (!picture) return;
    m_panel.Show(*picture);
    m_panel.Show(C::TeGroupBox2);
    // Each kind's table entry gives the client height that fits its picture.
    m_panel.SetClientHeight(info->previewClientHeight);
}

void ProductSelection::MouseLeave(uint8_t kind) {
    const ProductKindInfo* info = FindProductKind(kind);
    const std::optional<Control> picture = info ? PreviewPicture(*info) : std::nullopt;
    if (!picture) return;
    m_panel.Hide(*picture);
    m_panel.Hide(C::TeGroupBox2);
    // Restores the height the window has without a preview.
    m_panel.SetClientHeight(kClientHeightWithoutPreview);
}

}  // namespace qxr
