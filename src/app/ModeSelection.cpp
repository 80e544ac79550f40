#include "app/ModeSelection.h"

#include "app/window/UpdateLayout.h"
#include "image/ProductKinds.h"

#include <string>

namespace qxr {

using C = Control;

namespace {
// The rate follows the channel box from here on (wifi's until one is ticked).
constexpr char kPickChannelCause[] =
    "Tick Wifi Comm or Inner Comm: the product's channel sets the line rate (Wifi Comm until one is ticked).";
}  // namespace

void ModeSelection::ForgetModule() {
    m_state.ModuleConnected = false;
    m_panel.SetText(C::StatusLine, "");
}

ModeSelection::ModeSelection(WindowSelection& state, ControlPanel& panel, EngineLink& link, Prompts& prompts)
    : m_state(state), m_panel(panel), m_link(link), m_prompts(prompts) {}

void ModeSelection::OnlineModeBoxClick() {
    // Either way a connected module is forgotten: it must be connected again for this mode.
    if (m_panel.IsChecked(C::CheckBox1)) {
        m_state.ActiveMode = true;
        m_panel.Show(C::Label2);
        m_panel.Show(C::ComboBox1);
        m_panel.Show(C::BitBtn1);
        m_link.ChooseMode(UpdateMode::OnlineActive);
        ForgetModule();
        m_panel.SetChecked(C::CheckBox2, false);
        m_panel.Hide(C::TeGroupBox3);
    } else {
        m_state.ActiveMode = false;
        m_panel.Hide(C::Label2);
        m_panel.Hide(C::ComboBox1);
        m_panel.Hide(C::BitBtn1);
        m_panel.Hide(C::TeGroupBox3);
        m_link.ChooseMode(UpdateMode::Passive);
        ForgetModule();
    }
}

void ModeSelection::PassiveModeBoxClick() {
    if (!m_panel.IsChecked(C::CheckBox2)) return;
    m_state.ActiveMode = false;
    m_panel.SetChecked(C::CheckBox1, false);
    m_panel.Hide(C::Label2);
    m_panel.Hide(C::ComboBox1);
    m_panel.Hide(C::BitBtn1);
    m_link.ChooseMode(UpdateMode::Passive);
    ForgetModule();
    // A kind reached over two channels asks which one, and shows their boxes.
    const ProductKindInfo* kind = FindProductKind(m_state.ProductKind);
    if (kind && kind->innerBaud != 0) {
        m_panel.Show(C::TeGroupBox3);
        m_prompts.Message(std::string("Plese Select Update Mode") + "\n" + kPickChannelCause);
    } else {
        m_panel.Hide(C::TeGroupBox3);
    }
    m_link.SetLineRate(UpdateLayoutBaudRate(m_state.ProductKind, m_state.CommChannel));
}

}  // namespace qxr
