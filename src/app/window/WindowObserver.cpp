/*
 * Turns the port engine's events into what the window shows. Phase changes and packet
 * acknowledgements drive the progress bar, waits for a reset drive the status line, and device
 * messages become a caption, a box or a test confirmation. m_askingForReset is shared by
 * OnWaitingForProduct, OnPhase and OnOutcome. It is set by a wait and cleared by the sending phase
 * or by any outcome, so the sending phase clears the status line only when that line was asking
 * for a reset. A confirmed test answer brings back the update layout and its rate.
 */
#include "app/window/WindowObserver.h"

#include "app/window/PortTexts.h"
#include "app/window/UpdateLayout.h"

namespace qxr {

WindowObserver::WindowObserver(EngineLink& link, WindowSelection& selection, ControlPanel& panel, Prompts& prompts)
    : m_link(link), m_selection(selection), m_panel(panel), m_prompts(prompts) {}

void WindowObserver::OnPhase(EnginePhase phase) {
    // Every other phase leaves the window as it is.
    if (phase != EnginePhase::Sending) return;
    // The product answered: nothing more to ask of the technician.
    if (m_askingForReset) m_panel.SetText(Control::StatusLine, "");
    m_askingForReset = false;
    m_panel.Show(Control::Label6);
    m_panel.Show(Control::PB_Update);
    m_panel.SetProgress(0);
}

void WindowObserver::OnPacketAcknowledged(int, int, int64_t bytesSent, int64_t bytesTotal) {
    // The share is computed in long double and then truncated: 300 of 1024 bytes gives 29.29…,
    // which the bar shows as 29.
    const long double share = static_cast<long double>(bytesSent) / bytesTotal * 100;
    m_panel.SetProgress(static_cast<int>(share));
    // The caption shows the bar's value as read back from the panel, not the computed share.
    m_panel.SetCaption(std::to_string(m_panel.Progress()));
}

void WindowObserver::OnWaitingForProduct(int secondsLeft) {
    // A new run waits: the last run's bar would read as this one's progress.
    if (!m_askingForReset) m_panel.SetProgress(0);
    m_askingForReset = true;
    m_panel.SetText(Control::StatusLine,
                    secondsLeft < 0 ? std::string("Reset the product now")
                                    : "Reset the product now (" + std::to_string(secondsLeft) + " s left)");
}

void WindowObserver::OnOutcome(const Outcome&) {
    // Whatever the end, the wait for a reset is over; the button clears the line.
    m_askingForReset = false;
}

void WindowObserver::OnPortStatus(const PortStatus& status) {
    m_panel.SetText(Control::PortLine, PortStatusText(status));
}

void WindowObserver::OnDeviceMessage(DeviceMessage message, const std::string& text) {
    switch (message) {
        case DeviceMessage::EncryptionFlag:
            m_panel.SetCaption(text);
            return;
        case DeviceMessage::TestAnswered:
            ConfirmTestAnswer(text);
            return;
        default:
            m_prompts.Message(text);
            return;
    }
}

void WindowObserver::ConfirmTestAnswer(const std::string& text) {
    const PromptAnswer answer = m_prompts.Ask(text, PromptButtons::Yes, PromptIcon::Information);
    // Any answer but Yes leaves the test layout in place.
    if (answer != PromptAnswer::Yes) return;
    ApplyUpdateLayout(m_panel, m_selection.ProductKind);
    // When no rate comes back, the line keeps its current rate.
    if (auto baud = ConfirmationBaudRate(m_selection.ProductKind, m_selection.CommChannel))
        m_link.SetLineRate(*baud);
    m_panel.SetChecked(Control::TeCheckBox5, false);
}

}  // namespace qxr
