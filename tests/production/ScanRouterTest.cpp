// One scanner, several ports: every serial reaches the port it was meant for, or none.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "production/ScanRouter.h"

namespace qxr::production {
namespace {

// What happens at the station, one step at a time, and what the router must answer in words.
struct Step {
    enum Kind { Waits, StopsWaiting, Scan } kind;
    size_t port = 0;     // Waits, StopsWaiting
    std::string line;    // Scan
    std::string answer;  // the station's line; empty: nothing to say
};

Step Waits(size_t port, std::string answer = {}) { return {Step::Waits, port, {}, std::move(answer)}; }
Step StopsWaiting(size_t port, std::string answer = {}) {
    return {Step::StopsWaiting, port, {}, std::move(answer)};
}
Step Scan(std::string line, std::string answer) {
    return {Step::Scan, 0, std::move(line), std::move(answer)};
}

struct Interleaving {
    const char* name;
    std::vector<Step> steps;
};

// Ports 0, 1, 2 are COM7, COM8, COM9.
const Interleaving kInterleavings[] = {
    {"one port waiting takes the serial, trimmed of the scanner's line end",
     {Waits(1), Scan("QX-0042\r\n", "serial QX-0042 goes to COM8"),
      Scan("QX-0043", "refused: no port is waiting for a serial: QX-0043 not taken")}},
    {"two waiting: the serial is held until a label names the port",
     {Waits(0), Waits(1),
      Scan("QX-0042", "which port? (COM7, COM8) for serial QX-0042: scan or type the port's label"),
      Scan("com8", "serial QX-0042 goes to COM8"), Scan("QX-0043", "serial QX-0043 goes to COM7")}},
    {"the label first, the serial next",
     {Waits(0), Waits(1), Scan("COM7", "COM7 chosen: scan its unit's serial"),
      Scan("QX-0042", "serial QX-0042 goes to COM7"), Scan("QX-0043", "serial QX-0043 goes to COM8")}},
    {"a label chosen again: the last one counts",
     {Waits(0), Waits(1), Scan("COM7", "COM7 chosen: scan its unit's serial"),
      Scan("COM8", "COM8 chosen: scan its unit's serial"), Scan("QX-0042", "serial QX-0042 goes to COM8")}},
    {"the label first even with one port waiting",
     {Waits(2), Scan("COM9", "COM9 chosen: scan its unit's serial"),
      Scan("QX-0042", "serial QX-0042 goes to COM9")}},
    {"the label of a port that is not waiting is refused, the held serial kept",
     {Waits(0), Waits(1),
      Scan("QX-0042", "which port? (COM7, COM8) for serial QX-0042: scan or type the port's label"),
      Scan("COM9", "refused: COM9 is not waiting for a serial; which port for serial QX-0042? (COM7, COM8)"),
      Scan("COM7", "serial QX-0042 goes to COM7")}},
    {"the label of a port that is not waiting, nothing held",
     {Waits(0), Scan("COM8", "refused: COM8 is not waiting for a serial"),
      Scan("QX-0042", "serial QX-0042 goes to COM7")}},
    {"a scan when no port waits goes nowhere, and is not kept for later",
     {Scan("QX-0042", "refused: no port is waiting for a serial: QX-0042 not taken"), Waits(0),
      Scan("QX-0043", "serial QX-0043 goes to COM7")}},
    {"a port pulled while a serial is held for two: asked again for the one left",
     {Waits(0), Waits(1),
      Scan("QX-0042", "which port? (COM7, COM8) for serial QX-0042: scan or type the port's label"),
      StopsWaiting(1, "which port? (COM7) for serial QX-0042: scan or type the port's label"),
      Scan("COM8", "refused: COM8 is not waiting for a serial; which port for serial QX-0042? (COM7)"),
      Scan("COM7", "serial QX-0042 goes to COM7")}},
    {"every port pulled while a serial is held: the serial is dropped",
     {Waits(0), Waits(1),
      Scan("QX-0042", "which port? (COM7, COM8) for serial QX-0042: scan or type the port's label"),
      StopsWaiting(0, "which port? (COM8) for serial QX-0042: scan or type the port's label"),
      StopsWaiting(1, "refused: serial QX-0042 dropped: no port waits for a serial now"), Waits(1),
      Scan("QX-0043", "serial QX-0043 goes to COM8")}},
    {"the chosen port pulled before its serial came: the serial is not passed to another",
     {Waits(0), Waits(1), Scan("COM8", "COM8 chosen: scan its unit's serial"),
      StopsWaiting(1, "refused: COM8 waits no more: scan its label again when its next unit is there"),
      Scan("QX-0042", "serial QX-0042 goes to COM7")}},
    {"a port that starts waiting while a serial is held joins the question",
     {Waits(0), Waits(1),
      Scan("QX-0042", "which port? (COM7, COM8) for serial QX-0042: scan or type the port's label"),
      Waits(2, "which port? (COM7, COM8, COM9) for serial QX-0042: scan or type the port's label"),
      Scan("COM9", "serial QX-0042 goes to COM9")}},
    {"another serial while one is held replaces it; only a label sends it on",
     {Waits(0), Waits(1),
      Scan("QX-0042", "which port? (COM7, COM8) for serial QX-0042: scan or type the port's label"),
      Scan("QX-0044", "which port? (COM7, COM8) for serial QX-0044: scan or type the port's label"),
      Scan("COM8", "serial QX-0044 goes to COM8"), Scan("QX-0042", "serial QX-0042 goes to COM7")}},
    {"a port that got its serial waits no more until it says so",
     {Waits(0), Scan("QX-0042", "serial QX-0042 goes to COM7"),
      Scan("COM7", "refused: COM7 is not waiting for a serial"), Waits(0),
      Scan("QX-0043", "serial QX-0043 goes to COM7")}},
    {"a bare Enter says nothing and changes nothing",
     {Waits(0), Waits(1), Scan("COM8", "COM8 chosen: scan its unit's serial"), Scan(" \r\n", ""),
      Scan("QX-0042", "serial QX-0042 goes to COM8")}},
    {"a misread scan is refused and the choice stays",
     {Waits(0), Waits(1), Scan("COM8", "COM8 chosen: scan its unit's serial"),
      Scan("Q?-00",
           "refused: serial \"Q?-00\" does not match the pattern QX-\\d{4}: a misread? scan it again"),
      Scan("QX-0042", "serial QX-0042 goes to COM8")}},
};

TEST(ScanRouterTest, EachInterleavingEndsWithTheSerialOnItsPortOrOnNone) {
    auto pattern = SerialPattern::Make(R"(QX-\d{4})");
    ASSERT_TRUE(std::holds_alternative<SerialPattern>(pattern));
    for (const Interleaving& interleaving : kInterleavings) {
        SCOPED_TRACE(interleaving.name);
        ScanRouter router({"COM7", "COM8", "COM9"}, std::get<SerialPattern>(pattern));
        for (size_t i = 0; i < interleaving.steps.size(); ++i) {
            const Step& step = interleaving.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1) +
                         (step.kind == Step::Scan ? " scan " + step.line : ""));
            const ScanAnswer answer = step.kind == Step::Waits          ? router.PortWaits(step.port)
                                      : step.kind == Step::StopsWaiting ? router.PortStopsWaiting(step.port)
                                                                        : router.LineScanned(step.line);
            EXPECT_EQ(router.AnswerText(answer), step.answer);
        }
    }
}

