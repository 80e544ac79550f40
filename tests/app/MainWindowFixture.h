#pragma once
// The real main window and settings dialog on a recording port, virtual time and scripted
// prompts, in a fresh current directory.
#include <gtest/gtest.h>

#include <memory>

#include "RecordingComm.h"
#include "ScriptedFileChooser.h"
#include "ScriptedPrompts.h"
#include "TempDir.h"
#include "VirtualEventLoop.h"
#include "config/StartupConfig.h"
#include "app/TMainForm.h"
#include "app/TSettingForm.h"

namespace qxr::test {

class MainWindowFixture : public ::testing::Test {
protected:
    // Start-up as the program does it: the window, FormCreate, then the settings dialog.
    void StartUp() {
        com.StopComm();  // the recording port starts open; the window opens it itself
        form = std::make_unique<TMainForm>(com, loop, prompts, chooser);
        form->FormCreate();
        settings = std::make_unique<TSettingForm>(ConfigPath());
        form->SetSettingForm(settings.get());
    }

    void TearDown() override {
        if (form) form->SetSettingForm(nullptr);
    }

    TempDir dir;
    RecordingComm com;
    VirtualEventLoop loop;
    ScriptedPrompts prompts;
    ScriptedFileChooser chooser;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TSettingForm> settings;
};

}  // namespace qxr::test
