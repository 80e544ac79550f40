// Writes config.ini over and over, switching one key between two values, until it is killed. The
// kill test starts it and ends it at random moments.
//   ini_write_loop PATH VALUE_A VALUE_B
#include <cstdio>
#include <string>

#include "config/IniFile.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    qxr::IniFile ini(argv[1]);
    const std::string values[2] = {argv[2], argv[3]};
    for (unsigned long writes = 0;; ++writes) {
        ini.WriteString("ver", "version", values[writes % 2 == 0 ? 1 : 0]);
        if (writes == 0) {
            std::printf("writing\n");
            std::fflush(stdout);
        }
    }
}
