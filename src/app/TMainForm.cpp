#include "app/TMainForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>

#include "app/ControlTable.h"
#include "app/HexImport.h"
#include "app/HistoryDialog.h"
#include "app/ModeSelection.h"
#include "app/PreviewPicture.h"
#include "app/ProductSelection.h"
#include "app/TSettingForm.h"
#include "app/TimeLeft.h"
#include "app/WindowLook.h"
#include "config/IniFile.h"
#include "config/StartupConfig.h"
#include "app/window/ConnectButton.h"
#include "app/window/SerialTestBox.h"
#include "app/window/ServiceButtons.h"
#include "app/window/SettingFields.h"
#include "app/window/UpdateButton.h"
#include "app/window/WindowObserver.h"
#include "platform/HandlerGuard.h"
#include "platform/TextConvert.h"
#include "record/RunRecord.h"
#include "record/WireTrace.h"

namespace qxr {
namespace {

// The port box: its list is rebuilt by a handler just before it drops down.
class DropDownComboBox : public QComboBox {
  public:
    using QComboBox::QComboBox;
    std::function<void()> onDropDown;
    void showPopup() override {
        if (onDropDown) onDropDown();
        QComboBox::showPopup();
    }
};

constexpr int kPreviewGapAboveBar = 2;
// How long a passive update waits for the technician to reset the product, unless [com] resetwait
// says otherwise; and the longest it may say.
constexpr int32_t kDefaultResetWaitSeconds = 10;
constexpr int32_t kMaxResetWaitSeconds = 3600;
// How often a port whose device went away is tried again.
constexpr int kReopenIntervalMs = 1000;

// Hands each port status the engine reports to the window.
class PortStatusTap : public EngineObserver {
  public:
    explicit PortStatusTap(std::function<void(const PortStatus&)> onStatus)
        : m_onStatus(std::move(onStatus)) {}
    void OnPortStatus(const PortStatus& status) override { m_onStatus(status); }

