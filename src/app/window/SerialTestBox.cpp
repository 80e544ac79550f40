#include "app/window/SerialTestBox.h"

#include "app/window/PortTexts.h"
#include "app/window/UpdateLayout.h"
#include "platform/TextConvert.h"

namespace qxr {
namespace {

constexpr char kNoTestAnswer[] = "Can Not Communicate with product ,please check !";

}  // namespace

SerialTestBox::SerialTestBox(EngineLink& link, WindowSelection& selection, ControlPanel& panel, Prompts& prompts)
    : m_link(link), m_selection(selection), m_panel(panel), m_prompts(prompts) {}

void SerialTestBox::ApplyTestLayout() {
    for (Control c : {Control::TeLabel3, Control::TeSComboBox2, Control::BitBtn2}) m_panel.Show(c);
    for (Control c :
         {Control::Label1, Control::Mm_Path, Control::Bt_Open, Control::Bt_Update, Control::Label6,
          Control::CheckBox1, Control::Label2, Control::ComboBox1, Control::CheckBox2, Control::BitBtn1})
        m_panel.Hide(c);
    m_link.SetLineRate(kTestBaud);
}

void SerialTestBox::BoxClick() {
    if (m_panel.IsChecked(Control::TeCheckBox5)) {
        ApplyTestLayout();
        return;
    }
    const WindowSelection& state = m_selection;
    ApplyUpdateLayout(m_panel, state.ProductKind);
    m_link.SetLineRate(UpdateLayoutBaudRate(state.ProductKind, state.CommChannel));
}

void SerialTestBox::TestButtonClick() {
    m_link.SetLineRate(kTestBaud);
    const int32_t address = StrToInt(m_panel.Text(Control::TeSComboBox2));
    m_link.Run([address](PortEngine& engine) { return engine.RunSerialTest(address); },
               [this](const Outcome& outcome) { Finish(outcome); }, kSerialTestRunning);
}

void SerialTestBox::Finish(const Outcome& outcome) {
    // A good answer is confirmed by the window's observer as it arrives.
    if (outcome.code == OutcomeCode::TestAnswered || outcome.code == OutcomeCode::Cancelled) return;

    const PromptAnswer answer = m_prompts.Ask(WithPortNotOpenCause(kNoTestAnswer, outcome),
                                              PromptButtons::YesNo, PromptIcon::Information);
    if (answer != PromptAnswer::No) return;  // Yes: stay in the test and let the user try again
    const uint8_t kind = m_selection.ProductKind;
    ApplyUpdateLayout(m_panel, kind);
    m_link.SetLineRate(LeaveTestBaudRate(kind));
    // Unchecking runs the box's handler, which lays out the update controls once more and sets
    // the rate of the kind and channel.
    m_panel.SetChecked(Control::TeCheckBox5, false);
}

}  // namespace qxr
