// The earlier-pass check of a scanned serial with updates.log holding 100,000 and 400,000 records
// (400,000: about 17 days of four ports over two shifts): a look-up in the station's index, the
// index's one build at the start (reading the log included), and the whole log read for one check.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "production/SerialIndex.h"
#include "record/UpdateRecord.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string SerialOf(int64_t i) { return "QX-" + std::to_string(1'000'000 + i); }

// A data folder whose updates.log holds `records` station records, nine in ten passes.
const fs::path& LogFolder(int64_t records) {
    static std::map<int64_t, fs::path> folders;
    auto& folder = folders[records];
    if (!folder.empty()) return folder;
    folder = fs::temp_directory_path() / ("qxr-serial-bench-" + std::to_string(getpid()) + "-" + std::to_string(records));
    fs::create_directories(folder);
    std::ofstream out(folder / "updates.log", std::ios::binary);
    qxr::UpdateRecord record;
    record.port = "COM7";
    record.station = "bench-3";
    record.operatorName = "li";
    record.hexPath = "/line/RVN_3.4.hex";
    record.message = "complete, 61440 bytes";
    for (int64_t i = 0; i < records; ++i) {
        record.serial = SerialOf(i);
        record.unit = static_cast<int>(i + 1);
        record.complete = i % 10 != 0;
        record.started = std::chrono::system_clock::time_point(1'800'000'000s + std::chrono::seconds(i * 20));
        record.ended = record.started + 18s;
        out << qxr::UpdateRecordToJson(record) << '\n';
    }
    return folder;
}

void BM_LookUpInTheIndex(benchmark::State& state) {
    const qxr::UpdateLog log = qxr::ReadUpdateRecords(LogFolder(state.range(0)));
    const qxr::production::SerialIndex index(log.records);
    int64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.EarlierPass(SerialOf(i)));
        i = (i + 7919) % state.range(0);
    }
}
BENCHMARK(BM_LookUpInTheIndex)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMicrosecond);

void BM_BuildTheIndexAtStart(benchmark::State& state) {
    const fs::path& folder = LogFolder(state.range(0));
    for (auto _ : state) {
        const qxr::UpdateLog log = qxr::ReadUpdateRecords(folder);
        const qxr::production::SerialIndex index(log.records);
        benchmark::DoNotOptimize(index.EarlierPass(SerialOf(1)));
    }
}
BENCHMARK(BM_BuildTheIndexAtStart)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// As every scan did before the index: the whole log read and searched.
void BM_ReadTheWholeLogForOneCheck(benchmark::State& state) {
    const fs::path& folder = LogFolder(state.range(0));
    for (auto _ : state) {
        const qxr::UpdateLog log = qxr::ReadUpdateRecords(folder);
        benchmark::DoNotOptimize(qxr::LastPassOfSerial(log.records, SerialOf(state.range(0) / 2)));
    }
}
BENCHMARK(BM_ReadTheWholeLogForOneCheck)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        if (entry.path().filename().string().starts_with("qxr-serial-bench-" + std::to_string(getpid())))
            fs::remove_all(entry.path());
}
