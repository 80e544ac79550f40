#include "app/HexImport.h"

#include <filesystem>

#include "image/ImageImport.h"
#include "image/PacketFile.h"
#include "platform/NativeFile.h"
#include "update/PacketFileCheck.h"

namespace qxr {

HexImport::HexImport(WindowSelection& state, ControlPanel& panel, Prompts& prompts, FileChooser& chooser)
    : m_state(state), m_panel(panel), m_prompts(prompts), m_chooser(chooser) {}

void HexImport::ImportClick() {
    const auto chosen = m_chooser.ChooseOpenFile("Load File (*.hex)", "*.hex");
    if (!chosen) return;
    // Whatever this import comes to, the one before it no longer stands.
    m_state.ImportAccepted = false;
    m_panel.SetText(Control::Mm_Path, *chosen);
    m_state.HexPath = *chosen;

    // The file given is the file converted: the path box may not hold every character of its path.
    ImportRequest request;
    request.hexPath = PathFromUtf8(m_state.HexPath);
    request.productKind = m_state.ProductKind;
    request.output = PacketOutput::File;
    request.packetPath = std::filesystem::current_path() / kPacketFileName;
    const ImportOutcome outcome = ImportHexFile(request);

    // The size of a converted image is kept even when its name or its check refuse it.
    if (outcome.Passed() || outcome.fault == ImportFault::WrongKind ||
        outcome.fault == ImportFault::CheckFailed) {
        m_state.CodeSize = *outcome.codeSize;
    }
    if (!outcome.Passed()) {
        m_prompts.Message(outcome.Message());
        m_panel.SetText(Control::Mm_Path, "");
        return;
    }
    // What Update may send is what was written here, read back as Update reads it.
    const PacketFile written = LoadPacketFile(request.packetPath, m_state.CodeSize);
    if (written.error != PacketFileFault::None) {
        m_prompts.Message(PacketFileFaultText(written, request.packetPath, m_state.CodeSize));
        m_panel.SetText(Control::Mm_Path, "");
        return;
    }
    m_state.AcceptedPacketDigest = PacketDigest(written);
    m_state.ImportAccepted = true;
    m_state.AcceptedPathText = m_panel.Text(Control::Mm_Path);
    m_state.AcceptedKind = m_state.ProductKind;
}

}  // namespace qxr
