#include "protocol/CommTest.h"

#include "platform/TextConvert.h"
#include "protocol/UpdateLayout.h"

namespace qxr {
namespace {

constexpr char kNoTestAnswer[] = "Can Not Communicate with product ,please check !";

}  // namespace

std::array<uint8_t, kTestMessageLength> TestMessage(int32_t address) {
    return {static_cast<uint8_t>(address & 0xFF), 0x00, 0x04, 0x01, 0x01, 0x55, 0xAA, 0x05};
}

CommTest::CommTest(LinkContext& context) : m_ctx(context) {}

void CommTest::ApplyTestLayout() {
    ControlPanel& panel = m_ctx.panel;
    for (Control c : {Control::TeLabel3, Control::TeSComboBox2, Control::BitBtn2}) panel.Show(c);
    for (Control c :
         {Control::Label1, Control::Mm_Path, Control::Bt_Open, Control::Bt_Update, Control::Label6,
          Control::CheckBox1, Control::Label2, Control::ComboBox1, Control::CheckBox2, Control::BitBtn1})
        panel.Hide(c);
    m_ctx.com.SetBaudRate(kBaud9600);
}

void CommTest::TeCheckBox5Click() {
    if (m_ctx.panel.IsChecked(Control::TeCheckBox5)) {
        ApplyTestLayout();
        return;
    }
    ApplyUpdateLayout(m_ctx.panel, m_ctx.state.ProductKind);
    m_ctx.com.SetBaudRate(UpdateLayoutBaudRate(m_ctx.state.ProductKind, m_ctx.state.CommChannel));
}

void CommTest::BitBtn2Click() {
    m_ctx.com.SetBaudRate(kBaud9600);
    const int32_t address = StrToInt(m_ctx.panel.Text(Control::TeSComboBox2));
    const auto message = TestMessage(address);
    m_ctx.exchange.WriteRaw(message.data(), message.size());
    if (WaitForTestReply(kTestReplyTimeoutMs)) return;  // the receive path has confirmed it

    const PromptAnswer answer =
        m_ctx.prompts.Ask(kNoTestAnswer, PromptButtons::YesNo, PromptIcon::Information);
    if (answer != PromptAnswer::No) return;  // Yes: stay in the test and let the user try again
    ApplyUpdateLayout(m_ctx.panel, m_ctx.state.ProductKind);
    m_ctx.com.SetBaudRate(LeaveTestBaudRate(m_ctx.state.ProductKind));
    // Unchecking runs the box's handler, which lays out the update controls once more and sets
    // the rate of the kind and channel.
    m_ctx.panel.SetChecked(Control::TeCheckBox5, false);
}

bool CommTest::WaitForTestReply(uint32_t timeoutMs) {
    auto& reply = m_ctx.state.TestReply;
    return m_ctx.exchange.WaitUntil(timeoutMs, [&reply] {
        if (reply[5] != 0x55 || reply[6] != 0xAA) return false;
        reply.fill(0);
        return true;
    });
}

}  // namespace qxr
