#pragma once
// The units' serial numbers on the command line: whether a serial passed before in this data folder,
// and the station's one scanner shared by its ports. A scanned serial must never name the wrong
// unit, so every line goes through the scan router, and a port takes a serial only while it waits
// for its next unit's.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/FlashReport.h"
#include "production/ScanRouter.h"
#include "update/PortEngine.h"

namespace qxr::cli {

// A port that waits for its serial is woken when one is routed to it; it also looks this often,
// for a cancel.
constexpr uint32_t kSerialLookMs = 100;

// "updated before: 2026-12-14 09:12 on COM7, PASS" when updates.log in `recordFolder` holds a
// complete update of the unit `serial`; else none.
std::optional<std::string> EarlierPassText(const std::filesystem::path& recordFolder, std::string_view serial);

// "COM7: serial QX-0042, updated before: ...": a warning that stays on standard error, as the port's
// line moves on once the unit answers.
std::string EarlierPassWarning(const std::string& port, std::string_view serial, const std::string& earlierPass);

// Why --no-repeat refuses `serial`, given its earlier pass's text.
std::string NoRepeatRefusal(std::string_view serial, const std::string& earlierPass);

// A serial a port took for its next unit, and its earlier pass when it had one.
struct TakenSerial {
    std::string serial;
    std::optional<std::string> earlierPass;
};

struct ScanSettings {
    std::optional<production::SerialPattern> pattern;
    bool noRepeat = false;
    std::filesystem::path recordFolder;  // where earlier passes are looked up
};

// The station's scanner: lines come from one thread (standard input), ports wait for their serials
// on theirs. Answers are said on the port's line they concern, or on standard error when they
// concern the station (which port?).
class ScannedSerials : public std::enable_shared_from_this<ScannedSerials> {
  public:
    ScannedSerials(std::vector<std::string> portLabels, ScanSettings settings, FlashReporter& reporter);

    // Reads `input` line by line on a thread of its own until it ends. The thread blocks in the
    // read, so it costs nothing while no one scans, and it is left behind at the end: a read of a
    // terminal cannot be cut short everywhere.
    void ReadLinesOnOwnThread(std::istream& input);

    void LineScanned(std::string_view line);
    // Nothing more can be scanned: said once; the ports go on waiting until Ctrl-C.
    void InputEnded();

    // The serial of port `port`'s next unit: the line says "scan the next unit's serial" until a
    // scan reaches it and passes the checks (with --no-repeat, a serial that passed before is
    // refused on the line and the port waits again). None when the engine is cancelled first.
    std::optional<TakenSerial> AwaitSerial(PortEngine& engine, size_t port);

    // The run is over: nothing more is said, whatever the reading thread still gets.
    void Close();

  private:
    void Say(const production::ScanAnswer& answer);               // with the lock held
    void SayOnPortLine(size_t port, const std::string& text);     // with the lock held
    void SayToStation(const std::string& text);                   // with the lock held
    void StartWaiting(size_t port, const std::string& note);
    std::optional<std::string> TakeDelivered(size_t port);
    void StopWaiting(size_t port);
    void SetWaker(size_t port, std::function<void()> wake);

    std::mutex m_mutex;
    production::ScanRouter m_router;
    ScanSettings m_settings;
    std::vector<std::string> m_labels;
    FlashReporter* m_reporter;                          // null once closed
    std::vector<bool> m_awaiting;                       // the port's thread is in AwaitSerial
    std::vector<std::optional<std::string>> m_delivered;  // routed to the port, not yet taken
    std::vector<std::function<void()>> m_wakers;          // wakes the port's thread from its wait
};

}  // namespace qxr::cli
