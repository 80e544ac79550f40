// The Windows window, driven as a technician would: built with Qt for Windows and started under wine
// on a virtual display by WineWindowE2eTest. It makes the program's own window on its own engine
// thread and real serial port (config.ini names the COM port), ticks Q7-MK (the passive mode), imports
// the image that the open-file dialog's stand-in names, presses Update and answers every box with its
// default button. Each box's text goes to boxes.txt (UTF-8, one a line); the screen is saved when the
// import has filled the path box (import.png) and while the completion box is open (complete.png).
// Exit status: 0 once "Update Complete" was shown, 1 when the run ended otherwise, 2 on time-out.
//
// usage: qxr-window-driver.exe HEX_PATH
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <fstream>
#include <optional>
#include <string>

#include "app/EngineThread.h"
#include "app/TMainForm.h"
#include "app/TSettingForm.h"
#include "config/StartupConfig.h"
#include "platform/AsioEventLoop.h"
#include "platform/FileChooser.h"
#include "platform/SerialPortComm.h"
#include "platform/qt/QtPrompts.h"

namespace {

constexpr int kLimitMs = 120000;

// The open-file dialog's stand-in: the one path the test gives.
class GivenFile : public qxr::FileChooser {
  public:
    explicit GivenFile(std::string path) : m_path(std::move(path)) {}
    std::optional<std::string> ChooseOpenFile(const std::string&, const std::string&) override { return m_path; }

  private:
    std::string m_path;
};

void SaveScreen(const QString& file) {
    // The whole virtual screen as wine drew it, boxes included.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) screen->grabWindow(0).save(file, "PNG");
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: qxr-window-driver.exe HEX_PATH\n", stderr);
        return 2;
    }
    std::ofstream boxes("boxes.txt", std::ios::binary);
    int status = 2;

    qxr::QtPrompts prompts;
    GivenFile chooser(arguments[1].toStdString());
    qxr::EngineThread engine([](qxr::AsioEventLoop& loop) { return std::make_unique<qxr::SerialPortComm>(loop); });
    qxr::TMainForm form(engine, prompts, chooser);
    engine.SetErrorHandler([&prompts](const std::string& text) { prompts.Message(text); });
    prompts.SetParent(&form);
    form.FormCreate();
    qxr::TSettingForm settings(qxr::ConfigPath(), &form);
    form.SetSettingForm(&settings);
    form.show();

    auto finish = [&](int code) {
        status = code;
        // The program's own close: config.ini written, the engine stopped.
        QTimer::singleShot(300, &form, [&] {
            form.close();
            application.quit();
        });
    };

    // Answers every box as a technician pressing Enter would, noting its text first.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        const QString text = box->text();
        boxes << text.toStdString() << '\n';
        boxes.flush();
        const bool complete = text.startsWith("Update Complete");
        if (complete) SaveScreen("complete.png");
        QAbstractButton* answer = box->defaultButton();
        if (!answer && !box->buttons().isEmpty()) answer = box->buttons().front();
        if (answer) answer->click();
        if (complete) finish(0);
        else if (text.contains("Fail") || text.contains("fail")) finish(1);
    });
    answerer.start(400);

    QTimer::singleShot(1000, &form, [&] {
        qobject_cast<QAbstractButton*>(form.Widget(qxr::Control::mkq7))->click();
        qobject_cast<QAbstractButton*>(form.Widget(qxr::Control::Bt_Open))->click();
        QTimer::singleShot(500, &form, [&] {
            SaveScreen("import.png");
            qobject_cast<QAbstractButton*>(form.Widget(qxr::Control::Bt_Update))->click();
        });
    });
    QTimer::singleShot(kLimitMs, &form, [&] { finish(2); });
    application.exec();
    return status;
}
