// The real serial port on a pseudo-terminal: chunking of received bytes, writes, opening errors
// and line settings.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PseudoTerminal.h"
#include "platform/AppError.h"
#include "platform/qt/QtEventLoop.h"
#include "platform/qt/SerialComm.h"

namespace qxr {
namespace {

using test::PseudoTerminal;

// The fixture wires the port to the test device: its resolver records each name it is asked for
// and always answers with the pseudo-terminal's slave path, and its receive handler stores every
// chunk before passing it to onChunk. pty, loop, chunks and onChunk are declared before com, so
// they are built before the port's callbacks can use them and destroyed after it.
class SerialCommTest : public ::testing::Test {
  protected:
    SerialCommTest()
        : com([this](const std::string& name) {
              // Kept so a test can check that opening asked the resolver once, with the name it
              // was given.
              resolvedNames.push_back(name);
              return pty.SlavePath();
          }) {
        com.SetReceiveHandler([this](const uint8_t* data, uint16_t length) {
            // The chunk is stored before onChunk runs, so a handler that serves events itself
            // already sees its own chunk counted in chunks.
            chunks.emplace_back(reinterpret_cast<const char*>(data), length);
            if (onChunk) onChunk(chunks.back());
        });
    }

    void Open() {
        // The Windows device-namespace form is passed on unchanged; only the resolver turns it
        // into a path.
        com.SetCommName("\\\\.\\COM7");
        com.StartComm();
    }

    // Serves events until `done` holds or `timeoutMs` pass.
    bool SpinUntil(const std::function<bool()>& done, uint32_t timeoutMs = 3000) {
        const uint32_t t0 = loop.TickMs();
        while (!done()) {
            // Unsigned subtraction keeps elapsed right across a wrap of the millisecond tick, e.g.
            // t0 = 4294967290 and a tick of 10 give 16.
            const uint32_t elapsed = loop.TickMs() - t0;
            if (elapsed >= timeoutMs) return false;
            // ServeEvents may return at the first event, so the loop checks done again with what
            // is left of the budget: timeout 3000 with 1200 gone waits at most 1800 more.
            loop.ServeEvents(timeoutMs - elapsed);
        }
        return true;
    }

    void Spin(uint32_t ms) {
        // done never holds, so this serves events for the whole ms and the false result is
        // dropped.
        SpinUntil([] { return false; }, ms);
    }

    // Plays the device: all of `bytes` in as few writes as the terminal takes.
    void Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            sent += pty.SendSome(bytes, sent);
            // The master is non-blocking, so SendSome returns 0 while the slave is full; serving
            // events lets the port read and free room, or this loop would spin forever.
            if (sent < bytes.size()) loop.ServeEvents(1);  // let the port read to make room
        }
    }

    size_t ReceivedBytes() const {
        size_t total = 0;
        for (const auto& chunk : chunks) total += chunk.size();
        return total;
    }

    PseudoTerminal pty;
    QtEventLoop loop;
    std::vector<std::string> resolvedNames;
    std::vector<std::string> chunks;
    std::function<void(const std::string&)> onChunk;
    SerialComm com;
};

TEST_F(SerialCommTest, OpensTheDeviceThatTheGivenNameResolvesTo) {
    Open();
    EXPECT_TRUE(com.IsOpen());
    ASSERT_EQ(resolvedNames.size(), 1u);
    EXPECT_EQ(resolvedNames[0], "\\\\.\\COM7");
    EXPECT_EQ(com.CommName(), "\\\\.\\COM7");
}

TEST_F(SerialCommTest, BurstArrivesAsOneChunkWithEveryByteUnchanged) {
    Open();
    // Flow-control characters, CR and zero bytes are data on this line.
    const std::string reply = std::string("~00000002E00201FD3B\r") + '\0' + "\x11\x13\xff\n";
    Send(reply);
    // Waits only for the first chunk; the quiet spin that follows shows that no second chunk
    // splits the reply.
    ASSERT_TRUE(SpinUntil([&] { return !chunks.empty(); }));
    Spin(250);  // nothing more may follow
    EXPECT_EQ(chunks, std::vector<std::string>{reply});
}

