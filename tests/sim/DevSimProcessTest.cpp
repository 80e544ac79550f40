// qxr-devsim as its own process, reached through the pseudo-terminal it prints, with plain termios.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "SimTestUtil.h"


namespace qxr::sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A first-link frame and the reply the simulator sends to it, reused across tests; each is 18
// bytes, the size the tests read for every reply.
const std::string kFirstLink = "~000000800000FDB8\r";
const std::string kReply1 = "~000000010000FDBF\r";


// Reads the whole file as bytes; a missing file gives an empty string, because the failed stream
// yields no characters.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using DevSim = qxr::test::DevSimProcess;

// The program's side of the line: the slave opened and set up with plain termios.
class Line {
  public:
    // O_NOCTTY keeps the pty from becoming this test's controlling terminal and O_CLOEXEC keeps
    // the descriptor out of any spawned child; if open fails, m_fd stays -1 and IsOpen reports
    // false.
    Line(const std::string& path, speed_t speed) {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0) return;
        SetSpeed(speed);
    }
    ~Line() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // cfmakeraw turns off echo and line editing, so frames and their trailing '\r' pass byte for
    // byte; the speed set here is what the simulator finds on its side.
    void SetSpeed(speed_t speed) {
        termios settings{};
        ::tcgetattr(m_fd, &settings);
        ::cfmakeraw(&settings);
        ::cfsetispeed(&settings, speed);
        ::cfsetospeed(&settings, speed);
        ::tcsetattr(m_fd, TCSANOW, &settings);
    }
    // An ASSERT inside a void helper only returns from this method, so a short write is recorded
    // as a failure but the test keeps running.
    void Write(const std::string& bytes) {
        ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
    // Reads until `count` bytes came or `limit` passed.
    std::string Read(size_t count, std::chrono::milliseconds limit) {
        std::string bytes;
        const auto until = Clock::now() + limit;
        while (bytes.size() < count && Clock::now() < until) {
            // The 20 ms poll keeps the deadline checked often; a timeout or error just loops
            // again, so the result may hold fewer than count bytes.
            pollfd fd{m_fd, POLLIN, 0};
            if (::poll(&fd, 1, 20) <= 0) continue;
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) bytes.append(buffer, static_cast<size_t>(n));
        }
        return bytes;
    }

  private:
    int m_fd = -1;
};

TEST(DevSimProcessTest, AnswersAFirstLinkOnThePrintedTerminalAndStopsCleanly) {
    test::TempDir dir;
    const auto image = dir.Path() / "image.bin";
    const auto status = dir.Path() / "status.txt";
    DevSim devsim({"--image-out", image.string(), "--status", status.string(), "--log",
                   (dir.Path() / "devsim.log").string()});
    // The simulator must print a pseudo-terminal slave path, and its config line must pair the
    // default port name with that path.
    ASSERT_EQ(devsim.slavePath.rfind("/dev/pts/", 0), 0u) << devsim.slavePath;
    EXPECT_EQ(devsim.configLine, "COM7=" + devsim.slavePath);
    {
        Line line(devsim.slavePath, B57600);
        ASSERT_TRUE(line.IsOpen());
        line.Write(kFirstLink);
        EXPECT_EQ(line.Read(kReply1.size(), 5s), kReply1);
        line.Write(test::DataPacket(1, 1, "hello"));
        EXPECT_EQ(line.Read(18, 5s), "~000000050000FDBB\r");
        line.Write(test::Command(cmd::kFinish, {19, 7, 9, 13, 45, 30, 1, 8}));
        EXPECT_EQ(line.Read(18, 5s), "~000000060000FDBA\r");
    }
    EXPECT_EQ(devsim.Finish(SIGTERM, 5s), 0);
    EXPECT_EQ(ReadFile(image), "hello");
    const std::string counters = ReadFile(status);
    // Three frames were sent (first link, data packet and finish) and each is counted as good;
    // line_rate matches the B57600 set on the slave.
    EXPECT_NE(counters.find("frames_ok=3\n"), std::string::npos) << counters;
    EXPECT_NE(counters.find("port_opens=1\n"), std::string::npos) << counters;
    EXPECT_NE(counters.find("line_rate=57600\n"), std::string::npos) << counters;
    EXPECT_NE(ReadFile(dir.Path() / "devsim.log").find("RX first-link"), std::string::npos);
}

