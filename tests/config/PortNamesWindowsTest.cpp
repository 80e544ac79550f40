// Port naming on Windows: a name opens itself in the device namespace, [devices] can send it to
// another device (a virtual pair's CNCA0), and the system lists ports without the namespace.
#include <gtest/gtest.h>

#include <set>

#include "config/PortNames.h"

namespace qxr {
namespace {

const std::string kPrefix = "\\\\.\\";  // two backslashes, a point, a backslash

TEST(PortNamesWindowsTest, AGivenNameOpensItselfInTheDeviceNamespace) {
    const PortNames names({{"COM7", "CNCA0"}, {"COM8", ""}});
    struct Case {
        std::string given;
        PortAddress address;
    };
    const Case cases[] = {
        {"COM3", {"COM3", kPrefix + "COM3"}},
        {kPrefix + "COM12", {"COM12", kPrefix + "COM12"}},
        {"com7", {"com7", kPrefix + "CNCA0"}},
        {"COM8", {"COM8", ""}},  // an entry without a device opens nothing
        {"", {"", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(names.AddressOf(c.given), c.address) << c.given;
    EXPECT_EQ(names.AddressOf("COM3").DeviceShown(), "COM3");
}

TEST(PortNamesWindowsTest, AListedPortGoesByTheComNameThatOpensIt) {
    const PortNames names(PortNames::Overrides{{"COM7", "CNCA0"}});
    EXPECT_EQ(names.ComNumberOpening("COM3"), 3u);
    EXPECT_EQ(names.ComNumberOpening(kPrefix + "COM3"), 3u);
    EXPECT_EQ(names.ComNumberOpening("CNCA0"), 7u);
    EXPECT_EQ(names.ComNumberOpening("COM7"), std::nullopt) << "COM7 opens CNCA0";

    const std::set<std::string> existing = {"CNCA0", "COM3"};
    const auto listed = names.ComNamesOf({"COM3", "COM7"}, [&](const std::string& d) { return existing.count(d) > 0; });
    EXPECT_EQ(listed, (std::vector<std::string>{"COM3", "COM7"}));
}

// SetupAPI gives the serial number in capitals, from the adapter's instance id.
TEST(PortNamesWindowsTest, AnAdapterSerialOpensItsListedComPort) {
    const auto listing = [] {
        SerialPortInfo usb;
        usb.device = "COM12";
        usb.serialNumber = "A10KX3ZQ";
        SerialPortInfo other;
        other.device = "COM3";
        return std::vector<SerialPortInfo>{usb, other};
    };
    const PortNames names(PortNames::Overrides{}, listing);
    EXPECT_EQ(names.AddressOf("usb:a10kx3zq"), (PortAddress{"COM12", kPrefix + "COM12", "usb:a10kx3zq", ""}));
    const PortAddress missing = names.AddressOf("usb:B77");
    EXPECT_EQ(missing.device, "");
    EXPECT_EQ(missing.problem, "no port has this USB serial number; the serial numbers here: A10KX3ZQ (COM12)");
}

}  // namespace
}  // namespace qxr
