#pragma once
// The names of the machine and of who is logged in, as records of a station carry them.
#include <string>

namespace qxr {

// The machine's host name; empty when the system gives none.
std::string HostName();

// The login name as the session gives it (LOGNAME, USER, USERNAME), so `sudo -u` or a shared
// account still names who sat down at the bench when the session says so; else the account the
// program runs as. Empty when neither is known.
std::string LoginName();

}  // namespace qxr
