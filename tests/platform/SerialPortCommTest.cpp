// The real serial port on a pseudo-terminal: how received bytes are cut into receive events, writes
// and draining, opening errors and their causes, line settings, and a device that goes away.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PseudoTerminal.h"
#include "platform/AppError.h"
#include "platform/AsioEventLoop.h"
#include "platform/SerialPortComm.h"
#include "protocol/FrameCodec.h"

namespace qxr {
namespace {

using test::PseudoTerminal;

class SerialCommTest : public ::testing::Test {
  protected:
    SerialCommTest() : com(loop) {
        com.SetReceiveHandler([this](const uint8_t* data, uint16_t length) {
            chunks.emplace_back(reinterpret_cast<const char*>(data), length);
            if (onChunk) onChunk(chunks.back());
        });
    }

    void Open() {
        com.SetAddress({"COM7", pty.SlavePath()});
        com.StartComm();
    }

    // Serves events until `done` holds or `timeoutMs` pass.
    bool SpinUntil(const std::function<bool()>& done, uint32_t timeoutMs = 3000) {
        const uint32_t t0 = loop.TickMs();
        while (!done()) {
            const uint32_t elapsed = loop.TickMs() - t0;
            if (elapsed >= timeoutMs) return false;
            loop.ServeEvents(timeoutMs - elapsed);
        }
        return true;
    }

    void Spin(uint32_t ms) {
        SpinUntil([] { return false; }, ms);
    }

    // Plays the device: all of `bytes` in as few writes as the terminal takes.
    void Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            sent += pty.SendSome(bytes, sent);
            if (sent < bytes.size()) loop.ServeEvents(1);  // let the port read to make room
        }
    }

    size_t ReceivedBytes() const {
        size_t total = 0;
        for (const auto& chunk : chunks) total += chunk.size();
        return total;
    }

    // Plays a device that keeps the line busy: one stray byte every `gapMs`, `count` times, so the
    // line never goes quiet for the chunk rule. Returns how many had gone when `done` first held.
    int StrayBytesUntil(const std::function<bool()>& done, int count = 10, uint32_t gapMs = 20) {
        int sentWhenDone = -1;
        for (int i = 0; i < count; ++i) {
            if (sentWhenDone < 0 && done()) sentWhenDone = i;
            Send("x");
            Spin(gapMs);
        }
        return sentWhenDone;
    }

    PseudoTerminal pty;
    AsioEventLoop loop;
    std::vector<std::string> chunks;
    std::function<void(const std::string&)> onChunk;
    SerialPortComm com;
};

TEST_F(SerialCommTest, OpensTheDeviceOfItsAddress) {
    Open();
    ASSERT_TRUE(com.IsOpen());
    const uint8_t byte = 'x';
    ASSERT_TRUE(com.WriteCommData(&byte, 1));
    ASSERT_TRUE(com.DrainOutput(1000));
    EXPECT_EQ(pty.ReadAvailable(), "x");
    EXPECT_EQ(com.Address(), (PortAddress{"COM7", pty.SlavePath()}));
}

TEST_F(SerialCommTest, BurstArrivesAsOneChunkWithEveryByteUnchanged) {
    Open();
    // Flow-control characters, CR and zero bytes are data on this line.
    const std::string reply = std::string("~00000002E00201FD3B\r") + '\0' + "\x11\x13\xff\n";
    Send(reply);
    ASSERT_TRUE(SpinUntil([&] { return !chunks.empty(); }));
    Spin(250);  // nothing more may follow
    EXPECT_EQ(chunks, std::vector<std::string>{reply});
}

TEST_F(SerialCommTest, PauseLongerThanIdleTimeEndsTheChunk) {
    Open();
    Send("AB");
    Spin(300);
    Send("CD");
    ASSERT_TRUE(SpinUntil([&] { return ReceivedBytes() == 4; }));
    Spin(200);
    EXPECT_EQ(chunks, (std::vector<std::string>{"AB", "CD"}));
}

TEST_F(SerialCommTest, ShortGapsKeepTheChunkOpenPastIdleTime) {
    Open();
    // Five bytes 40 ms apart span 160 ms: the idle time counts from the last byte, not the first.
    Send("a");
    for (const char* next : {"b", "c", "d", "e"}) {
        Spin(40);
        Send(next);
    }
    ASSERT_TRUE(SpinUntil([&] { return ReceivedBytes() == 5; }));
    EXPECT_EQ(chunks, std::vector<std::string>{"abcde"});
}

