#include "protocol/ReceiveDispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qxr {
namespace {

constexpr char kTestConfirmed[] = "Successful Communicate!";
constexpr char kReceiveCheckError[] = "Receive Check Error";
constexpr char kFlashCheckError[] = "Flash Check Error";
constexpr char kStartCheckError[] = "Start Check Error";
// The colons after "Update Time" and "Version" are full-width (U+FF1A).
constexpr char kVersionFormat[] = "Update Time\uFF1A%d-%d-%d %d:%d:%d, Version\uFF1A%d.%d";
constexpr int kYearBase = 2000;

bool IsGoodTestAnswer(const std::array<uint8_t, 20>& reply) { return reply[5] == 0x55 && reply[6] == 0xAA; }

}  // namespace

const char* DeviceErrorText(uint8_t replyCode) {
    switch (replyCode) {
        case reply::kReceiveCheckError:
            return kReceiveCheckError;
        case reply::kFlashCheckError:
            return kFlashCheckError;
        case reply::kStartCheckError:
            return kStartCheckError;
        default:
            return "";
    }
}

ReceiveDispatcher::ReceiveDispatcher(LinkContext& context, DeviceCommands& commands)
    : m_ctx(context), m_commands(commands) {}

void ReceiveDispatcher::ComReceiveData(const uint8_t* buffer, uint16_t length) {
    m_assembler.buffer.fill(0);
    m_assembler.count = 0;

    if (length == kTestAnswerLength) {
        // Every 9-byte input is kept, good or not: the test wait reads it from here.
        LinkState& state = m_ctx.state;
        state.TestReply.fill(0);
        std::memcpy(state.TestReply.data(), buffer, kTestAnswerLength);
        if (IsGoodTestAnswer(state.TestReply)) {
            TestConfirmation();
            return;
        }
    }

    if (m_ctx.state.ActiveMode && !m_ctx.state.ModuleConnected)
        ModuleReplyBranch(buffer, length);
    else
        FrameBranch(buffer, length);
}

void ReceiveDispatcher::TestConfirmation() {
    // The front end confirms it (the window with a box that brings the update layout back).
    m_ctx.observer.OnDeviceMessage(DeviceMessage::TestAnswered, kTestConfirmed);
}

void ReceiveDispatcher::ModuleReplyBranch(const uint8_t* buffer, uint16_t length) {
    // The whole address is compared, so an address the module cannot have is never matched.
    const int32_t address = m_ctx.state.ModuleAddress;
    if (length == kModuleAnswerLength && buffer[0] == address) m_ctx.state.ModuleReply = kModuleAnswered;
}

void ReceiveDispatcher::FrameBranch(const uint8_t* buffer, uint16_t length) {
    size_t start = 0;
    if (!m_assembler.FrameStarted) {
        const void* soi = length ? std::memchr(buffer, kSoi, length) : nullptr;
        start = soi ? static_cast<size_t>(static_cast<const uint8_t*>(soi) - buffer) : length;
        if (soi) m_assembler.FrameStarted = true;
    }
    // A reply is a few dozen characters; anything past the buffer cannot be one.
    const size_t count = std::min<size_t>(length - start, m_assembler.buffer.size());
    std::memcpy(m_assembler.buffer.data(), buffer + start, count);
    m_assembler.count = static_cast<int32_t>(count);
    if (count == 0) return;
    if (m_assembler.buffer[count - 1] != kEoi) return;

    m_assembler.FrameStarted = false;
    m_lastReply = CommandFrame{};
    DecodeFrame(m_lastReply, m_assembler.buffer.data(), count);
    // Acting may dispatch nested events, which reuse the assembler and LastReply; work on a copy.
    const CommandFrame answer = m_lastReply;
    ActOnReply(answer);
    m_assembler.buffer.fill(0);
    m_assembler.count = 0;
}

void ReceiveDispatcher::DeviceError(DeviceMessage kind, uint8_t code, const char* message) {
    m_ctx.observer.OnDeviceMessage(kind, message);
    m_ctx.state.ResetLinkState();
    m_ctx.state.DeviceErrorCode = code;
    // The reset makes both exchange codes 0, which would read as an acknowledgement; the flag
    // makes the waiting command fail instead.
    m_ctx.state.DeviceErrorReply = true;
}

void ReceiveDispatcher::ActOnReply(const CommandFrame& answer) {
    LinkState& state = m_ctx.state;
    switch (answer.CID2) {
        case reply::kFirstLink:
            state.AckedCommand = cmd::kFirstLink;
            // Nothing awaited: the device begins the link itself and expects the second step.
            if (state.PendingCommand == 0) m_commands.AnswerDeviceLink();
            break;
        case reply::kSecondLink:
            state.AckedCommand = cmd::kSecondLink;
            state.Linked = true;
            break;
        case reply::kReceiveCheckError:
            DeviceError(DeviceMessage::ReceiveCheckError, reply::kReceiveCheckError, kReceiveCheckError);
            break;
        case reply::kFlashCheckError:
            DeviceError(DeviceMessage::FlashCheckError, reply::kFlashCheckError, kFlashCheckError);
            break;
        case reply::kDataPacket:
            state.AckedCommand = cmd::kDataPacket;
            break;
        case reply::kFinish:
            state.AckedCommand = cmd::kFinish;
            break;
        case reply::kStartCheckError:
            DeviceError(DeviceMessage::StartCheckError, reply::kStartCheckError, kStartCheckError);
            break;
        case reply::kWriteEncryption:
            state.AckedCommand = cmd::kWriteEncryption;
            break;
        case reply::kReadEncryption:
            state.AckedCommand = cmd::kReadEncryption;
            state.FlagReply = answer.INFO[0] != 0;
            ++state.FlagReplies;
            m_ctx.observer.OnDeviceMessage(DeviceMessage::EncryptionFlag, answer.INFO[0] != 0 ? "1" : "0");
            break;
        case reply::kReadVersion: {
            state.AckedCommand = cmd::kReadVersion;
            char text[160];
            const auto& info = answer.INFO;
            std::copy(info.begin(), info.begin() + state.VersionReply.size(), state.VersionReply.begin());
            ++state.VersionReplies;
            std::snprintf(text, sizeof text, kVersionFormat, kYearBase + info[0], info[1], info[2], info[3],
                          info[4], info[5], info[6], info[7]);
            m_ctx.observer.OnDeviceMessage(DeviceMessage::Version, text);
            break;
        }
        default:
            break;  // 0 and 11 to 255 mean nothing
    }
}

}  // namespace qxr
