#pragma once
// The process's time zone set for one test and put back afterwards, so texts in local time are
// known: a zone name ("UTC") or a fixed offset in the TZ form both C runtimes read ("IST-5:30" is
// 5 h 30 min east of UTC).
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace qxr::test {

class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* saved = getenv("TZ")) m_saved = saved;
        Set(zone);
    }
    ~ScopedTimeZone() { Set(m_saved ? m_saved->c_str() : nullptr); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    // None removes the variable: the system's own zone again.
    static void Set(const char* zone) {
#ifdef _WIN32
        _putenv_s("TZ", zone ? zone : "");
        _tzset();
#else
        if (zone)
            setenv("TZ", zone, 1);
        else
            unsetenv("TZ");
        tzset();
#endif
    }

    std::optional<std::string> m_saved;
};

}  // namespace qxr::test