TEST(DevSimProcessTest, TheModuleFollowsTheRateTheProgramSetsOnItsPort) {
    DevSim devsim({"--module-address", "5", "--module-channel", "inner"});
    Line line(devsim.slavePath, B115200);
    ASSERT_TRUE(line.IsOpen());
    line.Write(test::FirstLinkModuleFrame(5));
    // At 115200 the simulator, following the slave's speed, sends no answer within 300 ms. After
    // switching to 57600 the same frame gets a full module frame whose first 19 bytes are address
    // 5 followed by kReply1.
    EXPECT_EQ(line.Read(1, 300ms), "");
    line.SetSpeed(B57600);
    line.Write(test::FirstLinkModuleFrame(5));
    const std::string answer = line.Read(kModuleFrameBytes, 5s);
    ASSERT_EQ(answer.size(), kModuleFrameBytes);
    EXPECT_EQ(answer.substr(0, 19), "\x05" + kReply1);
    EXPECT_EQ(devsim.Finish(SIGINT, 5s), 0);
}

TEST(DevSimProcessTest, PacesRepliesAtTheProgramsRate) {
    DevSim devsim({"--line-rate", "auto"});
    Line line(devsim.slavePath, B9600);
    ASSERT_TRUE(line.IsOpen());
    const auto start = Clock::now();
    line.Write(kFirstLink);
    EXPECT_EQ(line.Read(kReply1.size(), 5s), kReply1);
    // 18 bytes each way at 9600 baud take 18.75 ms apiece; the reply cannot come sooner.
    EXPECT_GE(Clock::now() - start, 37ms);
}

TEST(DevSimProcessTest, WaitsWithoutSpinningWhileAFrameIsUnfinished) {
    DevSim devsim({"--line-rate", "auto"});
    Line line(devsim.slavePath, B57600);
    ASSERT_TRUE(line.IsOpen());
    line.Write("z~00000080");  // a stray byte and a frame that never ends
    // The pause lets the simulator take in the partial frame before CPU use is sampled.
    std::this_thread::sleep_for(100ms);
    const long before = devsim.CpuTicks();
    std::this_thread::sleep_for(500ms);
    // A loop that spins would burn about 50 ticks here.
    EXPECT_LT(devsim.CpuTicks() - before, 10);
    // Completing the frame must still bring the plain reply, so the stray byte before it is
    // skipped.
    line.Write("0000FDB8\r");
    EXPECT_EQ(line.Read(kReply1.size(), 5s), kReply1);
}

TEST(DevSimProcessTest, ExitsAfterTheRunWhenAsked) {
    DevSim devsim({"--exit-after-finish"});
    {
        Line line(devsim.slavePath, B57600);
        ASSERT_TRUE(line.IsOpen());
        // A data packet, the finish command and then the end command are sent; Finish is given 0
        // instead of a signal and must still see exit status 0.
        line.Write(test::DataPacket(1, 1, "x"));
        EXPECT_EQ(line.Read(18, 5s).size(), 18u);
        line.Write(test::Command(cmd::kFinish, {19, 7, 9, 13, 45, 30, 1, 8}));
        EXPECT_EQ(line.Read(18, 5s).size(), 18u);
        line.Write(test::Command(cmd::kEnd));
    }
    EXPECT_EQ(devsim.Finish(0, 5s), 0);
}

// --busy-ms: the frame right behind a packet is lost while the product writes its flash; the same
// frame once the time is up is answered.
TEST(DevSimProcessTest, DropsWhatArrivesWhileWritingItsFlash) {
    test::TempDir dir;
    const auto status = dir.Path() / "status.txt";
    DevSim devsim({"--busy-ms", "400", "--status", status.string()});
    {
        Line line(devsim.slavePath, B115200);
        ASSERT_TRUE(line.IsOpen());
        // The first link sent right behind the packet falls inside the 400 ms busy window, so of
        // the 36 bytes asked for only the packet's 18-byte reply arrives within 1 s.
        line.Write(test::DataPacket(2, 1, "abc") + kFirstLink);
        EXPECT_EQ(line.Read(36, 1s), "~000000050000FDBB\r");
        // Waiting 500 ms outlasts the 400 ms busy window, so the repeated first link is answered.
        std::this_thread::sleep_for(500ms);
        line.Write(kFirstLink);
        EXPECT_EQ(line.Read(kReply1.size(), 5s), kReply1);
    }
    EXPECT_EQ(devsim.Finish(SIGTERM, 5s), 0);
    // Only the one frame lost during the busy window is counted.
    EXPECT_NE(ReadFile(status).find("busy_frames=1\n"), std::string::npos) << ReadFile(status);
}

TEST(DevSimProcessTest, RefusesABadCommandLine) {
    // With an unreadable --delay value no terminal path is printed and the process exits with
    // status 2.
    DevSim devsim({"--delay", "soon"});
    EXPECT_EQ(devsim.slavePath, "");
    EXPECT_EQ(devsim.Finish(0, 5s), 2);
}

}  // namespace
}  // namespace qxr::sim
