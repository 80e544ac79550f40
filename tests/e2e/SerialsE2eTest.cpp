// A production line's serials and released image, end to end: a station of simulated products whose
// labels are scanned on standard input, a misread and a repeated serial refused on the port's line,
// and flash --job refusing an image that is not the released one before any port is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>

#include "FlashCliFixture.h"
#include "cli/CliCommand.h"
#include "record/UpdateRecord.h"

namespace qxr::test {
namespace {

using cli::kExitImageRefused;
using cli::kExitOk;

// qxr-flash station whose standard input is a pipe the test writes to, as a scanner types into it.
class ScannedStation {
  public:
    // Prepends the qxr-flash binary and its station command to `args`, then spawns it with the
    // read end of a pipe as its standard input and its output in flash.out and flash.err, opened
    // relative to the current working directory. If the pipe cannot be made, both the pid and the
    // write end stay -1. If the spawn fails, only the pid is -1.
    explicit ScannedStation(std::vector<std::string> args) {
        args.insert(args.begin(), {(BinDir() / "qxr-flash").string(), "station"});
        int scanner[2];
        // O_CLOEXEC keeps both pipe ends out of the child, except the copy dup2 puts on standard
        // input. So the child holds no write end, and it sees its input end once the test closes
        // its own.
        if (::pipe2(scanner, O_CLOEXEC) != 0) return;
        std::vector<char*> argv;
        // The argv pointers point into `args`' strings, which live until the constructor returns,
        // after posix_spawn has copied them.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, scanner[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "flash.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "flash.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A failed spawn leaves m_pid at -1, so the destructor neither waits for nor kills
        // anything.
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(scanner[0]);
        // Only the write end stays with the test; each Scan writes to it.
        m_scanner = scanner[1];
    }
    // The write end is closed first, so the station's standard input ends before it is sent SIGINT
    // and waited on for 10 s. A station still running after that is killed and reaped, so no child
    // outlives the test.
    ~ScannedStation() {
        if (m_scanner >= 0) ::close(m_scanner);
        // WaitForChild gives a negative value when the child did not end within the limit, as
        // Interrupt's comment states.
        if (m_pid > 0 && WaitForChild(m_pid, m_status, SIGINT, 10s) < 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Copies are deleted so that a single object owns the pid and the pipe end, and neither is
    // closed or signalled twice.
    ScannedStation(const ScannedStation&) = delete;
    ScannedStation& operator=(const ScannedStation&) = delete;

    // One line as a scanner sends it, with its carriage return.
    void Scan(const std::string& text) const {
        const std::string line = text + "\r\n";
        // ASSERT inside a void helper ends only Scan. The test is marked failed, but the caller's
        // following steps still run.
        ASSERT_EQ(::write(m_scanner, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // Ctrl-C; the exit status, or -1 when it did not end within `limit`.
    int Interrupt(std::chrono::milliseconds limit) { return WaitForChild(m_pid, m_status, SIGINT, limit); }

  private:
    // -1 in each field means no child, no status yet, or no pipe end.
    pid_t m_pid = -1;
    int m_status = -1;
    int m_scanner = -1;
};

// Station runs that use the fixture's simulated products, with serials typed in through
// ScannedStation.
class SerialsTest : public FlashCommandTest {
  protected:
    // Builds a station command line. For example, Station({"COM7"}, {"--count", "2"}) gives --kind
    // 2 --serials scan --station bench-3 --operator li --port COM7 --count 2 followed by the
    // image, which always comes last.
    std::vector<std::string> Station(const std::vector<std::string>& ports, std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {"--kind", "2", "--serials", "scan", "--station", "bench-3", "--operator", "li"};
        for (const std::string& port : ports) args.insert(args.end(), {"--port", port});
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(image);
        return args;
    }

    // The serial each port's records carry, by port, in order.
    std::map<std::string, std::vector<std::string>> SerialsByPort() const {
        std::map<std::string, std::vector<std::string>> serials;
        // Records are grouped in log order. A port with no record has no key, which is why tests
        // check such ports with count() rather than at().
        for (const UpdateRecord& record : Records().records) serials[record.port].push_back(record.serial);
        return serials;
    }
};

// Each port asks for a serial first. The test waits for all three prompts so that no scan arrives
// before a port is listening.
TEST_F(SerialsTest, EachUnitOfAThreePortStationCarriesTheSerialScannedForIt) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}, {"COM8", {}}, {"COM9", {}}}));
    ScannedStation station(Station({"COM7", "COM8", "COM9"}));
    for (const char* port : {"COM7", "COM8", "COM9"})
        ASSERT_TRUE(AwaitErr(std::string(port) + ": scan the next unit's serial")) << Err();
    // Three ports wait: a serial alone is held and the station asks which port.
    station.Scan("QX-0009");
    ASSERT_TRUE(AwaitErr("which port? (COM7, COM8, COM9) for serial QX-0009")) << Err();
    // The label is given in lower case, and the station still takes it as COM9.
    station.Scan("com9");
    ASSERT_TRUE(AwaitOut("COM9  unit 1  PASS  serial QX-0009")) << Out() << Err();
    // The port's label first, then its unit's serial.
    station.Scan("COM8");
    station.Scan("QX-0008");
    ASSERT_TRUE(AwaitOut("COM8  unit 1  PASS  serial QX-0008")) << Out() << Err();
    // The ports whose verdicts show take their next serials too (scan-ahead): a serial alone would
    // be asked about, the label first sends it.
    station.Scan("QX-0007");
    ASSERT_TRUE(AwaitErr("which port? (COM7, COM8, COM9) for serial QX-0007")) << Err();
    station.Scan("COM7");
    ASSERT_TRUE(AwaitOut("COM7  unit 1  PASS  serial QX-0007")) << Out() << Err();
    // SIGINT ends an idle station with exit status 0.
    EXPECT_EQ(station.Interrupt(10s), kExitOk) << Err();

