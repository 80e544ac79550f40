// Port naming on Linux: the COM table, the [devices] overrides, the listing and the stored port.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "config/IniFile.h"
#include "config/PortNames.h"

namespace qxr {
namespace {

const std::string kPrefix = "\\\\.\\";  // two backslashes, a point, a backslash

TEST(PortNamesTest, PrefixIsTheWindowsDeviceNamespace) {
    EXPECT_EQ(std::string(kDeviceNamespacePrefix), std::string({'\\', '\\', '.', '\\'}));
    EXPECT_EQ(kPrefix, std::string(kDeviceNamespacePrefix));
}

TEST(PortNamesTest, ComNamesMapByTheTable) {
    const PortNames names;
    struct Case {
        std::string text;
        std::string device;
    };
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM32", "/dev/ttyS31"},
        {"COM33", "/dev/ttyUSB0"},
        {"COM64", "/dev/ttyUSB31"},
        {"COM65", "/dev/ttyACM0"},
        {"COM96", "/dev/ttyACM31"},
        {"com7", "/dev/ttyS6"},
        {"COM97", ""},
        {"COM0", ""},
        {"7", ""},
        {"COM", ""},
        {"COMx", ""},
        {"COM07", ""},
        {"COM7 ", ""},
        {"", ""},
        {"COM-1", ""},
        {"COM99999999999", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(names.DevicePath(kPrefix + c.text), c.device) << c.text;
    EXPECT_EQ(names.DevicePath("COM3"), "/dev/ttyS2") << "the prefix is optional";
}

TEST(PortNamesTest, OverridesComeFirstAndMatchWithoutRegardToCase) {
    const PortNames names(
        {{"com7", "/dev/pts/4"}, {"COM7", "/dev/pts/5"}, {"COM200", "/dev/pts/9"}, {"SIM", "pts/6"}});
    EXPECT_EQ(names.DevicePath(kPrefix + "COM7"), "/dev/pts/4");  // the first entry for a name counts
    EXPECT_EQ(names.DevicePath(kPrefix + "Com7"), "/dev/pts/4");
    EXPECT_EQ(names.DevicePath(kPrefix + "COM200"), "/dev/pts/9");
    EXPECT_EQ(names.DevicePath(kPrefix + "SIM"), "/dev/pts/6");  // a bare name is under /dev
    EXPECT_EQ(names.DevicePath(kPrefix + "COM8"), "/dev/ttyS7");
}

TEST(PortNamesTest, OverridesAreReadFromTheDevicesSection) {
    char pattern[] = "/tmp/qxr-ports-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::string path = (dir / "config.ini").string();
    std::ofstream(path) << "[com]\nport=COM7\n[Devices]\nCOM7=/dev/pts/4\n";
    const PortNames names = PortNames::FromIni(IniFile(path));
    EXPECT_EQ(names.AddressOf("COM7"), (PortAddress{"COM7", "/dev/pts/4"}));
    EXPECT_EQ(names.AddressOf("COM2"), (PortAddress{"COM2", "/dev/ttyS1"}));
    std::filesystem::remove_all(dir);
}

// Every way of naming a port gives the name a person reads and the device that is opened: the
// namespace goes, a device path goes by the COM name that opens it, and a name that opens nothing
// keeps its name with no device.
TEST(PortNamesTest, AGivenNameBecomesTheAddressItOpens) {
    const PortNames names({{"COM7", "/dev/pts/4"}, {"COM9", "/dev/ttyS2"}, {"SIM", "pts/6"}});
    struct Case {
        std::string given;
        PortAddress address;
    };
    const Case cases[] = {
        {"COM7", {"COM7", "/dev/pts/4"}},
        {kPrefix + "COM7", {"COM7", "/dev/pts/4"}},
        {"com2", {"com2", "/dev/ttyS1"}},
        {"SIM", {"SIM", "/dev/pts/6"}},
        {"/dev/pts/4", {"COM7", "/dev/pts/4"}},      // a [devices] device
        {"/dev/ttyUSB0", {"COM33", "/dev/ttyUSB0"}},  // a device of the fixed table
        {"/dev/ttyS2", {"COM9", "/dev/ttyS2"}},      // COM3 opens it no more: [devices] sent COM9 there
        {"/dev/ttyS6", {"/dev/ttyS6", "/dev/ttyS6"}},  // COM7 opens another device: no COM name left
        {"/dev/pts/9", {"/dev/pts/9", "/dev/pts/9"}},  // no COM name opens it: shown as it is
        {kPrefix + "/dev/ttyS0", {"COM1", "/dev/ttyS0"}},
        {"COM200", {"COM200", ""}},
        {"ttyUSB0", {"ttyUSB0", ""}},
        {"", {"", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(names.AddressOf(c.given), c.address) << c.given;
}

TEST(PortNamesTest, OnlyTheNamespaceInFrontIsStripped) {
    EXPECT_EQ(WithoutDeviceNamespace(kPrefix + "COM7"), "COM7");
    EXPECT_EQ(WithoutDeviceNamespace("COM7"), "COM7");
    EXPECT_EQ(WithoutDeviceNamespace(kPrefix + kPrefix + "COM7"), kPrefix + "COM7");
    EXPECT_EQ(WithoutDeviceNamespace("\\\\COM7"), "\\\\COM7");
    EXPECT_EQ(WithoutDeviceNamespace("/dev/ttyS0"), "/dev/ttyS0");
    EXPECT_EQ((PortAddress{"COM7", kPrefix + "COM7"}.DeviceShown()), "COM7");
}

TEST(PortNamesTest, ListingNamesEachDeviceByTheNameThatOpensIt) {
    const PortNames names({{"COM7", "/dev/pts/4"},
                           {"COM9", "/dev/pts/99"},  // device gone: not listed
                           {"COM1", "/dev/pts/5"},
                           {"COM123", "/dev/pts/6"},
                           {"SIM", "/dev/pts/7"}});  // no COM name: cannot appear in the list
    const std::set<std::string> existing = {"/dev/pts/4", "/dev/pts/5", "/dev/pts/6", "/dev/pts/7"};
    const std::vector<std::string> devices = {"/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyS99", "/dev/ttyACM31",
                                              "/dev/ttyS6",   "/dev/ttyS2", "/dev/pts/4"};
    const auto listed =
        names.ComNamesOf(devices, [&](const std::string& d) { return existing.count(d) > 0; });
    // ttyS0 and ttyS6 would be COM1 and COM7, which open the overrides' devices instead.
    EXPECT_EQ(listed, (std::vector<std::string>{"COM1", "COM3", "COM7", "COM33", "COM96", "COM123"}));
}

TEST(PortNamesTest, TableDevicesMapBackToTheirComNumbers) {
    struct Case {
        const char* device;
        std::optional<uint32_t> number;
    };
    const Case cases[] = {
        {"/dev/ttyS0", 1u},     {"/dev/ttyS31", 32u}, {"/dev/ttyUSB0", 33u},
        {"/dev/ttyACM31", 96u}, {"/dev/ttyS32", {}},  {"/dev/ttyS01", {}},
        {"/dev/ttyS", {}},      {"/dev/pts/0", {}},   {"/dev/ttyUSB", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ComNumberForDevice(c.device), c.number) << c.device;
}

TEST(PortNamesTest, StoredPortGivesEverythingAfterCom) {
    struct Case {
        const char* stored;
        const char* number;
    };
    const Case cases[] = {{"COM1", "1"}, {"COM12", "12"}, {"COM123", "123"},
                          {"COM", ""},   {"", ""},        {"CO", ""}};
    for (const Case& c : cases) EXPECT_EQ(PortNumberFromStored(c.stored), c.number) << c.stored;
}

}  // namespace
}  // namespace qxr