  private:
    std::function<void(const PortStatus&)> m_onStatus;
};

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

}  // namespace

struct TMainForm::OwnEngine {
    OwnEngine(Comm& com, EventLoop& loop) : engine(com, loop) {}
    PortEngine engine;
    InlineEngineLink link{engine};
};

TMainForm::TMainForm(EngineLink& link, Prompts& prompts, FileChooser& chooser, QWidget* parent)
    : TMainForm(nullptr, &link, prompts, chooser, parent) {}

TMainForm::TMainForm(Comm& com, EventLoop& loop, Prompts& prompts, FileChooser& chooser, QWidget* parent)
    : TMainForm(std::make_unique<OwnEngine>(com, loop), nullptr, prompts, chooser, parent) {}

TMainForm::TMainForm(std::unique_ptr<OwnEngine> own, EngineLink* link, Prompts& prompts, FileChooser& chooser,
                     QWidget* parent)
    : QWidget(parent),
      m_own(std::move(own)),
      m_link(link ? *link : m_own->link),
      m_prompts(prompts),
      m_chooser(chooser) {
    setObjectName("MainForm");
    BuildControls();
    ApplyWindowLook(*this);
    WindowSelection& state = m_selection;
    m_products = std::make_unique<ProductSelection>(state, *this, m_link);
    m_modes = std::make_unique<ModeSelection>(state, *this, m_link, m_prompts);
    m_import = std::make_unique<HexImport>(state, *this, m_prompts, m_chooser);
    m_observer = std::make_unique<WindowObserver>(m_link, state, *this, m_prompts);
    m_updateButton = std::make_unique<UpdateButton>(m_link, state, *this, m_prompts);
    m_connectButton = std::make_unique<ConnectButton>(m_link, state, *this, m_prompts);
    m_serialTest = std::make_unique<SerialTestBox>(m_link, state, *this, m_prompts);
    m_service = std::make_unique<ServiceButtons>(m_link, m_prompts);
    m_observers.Add(m_observer.get());
    m_portTap =
        std::make_unique<PortStatusTap>([this](const PortStatus& status) { PortStatusChanged(status); });
    m_observers.Add(m_portTap.get());
    m_link.SetObserver(&m_observers);
    m_reopenTimer.setInterval(kReopenIntervalMs);
    connect(&m_reopenTimer, &QTimer::timeout, this, [this] { TryReopenLostPort(); });
    m_updateButton->SetPortDescription([this](const std::string& port) { return DescribePort(port); });
    m_updateButton->SetRunRecorder([this] { return MakeRunRecorder(); });
    m_runSettingDialog = [this] { return m_settings && m_settings->exec() == QDialog::Accepted; };
    m_showHistory = [this] {
        HistoryDialog history(DataFolder(), m_portStatus.name, this);
        history.exec();
    };
    WireHandlers();
}

TMainForm::~TMainForm() {
    m_link.SetObserver(nullptr);
    // Children taken apart below emit signals (the port box's line loses its focus and finishes
    // its editing); the handlers they are wired to belong to a window that is gone by then.
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

PortEngine& TMainForm::Engine() { return m_own->engine; }

void TMainForm::Register(Control control, QWidget* widget) {
    widget->setObjectName(ControlName(control));
    m_widgets[control] = widget;
}

QWidget* TMainForm::Widget(Control control) const {
    auto it = m_widgets.find(control);
    return it == m_widgets.end() ? nullptr : it->second;
}

QCheckBox* TMainForm::CheckBox(Control control) const { return qobject_cast<QCheckBox*>(Widget(control)); }
QComboBox* TMainForm::ComboBox(Control control) const { return qobject_cast<QComboBox*>(Widget(control)); }

void TMainForm::BuildControls() {
    setWindowTitle(kMainCaption);
    for (const ControlSpec& row : MainControlTable()) {
        QWidget* parent = row.parent ? Widget(*row.parent) : this;
        QWidget* widget = nullptr;
        const QString caption = QString::fromUtf8(row.caption);
        switch (row.kind) {
            case ControlKind::Label: {
                auto* label = new QLabel(caption, parent);
                // The port's line sits against the right edge, as a status bar's would.
                if (row.control == Control::PortLine) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                if (row.control == Control::Label6) {
                    label->setAutoFillBackground(true);
                    QPalette palette = label->palette();
                    palette.setColor(QPalette::Window, Qt::red);
                    label->setPalette(palette);
                }
                widget = label;
                break;
            }
            case ControlKind::ComboBox: {
                auto* box = new DropDownComboBox(parent);
                box->setEditable(true);
                box->setInsertPolicy(QComboBox::NoInsert);
                box->setEditText(caption);
                widget = box;
                break;
            }
            case ControlKind::Memo: {
                auto* memo = new QPlainTextEdit(parent);
                memo->setPlainText(caption);
                if (row.control == Control::Memo1) memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                widget = memo;
                break;
            }
            case ControlKind::GroupBox:
                widget = new QGroupBox(caption, parent);
                break;
            case ControlKind::CheckBox:
                widget = new QCheckBox(caption, parent);
                break;
            case ControlKind::Button:
                widget = new QPushButton(caption, parent);
                break;
            case ControlKind::Picture: {
                auto* picture = new QLabel(parent);
                picture->setPixmap(DrawPreviewPicture(caption, row.width, row.height));
                widget = picture;
                break;
            }
            case ControlKind::ProgressBar: {
                m_progress = new QProgressBar(parent);
                m_progress->setRange(0, 100);
                m_progress->setValue(0);
                widget = m_progress;
                break;
            }
        }
        widget->setGeometry(row.left, row.top, row.width, row.height);
        widget->setVisible(row.visible);
        Register(row.control, widget);
    }
    ComboBox(Control::ComboBox1)->addItems([] {
        QStringList addresses;
        for (int i = 0; i <= 63; ++i) addresses << QString::number(i);
        return addresses;
    }());
    ComboBox(Control::ComboBox1)->setEditText("0");
    resize(kMainClientWidth, kMainClientHeight);
    move(kMainLeft, kMainTop);
    DockProgressBar();
}

void TMainForm::Guard(const std::function<void()>& handler) { RunHandler(m_prompts, handler); }

void TMainForm::WireHandlers() {
    struct BoxHandler {
        Control box;
        std::function<void()> handler;
    };
    const BoxHandler boxes[] = {
        {Control::kpl, [this] { m_products->KplBoxClick(); }},
        {Control::rvn, [this] { m_products->RvnBoxClick(); }},
        {Control::maq7, [this] { m_products->Q7MaBoxClick(); }},
        {Control::mkq7, [this] { m_products->Q7MkBoxClick(); }},
        {Control::hive5, [this] { m_products->Hive5BoxClick(); }},
        {Control::wifiup, [this] { m_products->WifiChannelBoxClick(); }},
        {Control::innerup, [this] { m_products->InnerChannelBoxClick(); }},
        {Control::CheckBox1, [this] { m_modes->OnlineModeBoxClick(); }},
        {Control::CheckBox2, [this] { m_modes->PassiveModeBoxClick(); }},
        {Control::TeCheckBox5, [this] { m_serialTest->BoxClick(); }},
    };
    // toggled fires for a click and for a change from code, at once and only when the state changes.
    for (const BoxHandler& entry : boxes) {
        auto handler = entry.handler;
        connect(CheckBox(entry.box), &QCheckBox::toggled, this, [this, handler](bool) { Guard(handler); });
    }
    for (Control kind : {Control::kpl, Control::rvn, Control::maq7, Control::mkq7, Control::hive5})
        Widget(kind)->installEventFilter(this);

    const std::pair<Control, std::function<void()>> buttons[] = {
        {Control::Bt_Open, [this] { ImportClick(); }},
        {Control::Bt_Update, [this] { UpdateClick(); }},
        {Control::BitBtn1, [this] { ConnectClick(); }},
        {Control::BitBtn2, [this] { CommunicateTestClick(); }},
        {Control::Button1, [this] { EncryptClick(); }},
        {Control::Button2, [this] { DecryptClick(); }},
        {Control::Button3, [this] { SerialSettingsClick(); }},
        {Control::Button4, [this] { ReadVersionClick(); }},
        {Control::StopButton, [this] { StopClick(); }},
        {Control::SettingsButton, [this] { SerialSettingsClick(); }},
        {Control::ReadVersionButton, [this] { ReadVersionClick(); }},
        {Control::HistoryButton, [this] { HistoryClick(); }},
    };
    for (const auto& [button, handler] : buttons)
        connect(qobject_cast<QPushButton*>(Widget(button)), &QPushButton::clicked, this,
                [handler = handler] { handler(); });
    // The settings button stays hidden as the layout has it; the dialog is still within reach.
    auto* settings = new QShortcut(QKeySequence(kSettingsShortcut), this);
    connect(settings, &QShortcut::activated, this, [this] { SerialSettingsClick(); });

    // The port box opens a name picked from its list at once, and a typed name once it is complete:
    // on Enter or when the box loses focus. Code that sets its text or its items is silent.
    auto* portBox = static_cast<DropDownComboBox*>(ComboBox(Control::TeComboBox1));
    connect(portBox->lineEdit(), &QLineEdit::textEdited, this, [this] { m_portTyped = true; });
    connect(portBox->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (m_portTyped) PortBoxChange();
    });
    connect(portBox, &QComboBox::textActivated, this, [this] { PortBoxChange(); });
    portBox->lineEdit()->installEventFilter(this);
    portBox->onDropDown = [this] { PortBoxDropDown(); };
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick &&
        watched == ComboBox(Control::TeComboBox1)->lineEdit()) {
        PortBoxDoubleClick();
    }
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        const Control kinds[] = {Control::kpl, Control::rvn, Control::maq7, Control::mkq7, Control::hive5};
        for (uint8_t i = 0; i < 5; ++i) {
            if (watched != Widget(kinds[i])) continue;
            const uint8_t kind = static_cast<uint8_t>(i + 1);
            Guard([&] {
                if (event->type() == QEvent::Enter)
                    m_products->MouseEnter(kind);
                else
                    m_products->MouseLeave(kind);
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    DockProgressBar();
}

void TMainForm::DockProgressBar() {
    // Docked to the bottom edge. A hidden window gets its resize event only when shown, so the
    // resizes made before that dock it themselves.
    if (m_progress) m_progress->setGeometry(0, height() - kProgressBarHeight, width(), kProgressBarHeight);
}

// --- Start-up and close ---------------------------------------------------------------------

void TMainForm::FormCreate() {
    Guard([this] {
        std::vector<std::string> addresses;
        for (int i = 0; i <= 63; ++i) addresses.push_back(std::to_string(i));
        SetItems(Control::TeSComboBox2, addresses);
        m_selection.CodeSize = 0;
        m_selection.ActiveMode = false;
        Hide(Control::Label2);
        Hide(Control::ComboBox1);
        Hide(Control::BitBtn1);
        m_link.ChooseMode(UpdateMode::Passive);
        Hide(Control::TeGroupBox2);
        m_selection.PortStarted = false;
        const StartupPort port = ReadStartupPort(ConfigPath());
        // The box shows the stored port, so a close without touching it writes back what was stored.
        SetText(Control::TeComboBox1, port.storedText);
        m_configPortText = port.storedText;
        const uint32_t pause = port.commandPauseMs;
        m_link.Post([pause](PortEngine& engine) { engine.SetCommandPause(pause); });
        const bool checkReplies = ReadCheckRepliesSwitch(ConfigPath());
        m_link.Post([checkReplies](PortEngine& engine) { engine.SetCheckReplies(checkReplies); });
        const bool replyTiming = ReadReplyTimingSwitch(ConfigPath());
        m_link.Post([replyTiming](PortEngine& engine) { engine.SetReplyTiming(replyTiming); });
        const bool earlySync = ReadEarlySyncSwitch(ConfigPath());
        m_link.Post([earlySync](PortEngine& engine) { engine.SetEarlySync(earlySync); });
        if (ReadTraceSwitch(ConfigPath())) StartTrace();
        const int32_t resetWait =
            IniFile(ConfigPath()).ReadInteger("com", "resetwait", kDefaultResetWaitSeconds);
        m_updateButton->SetResetWait(std::chrono::seconds(std::clamp(resetWait, 0, kMaxResetWaitSeconds)));
        const PortAddress address = ResolvePortAddress(ConfigPath(), port.portName);
        const uint32_t baud = port.baudRate;
        m_link.Run([address, baud](PortEngine& engine) { return engine.OpenPort(address, baud); },
                   [this](const Outcome& outcome) {
                       if (outcome.code == OutcomeCode::PortError) return m_prompts.Message(outcome.detail);
                       m_selection.PortStarted = true;
                   },
                   OpeningText(address));
    });
}

bool TMainForm::FormCloseQuery() {
    bool closed = false;
    Guard([this, &closed] {
        // Only the port that opened last is kept: a name that failed would fail at the next start.
        WriteClosingConfig(ConfigPath(), m_configPortText, Text(Control::Ed_Baud), Text(Control::Ed_Ver));
        // Closed only once the window may go: a refused close leaves a working port.
        if (m_selection.PortStarted) m_link.Post([](PortEngine& engine) { engine.ClosePort(); });
        closed = true;
    });
    return closed;
}

bool TMainForm::ConfirmCloseWhileBusy() {
    if (!m_link.Busy()) return true;
    // The run goes on while the question is open; how it went is told after the answer. Only an
    // update leaves the product needing another.
    const std::string running =
        m_link.Running().empty() ? std::string("An operation is running") : m_link.Running();
    const std::string question =
        running + ". Stop it and close?" +
        (running == kUpdateRunning ? " The product will then need a new update." : "");
    PromptAnswer answer = PromptAnswer::No;
    m_link.HoldEventsWhile(
        [&] { answer = m_prompts.Ask(question, PromptButtons::YesNoDefaultNo, PromptIcon::Warning); });
    if (answer != PromptAnswer::Yes) return false;
    // The run ends at its next wait without sending another packet. Its end is told and recorded
    // before the window goes, and a close refused below leaves a window whose next run starts afresh.
    m_link.CancelRunning();
    // The frame being written when the run stopped would otherwise hold the port's close for its
    // line time.
    m_link.DiscardUnsentOutput();
    m_link.WaitUntilIdle(kStopWaitMs);
    return true;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (!ConfirmCloseWhileBusy()) {
        event->ignore();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    // A run that was stopped in place is still on the stack below this event; once it has unwound,
    // the main loop must end rather than wait for a window that is gone.
    if (m_link.CancelPending()) QCoreApplication::exit(0);
}

void TMainForm::SetSettingForm(TSettingForm* form) { m_settings = form; }

std::string TMainForm::DescribePort(const std::string& port) const {
    return port + " (" + ResolvePortDevice(ConfigPath(), port) + ")";
}

void TMainForm::PortStatusChanged(const PortStatus& status) {
    m_portStatus = status;
    // A device that went away is waited for; any other state of the port is the technician's.
    if (status.closure == PortClosure::DeviceWentAway) {
        if (!m_reopenTimer.isActive()) m_reopenTimer.start();
    } else {
        m_reopenTimer.stop();
    }
}

void TMainForm::TryReopenLostPort() {
    // Behind a run or an opening the technician asked for, the next tick tries again.
    if (m_link.Busy()) return;
    // Resolved again at each try: the device may come back elsewhere, and [devices] follow it.
    const PortAddress address = ResolvePortAddress(ConfigPath(), m_portStatus.name);
    m_link.Post([address](PortEngine& engine) { engine.ReopenLostPort(address); });
}

std::string TMainForm::OpeningText(const PortAddress& address) { return address.name + " is being opened"; }

namespace {

// The wire events into the trace, under the name of the port the engine had when they came: the
// user may pick another port while a run goes on, and it opens only after the run.
class WindowTrace : public EngineObserver {
  public:
    WindowTrace(TraceWriter& writer, std::function<std::string()> port)
        : m_writer(writer), m_port(std::move(port)) {}
    void OnWire(FrameDirection direction, const uint8_t* bytes, size_t length) override {
        m_writer.Write(m_port(), direction, bytes, length);
    }

  private:
    TraceWriter& m_writer;
    std::function<std::string()> m_port;
};

}  // namespace

void TMainForm::StartTrace() {
    try {
        m_trace = std::make_unique<TraceWriter>(DataFolder() / kTraceFileName);
    } catch (const std::exception& error) {
        // No trace is no reason to stop the start-up: say so and go on without it.
        m_prompts.Message(error.what());
        return;
    }
    m_traceObserver = std::make_unique<WindowTrace>(*m_trace, [this] { return m_portStatus.name; });
    m_observers.Add(m_traceObserver.get());
}

RunRecorder TMainForm::MakeRunRecorder() {
    // What the record takes from the window, read now: the recorder runs on the engine's thread,
    // and the controls it comes from stay locked until the run is over. The port is the one the
    // run ran on, as the engine tells it: another port picked meanwhile opens only after the run.
    RunFacts facts;
    facts.port = m_portStatus.name;
    facts.productKind = m_selection.ProductKind;
    facts.activeMode = m_selection.ActiveMode;
    facts.hexPath = m_selection.HexPath;
    facts.commChannel = m_selection.CommChannel;
    const bool moduleConnected = m_selection.ModuleConnected;
    try {
        facts.moduleAddress = StrToInt(Text(Control::ComboBox1));
    } catch (const std::exception&) {
        // An address the box cannot give was not used by the run either.
    }
    const std::filesystem::path folder = DataFolder();
    return [facts, folder, moduleConnected](const UpdateRun& run) mutable -> std::string {
        if (!run.outcome.port.empty()) facts.port = run.outcome.port;
        facts.device = ResolvePortDevice(ConfigPath(), facts.port);
        facts.started = run.started;
        facts.ended = run.ended;
        facts.image = run.image;
        facts.codeSize = run.codeSize;
        facts.version = run.version;
        facts.outcome = run.outcome;
        UpdateRecord record = MakeUpdateRecord(facts);
        // The reason the window's box gives, not only what the engine saw.
        const std::string windowCause = WindowLinkCause(run.outcome, facts.activeMode, moduleConnected);
        if (!windowCause.empty()) record.message += "\n" + windowCause;
        // A record that cannot be kept must not pass unnoticed: the service manager relies on it.
        if (auto failure = AppendUpdateRecord(folder, record))
            return RecordFailureText(*failure);
        return {};
    };
}

// --- Port box ---------------------------------------------------------------------------------

void TMainForm::ReopenWithBoxText() {
    Guard([this] {
        m_portTyped = false;
        OpenPort(Text(Control::TeComboBox1), std::nullopt);
    });
}

void TMainForm::PortBoxChange() { ReopenWithBoxText(); }
void TMainForm::PortBoxDoubleClick() { ReopenWithBoxText(); }

void TMainForm::PortBoxDropDown() {
    // Only the list is rebuilt: the text, and so the open port, stay as they are.
    Guard([this] { SetItems(Control::TeComboBox1, ListSerialPorts(ConfigPath())); });
}

void TMainForm::OpenPort(const std::string& portText, std::optional<uint32_t> baud) {
    // Resolved at each opening: the [devices] entries may have changed since the last.
    const PortAddress address = ResolvePortAddress(ConfigPath(), portText);
    m_link.Run(
        [address, baud](PortEngine& engine) {
            return engine.OpenPort(address, baud.value_or(engine.Status().baud));
        },
        [this, portText](const Outcome& outcome) {
            if (outcome.code == OutcomeCode::PortError) return m_prompts.Message(outcome.detail);
            m_configPortText = portText;
        },
        OpeningText(address));
}

// --- Buttons and the receive event ----------------------------------------------------------

void TMainForm::ImportClick() {
    Guard([this] { m_import->ImportClick(); });
}
void TMainForm::UpdateClick() {
    Guard([this] { m_updateButton->Click(); });
}
void TMainForm::StopClick() {
    Guard([this] { m_updateButton->StopClick(); });
}
void TMainForm::HistoryClick() {
    Guard([this] { m_showHistory(); });
}
void TMainForm::ConnectClick() {
    Guard([this] { m_connectButton->Click(); });
}
void TMainForm::CommunicateTestClick() {
    Guard([this] { m_serialTest->TestButtonClick(); });
}
void TMainForm::EncryptClick() {
    Guard([this] { m_service->EncryptClick(); });
}
void TMainForm::DecryptClick() {
    Guard([this] { m_service->DecryptClick(); });
}
void TMainForm::ReadVersionClick() {
    Guard([this] { m_service->ReadVersionClick(); });
}

void TMainForm::SerialSettingsClick() {
    Guard([this] {
        if (!m_settings) return;
        // A port or rate changed under a run would end it; the dialog waits for the run's end.
        if (m_link.Busy()) {
            const std::string running = m_link.Running();
            m_prompts.Message((running.empty() ? std::string("The port is busy") : running) +
                              ": the settings can be changed once it has ended.");
            return;
        }
        // The dialog shows the port the window works on, not the one config.ini had at start.
        const std::string portShown = PortFieldText(m_portStatus.name.empty() ? m_configPortText : m_portStatus.name);
        m_settings->SetText(Control::Ed_Port, portShown);
        const std::string baudShown = Text(Control::Ed_Baud);
        if (!m_runSettingDialog()) return;
        if (const auto fault =
                SettingFieldsFault({Text(Control::Ed_Port), Text(Control::Ed_Baud), Text(Control::Ed_Ver)}))
            return m_prompts.Message(fault->text);
        const auto baud = static_cast<uint32_t>(StrToInt(Text(Control::Ed_Baud)));
        // OK pressed for the version alone leaves the working port as it is.
        if (Text(Control::Ed_Port) != portShown)
            OpenPort("COM" + Text(Control::Ed_Port), baud);
        else if (Text(Control::Ed_Baud) != baudShown)
            m_link.SetLineRate(baud);
    });
}

// --- ControlPanel -----------------------------------------------------------------------------

void TMainForm::SetVisible(Control control, bool visible) {
    if (QWidget* w = Widget(control)) w->setVisible(visible);
}

bool TMainForm::IsVisible(Control control) const {
    // The control's own flag, as the layout sets it, whether or not the window is on screen.
    QWidget* w = Widget(control);
    return w && !w->isHidden();
}

void TMainForm::SetEnabled(Control control, bool enabled) {
    if (QWidget* w = Widget(control)) w->setEnabled(enabled);
}

bool TMainForm::IsEnabled(Control control) const {
    QWidget* w = Widget(control);
    return w && w->isEnabled();
}

bool TMainForm::IsChecked(Control control) const {
    QCheckBox* box = CheckBox(control);
    return box && box->isChecked();
}

void TMainForm::SetChecked(Control control, bool checked) {
    if (QCheckBox* box = CheckBox(control)) box->setChecked(checked);
}

std::string TMainForm::Text(Control control) const {
    if (m_settings &&
        (control == Control::Ed_Port || control == Control::Ed_Baud || control == Control::Ed_Ver))
        return m_settings->Text(control);
    QWidget* w = Widget(control);
    if (auto* box = qobject_cast<QComboBox*>(w)) return S(box->currentText());
    if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) return S(memo->toPlainText());
    if (auto* label = qobject_cast<QLabel*>(w)) return S(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return S(button->text());
    if (auto* group = qobject_cast<QGroupBox*>(w)) return S(group->title());
    return {};
}

void TMainForm::SetText(Control control, const std::string& text) {
    if (m_settings &&
        (control == Control::Ed_Port || control == Control::Ed_Baud || control == Control::Ed_Ver)) {
        m_settings->SetText(control, text);
        return;
    }
    QWidget* w = Widget(control);
    if (auto* box = qobject_cast<QComboBox*>(w))
        box->setEditText(Q(text));
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(w))
        memo->setPlainText(Q(text));
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(Q(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(Q(text));
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(Q(text));
}

std::vector<std::string> TMainForm::Items(Control control) const {
    std::vector<std::string> items;
    if (QComboBox* box = ComboBox(control))
        for (int i = 0; i < box->count(); ++i) items.push_back(S(box->itemText(i)));
    return items;
}

void TMainForm::SetItems(Control control, const std::vector<std::string>& items) {
    QComboBox* box = ComboBox(control);
    if (!box) return;
    // Replacing the items leaves the text as it was; only the handlers set the text.
    const QSignalBlocker quiet(box);
    const QString text = box->currentText();
    box->clear();
    for (const std::string& item : items) box->addItem(Q(item));
    // The list opens on the item the box shows, so closing it again picks nothing else.
    box->setCurrentIndex(box->findText(text));
    box->setEditText(text);
}

void TMainForm::SetCaption(const std::string& caption) { setWindowTitle(Q(caption)); }
std::string TMainForm::Caption() const { return S(windowTitle()); }

void TMainForm::SetProgress(int position) {
    // An update's bar starts at 0; the time left is measured from there.
    if (position <= 0) StartProgressClock();
    m_progress->setValue(std::clamp(position, 0, 100));
    const auto elapsed = std::chrono::steady_clock::now() - m_progressStart;
    m_progress->setFormat(ProgressBarFormat(m_progress->value(), 100,
                                            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed)));
}

void TMainForm::StartProgressClock() { m_progressStart = std::chrono::steady_clock::now(); }

void TMainForm::EndProgress() {
    // No rate, so no time left: the share alone.
    m_progress->setFormat(ProgressBarFormat(m_progress->value(), 100, std::chrono::milliseconds::zero()));
}

int TMainForm::Progress() const { return m_progress->value(); }

void TMainForm::SetClientHeight(int height) {
    resize(width(), height);
    DockProgressBar();
    // The preview fills the room above the bar, never under it.
    QWidget* preview = Widget(Control::TeGroupBox2);
    const int room = m_progress->y() - kPreviewGapAboveBar - preview->y();
    if (room > 0) preview->resize(preview->width(), room);
}

}  // namespace qxr
