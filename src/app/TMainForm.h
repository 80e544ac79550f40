#pragma once
// The main window: every control of the product's layout, the window state, start-up and close.
// Its handlers delegate to the units that own the behaviour; each runs under the error rule
// (an error ends the handler and is shown in a message box).
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/window/ControlPanel.h"
#include "app/window/EngineLink.h"
#include "app/window/UpdateButton.h"
#include "platform/Comm.h"
#include "platform/EventLoop.h"
#include "platform/FileChooser.h"
#include "platform/Prompts.h"
#include "app/window/WindowSelection.h"
#include "update/PortEngine.h"

class QCheckBox;
class QComboBox;
class QProgressBar;

namespace qxr {

class ProductSelection;
class ModeSelection;
class HexImport;
class WindowObserver;
class ConnectButton;
class SerialTestBox;
class ServiceButtons;
class TSettingForm;
class TraceWriter;

constexpr const char* kMainCaption = "QXR UPDATE V2.4";
// Opens the settings dialog, whose button the layout keeps hidden.
constexpr auto kSettingsShortcut = "Ctrl+Shift+S";

class TMainForm : public QWidget, public ControlPanel {
    Q_OBJECT

  public:
    // The window with its port's engine on a thread of its own (the program).
    TMainForm(EngineLink& link, Prompts& prompts, FileChooser& chooser, QWidget* parent = nullptr);
    // The window with an engine of its own that runs in place, on `com` and `loop` (the window's
    // tests on virtual time and on a pseudo-terminal).
    TMainForm(Comm& com, EventLoop& loop, Prompts& prompts, FileChooser& chooser, QWidget* parent = nullptr);
    ~TMainForm() override;

    void FormCreate();
    // Closes the port (when start-up opened it) and writes config.ini. False when that failed: the
    // error has been shown and the window stays open.
    bool FormCloseQuery();
    // While an update, a module connect, a test or a port opening runs, a close must be confirmed,
    // naming what runs: it stops it (an update leaves the product to be updated again).
    bool ConfirmCloseWhileBusy();
    // How long a close waits for a stopped run to end: a cancel ends every wait at once, so only a
    // port that hangs in its driver takes this long.
    static constexpr int kStopWaitMs = 5000;
    // The settings dialog is created after the main window; it holds the version and baud rate.
    void SetSettingForm(TSettingForm* form);
    // Replaces how the settings dialog is shown modally (tests answer it from a script).
    void SetSettingDialogRunner(std::function<bool()> runner) { m_runSettingDialog = std::move(runner); }

    // What the technician chose and imported; the engine keeps its own link state.
    WindowSelection& Selection() { return m_selection; }
    // The engine in place; only for a window made on a port and loop of its own.
    PortEngine& Engine();
    EngineLink& Link() { return m_link; }
    QWidget* Widget(Control control) const;

    // The controls' handlers, each under the error rule: the port box (TeComboBox1), Import
    // (Bt_Open), Update (Bt_Update), Connect (BitBtn1), Communicate Test (BitBtn2) and the hidden
    // service buttons (Button1 to Button4).
    void PortBoxChange();
    void PortBoxDoubleClick();
    void PortBoxDropDown();
    void ImportClick();
    void UpdateClick();
    void ConnectClick();
    void CommunicateTestClick();
    void EncryptClick();
    void DecryptClick();
    void SerialSettingsClick();
    void ReadVersionClick();
    void StopClick();
    // The records of past updates in this data folder (HistoryButton).
    void HistoryClick();
    void SetHistoryRunner(std::function<void()> runner) { m_showHistory = std::move(runner); }

    // ControlPanel
    void SetVisible(Control control, bool visible) override;
    bool IsVisible(Control control) const override;
    void SetEnabled(Control control, bool enabled) override;
    bool IsEnabled(Control control) const override;
    bool IsChecked(Control control) const override;
    void SetChecked(Control control, bool checked) override;
    std::string Text(Control control) const override;
    void SetText(Control control, const std::string& text) override;
    std::vector<std::string> Items(Control control) const override;
    void SetItems(Control control, const std::vector<std::string>& items) override;
    void SetCaption(const std::string& caption) override;
    std::string Caption() const override;
    void SetProgress(int position) override;  // SetProgress(0) also starts the time-left clock
    void StartProgressClock();
    int Progress() const override;
    void EndProgress() override;
    void SetClientHeight(int height) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct OwnEngine;
    TMainForm(std::unique_ptr<OwnEngine> own, EngineLink* link, Prompts& prompts, FileChooser& chooser,
              QWidget* parent);
    // Opens the port named `portText` (with `baud`, else at the rate the port has), at the address
    // config.ini gives it now; on success `portText` is the port config.ini keeps.
    void OpenPort(const std::string& portText, std::optional<uint32_t> baud);
    void BuildControls();
    void WireHandlers();
    void Guard(const std::function<void()>& handler);
    void ReopenWithBoxText();
    // "COM7 (/dev/ttyUSB0)": the port as messages name it.
    std::string DescribePort(const std::string& port) const;
    // What the engine reports of its port, in order with its other events.
    void PortStatusChanged(const PortStatus& status);
    void TryReopenLostPort();
    // "COM7 is being opened", for the close question.
    static std::string OpeningText(const PortAddress& address);
    // The recorder of the run about to start: appends it to updates.log.
    RunRecorder MakeRunRecorder();
    void StartTrace();
    void DockProgressBar();
    void Register(Control control, QWidget* widget);
    QCheckBox* CheckBox(Control control) const;
    QComboBox* ComboBox(Control control) const;

    std::unique_ptr<OwnEngine> m_own;
    EngineLink& m_link;
    Prompts& m_prompts;
    FileChooser& m_chooser;
    WindowSelection m_selection;
    // The engine's port as it last reported it: its name goes into the trace and the record.
    PortStatus m_portStatus;
    std::unique_ptr<EngineObserver> m_portTap;
    // Ticks while the port's device is gone, so the port opens again once it is back.
    QTimer m_reopenTimer;
    // What config.ini gets at close: the stored port until another one opens.
    std::string m_configPortText;
    bool m_portTyped = false;  // the port box holds typed text not yet opened
    TSettingForm* m_settings = nullptr;
    std::function<bool()> m_runSettingDialog;
    std::function<void()> m_showHistory;
    std::map<Control, QWidget*> m_widgets;
    QProgressBar* m_progress = nullptr;
    std::chrono::steady_clock::time_point m_progressStart = std::chrono::steady_clock::now();

    std::unique_ptr<ProductSelection> m_products;
    std::unique_ptr<ModeSelection> m_modes;
    std::unique_ptr<HexImport> m_import;
    std::unique_ptr<WindowObserver> m_observer;
    // The engine's events go to the window, and to the wire trace when config.ini asks for one.
    FanOutObserver m_observers;
    std::unique_ptr<TraceWriter> m_trace;
    std::unique_ptr<EngineObserver> m_traceObserver;
    std::unique_ptr<UpdateButton> m_updateButton;
    std::unique_ptr<ConnectButton> m_connectButton;
    std::unique_ptr<SerialTestBox> m_serialTest;
    std::unique_ptr<ServiceButtons> m_service;
};

}  // namespace qxr