TEST_F(SerialCommTest, PauseLongerThanIdleTimeEndsTheChunk) {
    Open();
    Send("AB");
    // A pause longer than the port's idle time must close the "AB" chunk before "CD" starts.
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
    // A repeating A–Z pattern makes any dropped, doubled or reordered byte show up in the final
    // comparison.
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>('A' + i % 26);
    Send(burst);
    ASSERT_TRUE(SpinUntil([&] { return ReceivedBytes() == burst.size(); }));
    Spin(200);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 2048u);
    EXPECT_EQ(chunks[1].size(), 2048u);
    // 5000 bytes cut at 2048 give 2048 + 2048 + 904.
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
        // Clearing onChunk first means that the nested delivery of "second" finds no handler and
        // goes no deeper.
        onChunk = nullptr;
        Send("second");
        // nested is true only if "second" arrived while this handler was still running, inside its
        // own event serving.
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
    // A zero-length write on an open port also fails, and the 150 ms spin shows that nothing
    // reaches the device later.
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
        // ReadAvailable returns only what is there now, so the reads are added up until the whole
        // 3000 bytes have arrived.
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
    // No event runs between write and stop, so StopComm itself must send the queued bytes before
    // closing.
    com.StopComm();  // no event served in between
    EXPECT_FALSE(com.IsOpen());
    EXPECT_EQ(pty.ReadAvailable(), endCommand);
}

TEST_F(SerialCommTest, LineSettingsAfterOpening) {
    // A rate set while closed must be applied when the port opens.
    com.SetBaudRate(57600);
    Open();
    const termios tio = pty.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&tio), B57600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // Input flow control is on, but output is not stopped by a received 0x13, and CR, LF and the
    // high bit pass unchanged, because every byte on this line is data.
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
    // A rate change on an open port goes to the device at once; the reopening below must keep
    // 19200.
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
    // A second port that resolves to the same slave must fail to open while com holds it, and com
    // must stay open.
    SerialComm other([this](const std::string&) { return pty.SlavePath(); });
    try {
        other.StartComm();
        FAIL() << "a port held by another user was opened";
    } catch (const AppError& error) {
        EXPECT_STREQ(error.what(), "Error opening serial port");
    }
    EXPECT_FALSE(other.IsOpen());
    EXPECT_TRUE(com.IsOpen());
}

TEST_F(SerialCommTest, DeviceGoingAwayClosesThePortQuietly) {
    Open();
    pty.CloseMaster();
    // The loss is only noticed while events are served, so this waits for the port to close
    // itself.
    EXPECT_TRUE(SpinUntil([&] { return !com.IsOpen(); }));
    const uint8_t byte = 'x';
    EXPECT_FALSE(com.WriteCommData(&byte, 1));
}

// Opening failures, by what the name resolves to.
struct OpenFailureCase {
    const char* what;
    // Builds, from the test's temporary folder, the path that the resolver returns for this case.
    std::function<std::string(const std::filesystem::path& dir)> target;
    // Expected text of the thrown AppError, compared exactly, including any trailing space.
    const char* message;
};

// Names the case in test listings (the default prints its bytes, which change between builds).
void PrintTo(const OpenFailureCase& c, std::ostream* out) { *out << c.what; }

class SerialCommOpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(SerialCommOpenFailureTest, ReportsTheUsersTextAndStaysClosed) {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/qxr-comm-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the port opens it.
    std::ofstream(dir / "regular") << "not a port";
    std::filesystem::create_directory(dir / "folder");

    const std::string target = GetParam().target(dir);
    // The resolver captures target by reference; target outlives com, because both are locals of
    // this test.
    SerialComm com([&](const std::string&) { return target; });
    com.SetCommName("\\\\.\\COM1");
    try {
        com.StartComm();
        ADD_FAILURE() << "opened " << target;
    } catch (const AppError& error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
    EXPECT_FALSE(com.IsOpen());
    const uint8_t byte = 'x';
    // A failed open must leave the port unable to write, not half open.
    EXPECT_FALSE(com.WriteCommData(&byte, 1));
    // Removes the folder so that repeated runs leave no temporary files behind.
    std::filesystem::remove_all(dir);
}

// Each case is named by its what field, e.g.
// Targets/SerialCommOpenFailureTest.ReportsTheUsersTextAndStaysClosed/Missing. An empty target, a
// missing path, a regular file, a folder and /dev/null, a character device that is no terminal,
// cover the failures.
INSTANTIATE_TEST_SUITE_P(
    Targets, SerialCommOpenFailureTest,
    ::testing::Values(OpenFailureCase{"Missing", [](auto& dir) { return (dir / "ttyS99").string(); },
                                      "Error opening serial port"},
                      OpenFailureCase{"NoDevice", [](auto&) { return std::string(); },
                                      "Error opening serial port"},
                      OpenFailureCase{"RegularFile", [](auto& dir) { return (dir / "regular").string(); },
                                      "File handle is not a comm handle "},
                      OpenFailureCase{"Folder", [](auto& dir) { return (dir / "folder").string(); },
                                      "File handle is not a comm handle "},
                      OpenFailureCase{"CharDeviceNoTerminal", [](auto&) { return std::string("/dev/null"); },
                                      "File handle is not a comm handle "}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace qxr
