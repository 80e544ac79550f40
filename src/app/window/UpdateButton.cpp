#include "app/window/UpdateButton.h"

#include <array>
#include <filesystem>
#include <system_error>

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

// Locked for the run and unlocked afterwards, in this order.
constexpr std::array kRunLockedControls = {
    Control::TeCheckBox5, Control::BitBtn1,   Control::Bt_Update, Control::CheckBox1,   Control::CheckBox2,
    Control::BitBtn2,     Control::Bt_Open,   Control::kpl,       Control::rvn,         Control::maq7,
    Control::mkq7,        Control::ComboBox1, Control::hive5,     Control::TeComboBox1,
};

std::string VersionRefusal(const std::string& text) {
    return "The version \"" + text +
           "\" in the settings is not valid: enter two numbers from 0 to 255 joined by a point, "
           "for example 1.8.";
}

}  // namespace

UpdateButton::UpdateButton(PortEngine& engine, WindowSelection& selection, ControlPanel& panel, Prompts& prompts)
    : m_engine(engine), m_selection(selection), m_panel(panel), m_prompts(prompts) {}

void UpdateButton::SetControlsEnabled(bool enabled) {
    for (Control c : kRunLockedControls) m_panel.SetEnabled(c, enabled);
}

void UpdateButton::EndShowing() {
    m_panel.Hide(Control::Label6);
    m_panel.SetProgress(0);
}

void UpdateButton::Click() {
    const WindowSelection& state = m_selection;
    auto refuse = [&](const std::string& message) { m_prompts.Message(message); };
    if (!m_panel.IsChecked(Control::CheckBox1) && !m_panel.IsChecked(Control::CheckBox2))
        return refuse(kSelectMode);
    if (!state.ImportStillHolds(m_panel.Text(Control::Mm_Path))) return refuse(kImportFile);
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    if (ec) return refuse("The current folder cannot be read: " + ec.message());
    const std::filesystem::path packetPath = folder / kPacketFileName;
    const PacketFile file = LoadPacketFile(packetPath, state.CodeSize);
    if (file.error != PacketFileFault::None)
        return refuse(PacketFileFaultText(file, packetPath, state.CodeSize));
    if (file.packets.empty()) return refuse(kNoData);
    if (PacketDigest(file) != state.AcceptedPacketDigest)
        return refuse(std::string(kImportFile) + "\nThe packet file " + packetPath.string() +
                      " is no longer the image imported: another import in this folder has replaced it.");
    const std::string versionText = m_panel.Text(Control::Ed_Ver);
    const auto version = ParseVersionText(versionText);
    if (!version) return refuse(VersionRefusal(versionText));

    SetControlsEnabled(false);
    UpdateRun run{std::chrono::system_clock::now(), {}, &file, state.CodeSize, *version, {}};
    const Outcome outcome = m_engine.RunUpdate(UpdateImage{&file, state.CodeSize}, *version,
                                                 state.ActiveMode ? UpdateMode::OnlineActive : UpdateMode::Passive);
    run.ended = std::chrono::system_clock::now();
    run.outcome = outcome;
    if (outcome.code == OutcomeCode::LinkFailed) {
        m_prompts.Message(outcome.linkStep == 2 ? kSecondLinkFailedText : kFirstLinkFailedText);
        m_panel.SetEnabled(Control::TeCheckBox5, true);
        m_panel.SetEnabled(Control::BitBtn1, true);
        m_panel.SetEnabled(Control::TeCheckBox5, true);
        m_panel.SetEnabled(Control::BitBtn1, true);
        EndShowing();
        const std::string cause = OutcomeCause(outcome);
        m_prompts.Message(cause.empty() ? std::string(kLinkFailed) : std::string(kLinkFailed) + "\n" + cause);
    } else {
        if (outcome.code == OutcomeCode::Complete) {
            m_prompts.Message(kComplete + std::to_string(outcome.bytes));
            EndShowing();
        } else {
            ReportFailure(outcome);
        }
        m_panel.SetEnabled(Control::TeCheckBox5, true);
        m_panel.SetEnabled(Control::BitBtn1, true);
        EndShowing();
    }
    SetControlsEnabled(true);
    if (m_runObserver) m_runObserver(run);
}

void UpdateButton::ReportFailure(const Outcome& outcome) {
    switch (outcome.code) {
        case OutcomeCode::PacketNotAcknowledged: {
            m_prompts.Message(kPacketFailed);
            EndShowing();
            const std::string cause = OutcomeCause(outcome);
            m_prompts.Message(std::string(kRunFailed) + "\n" + DescribeOutcome(outcome) +
                              (cause.empty() ? "" : "\n" + cause));
            return;
        }
        case OutcomeCode::Cancelled:
            // Only the close of the window cancels a run; nobody is left to tell.
            EndShowing();
            return;
        case OutcomeCode::PortLost: {
            EndShowing();
            std::string cause = "The link was lost";
            if (outcome.packet > 0)
                cause +=
                    " at packet " + std::to_string(outcome.packet) + " of " + std::to_string(outcome.packets);
            // The port's own reason names the port and its device; without one, name them here.
            cause += ": " + (outcome.detail.empty()
                                 ? (m_describePort ? m_describePort() : m_engine.Port().CommName())
                                 : outcome.detail);
            m_prompts.Message(std::string(kRunFailed) + "\n" + cause);
            return;
        }
        case OutcomeCode::Refused:
            m_prompts.Message(outcome.detail);
            EndShowing();
            m_prompts.Message(kRunFailed);
            return;
        default: {
            // The device's own message, if any, has been shown as it arrived; the cause names the
            // command at fault.
            EndShowing();
            const std::string cause = OutcomeCause(outcome);
            m_prompts.Message(std::string(kRunFailed) + "\n" + DescribeOutcome(outcome) +
                              (cause.empty() ? "" : "\n" + cause));
            return;
        }
    }
}

}  // namespace qxr
