// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <cstdlib>

#include "platform/UserFolders.h"

namespace qxr {

std::filesystem::path UserDataHome() {
    PWSTR folder = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder))) {
        std::filesystem::path path(folder);
        ::CoTaskMemFree(folder);
        return path;
    }
    ::CoTaskMemFree(folder);
    // A profile the shell cannot resolve (a service account) may still have the variable.
    if (const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA"); local && *local) return std::filesystem::path(local);
    return {};
}

std::string NoUserDataHomeText() { return "Cannot find the user's data folder: LOCALAPPDATA is not set"; }

}  // namespace qxr
