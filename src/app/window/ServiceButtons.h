#pragma once
// The hidden service buttons: write the encryption flag on or off, read the device's version.
// The version itself is shown by the window's observer when its reply arrives.
#include "platform/Prompts.h"
#include "update/PortEngine.h"

namespace qxr {

class ServiceButtons {
  public:
    ServiceButtons(PortEngine& engine, Prompts& prompts);

    void EncryptClick();
    void DecryptClick();
    void ReadVersionClick();

  private:
    void WriteFlag(bool flag);

    PortEngine& m_engine;
    Prompts& m_prompts;
};

}  // namespace qxr
