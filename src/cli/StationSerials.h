#pragma once
// The units' serial numbers on the command line: whether a serial passed before in this data folder,
// and the station's one scanner shared by its ports. A scanned serial must never name the wrong
// unit, so every line goes through the scan router, and the port's line shows the serial it holds.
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
#include "production/SerialIndex.h"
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

// The serial a unit begins with, and its earlier pass when it had one; `refused` when --no-repeat
// turned it away just before the unit's first data frame (the serial is let go then).
struct TakenSerial {
    std::string serial;
    std::optional<std::string> earlierPass;
    bool refused = false;
};

struct ScanSettings {
    std::optional<production::SerialPattern> pattern;
    bool noRepeat = false;
};

// The station's scanner: lines come from one thread (standard input), ports take their serials on
// theirs. Answers are said on the port's line they concern while it waits for a serial, else on
// standard error.
class ScannedSerials : public std::enable_shared_from_this<ScannedSerials> {
  public:
    ScannedSerials(std::vector<std::string> portLabels, ScanSettings settings, production::SerialIndex& passes,
                   FlashReporter& reporter);

    // Reads `input` on a thread of its own until it ends, once every port has settled (waits for a
    // serial, or for its device): what was typed during the start is kept in the input's buffer
    // meanwhile, and read then line by line. The thread blocks in the read, so it costs nothing
    // while no one scans, and it is left behind at the end: a read of a terminal cannot be cut
    // short everywhere.
    void ReadLinesOnOwnThread(std::istream& input);
    // Port `port` is ready for the scanner, or will not be.
    void PortSettled(size_t port);

    void LineScanned(std::string_view line);
    // Nothing more can be scanned: said once; the ports go on waiting until Ctrl-C.
    void InputEnded();

    // How port `port`'s engine is woken when a serial is routed to it; null to stop.
    void SetWaker(size_t port, std::function<void()> wake);
    // The port takes its next unit's serial from now on (scan-ahead: as soon as a verdict shows).
    void TakeSerials(size_t port);
    // Waits until port `port` holds a serial, saying "scan the next unit's serial" on its line. False
    // when the engine is cancelled first.
    bool AwaitSerial(PortEngine& engine, size_t port);
    bool Holds(size_t port);
    // The port's next unit begins: its serial, checked again against the passes recorded so far
    // (a serial may have passed on another port since it was scanned); none when it holds none.
    std::optional<TakenSerial> BeginUnit(size_t port);
    // The serial the running unit's record is to carry: the one it began with, or the one scanned
    // to replace it since (its port's label, then the serial).
    std::optional<std::string> InFlight(size_t port);
    // The unit's record is written.
    void EndUnit(size_t port);
    // The port takes no serial any more: the one it holds is dropped, with `why` said; at the
    // station's end (`ending`) it is kept, silently, for the summary.
    void PortLeaves(size_t port, const std::string& why, bool ending = false);
    // Serials held by ports, or waiting for their port, that no unit took: for the summary.
    std::vector<std::string> Unused();

    // The run is over: nothing more is said, whatever the reading thread still gets.
    void Close();

  private:
    void Say(const production::ScanAnswers& answers);            // with the lock held
    void SayOnPortLine(size_t port, const std::string& text);     // with the lock held
    void SayToStation(const std::string& text);                   // with the lock held
    // Each port's serial on its line; `noted`: ports whose line was just given a note.
    void ShowHeld(const std::vector<bool>& noted = {});             // with the lock held
    void StartReading();                                          // with the lock held

    std::mutex m_mutex;
    production::ScanRouter m_router;
    ScanSettings m_settings;
    production::SerialIndex& m_passes;
    std::vector<std::string> m_labels;
    FlashReporter* m_reporter;                       // null once closed
    std::vector<bool> m_awaiting;                    // the port's thread is in AwaitSerial
    std::vector<bool> m_settled;                     // the port is ready for the scanner, or will not be
    std::vector<std::string> m_shownHeld;            // what each port's line shows it holds
    std::vector<std::function<void()>> m_wakers;     // wakes the port's thread from its wait
    std::istream* m_input = nullptr;                 // read once every port settled
    std::vector<std::string> m_unused;               // held when the station ended
};

}  // namespace qxr::cli
