#pragma once
// The options a text names (a help text, a man page, a completion script): every word that starts
// with two dashes.
#include <regex>
#include <set>
#include <string>

namespace qxr::test {

inline std::set<std::string> OptionsIn(const std::string& text) {
    std::set<std::string> options;
    const std::regex option("--[a-z][a-z-]*[a-z]");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        options.insert(it->str());
    return options;
}

}  // namespace qxr::test
