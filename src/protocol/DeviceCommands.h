#pragma once
// The two-step link with the device's boot loader, the answer to a link that the device begins,
// and the single service commands (encryption flag, version).
#include <cstdint>

#include "protocol/LinkContext.h"

namespace qxr {

// The user's texts for a link step without its acknowledgement.
constexpr char kFirstLinkFailedText[] = "Can Not Receive FIRST_Link Command ACK";
constexpr char kSecondLinkFailedText[] = "Can Not Receive Second_Link Command ACK";

class DeviceCommands {
  public:
    explicit DeviceCommands(LinkContext& context);

    // First link, then second link. Returns 0 when linked (state.Linked is then set), else the
    // step that got no acknowledgement (1 or 2); the link state is then reset.
    int LinkHandshake();
    // The second step alone, for a product that has sent its first-link reply unasked. True when
    // linked; otherwise the link state is reset.
    bool SecondLink();
    // The answer to a link the product began by itself: the second link, the user told, the
    // encryption flag read. Runs as an operation of its own, never inside a receive event or
    // another operation's wait. True when linked. A wait that was aborted (a cancel, a lost port)
    // ends it without a message.
    bool AnswerDeviceLink();
    // True when the device acknowledged the command.
    bool WriteEncryptionFlag(bool flag);
    // The flag itself arrives as a reply and is reported as a device message.
    bool ReadEncryptionFlag();
    // The answer is reported as a device message by the receive path.
    bool ReadVersion();

  private:
    LinkContext& m_ctx;
};

}  // namespace qxr
