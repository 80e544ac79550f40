#pragma once
// The two-step link with the device's boot loader, the answer to a link that the device begins,
// and the single service commands (encryption flag, version).
#include "protocol/LinkContext.h"

namespace qxr {

class DeviceCommands {
  public:
    explicit DeviceCommands(LinkContext& context);

    // First link, then second link; the outcome is state.Linked. On failure the user is told,
    // the test box and the Connect button are enabled again and the link state is reset.
    void LinkHandshake();
    // Runs inside the receive event when a first-link reply arrives while nothing is awaited.
    void AnswerDeviceLink();
    void WriteEncryptionFlag(bool flag);
    // The flag itself arrives as a reply and lands in the window's caption.
    void ReadEncryptionFlag();

    void Button1Click();  // encrypt
    void Button2Click();  // decrypt
    void Button4Click();  // read version; the answer is shown by the receive path

  private:
    void LinkStepFailed(const char* message);

    LinkContext& m_ctx;
};

}  // namespace qxr
