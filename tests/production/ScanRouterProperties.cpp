// The scanner's side of a shift as random schedules: ports that start and end units, leave and come
// back, and an operator who scans serials and labels in any order, reads twice, misreads and scans
// other benches' labels. Whatever the schedule, no serial names two units, none vanishes without a
// word, a serial after a label goes to that label's port or nowhere, and a unit begins with the
// serial last given to its port. A failing schedule shrinks to its few steps and prints them.
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "production/ScanRouter.h"

namespace qxr::production {
namespace {

const std::vector<std::string> kLabels = {"COM7", "COM8", "COM9"};
// Few serials, so double reads and serials scanned for two ports come often.
const std::vector<std::string> kSerials = {"QX-0001", "QX-0002", "QX-0003", "QX-0004", "QX-0005"};

enum class PortState { Idle, Taking, Running };

// Every serial a port holds, has in flight or waits for "which port?": no serial is in two places.
std::vector<std::string> Placed(const ScanRouter& router) {
    std::vector<std::string> placed(router.Waiting().begin(), router.Waiting().end());
    for (size_t port = 0; port < kLabels.size(); ++port) {
        if (auto held = router.Held(port)) placed.push_back(*held);
        if (auto running = router.InFlight(port)) placed.push_back(*running);
    }
    return placed;
}

// The serials the answers of one step let go, or say were replaced.
std::set<std::string> SaidGone(const ScanAnswers& answers) {
    std::set<std::string> gone;
    for (const ScanAnswer& answer : answers) {
        if (const auto* dropped = std::get_if<SerialDropped>(&answer)) gone.insert(dropped->serial);
        if (const auto* given = std::get_if<SerialForPort>(&answer); given && given->replaced)
            gone.insert(*given->replaced);
    }
    return gone;
}

void OneShift(const std::vector<std::pair<int, int>>& schedule) {
    ScanRouter router(kLabels);
    std::vector<PortState> ports(kLabels.size(), PortState::Idle);
    // What the router last said each port holds for its next unit.
    std::vector<std::optional<std::string>> given(kLabels.size());
    std::optional<size_t> labelBefore;  // the port of the label scanned just before, if the last line was one
    bool foreignLabelBefore = false;
    std::string lastLine;
    std::string story;
    // A failure names the property and tells the shrunk schedule as the operator lived it.
    auto require = [&story](bool holds, const char* property) {
        if (!holds) RC_FAIL(std::string(property) + " after: " + story);
    };
    for (const auto& [kind, arg] : schedule) {
        const size_t port = static_cast<size_t>(arg) % kLabels.size();
        const std::set<std::string> before = [&] {
            const auto placed = Placed(router);
            return std::set<std::string>(placed.begin(), placed.end());
        }();
        std::set<std::string> moved;  // into a unit, which is no loss
        ScanAnswers answers;
        std::optional<std::string> line;
        switch (kind) {
            case 0:  // a port starts taking serials (started, or its verdict shows)
                if (ports[port] == PortState::Running) {
                    story += kLabels[port] + " unit ends; ";
                    // Its serial goes with its record: no loss.
                    if (auto recorded = router.InFlight(port)) moved.insert(*recorded);
                    answers = router.UnitEnds(port);
                }
                story += kLabels[port] + " takes serials; ";
                ports[port] = PortState::Taking;
                {
                    const ScanAnswers more = router.PortTakesSerials(port);
                    answers.insert(answers.end(), more.begin(), more.end());
                }
                break;
            case 1: {  // its next unit answers and begins: a scanning station begins none without a serial
                if (ports[port] != PortState::Taking || !given[port]) continue;
                story += kLabels[port] + " unit begins; ";
                const std::optional<std::string> serial = router.UnitBegins(port);
                require(serial == given[port], "a unit begins with the serial last given to its port");
                if (serial) moved.insert(*serial);
                given[port].reset();
                ports[port] = PortState::Running;
                break;
            }
            case 2:  // the adapter pulled
                story += kLabels[port] + " pulled; ";
                if (ports[port] == PortState::Running) {
                    if (auto recorded = router.InFlight(port)) moved.insert(*recorded);
                    answers = router.UnitEnds(port);
                }
                {
                    const ScanAnswers more = router.PortLeaves(port, kLabels[port] + " went away");
                    answers.insert(answers.end(), more.begin(), more.end());
                }
                given[port].reset();
                ports[port] = PortState::Idle;
                break;
            case 3:  // a port's label
                line = kLabels[port];
                break;
            case 4:  // another bench's label
                line = "COM1" + std::to_string(port);
                break;
            case 5:  // the same scan again: a double read
                if (lastLine.empty()) continue;
                line = lastLine;
                break;
            default:  // a serial
                line = kSerials[static_cast<size_t>(arg) % kSerials.size()];
                break;
        }
        if (line) {
            story += "scan " + *line + "; ";
            const std::optional<size_t> pairedBefore = labelBefore;
            answers = router.LineScanned(*line);
            const bool isSerial = std::find(kSerials.begin(), kSerials.end(), *line) != kSerials.end();
            for (const ScanAnswer& answer : answers) {
                const auto* to = std::get_if<SerialForPort>(&answer);
                if (!to) continue;
                // A serial after a label goes to that label's port or nowhere; after another bench's
                // label, nowhere.
                if (isSerial && labelBefore) require(to->port == *labelBefore, "a serial after a label goes to that port");
                if (isSerial) require(!foreignLabelBefore, "a serial after another bench's label goes nowhere");
            }
            // What the line began: a pairing with a port (its label chosen), a pairing with none (a
            // label refused, another bench's), or nothing (a serial, or a label that answered "which
            // port?" for a serial waiting).
            labelBefore.reset();
            foreignLabelBefore = false;
            if (!isSerial) {
                for (const ScanAnswer& answer : answers) {
                    if (const auto* chosen = std::get_if<PortChosen>(&answer)) labelBefore = chosen->port;
                    if (std::holds_alternative<ScanRefused>(answer)) foreignLabelBefore = true;
                }
            } else if (std::any_of(answers.begin(), answers.end(), [](const ScanAnswer& a) {
                           return std::holds_alternative<ScanRefused>(a);
                       })) {
                // A serial refused after a port's label leaves that pairing as it was; the serial
                // after a refused label is the one that pairing sent nowhere.
                labelBefore = pairedBefore;
            }
            lastLine = *line;
        } else if (std::any_of(answers.begin(), answers.end(),
                               [](const ScanAnswer& a) { return std::holds_alternative<ScanRefused>(a); })) {
            // The label's port went, or its unit was recorded, before its serial came: that serial
            // goes nowhere.
            labelBefore.reset();
            foreignLabelBefore = true;
        }
        for (const ScanAnswer& answer : answers)
            if (const auto* to = std::get_if<SerialForPort>(&answer); to && !to->inFlight) given[to->port] = to->serial;
        for (size_t p = 0; p < kLabels.size(); ++p) require(router.Held(p) == given[p], "a port holds what it was last given");

        // No serial in two places.
        const std::vector<std::string> placed = Placed(router);
        const std::set<std::string> after(placed.begin(), placed.end());
        require(after.size() == placed.size(), "no serial in two places");
        // None gone without a word.
        const std::set<std::string> said = SaidGone(answers);
        for (const std::string& serial : before)
            if (!after.count(serial) && !moved.count(serial) && !said.count(serial))
                RC_FAIL("serial " + serial + " vanished without a word: " + story);
    }
}

TEST(ScanRouterProperties, NoScheduleLosesAMisroutesOrDoublesASerial) {
    // A fixed budget in the suite; RC_PARAMS=max_success=100000 runs a soak.
    ::setenv("RC_PARAMS", "max_success=5000", 0);
    const bool held = rc::check("no schedule loses, misroutes or doubles a serial", [] {
        const auto schedule = *rc::gen::container<std::vector<std::pair<int, int>>>(
            rc::gen::pair(rc::gen::inRange(0, 9), rc::gen::inRange(0, 60)));
        OneShift(schedule);
    });
    EXPECT_TRUE(held);
}

}  // namespace
}  // namespace qxr::production
