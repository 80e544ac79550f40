#pragma once
// Modal message boxes. The Qt implementation serves events while the box is open, as the
// receive path relies on.
#include <string>

namespace qxr {

// YesNoDefaultNo: for a question whose Yes cannot be undone; No is the default and Escape's answer.
enum class PromptButtons { Ok, Yes, YesNo, YesNoDefaultNo };
enum class PromptIcon { None, Information, Warning, Error };
enum class PromptAnswer { Ok, Yes, No, Closed };

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual PromptAnswer Ask(const std::string& text, PromptButtons buttons,
                             PromptIcon icon = PromptIcon::None) = 0;
    void Message(const std::string& text) { Ask(text, PromptButtons::Ok); }
};

}  // namespace qxr
