// qxr-update: writes new firmware into battery-management products over a serial line.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "app/EngineThread.h"
#include "app/ImportFolder.h"
#include "app/QtFileChooser.h"
#include "app/TMainForm.h"
#include "app/TSettingForm.h"
#include "config/StartupConfig.h"
#include "platform/NativeFile.h"
#include "platform/AsioEventLoop.h"
#include "platform/SerialPortComm.h"
#include "platform/qt/QtPrompts.h"

namespace {

// Printed for --help or -h, which main checks before any display is opened.
constexpr const char* kUsage =
    "usage: qxr-update [--user-data]\n"
    "Writes new firmware into battery-management products over a serial line.\n\n"
    "  --user-data  keep config.ini, tempHex.txt and updates.log in the user's data folder\n"
    "               ($XDG_DATA_HOME/qxr-update, by default ~/.local/share/qxr-update); the desktop\n"
    "               menu starts the program so. Without it they live in the current folder.\n"
    "  --version    show the program's version\n"
    "  --help       show this text\n";

}  // namespace

int main(int argc, char* argv[]) {
    // Before the application: the help needs no display.
    for (int i = 1; i < argc; ++i) {
        // Arguments are scanned in order, so the first of --help, -h or --version decides what is
        // printed; QXR_VERSION comes from the build.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("qxr-update " QXR_VERSION);
            return 0;
        }
    }
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    try {
        const bool fromMenu = arguments.contains("--user-data");
        // Done before anything is made, since ConfigPath resolves config.ini against the current
        // folder.
        if (fromMenu) qxr::EnterUserDataFolder();
        qxr::QtPrompts prompts;
        qxr::QtFileChooser chooser;
        if (fromMenu) {
            const auto documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
            // The file chooser's first folder is picked from the update records in the data
            // folder, the documents folder and the home folder; only a start with --user-data sets
            // one.
            const std::filesystem::path first = qxr::FirstImportFolder(
                qxr::ReadUpdateRecords(qxr::DataFolder()), qxr::PathFromUtf8(documents),
                qxr::PathFromUtf8(QDir::homePath().toStdString()));
            chooser.SetFirstFolder(QString::fromStdString(qxr::PathToUtf8(first)));
        }
        // The port and its engine live on a thread of their own, so no box ever holds the line.
        qxr::EngineThread engine(
            [](qxr::AsioEventLoop& loop) { return std::make_unique<qxr::SerialPortComm>(loop); });
        qxr::TMainForm form(engine, prompts, chooser);
        // Errors raised on the engine's thread are shown through the same prompts as the window's.
        engine.SetErrorHandler([&prompts](const std::string& text) { prompts.Message(text); });
        prompts.SetParent(&form);
        chooser.SetParent(&form);
        // The form is set up before the settings dialog exists; the dialog, made with the form as
        // its parent, is handed over afterwards.
        form.FormCreate();
        // Declared after the form, so it is destroyed first and leaves the form's children before
        // the form deletes them.
        qxr::TSettingForm settings(qxr::ConfigPath(), &form);
        form.SetSettingForm(&settings);
        form.show();
        application.exec();
    } catch (const std::exception& error) {
        // Any exception out of start-up or the event loop ends the program with its text in a box;
        // the exit status stays 0 either way.
        QMessageBox::critical(nullptr, QString(), QString::fromUtf8(error.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QString(), QString());
    }
    return 0;
}
