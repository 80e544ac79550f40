#include "app/window/ConnectButton.h"

#include <array>
#include <string>

#include "app/window/PortTexts.h"
#include "image/ProductKinds.h"
#include "platform/TextConvert.h"
#include "update/ModuleConnect.h"

namespace qxr {
namespace {

// The comma is full-width (U+FF0C).
constexpr char kLinkTimeout[] = "Link Timeout\uFF0CTest Connection";

// Locked during the connect and unlocked afterwards, in this order. The Connect button and the
// serial port box stay enabled.
constexpr std::array kConnectLockedControls = {
    Control::TeCheckBox5, Control::Bt_Update, Control::CheckBox1, Control::CheckBox2,
    Control::BitBtn2,     Control::Bt_Open,   Control::kpl,       Control::rvn,
    Control::maq7,        Control::mkq7,      Control::hive5,     Control::ComboBox1,
};

}  // namespace

ConnectButton::ConnectButton(EngineLink& link, WindowSelection& selection, ControlPanel& panel, Prompts& prompts)
    : m_link(link), m_selection(selection), m_panel(panel), m_prompts(prompts) {}

void ConnectButton::SetControlsEnabled(bool enabled) {
    for (Control c : kConnectLockedControls) m_panel.SetEnabled(c, enabled);
}

void ConnectButton::Click() {
    const std::string text = m_panel.Text(Control::ComboBox1);
    const int32_t address = StrToInt(text);
    // The answer is matched against the whole number, so an address the module cannot have
    // would only end in a time-out.
    if (address < 0 || address > kMaxModuleAddress) {
        m_prompts.Message("The module address " + text + " is out of range: choose an address from 0 to " +
                          std::to_string(kMaxModuleAddress) + ".");
        return;
    }
    SetControlsEnabled(false);
    m_panel.SetText(Control::StatusLine, "");
    m_selection.ModuleConnected = false;
    const uint8_t productKind = m_selection.ProductKind;
    m_link.Run(
        [productKind, address](PortEngine& engine) { return engine.ConnectModule(productKind, address); },
        [this, address](const Outcome& outcome) { Finish(outcome, address); }, kConnectRunning);
}

void ConnectButton::Finish(const Outcome& outcome, int32_t address) {
    // A kind reached over two channels takes the one that answered.
    const ProductKindInfo* kind = FindProductKind(m_selection.ProductKind);
    if (kind && kind->innerBaud != 0)
        m_selection.CommChannel = outcome.code == OutcomeCode::ModuleConnected ? outcome.channel : kChannelNone;
    if (outcome.code == OutcomeCode::ModuleConnected) {
        // No box for success: the technician goes on with Update. A module polled at one rate
        // and updated at another would otherwise leave the technician guessing which is used.
        m_selection.ModuleConnected = true;
        const uint32_t updateBaud = kind && kind->innerBaud != 0
                                        ? outcome.baud
                                        : UpdateBaudRate(m_selection.ProductKind, kChannelNone);
        const std::string rates = updateBaud == outcome.baud ? std::to_string(outcome.baud) + " baud"
                                                             : std::to_string(outcome.baud) + ", update at " +
                                                                   std::to_string(updateBaud) + " baud";
        m_panel.SetText(Control::StatusLine, "Module " + std::to_string(address) + " connected at " + rates);
    } else if (outcome.notOpen) {
        m_prompts.Message(WithPortNotOpenCause(kLinkTimeout, outcome));
    } else if (outcome.code != OutcomeCode::Cancelled) {
        m_prompts.Message(std::string(kLinkTimeout) + "\nNo module answered at address " +
                          std::to_string(address) +
                          ": check the module's address and choose it in the Module Address box.");
    }
    SetControlsEnabled(true);
}

}  // namespace qxr
