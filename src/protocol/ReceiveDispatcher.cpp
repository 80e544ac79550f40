#include "protocol/ReceiveDispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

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

ReceiveDispatcher::ReceiveDispatcher(LinkContext& context) : m_ctx(context) {}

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

void ReceiveDispatcher::FrameBranch(const uint8_t* received, uint16_t receivedLength) {
    // A reply begun in an earlier event and not ended yet goes on in this one: the port cuts at a
    // quiet gap, the product does not pause inside a reply on purpose.
    std::string joined;
    const uint8_t* buffer = received;
    size_t length = receivedLength;
    const uint32_t now = m_ctx.loop.TickMs();
    uint32_t begunAt = now;
    if (!m_partial.empty()) {
        if (m_assembler.FrameStarted && now - m_partialTick <= kPartialReplyWaitMs) {
            joined = m_partial;
            joined.append(reinterpret_cast<const char*>(received), receivedLength);
            buffer = reinterpret_cast<const uint8_t*>(joined.data());
            length = joined.size();
            begunAt = m_partialTick;
        }
        m_partial.clear();
    }
    size_t start = 0;
    const void* soi = length ? std::memchr(buffer, kSoi, length) : nullptr;
    const size_t firstSoi = soi ? static_cast<size_t>(static_cast<const uint8_t*>(soi) - buffer) : length;
    if (!m_assembler.FrameStarted) {
        start = firstSoi;
        if (soi) m_assembler.FrameStarted = true;
    } else if (soi && WholeFrameLength(buffer + firstSoi, length - firstSoi) > 0) {
        // The frame begun earlier came to nothing; a whole one begins here.
        start = firstSoi;
    }
    // A reply is a few dozen characters; anything past the buffer cannot be one.
    const size_t count = std::min<size_t>(length - start, m_assembler.buffer.size());
    std::memcpy(m_assembler.buffer.data(), buffer + start, count);
    m_assembler.count = static_cast<int32_t>(count);
    if (count == 0) return;

    // The first whole frame in the bytes is the reply, whatever stray bytes stand around it; bytes
    // without one count as a frame only when they end in a carriage return.
    const char* text = m_assembler.buffer.data();
    size_t frameAt = 0;
    size_t frameLength = 0;
    for (size_t at = 0; at < count && frameLength == 0; ++at) {
        if (text[at] != kSoi) continue;
        frameLength = WholeFrameLength(reinterpret_cast<const uint8_t*>(text + at), count - at);
        frameAt = at;
    }
    if (frameLength == 0) {
        if (text[count - 1] != kEoi) {
            // Kept from its last "~" until the rest comes, for as long as any reply is waited for.
            const std::string_view seen(text, count);
            if (const size_t lastSoi = seen.rfind(kSoi); lastSoi != std::string_view::npos) {
                m_partial.assign(seen.substr(lastSoi));
                m_partialTick = lastSoi == 0 ? begunAt : now;
            }
            return;
        }
        frameAt = 0;
        frameLength = count;
    }
    m_assembler.FrameStarted = false;

    if (m_checkReplies) {
        const FrameIntegrity integrity = CheckReceivedFrame(text + frameAt, frameLength);
        if (integrity != FrameIntegrity::Intact) {
            // Acting on it could turn a refusal into an acknowledgement or the other way round; the
            // wait goes on, and the retry asks again.
            ++m_damagedReplies;
            Ignore(std::string("damaged reply: ") + FrameIntegrityText(integrity));
            m_assembler.buffer.fill(0);
            m_assembler.count = 0;
            return;
        }
    }
    m_lastReply = CommandFrame{};
    DecodeFrame(m_lastReply, text + frameAt, frameLength);
    // Acting may dispatch nested events, which reuse the assembler and LastReply; work on a copy.
    const CommandFrame answer = m_lastReply;
    ActOnReply(answer);
    m_assembler.buffer.fill(0);
    m_assembler.count = 0;
}

void ReceiveDispatcher::Ignore(const std::string& why) { m_ctx.observer.OnReplyIgnored(why); }

bool ReceiveDispatcher::Awaited(uint8_t command, uint8_t replyCode) {
    if (m_ctx.state.PendingCommand == command) return true;
    // Acknowledgements carry no packet number: one that no command in flight awaits (a late one,
    // a doubled one) must not end the wait of the next command.
    Ignore("reply " + std::to_string(replyCode) + " while " +
           (m_ctx.state.PendingCommand ? "another command is awaited" : "nothing is awaited"));
    return false;
}

bool ReceiveDispatcher::SyncReply(uint8_t replyCode) {
    SyncedReplies& synced = m_ctx.state.Synced;
    // A sync's answer is silent: no caption, no box; the trace shows its bytes.
    if (synced.AwaitsSyncReply(replyCode)) {
        synced.SyncReplyArrived(replyCode, m_ctx.loop.TickMs());
        return true;
    }
    if (synced.Active()) {
        Ignore("reply " + std::to_string(replyCode) + " that no sync outstanding takes (a late copy)");
        return true;
    }
    if (m_ctx.state.Updating) ++m_ctx.state.SyncRepliesWhileCounting;
    return false;
}

