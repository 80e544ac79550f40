#pragma once
// Message boxes answered from a script; every text shown is recorded in order.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Prompts.h"

namespace qxr::test {

class ScriptedPrompts : public Prompts {
public:
    PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon = PromptIcon::None) override {
        shown.push_back(text);
        if (whileOpen) whileOpen(text);
        if (!answers.empty()) {
            PromptAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        switch (buttons) {
            case PromptButtons::Ok: return PromptAnswer::Ok;
            case PromptButtons::Yes: return PromptAnswer::Yes;
            case PromptButtons::YesNo: return PromptAnswer::No;
            case PromptButtons::YesNoDefaultNo: return PromptAnswer::No;
        }
        return PromptAnswer::Closed;
    }

    std::vector<std::string> shown;
    std::deque<PromptAnswer> answers;
    // Runs while a box is open, as a modal box serves events (e.g. loop.ServeEvents).
    std::function<void(const std::string&)> whileOpen;
};

}  // namespace qxr::test
