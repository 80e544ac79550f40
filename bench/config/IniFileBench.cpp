// One ReadString on config.ini files of many lines. Lines that hold no '=' (free text, a header
// without ']') are the ones whose search could run on to the end of the file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/IniFile.h"

namespace {

namespace fs = std::filesystem;

// Three shapes for the filler lines between the "[devices]" header and the "[com]" section: Keys
// are ordinary key=value lines, NoEquals are free text without '=', and OpenHeaders start with '['
// but never reach ']'.
enum class LineKind { Keys, NoEquals, OpenHeaders };

fs::path WriteConfig(int64_t lines, LineKind kind) {
    // The process id and the kind's number go into the name, so the three kinds and concurrent
    // runs each get their own file; pid 4242 with NoEquals gives qxr-ini-bench-4242-1.ini.
    const fs::path path = fs::temp_directory_path() / ("qxr-ini-bench-" + std::to_string(getpid()) + "-" +
                                                       std::to_string(static_cast<int>(kind)) + ".ini");
    std::ofstream out(path, std::ios::binary);
    out << "[devices]\r\n";
    for (int64_t i = 0; i < lines; ++i) {
        switch (kind) {
            case LineKind::Keys:
                out << "COM" << i << "=/dev/pts/" << i << "\r\n";
                break;
            case LineKind::NoEquals:
                out << "a note without an equals sign, line " << i << "\r\n";
                break;
            case LineKind::OpenHeaders:
                out << "[a header that never closes " << i << "\r\n";
                break;
        }
    }
    // The key that is looked up comes after every filler line, so a lookup has to get past all of
    // them before it can find "port".
    out << "[com]\r\nport=COM3\r\n";
    return path;
}

void BM_ReadLastKey(benchmark::State& state, LineKind kind) {
    const int64_t lines = state.range(0);
    const fs::path path = WriteConfig(lines, kind);
    const qxr::IniFile ini(path.string());
    for (auto _ : state) {
        const std::string port = ini.ReadString("com", "port", "COM1");
        // A filler line that ends the search early, or swallows the "[com]" header, shows up here
        // as a wrong or default value rather than as a fast time.
        if (port != "COM3") state.SkipWithError("wrong value read");
        benchmark::DoNotOptimize(port);
    }
    // With SetComplexityN, Complexity() fits the time against the line count, from 2000 up to
    // 200000 lines for each kind.
    state.SetComplexityN(lines);
    // Items are the file's lines, so the rate reads as lines passed per second of lookup.
    state.SetItemsProcessed(state.iterations() * lines);
    fs::remove(path);
}

BENCHMARK_CAPTURE(BM_ReadLastKey, keys, LineKind::Keys)
    ->RangeMultiplier(10)
    ->Range(2000, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_CAPTURE(BM_ReadLastKey, no_equals, LineKind::NoEquals)
    ->RangeMultiplier(10)
    ->Range(2000, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_CAPTURE(BM_ReadLastKey, open_headers, LineKind::OpenHeaders)
    ->RangeMultiplier(10)
    ->Range(2000, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
