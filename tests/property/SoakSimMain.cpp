// make soak-sim N=...: the transfer simulation on N schedules (a million takes a while), with a
// progress line and the counts at the end. Each counterexample is shrunk to its few events and
// printed with the command lines that replay it; its HEX image goes to the replay folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <rapidcheck.h>

#include "TransferRun.h"

namespace {

using namespace qxr::simulation;

// Whether `schedule` breaks the same promise.
bool Fails(const Schedule& schedule, const std::string& promise) {
    const Verdict verdict = RunSchedule(schedule);
    return verdict.kind == VerdictKind::Counterexample && verdict.promise == promise;
}

// Greedy shrinking: take the first smaller schedule that still breaks `promise`, until none does.
Schedule Shrunk(rc::Shrinkable<Schedule> failing, const std::string& promise, int maxSteps) {
    for (int step = 0; step < maxSteps; ++step) {
        auto shrinks = failing.shrinks();
        bool smaller = false;
        while (auto candidate = shrinks.next()) {
            if (Fails(candidate->value(), promise)) {
                failing = *candidate;
                smaller = true;
                break;
            }
        }
        if (!smaller) break;
    }
    return failing.value();
}

}  // namespace

int main(int argc, char** argv) {
    const long long count = argc > 1 ? std::atoll(argv[1]) : 100000;
    const uint64_t firstSeed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const std::filesystem::path folder = argc > 3 ? argv[3] : "soak-sim";
    const int shownPerKind = 3;
    std::map<VerdictKind, long long> counts;
    std::map<std::string, long long> kinds;  // counterexamples by the promise they broke
    const auto start = std::chrono::steady_clock::now();
    for (long long i = 0; i < count; ++i) {
        const rc::Random random(firstSeed + static_cast<uint64_t>(i));
        const rc::Shrinkable<Schedule> drawn = GenSchedule()(random, static_cast<int>(i % 101));
        const Schedule schedule = drawn.value();
        const Verdict verdict = RunSchedule(schedule);
        ++counts[verdict.kind];
        if (verdict.kind == VerdictKind::Counterexample && kinds[verdict.promise]++ < shownPerKind) {
            const Schedule small = Shrunk(drawn, verdict.promise, 200);
            std::fprintf(stdout, "\ncounterexample (schedule %lld, shrunk):\n%s", i,
                         Report(small, RunSchedule(small), folder).c_str());
            std::fflush(stdout);
        }
        if ((i + 1) % 1000 == 0 || i + 1 == count) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "\r%lld of %lld schedules, %.0f a second, %lld counterexamples   ", i + 1, count,
                         (i + 1) / seconds, counts[VerdictKind::Counterexample]);
        }
    }
    std::fprintf(stderr, "\n");
    std::printf("\n%lld schedules: complete-right %lld, failed-with-cause %lld, forged-apart %lld, counterexamples %lld\n",
                count, counts[VerdictKind::CompleteRight], counts[VerdictKind::FailedWithCause],
                counts[VerdictKind::ForgedApart], counts[VerdictKind::Counterexample]);
    for (const auto& [promise, n] : kinds) std::printf("  %8lld  %s\n", n, promise.c_str());
    return counts[VerdictKind::Counterexample] == 0 ? 0 : 1;
}
