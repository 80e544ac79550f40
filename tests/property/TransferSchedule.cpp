/*
 * Turns a Schedule into everything a run and its replay need. RapidCheck generators draw the
 * schedule, and its image is derived from its seed and size. It is then mapped both to the
 * simulator's options (ProductOptions, LineOptions) and to command lines for qxr-devsim,
 * qxr-linerelay and qxr-flash. Optional values come from a weighted draw whose low values mean
 * none, so shrinking, which lowers the draw toward 0, removes faults and rates. ReplayArgs takes
 * the aimed faults from LineOptions, so the printed lines carry exactly the faults the simulation
 * applied.
 */
#include "TransferSchedule.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "HexRecord.h"
#include "image/ProductKinds.h"

namespace qxr::simulation {
namespace {

using rc::Gen;
using sim::LineFaults;
namespace gen = rc::gen;

// Mostly nothing; otherwise one of `levels`. Shrinks to nothing.
Gen<double> RateOrNone(int noneWeight, std::vector<double> levels) {
    // The draw takes noneWeight + 1 values, and noneWeight of them give 0.0: with noneWeight 8,
    // one draw in 9 picks a level. The draw shrinks toward 0, which is below noneWeight, so a
    // shrunk rate is 0.
    return gen::mapcat(gen::inRange(0, noneWeight + 1), [levels, noneWeight](int draw) -> Gen<double> {
        if (draw < noneWeight) return gen::just(0.0);
        return gen::elementOf(levels);
    });
}

// 0 most of the time; otherwise a value from [1, max]. Shrinks to 0.
Gen<uint32_t> MsOrNone(int noneWeight, uint32_t max) {
    // Same weighting as RateOrNone. The upper bound is exclusive, so max + 1 makes max itself
    // reachable: MsOrNone(6, 1500) gives 0 six times in seven, else 1 to 1500.
    return gen::mapcat(gen::inRange(0, noneWeight + 1), [max, noneWeight](int draw) -> Gen<uint32_t> {
        if (draw < noneWeight) return gen::just(uint32_t{0});
        return gen::inRange<uint32_t>(1, max + 1);
    });
}

// stallMs is drawn even when stall is 0. AddRates then prints no stall-ms, and the replay test
// compares it only for a positive stall rate.
Gen<LineRates> GenRates() {
    return gen::build<LineRates>(
        gen::set(&LineRates::ber, RateOrNone(8, {1e-6, 5e-6, 2e-5})),
        gen::set(&LineRates::drop, RateOrNone(20, {1e-5, 1e-4})),
        gen::set(&LineRates::doubled, RateOrNone(20, {1e-5, 1e-4})),
        gen::set(&LineRates::stray, RateOrNone(8, {0.02, 0.1, 0.5})),
        gen::set(&LineRates::stall, RateOrNone(20, {0.02, 0.1})),
        gen::set(&LineRates::stallMs, gen::inRange<uint32_t>(500, 12001)));
}

Gen<AimedFault> GenEvent(int packets) {
    // Frames in one direction: two links, each packet with its sync and a resend or two, finish.
    // The links' own frames are left to the random faults: aimed there, they end most runs before
    // the first packet.
    const auto lastFrame = static_cast<uint32_t>(4 + 3 * packets);
    return gen::mapcat(
        gen::element(AimedFault::Kind::DropFrame, AimedFault::Kind::Hold, AimedFault::Kind::Damage,
                     AimedFault::Kind::DoubleFrame, AimedFault::Kind::Split, AimedFault::Kind::ChangeReply),
        [lastFrame](AimedFault::Kind kind) {
            // Only Hold, Split and ChangeReply use value; the other kinds keep 0. Hold gets 0 to
            // 12000 ms and Split 0 to 1000 ms.
            Gen<uint32_t> value = gen::just(uint32_t{0});
            if (kind == AimedFault::Kind::Hold) value = gen::inRange<uint32_t>(0, 12001);
            if (kind == AimedFault::Kind::Split) value = gen::inRange<uint32_t>(0, 1001);
            if (kind == AimedFault::Kind::ChangeReply)
                value = gen::element<uint32_t>(reply::kDataPacket, reply::kReceiveCheckError, reply::kFinish,
                                               reply::kReadEncryption, reply::kReadVersion);
            // The code of a frame to the product is never changed: qxr-linerelay changes replies only.
            Gen<bool> up = kind == AimedFault::Kind::ChangeReply ? gen::just(true) : gen::arbitrary<bool>();
            // up is fixed to true for ChangeReply, so LineOptions only ever sets changeFrame on
            // toProgram, which is the only direction ReplayArgs prints it for.
            return gen::build<AimedFault>(gen::set(&AimedFault::kind, gen::just(kind)),
                                          gen::set(&AimedFault::up, up),
                                          gen::set(&AimedFault::frame, gen::inRange<uint32_t>(3, lastFrame + 1)),
                                          gen::set(&AimedFault::value, value));
        });
}

// Packet numbers run from 1 to packets, so a refusal always names a packet the image has.
Gen<Refusal> GenRefusal(int packets) {
    return gen::build<Refusal>(gen::set(&Refusal::code, gen::element<uint8_t>(4, 3, 7)),
                               gen::set(&Refusal::packet, gen::inRange<uint16_t>(1, static_cast<uint16_t>(packets + 1))));
}

// A refusal ends the run where it comes, so most schedules have none. Shrinks to none.
Gen<std::vector<Refusal>> GenRefusals(int packets) {
    // Seven draws of eight give no refusal; the eighth gives a vector of exactly one refusal,
    // drawn by GenRefusal.
    return gen::mapcat(gen::inRange(0, 8), [packets](int draw) -> Gen<std::vector<Refusal>> {
        if (draw < 7) return gen::just(std::vector<Refusal>{});
        return gen::container<std::vector<Refusal>>(1, GenRefusal(packets));
    });
}

std::string Ms(uint32_t ms) { return std::to_string(ms); }

std::string RateText(double rate) {
    char text[32];
    // %g keeps the drawn levels short and parses back to the same double: 1e-5 prints as "1e-05"
    // and 0.02 as "0.02", which the replay test compares with the simulated rate.
    std::snprintf(text, sizeof text, "%g", rate);
    return text;
}

void AddRates(std::vector<std::string>& args, const char* prefix, const LineRates& rates) {
    const std::string p = prefix;
    // Rates at 0 add nothing, so a shrunk schedule prints shorter lines. Each positive rate adds a
    // flag and its value as two words, e.g. "--up-ber" "1e-06".
    if (rates.ber > 0) args.insert(args.end(), {"--" + p + "ber", RateText(rates.ber)});
    if (rates.drop > 0) args.insert(args.end(), {"--" + p + "drop", RateText(rates.drop)});
    if (rates.doubled > 0) args.insert(args.end(), {"--" + p + "double", RateText(rates.doubled)});
    if (rates.stray > 0) args.insert(args.end(), {"--" + p + "stray", RateText(rates.stray)});
    if (rates.stall > 0)
        args.insert(args.end(), {"--" + p + "stall", RateText(rates.stall), "--" + p + "stall-ms", Ms(rates.stallMs)});
}

void AddAimed(LineFaults& faults, const AimedFault& event) {
    // Hold and Split go into maps keyed by frame, so a later event on the same frame replaces the
    // earlier value. Damage, DropFrame and DoubleFrame go into sets, where a repeat adds nothing.
    switch (event.kind) {
        case AimedFault::Kind::Hold:
            faults.holdMs[event.frame] = event.value;
            break;
        case AimedFault::Kind::Split:
            faults.splitMs[event.frame] = event.value;
            break;
        case AimedFault::Kind::Damage:
            faults.damageFrames.insert(event.frame);
            break;
        case AimedFault::Kind::DropFrame:
            faults.dropFrames.insert(event.frame);
            break;
        case AimedFault::Kind::DoubleFrame:
            faults.doubleFrames.insert(event.frame);
            break;
        case AimedFault::Kind::ChangeReply:
            // One frame per line: the first aimed one stays, as the relay keeps the last given.
            faults.changeFrame = event.frame;
            faults.changeCode = static_cast<uint8_t>(event.value);
            break;
    }
}

// Copies only the random rates; LineOptions adds the aimed faults afterwards through AddAimed.
LineFaults Faults(const LineRates& rates) {
    LineFaults faults;
    faults.bitErrorRate = rates.ber;
    faults.dropRate = rates.drop;
    faults.doubleRate = rates.doubled;
    faults.strayRate = rates.stray;
    faults.stallRate = rates.stall;
    faults.stallMs = rates.stallMs;
    return faults;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string line;
    // Words are joined by single spaces, with none before the first.
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
    return line;
}

}  // namespace

// The kind is narrowed to uint8_t for UpdateBaudRate, and innerChannel alone picks which channel
// is passed with it.
uint32_t Schedule::Baud() const { return UpdateBaudRate(static_cast<uint8_t>(kind), innerChannel ? kChannelInner : kChannelWifi); }

Gen<Schedule> GenSchedule() {
    // packets is drawn first so that the refusals and the aimed faults can be bounded by it. Upper
    // bounds of inRange are exclusive: kind runs from 1 to 5, lastPacketBytes from 1 to 1024 and
    // imageSeed from 0 to 255.
    return gen::mapcat(gen::inRange(1, 10), [](int packets) {
        // The weighted booleans make the unusual setting the rarer one, e.g. an unpaced port in
        // one schedule of ten. gen::resize(6, ...) fixes the size at which the aimed-fault list is
        // drawn, however large RapidCheck's size grows.
        return gen::build<Schedule>(
            gen::set(&Schedule::packets, gen::just(packets)),
            gen::set(&Schedule::kind, gen::inRange(1, 6)),
            gen::set(&Schedule::innerChannel, gen::arbitrary<bool>()),
            gen::set(&Schedule::lastPacketBytes, gen::inRange(1, 1025)),
            gen::set(&Schedule::imageSeed, gen::inRange<uint32_t>(0, 256)),
            gen::set(&Schedule::portIgnoresRate, gen::weightedElement<bool>({{9, false}, {1, true}})),
            gen::set(&Schedule::commandPauseMs, MsOrNone(6, 1500)),
            gen::set(&Schedule::replyTiming, gen::weightedElement<bool>({{4, true}, {1, false}})),
            gen::set(&Schedule::earlySync, gen::weightedElement<bool>({{3, true}, {1, false}})),
            gen::set(&Schedule::badFrameReply, gen::element<uint8_t>(0, reply::kReceiveCheckError)),
            gen::set(&Schedule::busyMs, MsOrNone(3, 3000)),
            gen::set(&Schedule::refusals, GenRefusals(packets)),
            gen::set(&Schedule::seed, gen::inRange<uint64_t>(1, 1000000)),
            gen::set(&Schedule::up, GenRates()),
            gen::set(&Schedule::down, GenRates()),
            gen::set(&Schedule::events, gen::resize(6, gen::container<std::vector<AimedFault>>(GenEvent(packets)))));
    });
}

std::vector<uint8_t> ImageBytes(const Schedule& schedule) {
    std::vector<uint8_t> bytes(static_cast<size_t>(schedule.ImageBytes()));
    // Each byte is i * 7 + imageSeed * 13 modulo 256: with imageSeed 2, byte 3 is 21 + 26 = 47.
    // The bytes depend only on the schedule, so the simulation and the replay's HEX file get the
    // same image.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + schedule.imageSeed * 13);
    return bytes;
}

PacketFile ImagePackets(const Schedule& schedule) {
    const std::vector<uint8_t> bytes = ImageBytes(schedule);
    PacketFile file;
    // The last packet keeps the remainder: 3 packets with lastPacketBytes 500 make 2548 bytes,
    // split into 1024, 1024 and 500.
    for (size_t at = 0; at < bytes.size(); at += 1024)
        file.packets.emplace_back(bytes.begin() + static_cast<long>(at),
                                  bytes.begin() + static_cast<long>(std::min(bytes.size(), at + 1024)));
    file.byteTotal = static_cast<int64_t>(bytes.size());
    return file;
}

std::filesystem::path WriteHexImage(const Schedule& schedule, const std::filesystem::path& folder) {
    const std::vector<uint8_t> bytes = ImageBytes(schedule);
    std::string hex;
    // Each record holds 16 bytes, the last one possibly fewer. The largest image, 9 * 1024 = 9216
    // bytes, stays within the 16-bit record address.
    for (size_t address = 0; address < bytes.size(); address += 16) {
        const std::vector<uint8_t> data(bytes.begin() + static_cast<long>(address),
                                        bytes.begin() + static_cast<long>(std::min(bytes.size(), address + 16)));
        hex += test::Record(0, static_cast<uint16_t>(address), data) + "\n";
    }
    // The Intel HEX end-of-file record closes the file.
    hex += ":00000001FF\n";
    const ProductKindInfo* kind = FindProductKind(schedule.kind);
    std::filesystem::create_directories(folder);
    // A kind missing from the product table falls back to "KPL" as the marker. For example,
    // imageSeed 2 with 2548 bytes ends in "_sim2_2548.hex".
    const auto path = folder / (std::string(kind ? kind->markers[0] : "KPL") + "_sim" +
                                std::to_string(schedule.imageSeed) + "_" + std::to_string(bytes.size()) + ".hex");
    // Binary mode keeps each record's "\n" as written.
    std::ofstream(path, std::ios::binary) << hex;
    return path;
}

sim::SimOptions ProductOptions(const Schedule& schedule) {
    sim::SimOptions options;
    options.badFrameReply = schedule.badFrameReply;
    options.busyMs = schedule.busyMs;
    // Each refusal becomes an error reply for the data-packet command at that packet number, in
    // the schedule's order. The replay test checks that qxr-devsim parses them back in that same
    // order.
    for (const Refusal& refusal : schedule.refusals)
        options.errorReplies.push_back({refusal.code, cmd::kDataPacket, refusal.packet});
    return options;
}

sim::FaultyLinePortOptions LineOptions(const Schedule& schedule) {
    sim::FaultyLinePortOptions options;
    // down is the program-to-product direction and up the product-to-program one, matching
    // AimedFault::up.
    options.toDevice = Faults(schedule.down);
    options.toProgram = Faults(schedule.up);
    for (const AimedFault& event : schedule.events) {
        LineFaults& faults = event.up ? options.toProgram : options.toDevice;
        // Only the first ChangeReply per direction is applied. Aimed frames start at 3, so a
        // nonzero changeFrame means one was already taken.
        if (event.kind == AimedFault::Kind::ChangeReply && faults.changeFrame != 0) continue;
        AddAimed(faults, event);
    }
    options.seed = schedule.seed;
    options.paced = !schedule.portIgnoresRate;
    return options;
}

ReplayCommands ReplayArgs(const Schedule& schedule, const std::string& hexPath) {
    std::vector<std::string> devsim = {"qxr-devsim", "--image-out", "received.bin"};
    if (schedule.badFrameReply != 0) devsim.insert(devsim.end(), {"--bad-frame-reply", std::to_string(schedule.badFrameReply)});
    if (schedule.busyMs != 0) devsim.insert(devsim.end(), {"--busy-ms", Ms(schedule.busyMs)});
    for (const Refusal& refusal : schedule.refusals)
        devsim.insert(devsim.end(), {"--error-reply", std::to_string(refusal.code) + ":data:" + std::to_string(refusal.packet)});
    // An unpaced port is told to both programs: qxr-devsim gets --line-rate off here and the relay
    // gets --rate off below.
    if (schedule.portIgnoresRate) devsim.insert(devsim.end(), {"--line-rate", "off"});

    std::vector<std::string> relay = {"qxr-linerelay", "--device", "DEVSIM_PTY", "--port-name", "COM9", "--seed",
                                      std::to_string(schedule.seed)};
    if (schedule.portIgnoresRate) relay.insert(relay.end(), {"--rate", "off"});
    AddRates(relay, "up-", schedule.up);
    AddRates(relay, "down-", schedule.down);
    // The aimed faults are read back from LineOptions rather than from schedule.events, so the
    // printed flags carry the same merges and the same single ChangeReply as the simulation.
    const sim::FaultyLinePortOptions line = LineOptions(schedule);
    for (const auto& [faults, prefix] : {std::pair{&line.toProgram, "up-"}, {&line.toDevice, "down-"}}) {
        const std::string p = prefix;
        for (const auto& [frame, ms] : faults->holdMs) relay.insert(relay.end(), {"--" + p + "hold", std::to_string(frame) + ":" + Ms(ms)});
        for (const auto& [frame, ms] : faults->splitMs) relay.insert(relay.end(), {"--" + p + "split", std::to_string(frame) + ":" + Ms(ms)});
        for (uint32_t frame : faults->damageFrames) relay.insert(relay.end(), {"--" + p + "damage", std::to_string(frame)});
        for (uint32_t frame : faults->dropFrames) relay.insert(relay.end(), {"--" + p + "drop-frame", std::to_string(frame)});
        for (uint32_t frame : faults->doubleFrames) relay.insert(relay.end(), {"--" + p + "double-frame", std::to_string(frame)});
    }
    // Only toProgram is checked, since GenEvent gives every ChangeReply up = true.
    if (line.toProgram.changeFrame != 0)
        relay.insert(relay.end(), {"--change-reply", std::to_string(line.toProgram.changeFrame) + ":" +
                                                         std::to_string(line.toProgram.changeCode)});

    std::vector<std::string> flash = {"qxr-flash", "flash", "--kind", std::to_string(schedule.kind), "--port", "COM9"};
    // --channel inner is printed only for kKindHive5, whatever innerChannel holds for other kinds.
    if (schedule.kind == kKindHive5 && schedule.innerChannel) flash.insert(flash.end(), {"--channel", "inner"});
    if (schedule.commandPauseMs != 0) flash.insert(flash.end(), {"--command-pause", Ms(schedule.commandPauseMs)});
    if (!schedule.replyTiming) flash.push_back("--no-reply-timing");
    if (!schedule.earlySync) flash.push_back("--no-early-sync");
    flash.push_back(hexPath);
    return {devsim, relay, flash};
}

std::string ReplayLines(const Schedule& schedule, const std::string& hexPath) {
    // Each command goes on its own line, indented by two spaces, followed by a note on the
    // placeholders DEVSIM_PTY and COM9.
    const auto [devsim, relay, flash] = ReplayArgs(schedule, hexPath);
    return "  " + Joined(devsim) + "\n  " + Joined(relay) + "\n  " + Joined(flash) +
           "\n  (in a folder of its own with an empty updates.log, which keeps the record there; DEVSIM_PTY: "
           "qxr-devsim's first line; COM9: the relay's [devices] line in that folder's config.ini)\n";
}

std::string Summary(const Schedule& schedule) {
    std::ostringstream text;
    // Gives e.g. "kind 2 at <rate>, 3 packets (2548 bytes), 0 aimed faults, seed 1", with "
    // (unpaced)" after the rate when the port ignores it.
    text << "kind " << schedule.kind << " at " << schedule.Baud() << (schedule.portIgnoresRate ? " (unpaced)" : "")
         << ", " << schedule.packets << " packets (" << schedule.ImageBytes() << " bytes), " << schedule.events.size()
         << " aimed faults, seed " << schedule.seed;
    return text.str();
}

// RapidCheck finds this overload by argument-dependent lookup when it prints a generated or shrunk
// schedule.
void showValue(const Schedule& schedule, std::ostream& out) { out << Summary(schedule); }

}  // namespace qxr::simulation
