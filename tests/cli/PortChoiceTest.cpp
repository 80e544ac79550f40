// Which ports a command works on, and how qxr-flash ports names them: COM names and device paths
// against config.ini, never a port nobody named.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <variant>

#include "TempDir.h"
#include "cli/PortChoice.h"
#include "cli/PortList.h"
#include "config/IniFile.h"
#include "config/PortNames.h"

namespace qxr::cli {
namespace {

class PortChoiceTest : public ::testing::Test {
  protected:
    std::variant<std::vector<PortTarget>, UsageError> Choose(const std::string& config,
                                                             const std::vector<std::string>& given) {
        dir.Write("config.ini", config);
        return ChoosePorts(given, IniFile((dir.Path() / "config.ini").string()));
    }
    test::TempDir dir;
};

TEST_F(PortChoiceTest, NamesAndPathsBecomeTargetsInTheOrderGiven) {
    const auto chosen = Choose("[devices]\nCOM7=/dev/pts/4\n",
                               {"COM7", "/dev/ttyUSB0", "/dev/pts/9", "com2", "/dev/pts/4"});
    ASSERT_TRUE(std::holds_alternative<std::vector<PortTarget>>(chosen)) << std::get<UsageError>(chosen).message;
    const auto& targets = std::get<std::vector<PortTarget>>(chosen);
    struct Expected {
        const char* name;
        const char* device;
    };
    const Expected expected[] = {
        {"COM7", "/dev/pts/4"},
        {"COM33", "/dev/ttyUSB0"},  // a device of the fixed table is shown by its COM name
        {"/dev/pts/9", "/dev/pts/9"},
        {"com2", "/dev/ttyS1"},
        {"COM7", "/dev/pts/4"},  // a [devices] device too
    };
    ASSERT_EQ(targets.size(), std::size(expected));
    for (size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(targets[i].index, i);
        EXPECT_EQ(targets[i].label.name, expected[i].name);
        EXPECT_EQ(targets[i].label.device, expected[i].device);
        // What the port opens is what the label says.
        EXPECT_EQ(targets[i].address.device, expected[i].device);
        EXPECT_EQ(targets[i].address.name, expected[i].name);
    }
}

TEST_F(PortChoiceTest, WithoutAPortGivenConfigIniNamesItOrItIsAnError) {
    const auto stored = Choose("[com]\nport=COM12\n", {});
    ASSERT_TRUE(std::holds_alternative<std::vector<PortTarget>>(stored));
    EXPECT_EQ(std::get<std::vector<PortTarget>>(stored).at(0).label.device, "/dev/ttyS11");

    for (const char* config : {"", "[com]\nbaudrate=57600\n", "[com]\nport=\n"}) {
        SCOPED_TRACE(config);
        const auto none = Choose(config, {});
        ASSERT_TRUE(std::holds_alternative<UsageError>(none)) << "never a port nobody named";
        EXPECT_EQ(std::get<UsageError>(none).message, "no port: give --port COMn or set [com] port in config.ini");
    }
}

TEST_F(PortChoiceTest, AnUnknownNameIsRefusedWithThePortsThatExist) {
    for (const char* name : {"COMX", "COM200", "ttyUSB0", "USB0"}) {
        SCOPED_TRACE(name);
        const auto chosen = Choose("[devices]\nCOM7=/dev/null\n", {name});
        ASSERT_TRUE(std::holds_alternative<UsageError>(chosen));
        const std::string& message = std::get<UsageError>(chosen).message;
        EXPECT_EQ(message.rfind("--port " + std::string(name) + ": no such port; the ports here: ", 0), 0u) << message;
        EXPECT_NE(message.find("COM7"), std::string::npos) << "the [devices] port that exists: " << message;
    }
}

// A fixture's adapter comes back in another socket: its link leads elsewhere, and the station must
// open what it leads to now, under the name its records already carry.
TEST_F(PortChoiceTest, AStablePortIsResolvedAgainWhenItsDeviceComesBack) {
    namespace fs = std::filesystem;
    const fs::path first = fs::canonical(dir.Write("ttyFirst", ""));
    const fs::path second = fs::canonical(dir.Write("ttySecond", ""));
    const fs::path link = dir.Path() / "usb-FTDI_A10KX3ZQ-if00-port0";
    fs::create_symlink(first, link);
    const PortNames names({{"COM7", first.string()}});
    const PortAddress address = names.AddressOf(link.string());
    ASSERT_EQ(address, (PortAddress{"COM7", first.string(), link.string(), ""}));

    fs::remove(link);
    fs::create_symlink(second, link);
    EXPECT_EQ(AddressNow(address, names), (PortAddress{"COM7", second.string(), link.string(), ""}));
    // A name that always opens the same device is not looked up again.
    const PortAddress fixed{"COM7", first.string()};
    EXPECT_EQ(AddressNow(fixed, PortNames()), fixed);
}

TEST(PortListTest, EachDeviceUnderTheComNameThatOpensIt) {
    const PortNames names({{"COM7", "/dev/pts/4"}, {"COM33", "/dev/ttyACM0"}, {"COM8", "/dev/gone"}});
    SerialPortEntry usb;
    usb.device = "/dev/ttyUSB0";
    usb.vendorId = 0x0403;
    usb.productId = 0x6001;
    usb.serialNumber = "A10K3XYZ";
    usb.description = "FT232R USB UART";
    usb.busy = true;
    usb.stableName = "usb:A10K3XYZ";
    SerialPortEntry acm;
    acm.device = "/dev/ttyACM0";
    SerialPortEntry ttyS;
    ttyS.device = "/dev/ttyS0";
    SerialPortEntry other;
    other.device = "/dev/ttyAMA0";
    const auto exists = [](const std::string& device) { return device != "/dev/gone"; };
    const std::vector<ListedPort> ports = NamePorts({usb, acm, ttyS, other}, names, exists);
    std::vector<std::pair<std::string, std::string>> shown;
    for (const ListedPort& port : ports) shown.emplace_back(port.comName, port.entry.device);
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                         {"COM1", "/dev/ttyS0"},
                         {"COM7", "/dev/pts/4"},    // a [devices] entry whose device exists
                         {"COM33", "/dev/ttyACM0"},  // [devices] beats the table...
                         {"", "/dev/ttyUSB0"},       // ...so ttyUSB0 has no COM name left
                         {"", "/dev/ttyAMA0"}}));

    const std::string table = PortTable(ports);
    EXPECT_EQ(table.substr(0, table.find('\n')),
              "port   device        stable        usb        serial    description      busy");
    EXPECT_NE(table.find("-      /dev/ttyUSB0  usb:A10K3XYZ  0403:6001  A10K3XYZ  FT232R USB UART  yes"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("COM1   /dev/ttyS0    -             -          -         -                no"),
              std::string::npos)
        << table;

    const std::string json = PortJsonLines(ports);
    EXPECT_NE(json.find("{\"port\":\"\",\"device\":\"/dev/ttyUSB0\",\"stable\":\"usb:A10K3XYZ\",\"usb\":\"0403:6001\",\"serial\":\"A10K3XYZ\","
                        "\"description\":\"FT232R USB UART\",\"busy\":true}\n"),
              std::string::npos)
        << json;
}

