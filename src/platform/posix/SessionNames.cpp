/*
 * Host name via gethostname; login name from the environment, else the password entry of the
 * effective user.
 */
#include "platform/SessionNames.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace qxr {

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = "";
    if (::gethostname(name, sizeof name) != 0) return {};
    name[sizeof name - 1] = '\0';  // a name cut short may come without its end
    return name;
}

std::string LoginName() {
    for (const char* variable : {"LOGNAME", "USER", "USERNAME"})
        if (const char* name = std::getenv(variable); name && *name) return name;
    // geteuid, so under sudo with none of those variables set this names the account the program
    // runs as, such as root.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name) return entry->pw_name;
    return {};
}

}  // namespace qxr
