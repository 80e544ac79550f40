#include "record/RunRecord.h"

#include "image/ProductKinds.h"
#include "update/FirmwareTransfer.h"

namespace qxr {

namespace {

// The image bytes in the packets the device acknowledged: all of them once the last one was,
// none before a link, those in front of the packet a run stopped at.
int64_t BytesAcknowledged(const PacketFile* image, const Outcome& outcome) {
    if (!image) return 0;
    size_t acknowledged = 0;
    switch (outcome.code) {
        case OutcomeCode::Complete:
        case OutcomeCode::FinishNotAcknowledged:
        case OutcomeCode::VerifyFailed:
            acknowledged = image->packets.size();
            break;
        case OutcomeCode::PacketNotAcknowledged:
        case OutcomeCode::PortLost:
        case OutcomeCode::Cancelled:
        case OutcomeCode::DeviceError:
        case OutcomeCode::OutOfStep:
            acknowledged = outcome.packet > 0 ? static_cast<size_t>(outcome.packet - 1) : 0;
            break;
        default:
            break;
    }
    int64_t bytes = 0;
    for (size_t i = 0; i < acknowledged && i < image->packets.size(); ++i)
        bytes += static_cast<int64_t>(image->packets[i].size());
    return bytes;
}

// The channel a kind reached over two of them ran on. The passive mode without one ticked runs at
// wifi's rate; the online active mode knows it only once a module connect has found it.
std::string ChannelText(const ProductKindInfo* kind, bool activeMode, uint8_t channel) {
    if (!kind || kind->innerBaud == 0) return {};
    if (channel == kChannelInner) return "inner";
    if (channel == kChannelWifi || !activeMode) return "wifi";
    return {};
}

}  // namespace

UpdateRecord MakeUpdateRecord(const RunFacts& facts) {
    UpdateRecord record;
    record.started = facts.started;
    record.ended = facts.ended;
    record.port = facts.port;
    record.device = facts.device;
    const ProductKindInfo* kind = FindProductKind(facts.productKind);
    record.kind = kind ? std::string(kind->caption) : std::string();
    record.mode = facts.activeMode ? UpdateMode::OnlineActive : UpdateMode::Passive;
    if (facts.activeMode) record.moduleAddress = facts.moduleAddress;
    record.channel = ChannelText(kind, facts.activeMode, facts.commChannel);
    record.hexPath = facts.hexPath;
    record.imageSha256 = ImageSha256(facts.image ? *facts.image : PacketFile{});
    record.bytes = facts.codeSize;
    record.packets = facts.image ? static_cast<int>(facts.image->packets.size()) : 0;
    record.version = std::to_string(facts.version.major) + "." + std::to_string(facts.version.minor);
    const Outcome& outcome = facts.outcome;
    record.complete = outcome.code == OutcomeCode::Complete;
    record.cancelled = outcome.code == OutcomeCode::Cancelled;
    if (outcome.code == OutcomeCode::PacketNotAcknowledged || outcome.code == OutcomeCode::PortLost ||
        outcome.code == OutcomeCode::Cancelled || outcome.code == OutcomeCode::OutOfStep ||
        (outcome.code == OutcomeCode::DeviceError && outcome.packet > 0))
        record.failedPacket = outcome.packet;
    record.message = DescribeOutcome(outcome);
    record.bytesSent = BytesAcknowledged(facts.image, outcome);
    record.retries = outcome.retries;
    if (outcome.repliesCounted) record.replies = kRepliesCountedNote;
    return record;
}

}  // namespace qxr