TEST_F(SerialCommTest, LongBurstIsCutInto2048ByteChunksInOrder) {
    Open();
    std::string burst(5000, '\0');
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>('A' + i % 26);
    Send(burst);
    ASSERT_TRUE(SpinUntil([&] { return ReceivedBytes() == burst.size(); }));
    Spin(200);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 2048u);
    EXPECT_EQ(chunks[1].size(), 2048u);
    EXPECT_EQ(chunks[2].size(), 904u);
    EXPECT_EQ(chunks[0] + chunks[1] + chunks[2], burst);
}

TEST_F(SerialCommTest, HandlerServingEventsGetsLaterChunksOnceAndInOrder) {
    Open();
    // The first chunk's handler waits for the next reply, as the link step does inside a receive
    // event; the nested delivery must bring only the new bytes.
    bool nested = false;
    onChunk = [&](const std::string& chunk) {
        if (chunk != "first") return;
        onChunk = nullptr;
        Send("second");
        nested = SpinUntil([&] { return chunks.size() >= 2; });
    };
    Send("first");
    ASSERT_TRUE(SpinUntil([&] { return chunks.size() >= 2; }));
    Spin(250);
    EXPECT_TRUE(nested);
    EXPECT_EQ(chunks, (std::vector<std::string>{"first", "second"}));
}

TEST_F(SerialCommTest, WriteOnClosedPortFailsAndNothingIsSentLater) {
    const uint8_t bytes[] = {'a', 'b', 'c'};
    EXPECT_FALSE(com.WriteCommData(bytes, sizeof bytes));
    Open();
    EXPECT_FALSE(com.WriteCommData(bytes, 0));
    Spin(150);
    EXPECT_EQ(pty.ReadAvailable(), "");
    com.StopComm();
    EXPECT_FALSE(com.WriteCommData(bytes, sizeof bytes));
}

TEST_F(SerialCommTest, WritesLeaveInCallOrderFromCopiesOfTheCallersBuffer) {
    Open();
    std::string expected;
    uint8_t buffer[100];
    for (int call = 0; call < 30; ++call) {
        // The same buffer is refilled at once, as the transmit buffer is.
        for (size_t i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<uint8_t>('0' + (call + i) % 64);
        ASSERT_TRUE(com.WriteCommData(buffer, sizeof buffer));
        expected.append(reinterpret_cast<const char*>(buffer), sizeof buffer);
    }
    std::string received;
    ASSERT_TRUE(SpinUntil([&] {
        received += pty.ReadAvailable();
        return received.size() >= expected.size();
    }));
    EXPECT_EQ(received, expected);
}

TEST_F(SerialCommTest, ClosingRightAfterAWriteStillSendsIt) {
    Open();
    const std::string endCommand = "~000000870000FDB1\r";
    ASSERT_TRUE(com.WriteCommData(reinterpret_cast<const uint8_t*>(endCommand.data()),
                                  static_cast<uint16_t>(endCommand.size())));
    com.StopComm();  // no event served in between
    EXPECT_FALSE(com.IsOpen());
    EXPECT_EQ(pty.ReadAvailable(), endCommand);
}

TEST_F(SerialCommTest, LineSettingsAfterOpening) {
    com.SetBaudRate(57600);
    Open();
    const termios tio = pty.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&tio), B57600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(tio.c_iflag & IXOFF, 0u) << "we must be able to pause the device";
    EXPECT_EQ(tio.c_iflag & IXON, 0u) << "a received 0x13 must not stop our output";
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(tio.c_cc[VSTART], 0x11);
    EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
}

TEST_F(SerialCommTest, BaudRateChangesAtOnceAndSurvivesReopening) {
    com.SetBaudRate(57600);
    Open();
    com.SetBaudRate(19200);
    const termios changed = pty.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&changed), B19200);
    EXPECT_NE(changed.c_iflag & IXOFF, 0u) << "changing the rate keeps the flow control";
    com.StopComm();
    com.StartComm();
    EXPECT_EQ(com.BaudRate(), 19200u);
    const termios reopened = pty.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&reopened), B19200);
}

TEST_F(SerialCommTest, PortInUseCannotBeOpenedTwice) {
    Open();
    SerialPortComm other(loop);
    other.SetAddress({"COM7", pty.SlavePath()});
    try {
        other.StartComm();
        FAIL() << "a port held by another user was opened";
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()), "Error opening serial port\nCOM7 (" + pty.SlavePath() +
                                                 "): in use by another program; close it there first");
    }
    EXPECT_FALSE(other.IsOpen());
    EXPECT_TRUE(com.IsOpen());
}

