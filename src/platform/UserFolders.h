#pragma once
// Where the system keeps a user's own application data: $XDG_DATA_HOME (by default
// ~/.local/share) on Linux, %LOCALAPPDATA% on Windows, which stays on this machine and is not
// roamed with the profile.
#include <filesystem>
#include <string>

namespace qxr {

// The XDG rule on its own: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share;
// empty when neither gives a folder.
std::filesystem::path XdgDataHome(const char* xdgDataHome, const char* home);

// The system's folder for the user's application data, from the environment or the system; empty
// when it has none to give.
std::filesystem::path UserDataHome();
// Why UserDataHome() is empty, in the user's words.
std::string NoUserDataHomeText();

}  // namespace qxr
