#include "app/window/UpdateButton.h"

#include <array>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/window/PortTexts.h"
#include "image/PacketFile.h"
#include "protocol/DeviceCommands.h"
#include "update/PacketFileCheck.h"

namespace qxr {
namespace {

constexpr char kSelectMode[] = "Please Select Update Mode(Passive or Active Update)!";
constexpr char kImportFile[] = "Please Import File!";
constexpr char kLinkFailed[] = "Link Failed!";
constexpr char kPacketFailed[] = "Update Failed";
constexpr char kRunFailed[] = "Update Failed!";
constexpr char kComplete[] = "Update Complete,Amount of Code: ";
constexpr char kNoData[] = "The file holds no data";
constexpr char kTypedPathCause[] =
    "A path typed into the box is not imported: press Import to choose the file.";
constexpr char kConnectFirstCause[] = "The module is not connected: press Connect first.";

// What the second box of a failure tells the technician to do.
constexpr char kRetryLinkAdvice[] =
    "Check the port, the cable and the product's power, then press Update again (in the passive mode, "
    "reset the product when the window asks for it).";
constexpr char kRetryUpdateAdvice[] =
    "Press Update again to send the whole image anew; if it fails again, check the cable and the port.";
constexpr char kMendAndRetryAdvice[] = "Mend what the box before named, then press Update again.";

// Locked for the run and unlocked afterwards, in this order. The channel boxes too: a channel
// changed mid-run would change the line's rate under the transfer.
constexpr std::array kRunLockedControls = {
    Control::TeCheckBox5, Control::BitBtn1,   Control::Bt_Update, Control::CheckBox1,   Control::CheckBox2,
    Control::BitBtn2,     Control::Bt_Open,   Control::kpl,       Control::rvn,         Control::maq7,
    Control::mkq7,        Control::ComboBox1, Control::hive5,     Control::TeComboBox1, Control::wifiup,
    Control::innerup,     Control::ReadVersionButton,
};

std::string VersionRefusal(const std::string& text) {
    return "The version \"" + text +
           "\" in the settings is not valid: enter two numbers from 0 to 255 joined by a point, "
           "for example 1.8.";
}

}  // namespace

std::string WindowLinkCause(const Outcome& outcome, bool activeMode, bool moduleConnected) {
    // In the online active mode an unconnected module swallows the link: its answer is taken for a
    // module's and never heard.
    if (outcome.code != OutcomeCode::LinkFailed || !activeMode || moduleConnected) return {};
    return kConnectFirstCause;
}

// One run's record, kept once: where the engine runs as soon as the outcome is there, else (the
// run did not start, or its port failed with an error) when the outcome reaches the window.
// Written on the engine's side before the outcome is handed over, read on the window's after.
struct UpdateButton::RecordSlot {
    RunRecorder recorder;
    bool kept = false;
    std::string failure;  // the text to show after the outcome; empty when kept