TEST_F(SerialCommTest, DrainWaitsUntilTheWrittenBytesHaveLeft) {
    EXPECT_FALSE(com.DrainOutput(100)) << "a closed port has nothing it could send";
    Open();
    const std::string frame(21, 'M');
    ASSERT_TRUE(com.WriteCommData(reinterpret_cast<const uint8_t*>(frame.data()), 21));
    // No event is served in between: the bytes are still in the port's queue before the drain.
    EXPECT_TRUE(com.DrainOutput(1000));
    EXPECT_EQ(pty.ReadAvailable(), frame);
}

// A device that reads nothing holds a write in progress (here: more than the terminal's buffer), as
// a line paced at its rate does. Discarding drops it and what waits behind it at once, and reading
// goes on on the same port.
TEST_F(SerialCommTest, DiscardingDropsAWriteHeldByTheLineAndReadingGoesOn) {
    Open();
    const std::string big(256 * 1024, 'D');
    ASSERT_TRUE(com.WriteCommData(reinterpret_cast<const uint8_t*>(big.data()), 65535));
    ASSERT_TRUE(com.WriteCommData(reinterpret_cast<const uint8_t*>(big.data()), 65535));
    Spin(50);
    ASSERT_FALSE(com.DrainOutput(50)) << "the terminal took everything: nothing was held";

    com.DiscardOutput();
    EXPECT_TRUE(com.DrainOutput(200)) << "the discarded bytes still hold the line";
    pty.ReadAvailable();  // what had reached the terminal before

    // The same opening reads and writes on.
    Send("still here");
    ASSERT_TRUE(SpinUntil([&] { return ReceivedBytes() == 10; }));
    EXPECT_EQ(chunks.back(), "still here");
    const std::string frame = "after";
    ASSERT_TRUE(com.WriteCommData(reinterpret_cast<const uint8_t*>(frame.data()), 5));
    EXPECT_TRUE(com.DrainOutput(1000));
    EXPECT_EQ(pty.ReadAvailable(), frame);
}

// A port whose device went away: the device is a pseudo-terminal whose master side closes, and
// comes back as a new pseudo-terminal under the same port name.
TEST(SerialCommLossTest, DeviceGoingAwayIsReportedOnceAndThePortOpensAgainWhenItIsBack) {
    AsioEventLoop loop;
    auto pty = std::make_unique<PseudoTerminal>();
    SerialPortComm com(loop);
    std::vector<std::string> reasons;
    std::vector<std::string> chunks;
    com.SetPortLostHandler([&](const std::string& reason) { reasons.push_back(reason); });
    com.SetReceiveHandler([&](const uint8_t* data, uint16_t length) {
        chunks.emplace_back(reinterpret_cast<const char*>(data), length);
    });
    com.SetAddress({"COM7", pty->SlavePath()});
    com.StartComm();
    const auto spinUntil = [&](const std::function<bool()>& done) {
        const uint32_t t0 = loop.TickMs();
        while (!done() && loop.TickMs() - t0 < 3000) loop.ServeEvents(50);
        return done();
    };

    const std::string lostLocation = pty->SlavePath();
    pty->CloseMaster();
    ASSERT_TRUE(spinUntil([&] { return !reasons.empty(); }));
    EXPECT_FALSE(com.IsOpen());
    const uint8_t byte = 'x';
    EXPECT_FALSE(com.WriteCommData(&byte, 1));
    loop.ServeEvents(200);  // a failed read and a failed write must not report it twice
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], "COM7 (" + lostLocation + "): the device went away (Input/output error)");

    pty = std::make_unique<PseudoTerminal>();
    com.SetAddress({"COM7", pty->SlavePath()});
    com.StartComm();
    EXPECT_TRUE(com.IsOpen());
    pty->SendSome("back");
    EXPECT_TRUE(spinUntil([&] { return !chunks.empty(); }));
    EXPECT_EQ(chunks, std::vector<std::string>{"back"});
    EXPECT_EQ(reasons.size(), 1u);
}

TEST_F(SerialCommTest, ClosingThePortIsNoLoss) {
    bool lost = false;
    com.SetPortLostHandler([&](const std::string&) { lost = true; });
    Open();
    com.StopComm();
    Spin(100);
    EXPECT_FALSE(lost);
}

// The receive path with the program's frame rule: command frames go on the moment they are whole.
class SerialCommFrameTest : public SerialCommTest {
  protected:
    SerialCommFrameTest() { com.SetFrameBoundary(FindReceiveCut); }

    static std::string Reply(uint8_t code, std::initializer_list<uint8_t> info = {}) {
        CommandFrame frame;
        frame.CID2 = code;
        frame.LENID = static_cast<int16_t>(2 * info.size());
        std::copy(info.begin(), info.end(), frame.INFO.begin());
        return EncodeFrameText(frame);
    }

