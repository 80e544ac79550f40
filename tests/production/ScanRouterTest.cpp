// One scanner, several ports: every serial reaches the port it was meant for, or none, and never
// without a word.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "production/ScanLines.h"
#include "production/ScanRouter.h"

namespace qxr::production {
namespace {

// What happens at the station, one step at a time, and what the router must answer in words
// (answers of one step joined by " | "; for Begins, the serial the unit begins with).
struct Step {
    // Each kind drives one router call: Takes calls PortTakesSerials, Begins calls UnitBegins and
    // compares the serial it returns, Ends calls UnitEnds, Leaves calls PortLeaves, and Scan calls
    // LineScanned with `line`.
    enum Kind { Takes, Begins, Ends, Leaves, Scan } kind;
    // Index into the router's label list, so 0, 1 and 2 are COM7, COM8 and COM9. Scan steps leave
    // it at 0 and never read it, because the router works out the port from what was scanned.
    size_t port = 0;
    std::string line;    // Scan
    std::string answer;  // empty: nothing to say (Begins: no serial)
};

// With the answer left at its default, the step must produce no answers at all. For Begins, the
// second argument is the serial the unit is expected to start with.
Step Takes(size_t port, std::string answer = {}) { return {Step::Takes, port, {}, std::move(answer)}; }
Step Begins(size_t port, std::string serial = {}) { return {Step::Begins, port, {}, std::move(serial)}; }
Step Ends(size_t port, std::string answer = {}) { return {Step::Ends, port, {}, std::move(answer)}; }
Step Leaves(size_t port, std::string answer = {}) { return {Step::Leaves, port, {}, std::move(answer)}; }
Step Scan(std::string line, std::string answer) { return {Step::Scan, 0, std::move(line), std::move(answer)}; }

// `name` goes into SCOPED_TRACE, so a failing expectation names its case. The steps run in order
// on a router of their own.
struct Interleaving {
    const char* name;
    std::vector<Step> steps;
};

// The opening of the question asked when only COM7 and COM8 take serials; the cases add the serial
// and kLabelHint after it.
constexpr char kAsk78[] = "which port? (COM7, COM8) for serial ";
// Closes every "which port?" question, right after the serial it asks about.
constexpr char kLabelHint[] = ": scan or type the port's label";

// Ports 0, 1, 2 are COM7, COM8, COM9.
const Interleaving kInterleavings[] = {
    {"one port taking serials takes the serial, trimmed of the scanner's line end",
     {Takes(1), Scan("QX-0042\r\n", "serial QX-0042 goes to COM8"),
      Scan("QX-0043", "refused: every port waiting holds a serial: QX-0043 not taken; scan a port's label, then a "
                      "serial, to replace its"),
      Begins(1, "QX-0042")}},
    {"no port takes serials: the scan goes nowhere and is not kept",
     {Scan("QX-0042", "refused: no port is waiting for a serial: QX-0042 not taken"), Takes(0),
      Scan("QX-0043", "serial QX-0043 goes to COM7"), Begins(0, "QX-0043")}},
    {"two serials waiting for their ports: each label pairs the oldest, and says which (none dropped)",
     {Takes(0), Takes(1), Takes(2), Scan("QX-0006", "which port? (COM7, COM8, COM9) for serial QX-0006" + std::string(kLabelHint)),
      Scan("QX-0007", "which port? (COM7, COM8, COM9) for serial QX-0006: scan or type the port's label; waiting "
                      "after it: QX-0007"),
      Scan("COM8", "serial QX-0006 goes to COM8 | which port? (COM7, COM9) for serial QX-0007" + std::string(kLabelHint)),
      Scan("COM9", "serial QX-0007 goes to COM9"), Begins(1, "QX-0006"), Begins(2, "QX-0007")}},
    {"a refused label routes the next serial nowhere",
     {Takes(0), Takes(1), Begins(1), Scan("COM8", "refused: COM8 is not waiting for a serial"),
      Scan("QX-0902", "refused: QX-0902 not taken: the label before it was refused; scan a port's label again"),
      Scan("QX-0903", "serial QX-0903 goes to COM7"), Begins(0, "QX-0903")}},
    {"a double read: the second scan of a held serial is refused and named",
     {Takes(0), Takes(1), Scan("COM7", "COM7 chosen: scan its unit's serial"),
      Scan("QX-1001", "serial QX-1001 goes to COM7"), Scan("QX-1001", "refused: QX-1001 is COM7's"),
      Begins(0, "QX-1001"), Begins(1, "")}},
    {"a serial in flight is refused on another port too",
     {Takes(0), Scan("QX-1001", "serial QX-1001 goes to COM7"), Begins(0, "QX-1001"), Takes(1),
      Scan("QX-1001", "refused: QX-1001 is COM7's unit's, in its update now"), Ends(0), Takes(0),
      Scan("COM8", "COM8 chosen: scan its unit's serial"), Scan("QX-1001", "serial QX-1001 goes to COM8")}},
    {"a misread replaced: label, then serial, says what it replaces",
     {Takes(0), Takes(1), Scan("COM7", "COM7 chosen: scan its unit's serial"),
      Scan("QX-00", "serial QX-00 goes to COM7"), Scan("COM7", "COM7 chosen: scan the serial to replace QX-00"),
      Scan("QX-0001", "serial QX-0001 goes to COM7, replacing QX-00"), Begins(0, "QX-0001"), Begins(1, "")}},
    {"a misread put right while its unit is in its update: the record is to carry the serial scanned last",
     {Takes(0), Takes(1), Scan("COM7", "COM7 chosen: scan its unit's serial"),
      Scan("QX-00", "serial QX-00 goes to COM7"), Begins(0, "QX-00"),
      Scan("COM7", "COM7 chosen: scan the serial to replace QX-00, its unit's in its update"),
      Scan("QX-0001", "serial QX-0001 goes to COM7's unit in its update, replacing QX-00"), Ends(0),
      Scan("QX-0002", "serial QX-0002 goes to COM8")}},
    {"a label whose unit began before its serial came: the serial is that unit's, never another port's",
     {Takes(0), Takes(1), Scan("QX-0001", std::string(kAsk78) + "QX-0001" + kLabelHint),
      Scan("COM7", "serial QX-0001 goes to COM7"), Scan("COM7", "COM7 chosen: scan the serial to replace QX-0001"),
      Begins(0, "QX-0001"), Scan("QX-0009", "serial QX-0009 goes to COM7's unit in its update, replacing QX-0001")}},
    {"the unit recorded before the serial to replace its own came: that serial goes nowhere",
     {Takes(0), Scan("QX-00", "serial QX-00 goes to COM7"), Begins(0, "QX-00"),
      Scan("COM7", "COM7 chosen: scan the serial to replace QX-00, its unit's in its update"),
      Ends(0, "refused: COM7's unit was recorded with QX-00 before its serial was scanned"), Takes(0),
      Scan("QX-0001", "refused: QX-0001 not taken: the label before it was refused; scan a port's label again")}},
    {"the same serial scanned again for its own port changes nothing",
     {Takes(0), Scan("QX-0001", "serial QX-0001 goes to COM7"), Scan("COM7", "COM7 chosen: scan the serial to replace QX-0001"),
      Scan("QX-0001", "COM7 holds serial QX-0001 already"), Begins(0, "QX-0001")}},
    {"scan-ahead: a port takes its next serial while its verdict shows, before its unit leaves",
     {Takes(0), Takes(1), Scan("COM8", "COM8 chosen: scan its unit's serial"), Scan("QX-0001", "serial QX-0001 goes to COM8"),
      Scan("COM7", "COM7 chosen: scan its unit's serial"), Scan("QX-0002", "serial QX-0002 goes to COM7"),
      Begins(1, "QX-0001"), Ends(1), Takes(1), Scan("QX-0003", "serial QX-0003 goes to COM8"), Begins(1, "QX-0003")}},
    {"another bench's label is a label, never a serial, and the serial after it goes nowhere",
     {Takes(0), Scan("COM10", "refused: COM10 is no port of this station"),
      Scan("QX-0001", "refused: QX-0001 not taken: the label before it was refused; scan a port's label again"),
      Scan("usb:A10K3Q", "refused: usb:A10K3Q is no port of this station"), Scan("COM7", "COM7 chosen: scan its unit's serial"),
      Scan("QX-0001", "serial QX-0001 goes to COM7")}},
    {"the adapter pulled: the held serial is dropped and said",
     {Takes(0), Scan("QX-0001", "serial QX-0001 goes to COM7"), Leaves(0, "serial QX-0001 dropped: COM7 went away"),
      Takes(0), Begins(0, "")}},
    {"serials waiting when the last port that could take them leaves are dropped, each said",
     {Takes(0), Takes(1), Scan("QX-0001", std::string(kAsk78) + "QX-0001" + kLabelHint),
      Leaves(1, "which port? (COM7) for serial QX-0001" + std::string(kLabelHint)),
      Leaves(0, "serial QX-0001 dropped: no port takes a serial now")}},
    {"the chosen port leaves before its serial came: the serial is not passed to another",
     {Takes(0), Takes(1), Scan("COM8", "COM8 chosen: scan its unit's serial"),
      Leaves(1, "refused: COM8 takes no serial now: scan its label again when it does"),
      Scan("QX-0042", "refused: QX-0042 not taken: the label before it was refused; scan a port's label again"),
      Scan("QX-0043", "serial QX-0043 goes to COM7")}},
    {"a port that starts taking serials joins the open question",
     {Takes(0), Takes(1), Scan("QX-0042", std::string(kAsk78) + "QX-0042" + kLabelHint),
      Takes(2, "which port? (COM7, COM8, COM9) for serial QX-0042" + std::string(kLabelHint)),
      Scan("com9", "serial QX-0042 goes to COM9")}},
    {"a misread refused by the pattern keeps the label's choice",
     {Takes(0), Takes(1), Scan("COM8", "COM8 chosen: scan its unit's serial"),
      Scan("Q?-00", "refused: serial \"Q?-00\" does not match the pattern QX-\\d{2,4}: a misread? scan it again"),
      Scan("QX-0042", "serial QX-0042 goes to COM8")}},
    {"a bare Enter says nothing and changes nothing",
     {Takes(0), Takes(1), Scan("COM8", "COM8 chosen: scan its unit's serial"), Scan(" \r\n", ""),
      Scan("QX-0042", "serial QX-0042 goes to COM8")}},
};

// Renders each answer with the router's own AnswerText and joins them with " | ", so a step
// expecting several answers is one string. For answers "a" and "b" the result is "a | b"; an empty
// list gives "", which is what a step expecting nothing compares against.
std::string Joined(const ScanRouter& router, const ScanAnswers& answers) {
    std::string text;
    // The separator is added only once text holds something, so the first answer gets none.
    for (const ScanAnswer& answer : answers) text += (text.empty() ? "" : " | ") + router.AnswerText(answer);
    return text;
}

// Runs every interleaving against a three-port router that checks serials with QX-\d{2,4},
// comparing each step's answers in turn.
TEST(ScanRouterTest, EachInterleavingEndsWithTheSerialOnItsPortOrOnNone) {
    // Make returns either a SerialPattern or a SerialPatternError. The ASSERT stops the test
    // before std::get could throw on a refused pattern.
    auto pattern = SerialPattern::Make(R"(QX-\d{2,4})");
    ASSERT_TRUE(std::holds_alternative<SerialPattern>(pattern));
    for (const Interleaving& interleaving : kInterleavings) {
        SCOPED_TRACE(interleaving.name);
        // A fresh router per interleaving keeps held serials, open questions and refused labels
        // from one case out of the next.
        ScanRouter router({"COM7", "COM8", "COM9"}, std::get<SerialPattern>(pattern));
        for (size_t i = 0; i < interleaving.steps.size(); ++i) {
            const Step& step = interleaving.steps[i];
            // The trace numbers steps from 1 and adds the scanned text, for example "step 3 scan
            // QX-0043", so a failure points at one step of its case.
            SCOPED_TRACE("step " + std::to_string(i + 1) + (step.kind == Step::Scan ? " scan " + step.line : ""));
            switch (step.kind) {
                case Step::Takes: EXPECT_EQ(Joined(router, router.PortTakesSerials(step.port)), step.answer); break;
                // UnitBegins gives an optional serial. value_or("") lets Begins(port) with no
                // serial require that the unit begins without one.
                case Step::Begins: EXPECT_EQ(router.UnitBegins(step.port).value_or(""), step.answer); break;
                case Step::Ends: EXPECT_EQ(Joined(router, router.UnitEnds(step.port)), step.answer); break;
                case Step::Leaves:
                    // The reason passed is the port's label plus " went away". The drop answers
                    // quote it, for example "serial QX-0001 dropped: COM7 went away".
                    EXPECT_EQ(Joined(router, router.PortLeaves(step.port, router.Label(step.port) + " went away")),
                              step.answer);
                    break;
                // Lines go in raw, including "\r\n" or bare blanks; the router trims them itself,
                // and a blank line yields no answer.
                case Step::Scan: EXPECT_EQ(Joined(router, router.LineScanned(step.line)), step.answer); break;
            }
        }
    }
}

// Checks the router's third argument: a check called on each serial, whose returned text refuses
// it. No pattern is given here, so only this check can refuse.
TEST(ScanRouterTest, TheLineCanRefuseASerialBeforeItGoesAnywhere) {
    // Only QX-0001 is refused; every other serial yields nullopt and passes.
    ScanRouter router({"COM7", "COM8"}, std::nullopt, [](const std::string& serial) -> std::optional<std::string> {
        if (serial == "QX-0001") return "--no-repeat: QX-0001 updated before";
        return std::nullopt;
    });
    // The answers of these two calls are not checked; they only put both ports in the state of
    // taking serials.
    router.PortTakesSerials(0);
    router.PortTakesSerials(1);
    EXPECT_EQ(Joined(router, router.LineScanned("COM7")), "COM7 chosen: scan its unit's serial");
    const ScanAnswers refused = router.LineScanned("QX-0001");
    ASSERT_EQ(refused.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<ScanRefused>(refused[0]));
    // The refusal carries port 0, the port COM7's label chose, so the front end can show it on
    // that port's line.
    EXPECT_EQ(std::get<ScanRefused>(refused[0]).port, 0u) << "said on the line of the port it was meant for";
    // The refused serial is not held anywhere, not even on the chosen port.
    EXPECT_FALSE(router.Held(0).has_value());
    // The refusal keeps the label's choice: with two ports taking serials, QX-0002 still goes to
    // COM7 without rescanning its label.
    EXPECT_EQ(Joined(router, router.LineScanned("QX-0002")), "serial QX-0002 goes to COM7");
}

// Checks what counts as a port label. COM with digits in either case, a Windows device path, a
// usb: name and a /dev path are labels. A serial, COMMON-1, a bare COM and 1COM7 are not.
TEST(ScanRouterTest, AnythingThatLooksLikeAPortIsALabel) {
    struct Case {
        const char* text;
        bool label;
    };
    const Case cases[] = {{"COM10", true},      {"com3", true},         {"\\\\.\\COM12", true},
                          {"usb:A10K3Q", true}, {"/dev/ttyUSB0", true}, {"QX-0001", false},
                          {"COMMON-1", false},  {"COM", false},         {"1COM7", false}};
    // Streaming the text makes a failure name the case that failed.
    for (const Case& c : cases) EXPECT_EQ(LooksLikePortLabel(c.text), c.label) << c.text;
}

// ScanLines cuts fed chunks into lines. CR, LF and CR LF each end exactly one line, even when CR
// and LF come in separate Feed calls, and Finish gives back a last line that no end closed.
TEST(ScanLinesTest, CrCrLfAndLfEachEndOneScan) {
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    // The last case shows that a second CR ends an empty line of its own and is not taken as part
    // of one line end.
    const Case cases[] = {
        {{"QX-1\rQX-2\r"}, {"QX-1", "QX-2"}},
        {{"QX-1\r\nQX-2\n"}, {"QX-1", "QX-2"}},
        {{"QX-1\r", "\nQX-2\r", "\n"}, {"QX-1", "QX-2"}},  // CR LF split across reads is one end
        {{"COM7\nQX-1\n\nQX-2"}, {"COM7", "QX-1", "", "QX-2"}},  // the unended last scan at the end
        {{"QX-1\r\r"}, {"QX-1", ""}},
    };
    // A fresh splitter per case, since the splitter keeps a trailing CR or unended text between
    // Feed calls, as the third case depends on.
    for (const Case& c : cases) {
        ScanLines splitter;
        std::vector<std::string> lines;
        for (const std::string& chunk : c.chunks)
            for (std::string& line : splitter.Feed(chunk)) lines.push_back(std::move(line));
        // Finish gives back what is still unended. In the fourth case that is "QX-2"; in the
        // others it is nothing.
        for (std::string& line : splitter.Finish()) lines.push_back(std::move(line));
        EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.chunks);
    }
}

}  // namespace
}  // namespace qxr::production
