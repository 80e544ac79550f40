// clang-format off
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// clang-format on

#include <cstdlib>
#include <string>

#include "platform/NativeFile.h"
#include "platform/SessionNames.h"

namespace qxr {

namespace {

std::string Utf8(const std::wstring& text) { return PathToUtf8(std::filesystem::path(text)); }

}  // namespace

std::string HostName() {
    // The DNS host name, as `hostname` shows it, not the upper-case NetBIOS name.
    DWORD size = 0;
    ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    if (size == 0) return {};
    std::wstring name(size, L'\0');
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return {};
    name.resize(size);
    return Utf8(name);
}

std::string LoginName() {
    for (const wchar_t* variable : {L"LOGNAME", L"USER", L"USERNAME"})
        if (const wchar_t* name = ::_wgetenv(variable); name && *name) return Utf8(name);
    return {};
}

}  // namespace qxr
