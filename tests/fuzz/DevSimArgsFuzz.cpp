// The simulator's command line: any argument list is either taken or refused with ArgError; nothing
// else escapes the parser.
#include <vector>

#include "FuzzTarget.h"
#include "sim/DevSimArgs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Arguments are separated by NUL bytes, as they stand in the process's argument block.
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[i]));
    }
    try {
        const qxr::sim::DevSimConfig config = qxr::sim::ParseDevSimArgs(args);
        (void)config;
    } catch (const qxr::sim::ArgError& error) {
        qxr::fuzz::Expect(error.what()[0] != '\0', "a refusal says why");
    }
    return 0;
}
