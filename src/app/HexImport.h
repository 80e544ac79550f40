#pragma once
// The Import button: choose a HEX image, turn it into the packet file, accept it only for the
// chosen product kind and only when its records check out.
#include <string>

#include "platform/FileChooser.h"
#include "platform/Prompts.h"
#include "app/window/ControlPanel.h"
#include "protocol/WindowState.h"

namespace qxr {

class HexImport {
public:
    HexImport(WindowState& state, ControlPanel& panel, Prompts& prompts, FileChooser& chooser);

    void Bt_OpenClick();

private:
    void Reject(const std::string& message);

    WindowState& m_state;
    ControlPanel& m_panel;
    Prompts& m_prompts;
    FileChooser& m_chooser;
};

}  // namespace qxr
