#pragma once
// Everything that arrives on the serial line passes through ComReceiveData: the 9-byte answer of
// the serial port test, the 21-byte answer of a module to the connect poll, and the device's
// command frame replies, whose codes end the waits of the commands in flight.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "protocol/FrameCodec.h"
#include "protocol/LinkContext.h"

namespace qxr {

constexpr size_t kReceiveBufferSize = 2500;
constexpr uint16_t kTestAnswerLength = 9;
constexpr uint16_t kModuleAnswerLength = 21;
constexpr uint8_t kModuleAnswered = 17;
// How long the rest of a reply begun is awaited: as long as the longest wait for any reply.
constexpr uint32_t kPartialReplyWaitMs = kPacketAckTimeoutMs;

// Kept between receive events, and shared by the nested events that run inside a message box or
// a wait of the outer one.
struct ReceiveAssembler {
    std::array<char, kReceiveBufferSize> buffer{};
    int32_t count = 0;          // characters placed in the buffer by the current event
    bool FrameStarted = false;  // a "~" was seen and no complete frame has been taken since
};

// The device's own text for an error reply code (3, 4, 7); empty for any other code.
const char* DeviceErrorText(uint8_t replyCode);

class ReceiveDispatcher {
  public:
    explicit ReceiveDispatcher(LinkContext& context);

    // The port's receive event. Its observer may show message boxes, during which further events
    // are dispatched by nested calls. It never sends a command or waits for one itself.
    void ComReceiveData(const uint8_t* buffer, uint16_t length);

    // Told when the product begins a link by itself (a first-link reply while nothing is awaited);
    // returns whether the link will be answered. Without a handler, or when it declines, the reply
    // is reported as ignored.
    void SetDeviceLinkHandler(std::function<bool()> handler) { m_deviceLink = std::move(handler); }

    // On (the default), a reply is acted upon only when its characters are hex digits and its
    // LENGTH and CHKSUM hold; off, for a device that sends wrong checksums, every frame counts.
    void SetCheckReplies(bool check) { m_checkReplies = check; }
    bool CheckReplies() const { return m_checkReplies; }
    // Replies left unacted upon because their checks failed, since the count was last cleared.
    int DamagedReplies() const { return m_damagedReplies; }
    void ClearDamagedReplies() { m_damagedReplies = 0; }

    const ReceiveAssembler& Assembler() const { return m_assembler; }
    const CommandFrame& LastReply() const { return m_lastReply; }

  private:
    void TestConfirmation();
    void ModuleReplyBranch(const uint8_t* buffer, uint16_t length);
    void FrameBranch(const uint8_t* received, uint16_t receivedLength);
    void ActOnReply(const CommandFrame& answer);
    // True when the command that `replyCode` acknowledges is the one in flight; otherwise the
    // reply is reported as ignored.
    bool Awaited(uint8_t command, uint8_t replyCode);
    // A reply to a sync while packets go with syncs: taken by the ledger, silently. False when no
    // sync exchange runs, so the reply is an ordinary command's.
    bool SyncReply(uint8_t replyCode);
    void Ignore(const std::string& why);
    void DeviceError(DeviceMessage kind, uint8_t code, const std::string& message);

    LinkContext& m_ctx;
    ReceiveAssembler m_assembler;
    CommandFrame m_lastReply;
    // The bytes of a reply begun ("~" on) whose carriage return has not come yet, and when it began.
    std::string m_partial;
    uint32_t m_partialTick = 0;
    bool m_checkReplies = true;
    int m_damagedReplies = 0;
    std::function<bool()> m_deviceLink;
};

}  // namespace qxr
