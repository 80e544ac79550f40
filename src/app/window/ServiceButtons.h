#pragma once
// The hidden service buttons: write the encryption flag on or off, read the device's version.
// The version itself is shown by the window's observer when its reply arrives.
#include "platform/Prompts.h"
#include "app/window/EngineLink.h"

namespace qxr {

// What the close question says while one runs.
constexpr char kServiceCommandRunning[] = "A service command is running";

class ServiceButtons {
  public:
    ServiceButtons(EngineLink& link, Prompts& prompts);

    void EncryptClick();
    void DecryptClick();
    void ReadVersionClick();

  private:
    void WriteFlag(bool flag);

    EngineLink& m_link;
    Prompts& m_prompts;
};

}  // namespace qxr
