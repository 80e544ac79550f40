#include "app/window/ServiceButtons.h"

namespace qxr {
namespace {

constexpr char kWriteFlagFailed[] = "Can Not Receive write encryption Command ACK";
constexpr char kReadVersionFailed[] = "接收不到读版本命令的回应";

}  // namespace

ServiceButtons::ServiceButtons(PortEngine& engine, Prompts& prompts) : m_engine(engine), m_prompts(prompts) {}

void ServiceButtons::WriteFlag(bool flag) {
    if (m_engine.WriteEncryptionFlag(flag).code != OutcomeCode::Acknowledged)
        m_prompts.Message(kWriteFlagFailed);
}

void ServiceButtons::EncryptClick() { WriteFlag(true); }
void ServiceButtons::DecryptClick() { WriteFlag(false); }

void ServiceButtons::ReadVersionClick() {
    if (m_engine.ReadVersion().code != OutcomeCode::Acknowledged) m_prompts.Message(kReadVersionFailed);
}

}  // namespace qxr
