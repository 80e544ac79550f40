/*
 * Finds the user's data folder from XDG_DATA_HOME and HOME, with an error text for when neither is
 * set.
 */
#include <cstdlib>

#include "platform/UserFolders.h"

namespace qxr {

std::filesystem::path UserDataHome() { return XdgDataHome(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")); }

std::string NoUserDataHomeText() {
    return "Cannot find the user's data folder: neither XDG_DATA_HOME nor HOME is set";
}

}  // namespace qxr
