#include "record/RunRecord.h"

#include "image/ProductKinds.h"

namespace qxr {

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
    record.hexPath = facts.hexPath;
    ImageDigest digest;
    if (facts.image)
        for (const auto& packet : facts.image->packets) digest.Add(packet);
    record.imageSha256 = digest.Hex();
    record.bytes = facts.codeSize;
    record.packets = facts.image ? static_cast<int>(facts.image->packets.size()) : 0;
    record.version = std::to_string(facts.version.major) + "." + std::to_string(facts.version.minor);
    const Outcome& outcome = facts.outcome;
    record.complete = outcome.code == OutcomeCode::Complete;
    if (outcome.code == OutcomeCode::PacketNotAcknowledged || outcome.code == OutcomeCode::PortLost ||
        outcome.code == OutcomeCode::Cancelled ||
        (outcome.code == OutcomeCode::DeviceError && outcome.packet > 0))
        record.failedPacket = outcome.packet;
    record.message = DescribeOutcome(outcome);
    record.retries = outcome.retries;
    return record;
}

}  // namespace qxr