    const std::string packetAck = Reply(reply::kDataPacket);
    const std::string flag = Reply(reply::kReadEncryption, {0x01});
    const std::string version = Reply(reply::kReadVersion, {19, 7, 9, 12, 30, 0, 1, 8});
};

TEST_F(SerialCommFrameTest, TwoRepliesInOneReadAreHandedOnOneByOneInOrder) {
    Open();
    Send(packetAck + version);
    ASSERT_TRUE(SpinUntil([&] { return ReceivedBytes() == packetAck.size() + version.size(); }));
    Spin(150);
    EXPECT_EQ(chunks, (std::vector<std::string>{packetAck, version}));
}

TEST_F(SerialCommFrameTest, AReplySplitOverThreeReadsGoesOnWhenWholeWithoutWaitingForQuiet) {
    Open();
    Send(version.substr(0, 5));
    Spin(20);
    Send(version.substr(5, 20));
    Spin(20);
    Send(version.substr(25));
    // Stray bytes keep the line busy afterwards: only the frame rule can hand the reply on now.
    const int straysBefore = StrayBytesUntil([&] { return !chunks.empty(); });
    EXPECT_GE(straysBefore, 0) << "the reply waited for the line to go quiet";
    ASSERT_TRUE(SpinUntil([&] { return ReceivedBytes() == version.size() + 10; }));
    EXPECT_EQ(chunks, (std::vector<std::string>{version, std::string(10, 'x')}));
}

TEST_F(SerialCommFrameTest, AReplyFollowedByStrayBytesGoesOnAloneAndTheStrayBytesAfterQuiet) {
    Open();
    const std::string stray = "\n\x00\xFF#";
    Send(flag + stray);
    ASSERT_TRUE(SpinUntil([&] { return ReceivedBytes() == flag.size() + stray.size(); }));
    Spin(150);
    EXPECT_EQ(chunks, (std::vector<std::string>{flag, stray}));
}

// Stray bytes on a real line (noise, a line feed after each reply) are handed on by themselves, so
// they never spoil the reply before or after them, and no reply waits for the line to go quiet.
TEST_F(SerialCommFrameTest, StrayBytesAroundRepliesGoOnAsEventsOfTheirOwn) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;  // 20 ms apart
        std::vector<std::string> expected;
    };
    const std::string noise("\x13\xFF~#", 4);
    const Case cases[] = {
        {"noise in front of a reply", {noise + packetAck}, {noise, packetAck}},
        {"a line feed after every reply", {packetAck + "\n", flag + "\n"}, {packetAck, "\n", flag, "\n"}},
        {"noise between two replies", {packetAck + noise + version}, {packetAck, noise, version}},
    };
    for (const Case& c : cases) {
        chunks.clear();
        Open();
        size_t total = 0;
        for (const std::string& write : c.writes) {
            Send(write);
            total += write.size();
            Spin(20);
        }
        ASSERT_TRUE(SpinUntil([&] { return ReceivedBytes() == total; })) << c.name;
        Spin(150);
        EXPECT_EQ(chunks, c.expected) << c.name;
        com.StopComm();
    }
}

TEST_F(SerialCommFrameTest, RepliesArrivingWhileAHandlerWaitsAreHandedOnInsideItInOrder) {
    Open();
    size_t chunksWhileWaiting = 0;
    bool waited = false;
    onChunk = [&](const std::string& chunk) {
        if (chunk != flag || waited) return;
        waited = true;
        // The handler serves events, as the device's version message box does; two replies come
        // meanwhile.
        Spin(20);
        Send(packetAck + version);
        SpinUntil([&] { return chunks.size() >= 3; });
        chunksWhileWaiting = chunks.size();
    };
    Send(flag);
    ASSERT_TRUE(SpinUntil([&] { return chunks.size() >= 3; }));
    Spin(150);
    EXPECT_EQ(chunksWhileWaiting, 3u);
    EXPECT_EQ(chunks, (std::vector<std::string>{flag, packetAck, version}));
}

TEST_F(SerialCommFrameTest, ModuleAndTestAnswersStillArriveWholeAfterTheQuietGap) {
    // A module answer carries a whole frame after its address byte, and its CRC after the frame's
    // carriage return; the test answer is 9 bytes of binary. While a module answer is awaited, the
    // engine gives its port the rule that knows its shape.
    com.SetFrameBoundary(FindReceiveCutAwaitingModule);
    const std::string moduleAnswer = std::string(1, '\x05') + Reply(reply::kFirstLink) + "\x3A\x0D";
    const std::string testAnswer("\x05\x00\x04\x01\x01\x55\xAA\x05\x00", 9);
    for (const std::string& answer : {moduleAnswer, testAnswer}) {
        chunks.clear();
        Open();
        Send(answer.substr(0, 4));
        Spin(20);
        Send(answer.substr(4));
        ASSERT_TRUE(SpinUntil([&] { return ReceivedBytes() == answer.size(); }));
        Spin(150);
        EXPECT_EQ(chunks, std::vector<std::string>{answer});
    }
}

