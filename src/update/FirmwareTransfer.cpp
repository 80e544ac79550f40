#include "update/FirmwareTransfer.h"

#include <charconv>
#include <system_error>
#include <utility>

#include "protocol/FrameCodec.h"
#include "update/PacketFileCheck.h"

namespace qxr {
namespace {

constexpr char kSelectMode[] = "Please Select Update Mode(Passive or Active Update)!";
constexpr char kImportFile[] = "Please Import File!";
constexpr char kLinkFailed[] = "Link Failed!";
constexpr char kPacketFailed[] = "Update Failed";
constexpr char kRunFailed[] = "Update Failed!";
constexpr char kComplete[] = "Update Complete,Amount of Code: ";

constexpr size_t kPacketHeaderBytes = 4;
constexpr size_t kFinishInfoBytes = 8;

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

std::optional<uint8_t> ParseByte(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || value > 255) return std::nullopt;
    return static_cast<uint8_t>(value);
}

}  // namespace

std::optional<FirmwareVersion> ParseVersionText(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    const size_t end = text.find_last_not_of(" \t") + 1;
    const std::string_view trimmed = std::string_view(text).substr(begin, end - begin);
    const size_t point = trimmed.find('.');
    if (point == std::string_view::npos) return std::nullopt;
    const auto major = ParseByte(trimmed.substr(0, point));
    const auto minor = ParseByte(trimmed.substr(point + 1));
    if (!major || !minor) return std::nullopt;
    return FirmwareVersion{*major, *minor};
}

std::tm ReadLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

FirmwareTransfer::FirmwareTransfer(LinkContext& context, DeviceCommands& commands, LocalClock clock)
    : m_ctx(context), m_commands(commands), m_clock(std::move(clock)) {}

std::optional<std::string> FirmwareTransfer::Refusal(const std::filesystem::path& packetPath,
                                                     PacketFile& file) const {
    file = LoadPacketFile(packetPath, m_ctx.state.CodeSize);
    if (file.error != PacketFileFault::None)
        return PacketFileFaultText(file, packetPath, m_ctx.state.CodeSize);
    const std::string version = m_ctx.panel.Text(Control::Ed_Ver);
    if (!ParseVersionText(version)) return VersionRefusal(version);
    return std::nullopt;
}

void FirmwareTransfer::SetControlsEnabled(bool enabled) {
    for (Control c : kRunLockedControls) m_ctx.panel.SetEnabled(c, enabled);
}

void FirmwareTransfer::EndShowing() {
    m_ctx.panel.Hide(Control::Label6);
    m_ctx.panel.SetProgress(0);
}

void FirmwareTransfer::Bt_UpdateClick() {
    WindowState& state = m_ctx.state;
    ControlPanel& panel = m_ctx.panel;
    state.Updating = true;

    // A refused click has started nothing, so it does not count as a running update.
    auto refuse = [&](const std::string& message) {
        m_ctx.prompts.Message(message);
        state.Updating = false;
    };
    if (!panel.IsChecked(Control::CheckBox1) && !panel.IsChecked(Control::CheckBox2))
        return refuse(kSelectMode);
    if (panel.Text(Control::Mm_Path).empty()) return refuse(kImportFile);
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    if (ec) return refuse("The current folder cannot be read: " + ec.message());
    const std::filesystem::path packetPath = folder / kPacketFileName;
    PacketFile file;
    if (auto refusal = Refusal(packetPath, file)) return refuse(*refusal);

    SetControlsEnabled(false);
    if (!state.Linked) m_commands.LinkHandshake();
    if (!state.Linked) {
        panel.SetEnabled(Control::TeCheckBox5, true);
        panel.SetEnabled(Control::BitBtn1, true);
        EndShowing();
        m_ctx.prompts.Message(kLinkFailed);
    } else {
        if (!TransferFirmware(packetPath)) m_ctx.prompts.Message(kRunFailed);
        state.ResetLinkState();
        panel.SetEnabled(Control::TeCheckBox5, true);
        panel.SetEnabled(Control::BitBtn1, true);
        EndShowing();
    }
    SetControlsEnabled(true);
}

