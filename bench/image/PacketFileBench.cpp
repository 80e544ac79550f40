// The packet file conversion on the two benchmark images, files on the local disk, plus the record
// check on the 4 MiB image for scale.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "BenchImages.h"
#include "image/HexCheck.h"
#include "image/PacketFile.h"

namespace {

namespace fs = std::filesystem;

// One folder for the whole run, holding the generated images and the packet file.
const fs::path& WorkDir() {
    // The static runs its initializer once, on the first call, so the images are generated a
    // single time for the whole run. mkdtemp replaces the XXXXXX in pattern's own buffer, so
    // pattern then names the folder that was actually created.
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "qxr-image-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        for (const auto& image : {qxr::bench::kFlat4MiB, qxr::bench::kHighStart}) {
            qxr::bench::WriteHexFile(image, fs::path(pattern) / image.fileName);
        }
        return fs::path(pattern);
    }();
    return dir;
}

void Convert(benchmark::State& state, const qxr::bench::BenchImage& image) {
    const fs::path hexPath = WorkDir() / image.fileName;
    // Every iteration writes the packet file to the same path, replacing the previous one.
    const fs::path packetPath = WorkDir() / "tempHex.txt";
    int32_t bytes = 0;
    for (auto _ : state) {
        bytes = qxr::MakePacketFile(hexPath, packetPath);
        benchmark::DoNotOptimize(bytes);
    }
    // The count covers everything from address 0, fill included. For kHighStart that is 0x00800000
    // + 0x10000 = 8454144 bytes, so the throughput counts the fill as well.
    if (static_cast<uint32_t>(bytes) != image.EndAddress()) state.SkipWithError("wrong byte count");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    // This gives 4 for the flat image and 8.0625 for the high-start one.
    state.counters["image_MiB"] = bytes / double(1 << 20);
}

void BM_ConvertFlat4MiB(benchmark::State& state) { Convert(state, qxr::bench::kFlat4MiB); }
void BM_ConvertHighStart8MiBFill(benchmark::State& state) { Convert(state, qxr::bench::kHighStart); }

void BM_CheckHexTextFlat4MiB(benchmark::State& state) {
    // The file is read once, outside the timing loop, so only CheckHexText is timed.
    const std::string text = *qxr::ReadHexText(WorkDir() / qxr::bench::kFlat4MiB.fileName);
    for (auto _ : state) benchmark::DoNotOptimize(qxr::CheckHexText(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_ConvertFlat4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertHighStart8MiBFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckHexTextFlat4MiB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unknown arguments stop the program before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // If no benchmark called WorkDir, this call creates the folder and images just to remove them.
    // The error_code keeps a failed removal from throwing at exit.
    fs::remove_all(WorkDir(), ec);
    return 0;
}