void ReceiveDispatcher::DeviceError(DeviceMessage kind, uint8_t code, const std::string& message) {
    m_ctx.observer.OnDeviceMessage(kind, message);
    m_ctx.state.ResetLinkState();
    m_ctx.state.DeviceErrorCode = code;
    // The reset makes both exchange codes 0, which would read as an acknowledgement; the flag
    // makes the waiting command fail instead.
    m_ctx.state.DeviceErrorReply = true;
}

void ReceiveDispatcher::ActOnReply(const CommandFrame& answer) {
    LinkState& state = m_ctx.state;
    const uint8_t code = answer.CID2;
    switch (code) {
        case reply::kFirstLink:
            // Nothing awaited: the device begins the link itself and expects the second step. It
            // is answered by an operation of its own, never from inside this event.
            if (state.PendingCommand == 0) {
                if (!m_deviceLink || !m_deviceLink())
                    Ignore("reply 1 while nothing is awaited: the product's own link is not answered now");
            } else if (Awaited(cmd::kFirstLink, code)) {
                state.AckedCommand = cmd::kFirstLink;
            }
            break;
        case reply::kSecondLink:
            if (!Awaited(cmd::kSecondLink, code)) break;
            state.AckedCommand = cmd::kSecondLink;
            state.Linked = true;
            // Replies come in the order their frames went: none to a data frame sent before the
            // link can still be on its way.
            state.DataReplies.Forget();
            break;
        case reply::kReceiveCheckError:
        case reply::kFlashCheckError:
        case reply::kStartCheckError: {
            // While packets go with syncs (the data command stays awaited throughout), a refusal
            // answers the oldest frame still outstanding: the run fails at that frame's packet.
            if (state.Synced.Active()) state.RefusedPacket = state.Synced.RefusalArrived();
            // A refusal of a command no longer in flight (one that a resend has since got through)
            // says nothing about the command awaited now.
            if (state.PendingCommand == 0) {
                Ignore("reply " + std::to_string(code) + " while nothing is awaited");
                break;
            }
            const DeviceMessage kind = code == reply::kReceiveCheckError ? DeviceMessage::ReceiveCheckError
                                       : code == reply::kFlashCheckError ? DeviceMessage::FlashCheckError
                                                                         : DeviceMessage::StartCheckError;
            const bool aboutData = state.PendingCommand == cmd::kDataPacket;
            if (aboutData) state.DataReplies.RefusalArrived();
            // A damaged data frame is the line's fault, not the product's: say where to look.
            const std::string text = code == reply::kReceiveCheckError && aboutData
                                         ? std::string(DeviceErrorText(code)) + "\n" + kDamagedFrameCause
                                         : std::string(DeviceErrorText(code));
            DeviceError(kind, code, text);
            break;
        }
        case reply::kDataPacket:
            if (state.Synced.Active()) {
                switch (state.Synced.AckArrived(m_ctx.loop.TickMs())) {
                    case SyncedReplies::AckVerdict::Proves:
                        break;
                    case SyncedReplies::AckVerdict::Ambiguous:
                        Ignore("reply 5 that may answer a frame of an earlier packet: it proves nothing");
                        break;
                    case SyncedReplies::AckVerdict::Surplus:
                        Ignore("reply 5 that answers no data frame sent: acknowledgements out of step");
                        break;
                }
                break;
            }
            switch (state.DataReplies.ReplyArrived(m_ctx.loop.TickMs())) {
                case DataReplyLedger::Verdict::ForThisPacket:
                    if (Awaited(cmd::kDataPacket, code)) state.AckedCommand = cmd::kDataPacket;
                    break;
                case DataReplyLedger::Verdict::Spent:
                    Ignore("reply 5 taken for the reply an earlier data frame is owed");
                    break;
                case DataReplyLedger::Verdict::Surplus:
                    Ignore("reply 5 that no data frame is owed: acknowledgements out of step");
                    break;
            }
            break;
        case reply::kFinish:
            if (Awaited(cmd::kFinish, code)) state.AckedCommand = cmd::kFinish;
            break;
        case reply::kWriteEncryption:
            if (Awaited(cmd::kWriteEncryption, code)) state.AckedCommand = cmd::kWriteEncryption;
            break;
        case reply::kReadEncryption:
            if (SyncReply(code)) break;
            if (!Awaited(cmd::kReadEncryption, code)) break;
            state.AckedCommand = cmd::kReadEncryption;
            state.FlagReply = answer.INFO[0] != 0;
            ++state.FlagReplies;
            m_ctx.observer.OnDeviceMessage(DeviceMessage::EncryptionFlag, answer.INFO[0] != 0 ? "1" : "0");
            break;
        case reply::kReadVersion: {
            if (SyncReply(code)) break;
            if (!Awaited(cmd::kReadVersion, code)) break;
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
            Ignore("reply " + std::to_string(code) + ", which means nothing");
            break;  // 0 and 11 to 255 mean nothing
    }
}

}  // namespace qxr