FirmwareTransfer::PacketOutcome FirmwareTransfer::SendPacket(const uint8_t* info, int16_t lenid) {
    for (int attempt = 0; attempt < kPacketAttempts; ++attempt) {
        m_ctx.exchange.SendCommand(cmd::kDataPacket, lenid, info);
        if (m_ctx.exchange.WaitForAck(kPacketAckTimeoutMs)) return PacketOutcome::Acknowledged;
        // The device has refused the packet and reset the link: sending it again cannot help.
        if (m_ctx.state.DeviceErrorReply) return PacketOutcome::DeviceError;
    }
    return PacketOutcome::NoAnswer;
}

bool FirmwareTransfer::TransferFirmware(const std::filesystem::path& packetPath) {
    WindowState& state = m_ctx.state;
    ControlPanel& panel = m_ctx.panel;
    // Read again: what is sent is exactly what has been checked.
    PacketFile file;
    if (auto refusal = Refusal(packetPath, file)) {
        m_ctx.prompts.Message(*refusal);
        return false;
    }

    panel.Show(Control::Label6);
    panel.Show(Control::PB_Update);
    panel.SetProgress(0);

    const int32_t codeSize = state.CodeSize;
    const auto blocks = static_cast<uint16_t>((int64_t{codeSize} + kPacketBytes - 1) / kPacketBytes);
    uint16_t packetIndex = 0;
    std::array<uint8_t, kInfoCapacity> info{};
    for (const auto& packet : file.packets) {
        const auto number = static_cast<uint16_t>(packetIndex + 1);
        info[0] = static_cast<uint8_t>(blocks & 0xFF);
        info[1] = static_cast<uint8_t>(blocks >> 8);
        info[2] = static_cast<uint8_t>(number & 0xFF);
        info[3] = static_cast<uint8_t>(number >> 8);
        std::copy(packet.begin(), packet.end(), info.begin() + kPacketHeaderBytes);
        const auto lenid = static_cast<int16_t>(2 * (kPacketHeaderBytes + packet.size()));

        switch (SendPacket(info.data(), lenid)) {
            case PacketOutcome::Acknowledged:
                break;
            case PacketOutcome::NoAnswer:
                m_ctx.prompts.Message(kPacketFailed);
                EndShowing();
                state.ResetLinkState();
                return false;
            case PacketOutcome::DeviceError:
                // The device's own message has been shown; the click reports the failed run.
                EndShowing();
                state.ResetLinkState();
                return false;
        }

        // Earlier packets count as full blocks, as the device numbers them.
        const int64_t sent = int64_t{packetIndex} * kPacketBytes + static_cast<int64_t>(packet.size());
        const long double share = static_cast<long double>(sent) / codeSize * 100;
        panel.SetProgress(static_cast<int>(share));
        ++packetIndex;
        panel.SetCaption(std::to_string(panel.Progress()));
    }
    return Finish();
}

bool FirmwareTransfer::Finish() {
    ControlPanel& panel = m_ctx.panel;
    const std::tm now = m_clock();
    const std::string versionText = panel.Text(Control::Ed_Ver);
    const auto version = ParseVersionText(versionText);
    if (!version) {
        // Checked before the run; only a change of the settings during the run gets here.
        m_ctx.prompts.Message(VersionRefusal(versionText));
        EndShowing();
        return false;
    }
    const std::array<uint8_t, kFinishInfoBytes> info = {
        static_cast<uint8_t>((now.tm_year + 1900) % 100),
        static_cast<uint8_t>(now.tm_mon + 1),
        static_cast<uint8_t>(now.tm_mday),
        static_cast<uint8_t>(now.tm_hour),
        static_cast<uint8_t>(now.tm_min),
        static_cast<uint8_t>(now.tm_sec),
        version->major,
        version->minor,
    };
    m_ctx.exchange.SendCommand(cmd::kFinish, 2 * kFinishInfoBytes, info.data());
    if (!m_ctx.exchange.WaitForAck(kPacketAckTimeoutMs)) {
        EndShowing();
        return false;
    }
    // The device closes the update on this command; it has no answer to wait for.
    m_ctx.exchange.SendCommand(cmd::kEnd, 0, nullptr);
    m_ctx.prompts.Message(kComplete + std::to_string(m_ctx.state.CodeSize));
    EndShowing();
    return true;
}

}  // namespace qxr
