#include "app/ProductSelection.h"

#include <array>
#include <string>
#include <vector>

namespace qxr {
namespace {

using C = Control;

constexpr std::array kKindBoxes = {C::kpl, C::rvn, C::maq7, C::mkq7, C::hive5};

struct Preview {
    Control picture;
    int clientHeight;
};
// Indexed by kind - 1.
constexpr std::array<Preview, 5> kPreviews = {{{C::ImageKPL, 639},
                                               {C::ImageRVN, 639},
                                               {C::ImageQ7MA, 639},
                                               {C::ImageQ7MK, 639},
                                               {C::Imagehive5, 650}}};
constexpr int kClientHeightWithoutPreview = 340;

void ShowAll(ControlPanel& panel, std::initializer_list<Control> controls) {
    for (Control c : controls) panel.Show(c);
}
void HideAll(ControlPanel& panel, std::initializer_list<Control> controls) {
    for (Control c : controls) panel.Hide(c);
}

}  // namespace

ProductSelection::ProductSelection(WindowState& state, ControlPanel& panel, Comm& com)
    : m_state(state), m_panel(panel), m_com(com) {}

void ProductSelection::UncheckOtherKinds(Control own) {
    // Each unchecked box runs its own handler, which does nothing for an unchecked box.
    for (Control box : kKindBoxes)
        if (box != own) m_panel.SetChecked(box, false);
}

void ProductSelection::FillModuleAddresses() {
    m_panel.SetItems(C::ComboBox1, {});
    m_panel.SetText(C::ComboBox1, "0");
    std::vector<std::string> addresses;
    for (int i = 0; i <= 63; ++i) addresses.push_back(std::to_string(i));
    m_panel.SetItems(C::ComboBox1, addresses);
}

void ProductSelection::kplClick() {
    if (!m_panel.IsChecked(C::kpl)) return;
    m_state.ProductKind = 1;
    UncheckOtherKinds(C::kpl);
    m_panel.SetText(C::Mm_Path, "");
    m_panel.SetItems(C::ComboBox1, {});
    m_panel.SetText(C::ComboBox1, "1");
    ShowAll(m_panel, {C::CheckBox1, C::Label2, C::ComboBox1, C::BitBtn1});
    m_panel.SetChecked(C::CheckBox1, true);
    m_panel.SetChecked(C::CheckBox2, false);
    m_com.SetBaudRate(19200);
    HideAll(m_panel, {C::TeCheckBox5, C::TeLabel3, C::TeSComboBox2, C::BitBtn2});
    ShowAll(m_panel, {C::Label1, C::Mm_Path, C::Bt_Open, C::Bt_Update});
    m_panel.Hide(C::TeGroupBox3);
}

void ProductSelection::OnlineKindWithTest(uint8_t kind, Control own) {
    if (!m_panel.IsChecked(own)) return;
    m_state.ProductKind = kind;
    UncheckOtherKinds(own);
    m_panel.SetText(C::Mm_Path, "");
    FillModuleAddresses();
    m_panel.Show(C::CheckBox1);
    m_panel.SetChecked(C::CheckBox2, false);
    m_panel.Show(C::TeCheckBox5);
    if (m_panel.IsChecked(C::TeCheckBox5)) {
        ShowAll(m_panel, {C::TeLabel3, C::TeSComboBox2, C::BitBtn2});
        HideAll(m_panel, {C::Label1, C::Mm_Path, C::Bt_Open, C::Bt_Update, C::CheckBox1, C::Label2,
                          C::ComboBox1, C::BitBtn1, C::TeGroupBox3});
        m_com.SetBaudRate(9600);
    } else {
        HideAll(m_panel, {C::TeLabel3, C::TeSComboBox2, C::BitBtn2});
        ShowAll(m_panel, {C::Label1, C::Mm_Path, C::Bt_Open, C::Bt_Update, C::CheckBox1});
        m_com.SetBaudRate(57600);
        m_panel.SetChecked(C::CheckBox1, true);
        ShowAll(m_panel, {C::Label2, C::ComboBox1, C::BitBtn1});
        m_panel.SetChecked(C::CheckBox1, true);
        m_panel.SetChecked(C::CheckBox2, false);
        m_panel.Hide(C::TeGroupBox3);
    }
}

void ProductSelection::rvnClick() { OnlineKindWithTest(2, C::rvn); }
void ProductSelection::maq7Click() { OnlineKindWithTest(3, C::maq7); }

void ProductSelection::mkq7Click() {
    if (!m_panel.IsChecked(C::mkq7)) return;
    m_state.ProductKind = 4;
    UncheckOtherKinds(C::mkq7);
    m_panel.Hide(C::TeGroupBox3);
    m_panel.SetText(C::Mm_Path, "");
    FillModuleAddresses();
    HideAll(m_panel, {C::CheckBox1, C::Label2, C::ComboBox1, C::BitBtn1});
    m_panel.SetChecked(C::CheckBox2, true);
    m_panel.SetChecked(C::CheckBox1, false);
    m_panel.Show(C::TeCheckBox5);
    if (m_panel.IsChecked(C::TeCheckBox5)) {
        ShowAll(m_panel, {C::TeLabel3, C::TeSComboBox2, C::BitBtn2});
        HideAll(m_panel, {C::Label1, C::Mm_Path, C::Bt_Open, C::Bt_Update});
        m_com.SetBaudRate(9600);
    } else {
        HideAll(m_panel, {C::TeLabel3, C::TeSComboBox2, C::BitBtn2});
        ShowAll(m_panel, {C::Label1, C::Mm_Path, C::Bt_Open, C::Bt_Update});
        m_com.SetBaudRate(57600);
    }
}

void ProductSelection::hive5Click() {
    if (!m_panel.IsChecked(C::hive5)) return;
    m_state.ProductKind = 5;
    UncheckOtherKinds(C::hive5);
    m_panel.SetText(C::Mm_Path, "");
    m_panel.SetItems(C::ComboBox1, {});
    m_panel.SetText(C::ComboBox1, "0");
    ShowAll(m_panel, {C::CheckBox1, C::Label2, C::ComboBox1, C::BitBtn1});
    m_panel.SetChecked(C::CheckBox1, true);
    m_panel.SetChecked(C::CheckBox2, false);
    HideAll(m_panel, {C::TeCheckBox5, C::TeLabel3, C::TeSComboBox2, C::BitBtn2});
    ShowAll(m_panel, {C::CheckBox2, C::Label1, C::Mm_Path, C::Bt_Open, C::Bt_Update});
    // The rate stays: the channel decides it, at the passive box or at the module connect.
}

void ProductSelection::wifiupClick() {
    if (!m_panel.IsChecked(C::wifiup)) return;
    m_panel.SetChecked(C::innerup, false);
    m_state.CommChannel = 2;
}

void ProductSelection::innerupClick() {
    if (!m_panel.IsChecked(C::innerup)) return;
    m_panel.SetChecked(C::wifiup, false);
    m_state.CommChannel = 1;
}

void ProductSelection::MouseEnter(uint8_t kind) {
    if (kind < 1 || kind > kPreviews.size()) return;
    const Preview& preview = kPreviews[kind - 1];
    m_panel.Show(preview.picture);
    m_panel.Show(C::TeGroupBox2);
    m_panel.SetClientHeight(preview.clientHeight);
}

void ProductSelection::MouseLeave(uint8_t kind) {
    if (kind < 1 || kind > kPreviews.size()) return;
    m_panel.Hide(kPreviews[kind - 1].picture);
    m_panel.Hide(C::TeGroupBox2);
    m_panel.SetClientHeight(kClientHeightWithoutPreview);
}

}  // namespace qxr
