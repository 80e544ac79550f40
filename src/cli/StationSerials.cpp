#include "cli/StationSerials.h"

#include <thread>
#include <variant>

#include "cli/Interrupt.h"
#include "record/UpdateRecord.h"

namespace qxr::cli {

constexpr char kScanNextNote[] = "scan the next unit's serial";

std::optional<std::string> EarlierPassText(const std::filesystem::path& recordFolder, std::string_view serial) {
    if (recordFolder.empty() || serial.empty()) return std::nullopt;
    const UpdateLog log = ReadUpdateRecords(recordFolder);
    const auto earlier = LastPassOfSerial(log.records, serial);
    if (!earlier) return std::nullopt;
    return UpdatedBeforeText(*earlier);
}

std::string EarlierPassWarning(const std::string& port, std::string_view serial, const std::string& earlierPass) {
    return port + ": serial " + std::string(serial) + ", " + earlierPass;
}

std::string NoRepeatRefusal(std::string_view serial, const std::string& earlierPass) {
    return "serial " + std::string(serial) + " refused (--no-repeat): " + earlierPass;
}

ScannedSerials::ScannedSerials(std::vector<std::string> portLabels, ScanSettings settings, FlashReporter& reporter)
    : m_router(portLabels, settings.pattern),
      m_settings(std::move(settings)),
      m_labels(std::move(portLabels)),
      m_reporter(&reporter),
      m_awaiting(m_labels.size(), false),
      m_delivered(m_labels.size()),
      m_wakers(m_labels.size()) {}

void ScannedSerials::ReadLinesOnOwnThread(std::istream& input) {
    const InterruptsHeldBack heldBack;  // Ctrl-C stays with the main thread
    std::thread([self = shared_from_this(), &input] {
        std::string line;
        while (std::getline(input, line)) self->LineScanned(line);
        self->InputEnded();
    }).detach();
}

void ScannedSerials::LineScanned(std::string_view line) {
    std::lock_guard lock(m_mutex);
    if (!m_reporter) return;
    const production::ScanAnswer answer = m_router.LineScanned(line);
    Say(answer);
}

void ScannedSerials::InputEnded() {
    std::lock_guard lock(m_mutex);
    if (m_reporter) SayToStation("standard input ended: no more serials can be scanned; Ctrl-C ends the station");
}

void ScannedSerials::Close() {
    std::lock_guard lock(m_mutex);
    m_reporter = nullptr;
}

void ScannedSerials::Say(const production::ScanAnswer& answer) {
    using namespace production;
    const std::string text = m_router.AnswerText(answer);
    if (const auto* delivered = std::get_if<SerialForPort>(&answer)) {
        m_delivered[delivered->port] = delivered->serial;
        SayOnPortLine(delivered->port, text);
        if (m_wakers[delivered->port]) m_wakers[delivered->port]();
    } else if (const auto* chosen = std::get_if<PortChosen>(&answer)) {
        SayOnPortLine(chosen->port, text);
    } else if (const auto* refused = std::get_if<ScanRefused>(&answer); refused && refused->port) {
        SayOnPortLine(*refused->port, text);
    } else if (!text.empty()) {
        SayToStation(text);
    }
}

void ScannedSerials::SayOnPortLine(size_t port, const std::string& text) {
    if (!m_reporter) return;
    // A port busy with its unit keeps its line: the answer goes to the station instead.
    if (m_awaiting[port])
        m_reporter->Note(port, text);
    else
        SayToStation(m_labels[port] + ": " + text);
}

void ScannedSerials::SayToStation(const std::string& text) {
    if (m_reporter) m_reporter->StationMessage(text);
}

void ScannedSerials::StartWaiting(size_t port, const std::string& note) {
    std::lock_guard lock(m_mutex);
    m_awaiting[port] = true;
    if (m_reporter) m_reporter->Note(port, note);
    Say(m_router.PortWaits(port));
}

std::optional<std::string> ScannedSerials::TakeDelivered(size_t port) {
    std::lock_guard lock(m_mutex);
    std::optional<std::string> serial = std::move(m_delivered[port]);
    m_delivered[port].reset();
    if (serial) m_awaiting[port] = false;
    return serial;
}

void ScannedSerials::StopWaiting(size_t port) {
    std::lock_guard lock(m_mutex);
    m_awaiting[port] = false;
    m_delivered[port].reset();
    Say(m_router.PortStopsWaiting(port));
}

void ScannedSerials::SetWaker(size_t port, std::function<void()> wake) {
    std::lock_guard lock(m_mutex);
    m_wakers[port] = std::move(wake);
}

std::optional<TakenSerial> ScannedSerials::AwaitSerial(PortEngine& engine, size_t port) {
    // The serial's arrival ends the port's wait at once: the unit may already be there.
    SetWaker(port, [&engine] { engine.Wake(); });
    struct WakerGone {
        ScannedSerials& serials;
        size_t port;
        ~WakerGone() { serials.SetWaker(port, nullptr); }
    } wakerGone{*this, port};
    StartWaiting(port, kScanNextNote);
    while (!engine.CancelRequested()) {
        std::optional<std::string> serial = TakeDelivered(port);
        if (!serial) {
            engine.PauseUntilWoken(kSerialLookMs);
            continue;
        }
        std::optional<std::string> earlierPass = EarlierPassText(m_settings.recordFolder, *serial);
        TakenSerial taken{std::move(*serial), std::move(earlierPass)};
        if (!taken.earlierPass || !m_settings.noRepeat) return taken;
        // Refused before anything is sent: the unit stays as it is, and the port waits again.
        StartWaiting(port, NoRepeatRefusal(taken.serial, *taken.earlierPass) + "; " + kScanNextNote);
    }
    StopWaiting(port);
    return std::nullopt;
}

}  // namespace qxr::cli