    const auto serials = SerialsByPort();
    EXPECT_EQ(serials.at("COM7"), std::vector<std::string>{"QX-0007"});
    EXPECT_EQ(serials.at("COM8"), std::vector<std::string>{"QX-0008"});
    EXPECT_EQ(serials.at("COM9"), std::vector<std::string>{"QX-0009"});
    StopSimulators();
    // Each simulated product saw exactly one end of update, so no port was flashed twice.
    for (const Product& product : products) EXPECT_EQ(product.status.Count("end_seen"), 1) << product.port;
}

TEST_F(SerialsTest, AMisreadIsRefusedOnThePortsLineAndTheNextScanIsTaken) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    ScannedStation station(Station({"COM7"}, {"--serial-pattern", "QX-[0-9]{4}"}));
    ASSERT_TRUE(AwaitErr("COM7: scan the next unit's serial")) << Err();
    // "B" is not a digit, so the serial fails the pattern QX-[0-9]{4}.
    station.Scan("QX-00B1");
    ASSERT_TRUE(AwaitErr("COM7: refused: ")) << Err();
    EXPECT_TRUE(Has(Err(), "QX-[0-9]{4}")) << "the reason names the pattern: " << Err();
    // A check that something did not happen needs time for it to happen. Half a second lets a
    // wrongly started update show up.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(Has(Out(), "unit 1")) << "nothing flashed for a misread: " << Out();
    station.Scan("QX-0001");
    ASSERT_TRUE(AwaitOut("COM7  unit 1  PASS")) << Out() << Err();
    EXPECT_EQ(station.Interrupt(10s), kExitOk) << Err();
    ASSERT_EQ(Records().records.size(), 1u);
    EXPECT_EQ(Records().records[0].serial, "QX-0001");
}

TEST_F(SerialsTest, NoRepeatRefusesASerialThatPassedBeforeWithoutSendingAnything) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    // A plain flash run first leaves a PASS record for QX-0001 on COM7, for --no-repeat to find.
    ASSERT_EQ(Flash({"--kind", "2", "--port", "COM7", "--serial", "QX-0001", image}), kExitOk) << Err();
    ASSERT_EQ(Records().records.size(), 1u);
    EXPECT_EQ(Records().records[0].serial, "QX-0001");

