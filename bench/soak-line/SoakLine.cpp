// bench_soak_line [SEEDS] [PARALLEL]: SEEDS updates (default 30) per fault setting over qxr-linerelay,
// the odd seeds against a product that answers a damaged frame with "Receive Check Error", the even
// ones against one that stays silent; PARALLEL runs at a time (default 2). Prints a table of the
// settings against the outcomes, the mean time and the mean resends per run (data packet frames the
// program sent beyond one per packet, as qxr-linerelay saw them), and exits 1 when any run ended
// complete with a wrong image, without a cause or too slowly. QXR_BIN_DIR names the folder of the
// three programs (default: this build's).
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FaultyLineRun.h"
#include "TestPaths.h"

int main(int argc, char** argv) {
    using namespace qxr::test;
    namespace fs = std::filesystem;
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int parallel = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    if (seeds <= 0) {
        std::fprintf(stderr, "usage: bench_soak_line [SEEDS] [PARALLEL]\n");
        return 2;
    }
    const fs::path root = fs::temp_directory_path() / ("qxr-soak-line-" + std::to_string(::getpid()));
    struct Job {
        size_t setting;
        int seed;
    };
    std::vector<Job> jobs;
    for (size_t s = 0; s < LineSettings().size(); ++s)
        for (int seed = 1; seed <= seeds; ++seed) jobs.push_back({s, seed});

    std::mutex mutex;
    std::map<size_t, std::map<LineVerdict, int>> table;
    std::map<size_t, double> seconds;
    std::map<size_t, int> resends;
    std::map<size_t, int> resendsKnown;
    std::vector<std::string> failures;
    // What the failed runs died of, per setting: the run's cause in a word or two.
    std::map<size_t, std::map<std::string, int>> causes;
    auto causeOf = [](const std::string& message) -> std::string {
        for (const char* cause :
             {"no acknowledgement of the first link", "no acknowledgement of the second link", "not acknowledged after",
              "device error 3", "device error 4", "device error 7", "finish not acknowledged",
              "acknowledgements out of step"})
            if (message.find(cause) != std::string::npos) return cause;
        return "other";
    };
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            const Job job = jobs[i];
            const LineSetting& setting = LineSettings()[job.setting];
            const fs::path folder = root / (std::string(setting.name) + "-" + std::to_string(job.seed));
            const LineRunResult run = RunOverFaultyLine(setting, static_cast<uint64_t>(job.seed), job.seed % 2 == 1,
                                                        folder, BinDir());
            std::lock_guard lock(mutex);
            ++table[job.setting][run.verdict];
            seconds[job.setting] += run.seconds;
            if (run.resends >= 0) {
                resends[job.setting] += run.resends;
                ++resendsKnown[job.setting];
            }
            if (run.verdict == LineVerdict::FailedWithCause) ++causes[job.setting][causeOf(run.message)];
            if (run.verdict == LineVerdict::CompleteRight || run.verdict == LineVerdict::FailedWithCause) {
                fs::remove_all(folder);
            } else if (failures.size() < 20) {
                failures.push_back(std::string(setting.name) + " seed " + std::to_string(job.seed) + ": " +
                                   LineVerdictName(run.verdict) + " (" + folder.string() + ")");
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < parallel; ++i) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();

    const LineVerdict columns[] = {LineVerdict::CompleteRight,      LineVerdict::FailedWithCause,
                                   LineVerdict::CompleteWrong,      LineVerdict::FailedWithoutCause,
                                   LineVerdict::TooSlow,            LineVerdict::Broken};
    std::printf("| setting | runs |");
    for (LineVerdict v : columns) std::printf(" %s |", LineVerdictName(v));
    std::printf(" mean s | resends/run |\n|---|---|");
    for (size_t i = 0; i < std::size(columns); ++i) std::printf("---|");
    std::printf("---|---|\n");
    bool bad = false;
    for (size_t s = 0; s < LineSettings().size(); ++s) {
        std::printf("| %s | %d |", LineSettings()[s].name, seeds);
        for (LineVerdict v : columns) {
            const int count = table[s][v];
            std::printf(" %d |", count);
            if (count > 0 && v != LineVerdict::CompleteRight && v != LineVerdict::FailedWithCause) bad = true;
        }
        std::printf(" %.1f |", seconds[s] / seeds);
        // Runs the relay gave no status for (a harness fault, a run cut off) are left out.
        if (resendsKnown[s] > 0)
            std::printf(" %.2f |\n", static_cast<double>(resends[s]) / resendsKnown[s]);
        else
            std::printf(" - |\n");
    }
    std::printf("\nFailed runs by cause:\n");
    for (const auto& [s, counts] : causes) {
        std::printf("- %s:", LineSettings()[s].name);
        for (const auto& [cause, count] : counts) std::printf(" %s %d;", cause.c_str(), count);
        std::printf("\n");
    }
    for (const std::string& failure : failures) std::printf("%s\n", failure.c_str());
    std::error_code ec;
    if (failures.empty()) fs::remove_all(root, ec);
    return bad ? 1 : 0;
}