    void Keep(const UpdateRun& run) {
        if (kept || !recorder) return;
        kept = true;
        try {
            failure = recorder(run);
        } catch (const std::exception& error) {
            // Told after the outcome like any record that could not be kept.
            failure = error.what();
        }
    }
};

UpdateButton::UpdateButton(EngineLink& link, WindowSelection& selection, ControlPanel& panel, Prompts& prompts)
    : m_link(link), m_selection(selection), m_panel(panel), m_prompts(prompts) {}

void UpdateButton::SetControlsEnabled(bool enabled) {
    for (Control c : kRunLockedControls) m_panel.SetEnabled(c, enabled);
}

void UpdateButton::EndShowing() {
    // The bar keeps where the run stopped until the next run begins; nothing is left to count down.
    m_panel.Hide(Control::Label6);
    m_panel.EndProgress();
}

std::string UpdateButton::PortName(const std::string& port) const {
    return m_describePort ? m_describePort(port) : port;
}

void UpdateButton::Click() {
    const WindowSelection& state = m_selection;
    auto refuse = [&](const std::string& message) { m_prompts.Message(message); };
    if (!m_panel.IsChecked(Control::CheckBox1) && !m_panel.IsChecked(Control::CheckBox2))
        return refuse(kSelectMode);
    const std::string pathText = m_panel.Text(Control::Mm_Path);
    if (!state.ImportStillHolds(pathText)) {
        // A path typed or pasted into the box looks like an import, but nothing was converted.
        const bool typed = !pathText.empty() && pathText != state.AcceptedPathText;
        return refuse(typed ? std::string(kImportFile) + "\n" + kTypedPathCause : std::string(kImportFile));
    }
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    if (ec) return refuse("The current folder cannot be read: " + ec.message());
    const std::filesystem::path packetPath = folder / kPacketFileName;
    auto file = std::make_shared<const PacketFile>(LoadPacketFile(packetPath, state.CodeSize));
    if (file->error != PacketFileFault::None)
        return refuse(PacketFileFaultText(*file, packetPath, state.CodeSize));
    if (file->packets.empty()) return refuse(kNoData);
    if (PacketDigest(*file) != state.AcceptedPacketDigest)
        return refuse(std::string(kImportFile) + "\nThe packet file " + packetPath.string() +
                      " is no longer the image imported: another import in this folder has replaced it.");
    const std::string versionText = m_panel.Text(Control::Ed_Ver);
    const auto version = ParseVersionText(versionText);
    if (!version) return refuse(VersionRefusal(versionText));

    SetControlsEnabled(false);
    m_stopAsked = false;
    m_panel.Show(Control::StopButton);
    UpdateRun run{std::chrono::system_clock::now(), {}, file.get(), state.CodeSize, *version, {}};
    const UpdateImage image{file.get(), state.CodeSize};
    const UpdateMode mode = state.ActiveMode ? UpdateMode::OnlineActive : UpdateMode::Passive;
    const FirmwareVersion sent = *version;
    const int64_t resetWaitMs = mode == UpdateMode::Passive ? m_resetWait.count() : PortEngine::kWaitOnce;
    // Recorded where the engine runs, the moment the outcome is known: on the window's side a box
    // (a device's message, the close question) may hold the outcome back for as long as it is open.
    auto record = std::make_shared<RecordSlot>();
    try {
        if (m_makeRecorder) record->recorder = m_makeRecorder();
    } catch (const std::exception& error) {
        // The update is not held back for its record; that the record could not be kept is told
        // after the outcome, as any such failure.
        record->recorder = [why = std::string(error.what())](const UpdateRun&) { return why; };
    }
    // The packets stay alive, through both closures, until the run has been recorded.
    m_link.Run(
        [file, image, sent, mode, resetWaitMs, run, record](PortEngine& engine) {
            UpdateRun ended = run;
            ended.outcome = engine.RunUpdate(image, sent, mode, resetWaitMs);
            ended.ended = std::chrono::system_clock::now();
            record->Keep(ended);
            return ended.outcome;
        },
        [this, file, run, record](const Outcome& outcome) { Finish(run, outcome, *record); }, kUpdateRunning);
}

void UpdateButton::StopClick() {
    if (m_link.Running() != kUpdateRunning) return;
    m_stopAsked = true;
    m_panel.Hide(Control::StopButton);  // once is enough; the run ends at its next wait
    m_link.CancelRunning();
    m_link.DiscardUnsentOutput();
}

void UpdateButton::Finish(UpdateRun run, const Outcome& outcome, RecordSlot& record) {
    m_panel.Hide(Control::StopButton);
    run.ended = std::chrono::system_clock::now();
    run.outcome = outcome;
    // Before anything is shown, if the engine's side could not (no-op when it did).
    record.Keep(run);
    const bool moduleWasConnected = m_selection.ModuleConnected;
    // Whatever the end, the module has to be connected again before the next run.
    m_selection.ModuleConnected = false;
    m_panel.SetText(Control::StatusLine, "");
    EndShowing();
    if (outcome.code == OutcomeCode::LinkFailed) {
        const std::string windowCause = WindowLinkCause(outcome, m_selection.ActiveMode, moduleWasConnected);
        const std::string cause = windowCause.empty() ? "" : "\n" + windowCause;
        m_prompts.Message((outcome.linkStep == 2 ? kSecondLinkFailedText : kFirstLinkFailedText) + cause);
        // Twice, as the window always has.
        m_panel.SetEnabled(Control::TeCheckBox5, true);
        m_panel.SetEnabled(Control::BitBtn1, true);
        m_panel.SetEnabled(Control::TeCheckBox5, true);
        m_panel.SetEnabled(Control::BitBtn1, true);
        const std::string more = OutcomeCause(outcome);
        // The connect hint is what to do already; otherwise the second box says it.
        m_prompts.Message(kLinkFailed + cause + (more.empty() ? "" : "\n" + more) +
                          (cause.empty() ? std::string("\n") + kRetryLinkAdvice : ""));
    } else {
        if (outcome.code == OutcomeCode::Complete) {
            const std::string note = LineFitNote(outcome);
            m_prompts.Message(kComplete + std::to_string(outcome.bytes) + (note.empty() ? "" : "\n" + note));
        }
        else
            ReportFailure(outcome);
        m_panel.SetEnabled(Control::TeCheckBox5, true);
        m_panel.SetEnabled(Control::BitBtn1, true);
    }
    SetControlsEnabled(true);
    // After the outcome: the outcome is what the technician acts on first.
    if (!record.failure.empty()) m_prompts.Message(record.failure);
    if (m_runObserver) m_runObserver(run);
}

void UpdateButton::ReportFailure(const Outcome& outcome) {
    // Nothing was sent: the port had closed before, and until it opens again every run ends so.
    if (outcome.notOpen) return m_prompts.Message(WithPortNotOpenCause(kRunFailed, outcome));
    const std::string where = outcome.packet > 0 ? " at packet " + std::to_string(outcome.packet) + " of " +
                                                       std::to_string(outcome.packets)
                                                 : std::string();
    switch (outcome.code) {
        case OutcomeCode::PacketNotAcknowledged: {
            m_prompts.Message(kPacketFailed);
            const std::string cause = OutcomeCause(outcome);
            m_prompts.Message(std::string(kRunFailed) + "\n" + DescribeOutcome(outcome) +
                              (cause.empty() ? "" : "\n" + cause) + "\n" + kRetryUpdateAdvice);
            return;
        }
        case OutcomeCode::Cancelled:
            m_prompts.Message(std::string(kRunFailed) + "\nStopped" + where +
                              (m_stopAsked ? " with Stop" : " for the window's close") +
                              ": the product needs a new update.");
            return;
        case OutcomeCode::PortLost: {
            std::string cause = "The link was lost" + where;
            // The port's own reason names the port and its device; without one, name them here.
            cause += ": " + (outcome.detail.empty() ? PortName(outcome.port) : outcome.detail);
            m_prompts.Message(std::string(kRunFailed) + "\n" + cause);
            return;
        }
        case OutcomeCode::Refused:
        case OutcomeCode::PortError:
            m_prompts.Message(outcome.detail);
            m_prompts.Message(std::string(kRunFailed) + "\n" + kMendAndRetryAdvice);
            return;
        default: {
            // The device's own message, if any, has been shown as it arrived; the cause names the
            // command at fault.
            const std::string cause = OutcomeCause(outcome);
            m_prompts.Message(std::string(kRunFailed) + "\n" + DescribeOutcome(outcome) +
                              (cause.empty() ? "" : "\n" + cause));
            return;
        }
    }
}

}  // namespace qxr