    ScannedStation station(Station({"COM7"}, {"--no-repeat"}));
    ASSERT_TRUE(AwaitErr("COM7: scan the next unit's serial")) << Err();
    station.Scan("QX-0001");
    ASSERT_TRUE(AwaitErr("COM7: refused: --no-repeat: QX-0001 updated before: ")) << Err();
    EXPECT_TRUE(Has(Err(), " on COM7, PASS")) << Err();
    station.Scan("QX-0002");
    ASSERT_TRUE(AwaitOut("COM7  unit 1  PASS")) << Out() << Err();
    EXPECT_EQ(station.Interrupt(10s), kExitOk) << Err();
    const UpdateLog log = Records();
    // The refused scan sent nothing and wrote nothing, so the second record belongs to QX-0002.
    ASSERT_EQ(log.records.size(), 2u) << "the refused unit has no record";
    EXPECT_EQ(log.records[1].serial, "QX-0002");
    StopSimulators();
    // Two ends of update: one from the earlier flash run, one from the station's QX-0002.
    EXPECT_EQ(products[0].status.Count("end_seen"), 2) << "one update by flash, one by the station";
}

TEST_F(SerialsTest, ASerialThatPassedBeforeIsSaidWhereItStaysAndTheUnitIsUpdated) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    // Same history as the test above, but this station runs without --no-repeat.
    ASSERT_EQ(Flash({"--kind", "2", "--port", "COM7", "--serial", "QX-0001", image}), kExitOk) << Err();

    // The product is on the fixture already: the port's line moves on at once, so the warning
    // must stand on standard error.
    ScannedStation station(Station({"COM7"}));
    ASSERT_TRUE(AwaitErr("COM7: scan the next unit's serial")) << Err();
    station.Scan("QX-0001");
    ASSERT_TRUE(AwaitOut("COM7  unit 1  PASS  serial QX-0001")) << Out() << Err();
    EXPECT_TRUE(Has(Err(), "qxr-flash: COM7: serial QX-0001, updated before: ")) << Err();
    EXPECT_EQ(station.Interrupt(10s), kExitOk) << Err();
    // One record from the flash run and one from the station. A repeated serial is warned about,
    // not refused.
    EXPECT_EQ(Records().records.size(), 2u);
}

TEST_F(SerialsTest, TwoSerialsWaitingForTheirPortsArePairedOldestFirstAndNoneIsDropped) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}, {"COM8", {}}, {"COM9", {}}}));
    ScannedStation station(Station({"COM7", "COM8", "COM9"}));
    for (const char* port : {"COM7", "COM8", "COM9"})
        ASSERT_TRUE(AwaitErr(std::string(port) + ": scan the next unit's serial")) << Err();
    // Two serials with no label between them. The first is held, and the second is reported as
    // waiting after it.
    station.Scan("QX-0006");
    station.Scan("QX-0007");
    ASSERT_TRUE(AwaitErr("waiting after it: QX-0007")) << Err();
    // The COM8 label takes the oldest held serial, QX-0006. The station then asks about QX-0007,
    // listing only the ports still free.
    station.Scan("COM8");
    ASSERT_TRUE(AwaitErr("which port? (COM7, COM9) for serial QX-0007")) << Err();
    station.Scan("COM9");
    ASSERT_TRUE(AwaitOut("COM8  unit 1  PASS  serial QX-0006")) << Out() << Err();
    ASSERT_TRUE(AwaitOut("COM9  unit 1  PASS  serial QX-0007")) << Out() << Err();
    EXPECT_EQ(station.Interrupt(10s), kExitOk) << Err();
    const auto serials = SerialsByPort();
    // COM7 was never labelled, so it has no record.
    EXPECT_EQ(serials.count("COM7"), 0u);
    EXPECT_EQ(serials.at("COM8"), std::vector<std::string>{"QX-0006"});
    EXPECT_EQ(serials.at("COM9"), std::vector<std::string>{"QX-0007"});
}

