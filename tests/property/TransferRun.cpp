#include "TransferRun.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "VirtualEventLoop.h"
#include "protocol/FrameCodec.h"
#include "sim/FaultyLinePort.h"
#include "update/PortEngine.h"

namespace qxr::simulation {
namespace {

using sim::FaultyLinePort;
using sim::LineFaultCounts;

// Beyond these a run has hung: far more virtual time than any bound here, or event serving
// without end.
constexpr uint64_t kHangMarginMs = 600000;
constexpr uint64_t kMaxPasses = 5000000;
// A run ends with the line quiet: the engine's own waits between the time-outs counted below (the
// pauses after a refusal, the late replies' wait) are covered by this.
constexpr uint64_t kSlackMs = 3000;
constexpr uint32_t kSyncWaitMs = 1000;
constexpr size_t kShortFrameBytes = 18;
constexpr size_t kFinishFrameBytes = kShortFrameBytes + 16;

// The causes a front end names: what an operator reads under a failed unit.
constexpr const char* kCauses[] = {"link failed: no acknowledgement of the", "not acknowledged after",
                                   "device error ", "finish not acknowledged", "acknowledgements out of step"};

class HangError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Virtual time with caps: past them the run is asked to stop, and if it does not, it is torn down.
class CappedLoop : public test::VirtualEventLoop {
  public:
    void ServeEvents(uint32_t maxWaitMs) override {
        test::VirtualEventLoop::ServeEvents(maxWaitMs);
        if (Now() <= m_capMs && Passes() <= kMaxPasses) return;
        m_hung = true;
        if (m_engine) m_engine->RequestCancel();
        if (Now() > 2 * m_capMs || Passes() > 2 * kMaxPasses) throw HangError("the run did not end");
    }
    uint64_t m_capMs = 0;
    PortEngine* m_engine = nullptr;
    bool m_hung = false;
};

// Every intact command frame in `bytes`, from its "~" to its carriage return.
std::vector<std::string> IntactFrames(const std::string& bytes) {
    std::vector<std::string> frames;
    size_t start = bytes.find(kSoi);
    while (start != std::string::npos) {
        const size_t stop = bytes.find_first_of("~\r", start + 1);
        if (stop == std::string::npos) break;
        if (bytes[stop] == kSoi) {
            start = stop;
            continue;
        }
        const std::string frame = bytes.substr(start, stop + 1 - start);
        if (sim::IsValidCommandFrame(frame)) frames.push_back(frame);
        start = bytes.find(kSoi, stop + 1);
    }
    return frames;
}

std::optional<uint16_t> DataPacketNumber(const std::string& frame) {
    if (!sim::IsValidCommandFrame(frame)) return std::nullopt;
    CommandFrame record{};
    DecodeFrame(record, frame.data(), frame.size());
    if (record.CID2 != cmd::kDataPacket || record.LENID < 8) return std::nullopt;
    return static_cast<uint16_t>(record.INFO[2] | (record.INFO[3] << 8));
}

uint32_t LineEvents(const LineFaultCounts& c) {
    return c.bitFlips + c.dropped + c.doubled + c.strayBytes + c.stalls + c.codesChanged + c.framesHeld +
           c.framesSplit + c.framesDamaged + c.framesDropped + c.framesDoubled;
}

std::tm FixedLocalTime() {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 23;
    t.tm_min = 30;
    return t;
}

// What the line did, watched as it happened.
struct LineWatch {
    bool forged = false;
    std::map<uint16_t, int> sends;                   // data frames sent per packet number
    std::map<uint16_t, uint64_t> firstAckDelivered;  // packet -> when an intact ack of it reached the port
    std::optional<uint16_t> lastPacketTaken;         // what the product took last (its log)
    // Faults by the packet in hand when they struck (0: the links), and the running total.
    std::map<uint16_t, uint32_t> faults;
    uint16_t packetInHand = 0;
    uint32_t faultsSoFar = 0;
};

// A packet may go kPacketAttempts times that count, as many again for acknowledgements that could not
// be told from another packet's, and once more for each fault that struck while it was the packet
// in hand (a frame of it or its reply lost, damaged, held, doubled; a frame lost to the busy
// product).
constexpr int kSendsOfPacket = 2 * kPacketAttempts;

int AllowedSends(const LineWatch& watch, uint16_t packet) {
    const auto it = watch.faults.find(packet);
    return kSendsOfPacket + static_cast<int>(it == watch.faults.end() ? 0 : it->second);
}

// The time the schedule's waits allow: the two links, every send a packet may need (its frame,
// the acknowledgement wait, a sync and its wait), the finish, and every silence the line added.
// Without `watch`, every packet gets `everySends`.
uint64_t TimeBoundMs(const Schedule& schedule, const LineWatch* watch, int everySends, uint64_t silenceMs) {
    const uint32_t baud = schedule.portIgnoresRate ? 0 : schedule.Baud();
    const uint64_t pause = schedule.commandPauseMs;
    const uint64_t shortLine = sim::LineTimeMs(kShortFrameBytes, baud);
    // A sync, sent after its pause, crossing both ways, waited for.
    const uint64_t sync = pause + 2 * shortLine + kSyncWaitMs;
    // Both links, and the probe whether the product answers syncs.
    const uint64_t link = 2 * (pause + kLinkAckTimeoutMs + 2 * shortLine) + sync;
    uint64_t packets = 0;
    for (int p = 1; p <= schedule.packets; ++p) {
        const size_t bytes = p == schedule.packets ? static_cast<size_t>(schedule.lastPacketBytes) : 1024;
        const uint64_t frameLine = sim::LineTimeMs(kShortFrameBytes + 8 + 2 * bytes, baud);
        // The frame and its wait, the late replies' wait, an early sync and one after the
        // acknowledgement, and the product's time writing its flash.
        const uint64_t perSend =
            pause + frameLine + kPacketAckTimeoutMs + kLateReplyMarginMs + 2 * sync + schedule.busyMs;
        const int allowed = watch ? AllowedSends(*watch, static_cast<uint16_t>(p)) : everySends;
        packets += static_cast<uint64_t>(allowed) * perSend;
    }
    const uint64_t finish = sync + pause + kPacketAckTimeoutMs + sim::LineTimeMs(kFinishFrameBytes, baud) + shortLine +
                            pause;  // the end command's pause
    return link + packets + finish + silenceMs + kSlackMs;
}

}  // namespace

const char* VerdictName(VerdictKind kind) {
    switch (kind) {
        case VerdictKind::CompleteRight:
            return "complete-right";
        case VerdictKind::FailedWithCause:
            return "failed-with-cause";
        case VerdictKind::ForgedApart:
            return "forged-apart";
        case VerdictKind::Counterexample:
            return "counterexample";
    }
    return "?";
}

Verdict RunSchedule(const Schedule& schedule) {
    Verdict verdict;
    const PacketFile file = ImagePackets(schedule);
    CappedLoop loop;
    sim::DeviceSimulator product(ProductOptions(schedule));
    LineWatch watch;
    product.SetLogSink([&watch](const std::string& line) {
        // "   packet 3 of 9, 1024 bytes, attempt 1": the packet the next acknowledgement answers.
        if (line.rfind("   packet ", 0) == 0) watch.lastPacketTaken = static_cast<uint16_t>(std::stoi(line.substr(10)));
    });
    FaultyLinePort port(
        product, [&loop](uint32_t delayMs, std::function<void()> fn) { loop.Schedule(delayMs, std::move(fn)); },
        [&loop] { return loop.Now(); }, LineOptions(schedule));
    const std::string ackFrame = sim::ReplyFrameText(reply::kDataPacket);
    auto countFaults = [&] {
        const uint32_t total = LineEvents(port.ToDeviceCounts()) + LineEvents(port.ToProgramCounts()) +
                               product.Counters().busyFrames;
        watch.faults[watch.packetInHand] += total - watch.faultsSoFar;
        watch.faultsSoFar = total;
    };
    port.SetCrossingTap([&](const FaultyLinePort::Crossing& crossing) {
        const std::vector<std::string> sent = IntactFrames(crossing.sent);
        for (const std::string& frame : IntactFrames(crossing.out))
            if (std::find(sent.begin(), sent.end(), frame) == sent.end()) watch.forged = true;
        if (crossing.direction == FaultyLinePort::Direction::ToDevice) {
            for (const std::string& frame : sent) {
                if (auto number = DataPacketNumber(frame)) {
                    ++watch.sends[*number];
                    watch.packetInHand = *number;
                }
            }
            countFaults();
            return;
        }
        countFaults();
        if (crossing.sent.find(ackFrame) == std::string::npos || !watch.lastPacketTaken) return;
        if (crossing.out.find(ackFrame) != std::string::npos)
            watch.firstAckDelivered.emplace(*watch.lastPacketTaken, crossing.arrivesAtMs);
    });
    port.SetBaudRate(schedule.Baud());
    port.StartComm();
    PortEngine engine(port, loop, FixedLocalTime);
    PortSettings settings;
    settings.commandPauseMs = schedule.commandPauseMs;
    settings.replyTiming = schedule.replyTiming;
    settings.earlySync = schedule.earlySync;
    engine.ApplySettings(settings);
    loop.m_engine = &engine;
    // The caps come from the bound with every send allowed, before the line has done anything.
    loop.m_capMs = TimeBoundMs(schedule, nullptr, 64, 0) + kHangMarginMs;

    bool threw = false;
    try {
        verdict.outcome = engine.RunUpdate(UpdateImage{&file, schedule.ImageBytes()}, FirmwareVersion{1, 8},
                                           UpdateMode::Passive);
    } catch (const HangError&) {
        threw = true;
    }
    verdict.endMs = loop.Now();
    const Outcome& outcome = verdict.outcome;

    countFaults();
    verdict.lineEvents = watch.faultsSoFar;
    verdict.allowedSends = kSendsOfPacket;
    for (const auto& [packet, count] : watch.sends) {
        const int allowed = AllowedSends(watch, packet);
        if (count - allowed > verdict.maxSends - verdict.allowedSends || verdict.worstPacket == 0) {
            verdict.worstPacket = packet;
            verdict.maxSends = count;
            verdict.allowedSends = allowed;
        }
    }
    verdict.boundMs = TimeBoundMs(schedule, &watch, 0, port.SilenceMs());

    auto broken = [&](std::string promise, std::string property) {
        verdict.kind = watch.forged ? VerdictKind::ForgedApart : VerdictKind::Counterexample;
        verdict.promise = std::move(promise);
        verdict.property = std::move(property);
        return verdict;
    };

    if (threw || loop.m_hung) return broken("hang", "the run was still going at " + std::to_string(verdict.endMs) + " ms");

    if (outcome.code == OutcomeCode::Complete) {
        // Complete means the product holds exactly the packet file.
        const auto& held = product.Packets();
        std::string wrong;
        for (size_t i = 0; i < file.packets.size(); ++i) {
            const auto it = held.find(static_cast<uint16_t>(i + 1));
            if (it == held.end())
                wrong += " packet " + std::to_string(i + 1) + " missing;";
            else if (it->second != std::string(file.packets[i].begin(), file.packets[i].end()))
                wrong += " packet " + std::to_string(i + 1) + " differs;";
        }
        if (held.size() > file.packets.size()) wrong += " packets beyond the image;";
        if (!wrong.empty()) return broken("complete with a wrong image", "complete, but the product does not hold the image:" + wrong);
    } else {
        const std::string text = DescribeOutcome(outcome);
        const bool named = std::any_of(std::begin(kCauses), std::end(kCauses),
                                       [&](const char* cause) { return text.find(cause) != std::string::npos; });
        if (!named) return broken("failed without its cause", "failed without a cause named: " + text);
        const bool cleanLine = verdict.lineEvents == 0 && schedule.refusals.empty();
        if (cleanLine) return broken("failed on a clean line", "a clean line and a willing product, yet failed: " + text);
        if (outcome.code == OutcomeCode::DeviceError && product.Counters().errorReplies == 0)
            return broken("device error nobody sent", "device error, but the product never refused: " + text);
        if (outcome.code == OutcomeCode::PacketNotAcknowledged) {
            const auto it = watch.firstAckDelivered.find(static_cast<uint16_t>(outcome.packet));
            if (it != watch.firstAckDelivered.end() && it->second <= verdict.endMs)
                return broken("not acknowledged, yet acknowledged", "\"" + text + "\", but an acknowledgement of packet " + std::to_string(outcome.packet) +
                              " reached the port at " + std::to_string(it->second) + " ms");
        }
    }
    if (verdict.maxSends > verdict.allowedSends)
        return broken("too many sends", "packet " + std::to_string(verdict.worstPacket) + " went " +
                      std::to_string(verdict.maxSends) + " times; allowed " + std::to_string(kSendsOfPacket) +
                      " plus one for each of the " + std::to_string(verdict.allowedSends - kSendsOfPacket) +
                      " faults while it was in hand");
    if (verdict.endMs > verdict.boundMs)
        return broken("too slow", "took " + std::to_string(verdict.endMs) + " ms; its time-outs and silences allow " +
                      std::to_string(verdict.boundMs) + " ms");
    verdict.kind = outcome.code == OutcomeCode::Complete ? VerdictKind::CompleteRight : VerdictKind::FailedWithCause;
    return verdict;
}

std::string Report(const Schedule& schedule, const Verdict& verdict, const std::filesystem::path& folder) {
    const std::filesystem::path hex = WriteHexImage(schedule, folder);
    std::string text = Summary(schedule) + "\n";
    text += "  outcome: " + DescribeOutcome(verdict.outcome);
    const std::string cause = OutcomeCause(verdict.outcome);
    if (!cause.empty()) text += " / " + cause;
    text += "\n  broken: " + verdict.promise + ": " + verdict.property + "\n";
    text += "  run: " + std::to_string(verdict.endMs) + " ms (bound " + std::to_string(verdict.boundMs) +
            " ms), packet " + std::to_string(verdict.worstPacket) + " sent " + std::to_string(verdict.maxSends) +
            " times (allowed " +
            std::to_string(verdict.allowedSends) + "), line events " + std::to_string(verdict.lineEvents) + "\n";
    text += "  replay:\n" + ReplayLines(schedule, hex.string());
    return text;
}

}  // namespace qxr::simulation
