#pragma once
#include <deque>
#include <optional>
#include <string>

#include "platform/FileChooser.h"

namespace qxr::test {

// Answers the open-file dialog from a script: a path, or nothing for a cancel.
class ScriptedFileChooser : public FileChooser {
public:
    std::optional<std::string> ChooseOpenFile(const std::string& description, const std::string& pattern) override {
        lastDescription = description;
        lastPattern = pattern;
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::deque<std::optional<std::string>> answers;
    std::string lastDescription;
    std::string lastPattern;
};

}  // namespace qxr::test