TEST_F(SerialsTest, ADoubleReadAnotherBenchsLabelAndARefusedLabelGiveNoSerialToAnyOtherUnit) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}, {"COM8", {}}}));
    ScannedStation station(Station({"COM7", "COM8"}));
    ASSERT_TRUE(AwaitErr("COM8: scan the next unit's serial")) << Err();
    // The COM7 label with QX-1001 pairs that serial with COM7. The second read of the same label
    // is refused because it already belongs to COM7.
    station.Scan("COM7");
    station.Scan("QX-1001");
    station.Scan("QX-1001");  // the scanner read the label twice
    ASSERT_TRUE(AwaitErr("refused: QX-1001 is COM7's")) << Err();
    station.Scan("COM10");  // another bench's label
    ASSERT_TRUE(AwaitErr("refused: COM10 is no port of this station")) << Err();
    // A serial that follows a refused label is dropped rather than handed to a free port.
    station.Scan("QX-2002");
    ASSERT_TRUE(AwaitErr("QX-2002 not taken: the label before it was refused")) << Err();
    ASSERT_TRUE(AwaitOut("COM7  unit 1  PASS  serial QX-1001")) << Out() << Err();
    // The pause gives a late or wrong hand-off to COM8 time to appear before the records are read.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(station.Interrupt(10s), kExitOk) << Err();
    const auto serials = SerialsByPort();
    EXPECT_EQ(serials.at("COM7"), std::vector<std::string>{"QX-1001"});
    EXPECT_EQ(serials.count("COM8"), 0u) << "COM8 got neither the double read nor the serial after COM10";
}

TEST_F(SerialsTest, ASerialScannedAheadWhileTheVerdictShowsGoesToThatPortsNextUnit) {
    // --swap-after 1500 is passed to the simulator. The second serial is scanned while the verdict
    // for the first unit shows, and it is held for COM7's next unit.
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {"--swap-after", "1500"}}}));
    ScannedStation station(Station({"COM7"}, {"--count", "2"}));
    ASSERT_TRUE(AwaitErr("COM7: scan the next unit's serial")) << Err();
    station.Scan("QX-0001");
    ASSERT_TRUE(AwaitOut("COM7  unit 1  PASS  serial QX-0001")) << Out() << Err();
    // The next unit's label, scanned while the first is still on the fixture.
    station.Scan("QX-0002");
    ASSERT_TRUE(AwaitErr("serial QX-0002 goes to COM7")) << Err();
    ASSERT_TRUE(AwaitOut("COM7  unit 2  PASS  serial QX-0002")) << Out() << Err();
    const auto serials = SerialsByPort();
    // No Interrupt here; the destructor ends the station.
    EXPECT_EQ(serials.at("COM7"), (std::vector<std::string>{"QX-0001", "QX-0002"}));
}

TEST_F(SerialsTest, FlashWithAJobRefusesAnImageThatIsNotTheReleasedOneAndFlashesTheReleasedOne) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    // 64 hex characters, the form of a SHA-256 digest, chosen so that it does not match the image.
    const std::string wrongSha(64, 'a');
    const auto writeJob = [&](const std::string& sha) {
        dir.Write("rvn.job", "kind = 2\nmode = passive\nversion = 3.4\nhex = " +
                                 std::filesystem::path(image).filename().string() + "\nsha256 = " + sha + "\n");
    };
    writeJob(wrongSha);
    EXPECT_EQ(Flash({"--port", "COM7", "--job", "rvn.job", image}), kExitImageRefused) << Err();
    const std::regex refusal("the image is not the released one: ([0-9a-f]{64}) expected " + wrongSha);
    std::smatch found;
    const std::string err = Err();
    ASSERT_TRUE(std::regex_search(err, found, refusal)) << err;
    // No record at all, because the check fails before any port is opened.
    EXPECT_TRUE(Records().records.empty()) << "refused before any port is touched";
    // An explicit --kind that differs from the job's kind is a usage error, not an image refusal.
    EXPECT_EQ(Flash({"--port", "COM7", "--job", "rvn.job", "--kind", "3", image}), cli::kExitUsage) << Err();
    EXPECT_TRUE(Has(Err(), "--kind 3 contradicts the job rvn.job: kind 2")) << Err();

    // The same image released: the HEX comes from beside the job file, where a line keeps it.
    std::filesystem::copy_file(image, dir.Path() / std::filesystem::path(image).filename());
    writeJob(found[1].str());
    EXPECT_EQ(Flash({"--port", "COM7", "--job", "rvn.job"}), kExitOk) << Err();
    StopSimulators();
    // Only one port_opens across three runs: the two refused runs never opened the port.
    EXPECT_EQ(products[0].status.Count("port_opens"), 1) << "the refused runs never opened the port";
    ASSERT_EQ(Records().records.size(), 1u);
    EXPECT_EQ(Records().records[0].job, "rvn.job");
    EXPECT_EQ(Records().records[0].version, "3.4");
}

}  // namespace
}  // namespace qxr::test
