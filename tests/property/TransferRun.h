#pragma once
// One schedule run to its end: the engine, the simulated product and the faulty line between them
// on virtual time, and the verdict on what came out.
#include <cstdint>
#include <string>

#include "TransferSchedule.h"
#include "protocol/EngineEvents.h"

namespace qxr::simulation {

enum class VerdictKind {
    CompleteRight,    // complete, and the product holds exactly the packets
    FailedWithCause,  // failed, and the outcome names the cause
    ForgedApart,      // a property failed, but the line forged an intact frame: a limit of the protocol
    Counterexample,   // a property failed
};

struct Verdict {
    VerdictKind kind = VerdictKind::Counterexample;
    std::string promise;   // which promise broke, in a few words (counterexamples of a kind alike)
    std::string property;  // ... and how, with the figures
    Outcome outcome;
    uint64_t endMs = 0;       // virtual time the run took
    uint64_t boundMs = 0;     // what its time-outs and the line's silences allow
    // The packet whose sends went furthest beyond what it is allowed: its attempts plus one for
    // each fault the line (or the busy product) applied while it was the packet in hand.
    int worstPacket = 0;
    int maxSends = 0;
    int allowedSends = 0;
    uint32_t lineEvents = 0;  // faults the line and the busy product applied in the whole run
};

const char* VerdictName(VerdictKind kind);

Verdict RunSchedule(const Schedule& schedule);

// The counterexample as a report: the summary, the outcome, the broken promise and the replay lines
// (the HEX image written into `folder`).
std::string Report(const Schedule& schedule, const Verdict& verdict, const std::filesystem::path& folder);

}  // namespace qxr::simulation