// Opening failures, by the device the address names. The first line is the user's message, the
// second the port, its device ({} in the text) and the cause.
struct OpenFailureCase {
    const char* what;
    std::function<std::string(const std::filesystem::path& dir, PseudoTerminal& pty)> target;
    const char* message;
};

// Names the case in test listings (the default prints its bytes, which change between builds).
void PrintTo(const OpenFailureCase& c, std::ostream* out) { *out << c.what; }

// Takes the rights of an ordinary user for the test's duration, so a permission check can fail
// also when the tests run as root.
class OrdinaryUser {
  public:
    OrdinaryUser() : m_wasRoot(geteuid() == 0) {
        if (m_wasRoot && seteuid(kNobody) != 0) throw std::runtime_error("seteuid failed");
    }
    ~OrdinaryUser() {
        if (m_wasRoot) (void)seteuid(0);
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

  private:
    static constexpr uid_t kNobody = 65534;
    bool m_wasRoot;
};

class SerialCommOpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(SerialCommOpenFailureTest, ReportsTheUsersTextWithItsCauseAndStaysClosed) {
    char pattern[] = "/tmp/qxr-comm-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    std::ofstream(dir / "regular") << "not a port";
    std::filesystem::create_directory(dir / "folder");
    PseudoTerminal pty;
    AsioEventLoop loop;
    SerialPortComm holder(loop);
    holder.SetAddress({"COM1", pty.SlavePath()});

    const std::string target = GetParam().target(dir, pty);
    if (target == "busy") holder.StartComm();
    const std::string location = target == "busy" || target == "locked" ? pty.SlavePath() : target;
    std::string expected = GetParam().message;
    if (const size_t at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, location);

    {
        const bool ordinary = target == "locked";
        if (ordinary) std::filesystem::permissions(pty.SlavePath(), std::filesystem::perms::none);
        std::optional<OrdinaryUser> user;
        if (ordinary) user.emplace();
        SerialPortComm com(loop);
        com.SetAddress({"COM1", location});
        try {
            com.StartComm();
            ADD_FAILURE() << "opened " << location;
        } catch (const AppError& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
        EXPECT_FALSE(com.IsOpen());
        const uint8_t byte = 'x';
        EXPECT_FALSE(com.WriteCommData(&byte, 1));
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SerialCommOpenFailureTest,
    ::testing::Values(
        OpenFailureCase{
            "Missing", [](auto& dir, auto&) { return (dir / "ttyS99").string(); },
            "Error opening serial port\nCOM1 ({}): the device is not there (No such file or directory)"},
        OpenFailureCase{"NoDevice", [](auto&, auto&) { return std::string(); },
                        "Error opening serial port\nCOM1: no device is known by this name"},
        // As Windows names COM1's device: the cause names the port once.
        OpenFailureCase{"DeviceInTheWindowsNamespace", [](auto&, auto&) { return std::string("\\\\.\\COM1"); },
                        "Error opening serial port\nCOM1: the device is not there (No such file or directory)"},
        OpenFailureCase{"RegularFile", [](auto& dir, auto&) { return (dir / "regular").string(); },
                        "File handle is not a comm handle \nCOM1 ({}): a file, not a serial device"},
        OpenFailureCase{"Folder", [](auto& dir, auto&) { return (dir / "folder").string(); },
                        "File handle is not a comm handle \nCOM1 ({}): a folder, not a serial device"},
        OpenFailureCase{"CharDeviceNoTerminal", [](auto&, auto&) { return std::string("/dev/null"); },
                        "File handle is not a comm handle \nCOM1 ({}): not a serial device (Inappropriate "
                        "ioctl for device)"},
        OpenFailureCase{
            "PermissionDenied", [](auto&, auto&) { return std::string("locked"); },
            "Error opening serial port\nCOM1 ({}): no permission to use it (Permission denied); the "
            "user must be in the dialout group to use serial ports"},
        OpenFailureCase{"InUse", [](auto&, auto&) { return std::string("busy"); },
                        "Error opening serial port\nCOM1 ({}): in use by another program; close it there "
                        "first"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace qxr
