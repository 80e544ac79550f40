#pragma once
// The Update button: checks that a mode is chosen, an image imported and the version valid,
// locks the window, runs the update on the port's engine and tells the user how it ended. The
// window is unlocked on every way out.
#include <chrono>
#include <functional>
#include <string>

#include "app/window/ControlPanel.h"
#include "app/window/WindowSelection.h"
#include "platform/Prompts.h"
#include "update/PacketFileCheck.h"
#include "app/window/EngineLink.h"
#include "update/PortEngine.h"

namespace qxr {

// One run of the update, as it ended: for the record of every update.
struct UpdateRun {
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point ended;
    const PacketFile* image = nullptr;
    int32_t codeSize = 0;
    FirmwareVersion version;
    Outcome outcome;
};

// Why a run's link failed as only the window knows it (the online active mode without a connected
// module), for its box and its record; empty when the window knows nothing more.
std::string WindowLinkCause(const Outcome& outcome, bool activeMode, bool moduleConnected);

// What the close question says while an update runs.
constexpr char kUpdateRunning[] = "An update is running";

// Keeps one run's record: called where the engine runs, the moment the run has its outcome (or on
// the window's side when the run never got that far). Returns the text to show when the record
// could not be kept, else empty.
using RunRecorder = std::function<std::string(const UpdateRun&)>;

class UpdateButton {
  public:
    UpdateButton(EngineLink& link, WindowSelection& selection, ControlPanel& panel, Prompts& prompts);

    // Starts the run; it ends, and the window is unlocked, when the engine reports its outcome.
    void Click();
    // Stop: the run ends at its next wait, as at the window's close, and is recorded cancelled.
    void StopClick();
    // How a port goes in messages ("COM7 (/dev/ttyUSB0)" for COM7); without it, by its name.
    void SetPortDescription(std::function<std::string(const std::string& port)> describe) {
        m_describePort = std::move(describe);
    }
    // How long the passive update keeps trying the first link while the technician resets the
    // product ([com] resetwait); 0, the default, tries once.
    void SetResetWait(std::chrono::milliseconds wait) { m_resetWait = wait; }
    // Makes, at the click and from what the window holds then, the recorder of the run about to
    // start; every run that starts (not a refused click) is recorded before any box: a box may stay
    // open until the power goes, and a record that waits for it is lost.
    void SetRunRecorder(std::function<RunRecorder()> makeRecorder) {
        m_makeRecorder = std::move(makeRecorder);
    }
    // Told of every run that started (not of a refused click), after the user has been told.
    void SetRunObserver(std::function<void(const UpdateRun&)> observer) {
        m_runObserver = std::move(observer);
    }

  private:
    void SetControlsEnabled(bool enabled);
    void EndShowing();
    struct RecordSlot;
    void Finish(UpdateRun run, const Outcome& outcome, RecordSlot& record);
    void ReportFailure(const Outcome& outcome);
    std::string PortName(const std::string& port) const;

    EngineLink& m_link;
    WindowSelection& m_selection;
    ControlPanel& m_panel;
    Prompts& m_prompts;
    std::function<std::string(const std::string&)> m_describePort;
    std::chrono::milliseconds m_resetWait{0};
    std::function<RunRecorder()> m_makeRecorder;
    std::function<void(const UpdateRun&)> m_runObserver;
    bool m_stopAsked = false;  // the run in flight was stopped with Stop, not by a close
};

}  // namespace qxr