// An environment variable set for as long as this lives.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A port is busy while a lock file under the name its holder gives it names a live process:
// QSerialPort's (a running station's) name keeps the path below /dev, UUCP tools' the last name.
TEST(PortListTest, ALockFileUnderEitherNameMakesAPortBusyWhileItsOwnerLives) {
    test::TempDir dir;
    // QSerialPort falls back to the temporary folder for its lock files; the test's own stands in.
    const ScopedVariable temp("TMPDIR", dir.Path().string());
    struct Case {
        const char* device;
        const char* lockFile;
    };
    const Case cases[] = {
        {"/dev/ttyUSB29", "LCK..ttyUSB29"},
        {"/dev/pts/987", "LCK..pts_987"},
        {"/dev/serial/by-id/usb-FTDI_qxr-test-if00-port0", "LCK..serial_by-id_usb-FTDI_qxr-test-if00-port0"},
        {"/dev/serial/by-id/usb-FTDI_qxr-test-if01-port0", "LCK..usb-FTDI_qxr-test-if01-port0"},
    };
    // A pid above any pid_max names no process.
    constexpr long kNoProcess = 0x7ffffff0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_FALSE(HeldByAnotherProgram(c.device)) << "no lock file yet";
        dir.Write(c.lockFile, std::to_string(kNoProcess) + "\nqxr-flash\nbench\n");
        EXPECT_FALSE(HeldByAnotherProgram(c.device)) << "its owner is gone";
        // The parent of this test lives for as long as the test does.
        dir.Write(c.lockFile, "     " + std::to_string(::getppid()) + "\n");
        EXPECT_TRUE(HeldByAnotherProgram(c.device));
        std::filesystem::remove(dir.Path() / c.lockFile);
    }
}

}  // namespace
}  // namespace qxr::cli
