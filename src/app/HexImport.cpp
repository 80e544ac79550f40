#include "app/HexImport.h"

#include <filesystem>

#include "image/HexCheck.h"
#include "image/PacketFile.h"
#include "image/ProductIdentify.h"


namespace qxr {

HexImport::HexImport(WindowState& state, ControlPanel& panel, Prompts& prompts, FileChooser& chooser)
    : m_state(state), m_panel(panel), m_prompts(prompts), m_chooser(chooser) {}

void HexImport::Reject(const std::string& message) {
    m_prompts.Message(message);
    m_panel.SetText(Control::Mm_Path, "");
}

void HexImport::Bt_OpenClick() {
    const auto chosen = m_chooser.ChooseOpenFile("Load File (*.hex)", "*.hex");
    if (!chosen) return;
    m_panel.SetText(Control::Mm_Path, *chosen);
    m_state.HexPath = *chosen;
    const std::string packetPath = (std::filesystem::current_path() / kPacketFileName).string();

    // A file that does not convert, or a packet file that cannot be written, ends the import with
    // the reason; the path box is emptied so that Update cannot run on a half-made packet file.
    try {
        m_state.CodeSize = MakePacketFile(m_panel.Text(Control::Mm_Path), packetPath);
    } catch (const std::exception& error) {
        Reject(error.what());
        return;
    }
    if (!IdentifyProduct(m_state.HexPath, m_state.ProductKind)) {
        Reject("File Type Error,Reimport File!");
        return;
    }
    std::optional<std::string> text = ReadHexText(m_state.HexPath);
    if (!text) {
        Reject("Cannot read the file " + m_state.HexPath + ",Reimport File!");
        return;
    }
    m_state.HexText = std::move(*text);
    if (!CheckHexText(m_state.HexText)) Reject("Hex File Check Error,Reimport File!");
}

}  // namespace qxr
