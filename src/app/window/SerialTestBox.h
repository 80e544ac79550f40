#pragma once
// The "Serial Port Test" box and its "Communicate Test" button: the box switches the window
// between the test layout and the update layout; the button runs the test on the port's engine.
// A good answer is confirmed by the window's observer as it arrives.
#include "app/window/ControlPanel.h"
#include "app/window/WindowSelection.h"
#include "platform/Prompts.h"
#include "app/window/EngineLink.h"

namespace qxr {

// What the close question says while the test runs.
constexpr char kSerialTestRunning[] = "A serial port test is running";

class SerialTestBox {
  public:
    SerialTestBox(EngineLink& link, WindowSelection& selection, ControlPanel& panel, Prompts& prompts);

    // Click of the box; reads the box's new state.
    void BoxClick();
    // A module address text that is not an integer raises AppError after the rate is set,
    // before anything is sent.
    void TestButtonClick();

  private:
    void ApplyTestLayout();
    void Finish(const Outcome& outcome);

    EngineLink& m_link;
    WindowSelection& m_selection;
    ControlPanel& m_panel;
    Prompts& m_prompts;
};

}  // namespace qxr
