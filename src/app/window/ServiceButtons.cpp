/*
 * Each click hands one engine command to the link, named kServiceCommandRunning so the link's Busy
 * and Running report it. When the outcome is anything but Acknowledged, its done shows that
 * command's failure text, with the not-open cause appended when the port was closed. Encrypt and
 * Decrypt differ only in the flag passed to WriteFlag.
 */
#include "app/window/ServiceButtons.h"

#include "app/window/PortTexts.h"

namespace qxr {
namespace {

constexpr char kWriteFlagFailed[] = "Can Not Receive write encryption Command ACK";
constexpr char kReadVersionFailed[] = "接收不到读版本命令的回应";

}  // namespace

ServiceButtons::ServiceButtons(EngineLink& link, Prompts& prompts) : m_link(link), m_prompts(prompts) {}

void ServiceButtons::WriteFlag(bool flag) {
    m_link.Run([flag](PortEngine& engine) { return engine.WriteEncryptionFlag(flag); },
               [this](const Outcome& outcome) {
                   // Cancelled and PortError outcomes are not Acknowledged either, so they show
                   // this failure text too.
                   if (outcome.code != OutcomeCode::Acknowledged)
                       m_prompts.Message(WithPortNotOpenCause(kWriteFlagFailed, outcome));
               },
               kServiceCommandRunning);
}

void ServiceButtons::EncryptClick() { WriteFlag(true); }
void ServiceButtons::DecryptClick() { WriteFlag(false); }

void ServiceButtons::ReadVersionClick() {
    m_link.Run([](PortEngine& engine) { return engine.ReadVersion(); },
               [this](const Outcome& outcome) {
                   if (outcome.code != OutcomeCode::Acknowledged)
                       m_prompts.Message(WithPortNotOpenCause(kReadVersionFailed, outcome));
               },
               kServiceCommandRunning);
}

}  // namespace qxr