TEST(ScanRouterTest, AnswersNameThePortByItsIndex) {
    ScanRouter router({"COM7", "COM8"});
    router.PortWaits(0);
    router.PortWaits(1);
    const ScanAnswer held = router.LineScanned("QX-0042");
    ASSERT_TRUE(std::holds_alternative<AskWhichPort>(held));
    EXPECT_EQ(std::get<AskWhichPort>(held).ports, (std::vector<size_t>{0, 1}));
    const ScanAnswer delivered = router.LineScanned("COM8\r");
    ASSERT_TRUE(std::holds_alternative<SerialForPort>(delivered));
    EXPECT_EQ(std::get<SerialForPort>(delivered).port, 1u);
    EXPECT_EQ(std::get<SerialForPort>(delivered).serial, "QX-0042");
    EXPECT_FALSE(router.IsWaiting(1));
    EXPECT_TRUE(router.IsWaiting(0));

    // A refusal concerns the port that alone was meant: the one waiting, or the one chosen.
    const ScanAnswer misread = router.LineScanned("QX\x01");
    ASSERT_TRUE(std::holds_alternative<ScanRefused>(misread));
    EXPECT_EQ(std::get<ScanRefused>(misread).port, 0u);
    router.PortWaits(1);
    const ScanAnswer unclear = router.LineScanned("QX\x01");
    ASSERT_TRUE(std::holds_alternative<ScanRefused>(unclear));
    EXPECT_EQ(std::get<ScanRefused>(unclear).port, std::nullopt) << "two wait: no port's line to show it on";
}

}  // namespace
}  // namespace qxr::production
