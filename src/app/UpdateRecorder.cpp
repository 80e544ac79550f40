/*
 * Builds one update record from a finished run and what the window knew of it: port, product kind,
 * mode, hex file, an image digest, sizes, version and outcome.
 */
#include "app/UpdateRecorder.h"

#include "image/ProductKinds.h"

namespace qxr {

UpdateRecord MakeUpdateRecord(const UpdateRun& run, const RunContext& context) {
    UpdateRecord record;
    record.started = run.started;
    record.ended = run.ended;
    record.port = context.port;
    record.device = context.device;
    // An unknown product kind leaves the kind caption empty.
    const ProductKindInfo* kind = FindProductKind(context.productKind);
    record.kind = kind ? std::string(kind->caption) : std::string();
    record.mode = context.activeMode ? UpdateMode::OnlineActive : UpdateMode::Passive;
    if (context.activeMode) record.moduleAddress = context.moduleAddress;
    record.hexPath = context.hexPath;
    // The digest covers every packet in order; a run without an image hashes nothing and counts 0
    // packets.
    ImageDigest digest;
    if (run.image)
        for (const auto& packet : run.image->packets) digest.Add(packet);
    record.imageSha256 = digest.Hex();
    record.bytes = run.codeSize;
    record.packets = run.image ? static_cast<int>(run.image->packets.size()) : 0;
    record.version = std::to_string(run.version.major) + "." + std::to_string(run.version.minor);
    const Outcome& outcome = run.outcome;
    record.complete = outcome.code == OutcomeCode::Complete;
    // A failed packet is named only for these outcomes; a device error at packet 0 leaves it
    // unset.
    if (outcome.code == OutcomeCode::PacketNotAcknowledged || outcome.code == OutcomeCode::PortLost ||
        (outcome.code == OutcomeCode::DeviceError && outcome.packet > 0))
        record.failedPacket = outcome.packet;
    record.message = DescribeOutcome(outcome);
    record.retries = outcome.retries;
    return record;
}

}  // namespace qxr
