#pragma once
// The Import button: choose a HEX image, turn it into the packet file, accept it only for the
// chosen product kind and only when its records check out. An import that passes is recorded in the
// window state with the path box's text, which Update then asks for.
#include <string>

#include "app/window/ControlPanel.h"
#include "platform/FileChooser.h"
#include "platform/Prompts.h"
#include "app/window/WindowSelection.h"

namespace qxr {

class HexImport {
  public:
    HexImport(WindowSelection& state, ControlPanel& panel, Prompts& prompts, FileChooser& chooser);

    void ImportClick();

  private:
    WindowSelection& m_state;
    ControlPanel& m_panel;
    Prompts& m_prompts;
    FileChooser& m_chooser;
};

}  // namespace qxr
