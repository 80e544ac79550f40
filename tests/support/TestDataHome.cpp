// Every test program runs with a home of its own: HOME and XDG_DATA_HOME point into a fresh
// temporary folder from before the first test until the program ends, and every program a test
// starts (qxr-flash, qxr-update, qxr-devsim) inherits them. qxr-flash records a run in the user's
// data folder when its own folder holds no updates.log, and `qxr-flash log` would then show a
// test's runs to the user as real updates. The user's own values stay readable, for the test that
// proves the redirection, in QXR_TEST_USER_HOME and QXR_TEST_USER_XDG_DATA_HOME.
//
// Linked into every test program through qxr_test_support. On Windows the data folder comes from
// the system's known folders, not the environment, and only the Qt-free layers are tested there,
// none of which reaches it.
#ifndef _WIN32
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "TempFolder.h"

namespace {

class OwnDataHome {
  public:
    OwnDataHome() : m_owner(::getpid()), m_folder(qxr::test::MakeTempFolder("qxr-home-")) {
        Keep("HOME", "QXR_TEST_USER_HOME");
        Keep("XDG_DATA_HOME", "QXR_TEST_USER_XDG_DATA_HOME");
        ::setenv("HOME", m_folder.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_folder / ".local" / "share").c_str(), 1);
    }
    ~OwnDataHome() {
        // A forked child that ends does not take its parent's folder with it.
        if (::getpid() != m_owner) return;
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    OwnDataHome(const OwnDataHome&) = delete;
    OwnDataHome& operator=(const OwnDataHome&) = delete;

  private:
    // Kept only once: a test program started by another keeps the first user's values.
    static void Keep(const char* name, const char* keptAs) {
        if (::getenv(keptAs)) return;
        const char* value = ::getenv(name);
        ::setenv(keptAs, value ? value : "", 1);
    }

    pid_t m_owner;
    std::filesystem::path m_folder;
};

// Before any test's own static objects, which might look at the environment.
__attribute__((init_priority(101))) const OwnDataHome g_ownDataHome;

}  // namespace
#endif
