/*
 * Applies the XDG rule to given values: XDG_DATA_HOME "data" is relative, so HOME "/home/a" gives
 * "/home/a/.local/share".
 */
#include "platform/UserFolders.h"

namespace qxr {

std::filesystem::path XdgDataHome(const char* xdgDataHome, const char* home) {
    if (xdgDataHome && *xdgDataHome && std::filesystem::path(xdgDataHome).is_absolute())
        return std::filesystem::path(xdgDataHome);
    if (home && *home) return std::filesystem::path(home) / ".local" / "share";
    return {};
}

}  // namespace qxr
