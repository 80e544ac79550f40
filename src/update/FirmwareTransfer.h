#pragma once
// The update run of one port: link when needed, send the packets with up to four attempts each,
// then the finish command with date, time and version, and the end command.
#include <atomic>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "protocol/DeviceCommands.h"
#include "protocol/EngineEvents.h"
#include "protocol/LinkContext.h"
#include "update/PortEngine.h"

namespace qxr {

// Said in the trace and the record when the product does not answer a sync.
constexpr char kRepliesCountedNote[] = "the product does not answer a sync: replies counted";
constexpr char kRepliesSyncedAgainNote[] = "the product answered a sync after all: replies judged by syncs again";

class FirmwareTransfer {
  public:
    // `portLost` turns true when the port reports that its device went away.
    // `earlySync`: see PortSettings::earlySync.
    FirmwareTransfer(LinkContext& context, DeviceCommands& commands, PortEngine::LocalClock clock,
                     const bool& portLost, bool earlySync = true);

    // Why the image cannot be sent (damaged, empty, too many packets); none when it can.
    static std::optional<std::string> Refusal(const UpdateImage& image);

    // The link state is reset on every way out.
    Outcome Run(const UpdateImage& image, FirmwareVersion version, const std::atomic<bool>& cancel);

  private:
    enum class PacketResult { Acknowledged, NoAnswer, DeviceError, Cancelled, PortLost, OutOfStep };

    // For a product that does not answer a sync: replies are counted, and timed at the line's rate.
    PacketResult SendPacketCounted(const uint8_t* info, int16_t lenid, int packet, Outcome& outcome,
                                   const std::atomic<bool>& cancel);
    // Waits for the reply to the data packet or finish just sent: true when it is acknowledged;
    // false on time-out, a refusal, a reply out of step, or, for a packet, a reply spent on an
    // earlier send (the packet then goes again).
    bool WaitForReplyTo(uint8_t command);
    Outcome Transfer(const UpdateImage& image, FirmwareVersion version, const std::atomic<bool>& cancel);
    static PacketResult FromSynced(int result);
    // Cancelled, the port lost or a refusal before the first packet went.
    std::optional<Outcome> FailedBeforePackets(Outcome outcome, const std::atomic<bool>& cancel) const;
    // Why a reply fitted no send when replies are counted, and where the timing rule is set.
    std::string SurplusText() const;
    Outcome Finish(const UpdateImage& image, FirmwareVersion version, Outcome outcome,
                   const std::atomic<bool>& cancel);

    LinkContext& m_ctx;
    DeviceCommands& m_commands;
    PortEngine::LocalClock m_clock;
    const bool& m_portLost;
    bool m_earlySync;
};

}  // namespace qxr
