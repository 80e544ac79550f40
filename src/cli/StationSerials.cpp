/*
 * Routes the station's one scanner to its ports. A detached thread reads standard input one
 * character at a time, splits it into scans and hands each to the scan router under one mutex,
 * while each port's thread takes, begins and releases its serials through the same lock. Each
 * router answer is said either as a note on the port's own line, while that port waits in
 * AwaitSerial, or as a station message. Reading starts only once an input is given and every port
 * has settled, whichever comes last. After Close nothing more is said.
 */
#include "cli/StationSerials.h"

#include <algorithm>
#include <thread>
#include <variant>

#include "cli/Interrupt.h"
#include "production/ScanLines.h"
#include "record/UpdateRecord.h"

namespace qxr::cli {

constexpr char kScanNextNote[] = "scan the next unit's serial";

// Reads the folder's whole record log on each call. An empty folder or an empty serial gives none
// without reading anything.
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

// Every per-port vector is sized from the labels, so a port index runs from 0 to the label count
// minus one. The router's check reads m_settings and m_passes through `this` only when a serial is
// scanned.
ScannedSerials::ScannedSerials(std::vector<std::string> portLabels, ScanSettings settings,
                               production::SerialIndex& passes, FlashReporter& reporter)
    : m_router(portLabels, settings.pattern,
               [this](const std::string& serial) -> std::optional<std::string> {
                   // With --no-repeat a unit that passed before is turned away before it is put down.
                   if (!m_settings.noRepeat) return std::nullopt;
                   const auto earlier = m_passes.EarlierPass(serial);
                   if (!earlier) return std::nullopt;
                   return "--no-repeat: " + serial + " " + *earlier;
               }),
      m_settings(std::move(settings)),
      m_passes(passes),
      m_labels(std::move(portLabels)),
      m_reporter(&reporter),
      m_awaiting(m_labels.size(), false),
      m_settled(m_labels.size(), false),
      m_shownHeld(m_labels.size()),
      m_wakers(m_labels.size()) {}

// Either this call or the last PortSettled starts reading. With no ports, all_of over the empty
// vector is true, so reading starts at once.
void ScannedSerials::ReadLinesOnOwnThread(std::istream& input) {
    std::lock_guard lock(m_mutex);
    m_input = &input;
    if (std::all_of(m_settled.begin(), m_settled.end(), [](bool settled) { return settled; })) StartReading();
}

void ScannedSerials::PortSettled(size_t port) {
    std::lock_guard lock(m_mutex);
    // A port that settles twice counts once; at() throws for an index beyond the labels.
    if (m_settled.at(port)) return;
    m_settled[port] = true;
    if (m_input && std::all_of(m_settled.begin(), m_settled.end(), [](bool settled) { return settled; }))
        StartReading();
}

void ScannedSerials::StartReading() {
    // Clearing m_input here means reading starts at most once, even if both ReadLinesOnOwnThread
    // and PortSettled find every port settled.
    std::istream* input = std::exchange(m_input, nullptr);
    if (!input) return;
    const InterruptsHeldBack heldBack;  // Ctrl-C stays with the main thread
    // The thread keeps a shared_ptr to this object, so the object outlives the detached thread.
    // shared_from_this needs the object to be owned by a shared_ptr already.
    std::thread([self = shared_from_this(), input] {
        // A scanner ends its scan with CR, CR LF or LF, as it is set up: each ends one scan.
        production::ScanLines lines;
        char c = 0;
        // Each character is fed as it is read, so a scan is routed as soon as its line end
        // arrives.
        while (input->get(c))
            for (const std::string& line : lines.Feed(std::string_view(&c, 1))) self->LineScanned(line);
        // A scan still pending when the input ends is handed on before the end is reported.
        for (const std::string& line : lines.Finish()) self->LineScanned(line);
        self->InputEnded();
    }).detach();
}

void ScannedSerials::LineScanned(std::string_view line) {
    std::lock_guard lock(m_mutex);
    // After Close, scans are dropped without routing, so a late serial is neither held nor said.
    if (!m_reporter) return;
    Say(m_router.LineScanned(line));
}

void ScannedSerials::InputEnded() {
    std::lock_guard lock(m_mutex);
    if (m_reporter) SayToStation("standard input ended: no more serials can be scanned; Ctrl-C ends the station");
}

void ScannedSerials::Close() {
    std::lock_guard lock(m_mutex);
    m_reporter = nullptr;
}

void ScannedSerials::Say(const production::ScanAnswers& answers) {
    using namespace production;
    // Marks ports whose line got a note in this batch while they waited, so ShowHeld can tell the
    // reporter the serial was named already.
    std::vector<bool> noted(m_labels.size(), false);
    for (const ScanAnswer& answer : answers) {
        std::string text = m_router.AnswerText(answer);
        std::optional<size_t> port;
        // Only these four answer kinds carry a port; any other answer goes to the station.
        if (const auto* delivered = std::get_if<SerialForPort>(&answer)) {
            port = delivered->port;
            // Said when it is scanned, before the unit is put down; looked up again when it begins.
            if (const auto earlier = m_passes.EarlierPass(delivered->serial)) text += ", " + *earlier;
            // Wakes the port's thread from PauseUntilWoken, so it sees the serial at once instead
            // of after up to kSerialLookMs (100 ms).
            if (m_wakers[delivered->port]) m_wakers[delivered->port]();
        } else if (const auto* chosen = std::get_if<PortChosen>(&answer)) {
            port = chosen->port;
        } else if (const auto* refused = std::get_if<ScanRefused>(&answer)) {
            port = refused->port;
        } else if (const auto* dropped = std::get_if<SerialDropped>(&answer)) {
            port = dropped->port;
        }
        if (port) {
            SayOnPortLine(*port, text);
            // The OR keeps a port noted once any answer in the batch went to its waiting line.
            noted[*port] = noted[*port] || m_awaiting[*port];
        } else {
            SayToStation(text);
        }
    }
    ShowHeld(noted);
}

void ScannedSerials::ShowHeld(const std::vector<bool>& noted) {
    if (!m_reporter) return;
    for (size_t port = 0; port < m_labels.size(); ++port) {
        // Holding nothing is shown as an empty string, so a port that lets its serial go is
        // updated once and not again until it holds another.
        std::string held = m_router.Held(port).value_or("");
        if (held == m_shownHeld[port]) continue;
        m_shownHeld[port] = held;
        // A note on the port's line that named the serial showed it already.
        m_reporter->HeldSerial(port, held, port >= noted.size() || !noted[port]);
    }
}

// Text that already starts with the port's label keeps it; other text gets "label: " in front.
void ScannedSerials::SayOnPortLine(size_t port, const std::string& text) {
    if (!m_reporter) return;
    // Only a port that waits for its serial gives its line to the scanner's answers; one that shows
    // a verdict or a run keeps it, and the answer goes to the station instead.
    if (m_awaiting[port])
        m_reporter->Note(port, text);
    else
        SayToStation(text.starts_with(m_labels[port]) ? text : m_labels[port] + ": " + text);
}

void ScannedSerials::SayToStation(const std::string& text) {
    if (m_reporter) m_reporter->StationMessage(text);
}

// Say reads the wakers under the same lock, so a null waker stops wakes for any serial routed
// later.
void ScannedSerials::SetWaker(size_t port, std::function<void()> wake) {
    std::lock_guard lock(m_mutex);
    m_wakers.at(port) = std::move(wake);
}

void ScannedSerials::TakeSerials(size_t port) {
    std::lock_guard lock(m_mutex);
    Say(m_router.PortTakesSerials(port));
}

bool ScannedSerials::Holds(size_t port) {
    std::lock_guard lock(m_mutex);
    return m_router.Held(port).has_value();
}

// If a serial is already held, the port returns at once and is never marked awaiting or given the
// note.
bool ScannedSerials::AwaitSerial(PortEngine& engine, size_t port) {
    {
        std::lock_guard lock(m_mutex);
        Say(m_router.PortTakesSerials(port));
        if (m_router.Held(port)) return true;
        m_awaiting[port] = true;
        if (m_reporter) m_reporter->Note(port, kScanNextNote);
    }
    // The lock is released first, because PortSettled takes the same non-recursive mutex.
    PortSettled(port);
    while (!engine.CancelRequested() && !Holds(port)) engine.PauseUntilWoken(kSerialLookMs);
    std::lock_guard lock(m_mutex);
    m_awaiting[port] = false;
    // Read again under the lock: this is false on cancel with nothing held, and true if a serial
    // arrived as the cancel came.
    return m_router.Held(port).has_value();
}

std::optional<TakenSerial> ScannedSerials::BeginUnit(size_t port) {
    std::lock_guard lock(m_mutex);
    std::optional<std::string> serial = m_router.UnitBegins(port);
    // Whatever UnitBegins changed about the held serial shows on the port's line before the checks
    // below.
    ShowHeld();
    if (!serial) return std::nullopt;
    // Looked up again now, just before the first data frame: another port may have passed it since.
    TakenSerial taken{*serial, m_passes.EarlierPass(*serial)};
    // On refusal the router's answers from UnitEnds are not said; the refusal is the one message,
    // and the caller still gets the serial with `refused` set.
    if (taken.earlierPass && m_settings.noRepeat) {
        m_router.UnitEnds(port);
        taken.refused = true;
        SayToStation(m_labels[port] + ": " + NoRepeatRefusal(taken.serial, *taken.earlierPass));
    }
    return taken;
}

std::optional<std::string> ScannedSerials::InFlight(size_t port) {
    std::lock_guard lock(m_mutex);
    return m_router.InFlight(port);
}

void ScannedSerials::EndUnit(size_t port) {
    std::lock_guard lock(m_mutex);
    Say(m_router.UnitEnds(port));
}

void ScannedSerials::PortLeaves(size_t port, const std::string& why, bool ending) {
    std::lock_guard lock(m_mutex);
    m_awaiting.at(port) = false;
    // At the end, the held serial and every waiting one go into m_unused without duplicates before
    // the router drops them. The router's answers go unsaid.
    if (ending) {
        // Said once, in the summary, rather than once a port as each ends.
        if (auto held = m_router.Held(port)) m_unused.push_back(*held);
        for (const std::string& serial : m_router.Waiting())
            if (std::find(m_unused.begin(), m_unused.end(), serial) == m_unused.end()) m_unused.push_back(serial);
        m_router.PortLeaves(port, why);
        ShowHeld();
        return;
    }
    Say(m_router.PortLeaves(port, why));
}

// Joins the serials kept at the station's end with those still held or waiting. A waiting serial
// is added only when it is not listed yet.
std::vector<std::string> ScannedSerials::Unused() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> unused = m_unused;
    for (size_t port = 0; port < m_labels.size(); ++port)
        if (auto held = m_router.Held(port)) unused.push_back(*held);
    for (const std::string& serial : m_router.Waiting())
        if (std::find(unused.begin(), unused.end(), serial) == unused.end()) unused.push_back(serial);
    return unused;
}

}  // namespace qxr::cli
