// Ports named so that they survive re-plugging: usb:SERIAL through the port listing, links such as
// /dev/serial/by-id/..., and the stable name the listing offers for each port.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "config/PortNames.h"

namespace qxr {
namespace {

namespace fs = std::filesystem;

SerialPortInfo Port(std::string device, std::string serial, std::string byPathLink = "") {
    SerialPortInfo port;
    port.device = std::move(device);
    port.serialNumber = std::move(serial);
    port.byPathLink = std::move(byPathLink);
    return port;
}

const std::vector<SerialPortInfo> kListing = {
    Port("/dev/ttyUSB0", "A10KX3ZQ"),
    Port("/dev/ttyUSB1", "FT2X"),  // the two ports of one dual adapter share its serial number
    Port("/dev/ttyUSB2", "FT2X"),
    Port("/dev/ttyUSB32", "B77"),  // beyond the COM table
    Port("/dev/ttyACM0", ""),
};

TEST(PortNamesStableTest, UsbSerialFindsTheListedPortOfThatAdapter) {
    const PortNames names({{"COM5", "/dev/ttyACM0"}}, [] { return kListing; });
    struct Case {
        std::string given;
        PortAddress address;
    };
    const Case cases[] = {
        {"usb:A10KX3ZQ", {"COM33", "/dev/ttyUSB0", "usb:A10KX3ZQ", ""}},
        // Windows spells serial numbers in capitals; the person may not.
        {"USB:a10kx3zq", {"COM33", "/dev/ttyUSB0", "usb:a10kx3zq", ""}},
        {"\\\\.\\usb:A10KX3ZQ", {"COM33", "/dev/ttyUSB0", "usb:A10KX3ZQ", ""}},
        // No COM name opens it: it goes by the stable form.
        {"usb:B77", {"usb:B77", "/dev/ttyUSB32", "usb:B77", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(names.AddressOf(c.given), c.address) << c.given;
}

TEST(PortNamesStableTest, UsbSerialThatFindsNoneOrTwoSaysWhatItFound) {
    const PortNames names({}, [] { return kListing; });
    struct Case {
        std::string given;
        std::string problem;
    };
    const Case cases[] = {
        {"usb:NOPE",
         "no port has this USB serial number; the serial numbers here: A10KX3ZQ (/dev/ttyUSB0), FT2X "
         "(/dev/ttyUSB1), FT2X (/dev/ttyUSB2), B77 (/dev/ttyUSB32)"},
        {"usb:FT2X",
         "2 ports have this USB serial number: /dev/ttyUSB1, /dev/ttyUSB2; name one of them by its device or "
         "its place"},
        {"usb:", "no USB serial number after usb:"},
    };
    for (const Case& c : cases) {
        const PortAddress address = names.AddressOf(c.given);
        EXPECT_EQ(address.device, "") << c.given;
        EXPECT_EQ(address.problem, c.problem) << c.given;
    }
    const PortNames empty({}, [] { return std::vector<SerialPortInfo>{}; });
    EXPECT_EQ(empty.AddressOf("usb:X").problem, "no port has this USB serial number; the serial numbers here: none found");
}

TEST(PortNamesStableTest, OnlyUsbSerialsAskTheListing) {
    int asked = 0;
    const PortNames names({}, [&] {
        ++asked;
        return kListing;
    });
    names.AddressOf("COM33");
    names.AddressOf("/dev/ttyUSB0");
    EXPECT_EQ(asked, 0);
    names.AddressOf("usb:A10KX3ZQ");
    EXPECT_EQ(asked, 1);
}

TEST(PortNamesStableTest, StableNameIsTheUniqueSerialElseTheSocketLink) {
    const std::vector<SerialPortInfo> listing = {
        Port("/dev/ttyUSB0", "A10KX3ZQ", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"),
        Port("/dev/ttyUSB1", "FT2X", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"),
        Port("/dev/ttyUSB2", "ft2x", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.1-port0"),
        Port("/dev/ttyACM0", "", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0"),
        Port("/dev/ttyS0", ""),
    };
    const std::string expected[] = {
        "usb:A10KX3ZQ",
        "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",  // usb:FT2X would find two
        "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.1-port0",
        "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0",
        "",
    };
    for (size_t i = 0; i < listing.size(); ++i)
        EXPECT_EQ(StableNameOf(listing[i], listing), expected[i]) << listing[i].device;
}

// A link stands in for /dev/serial/by-id/...: it opens what it leads to now.
class PortLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qxr-links-XXXXXX";
        m_dir = mkdtemp(pattern);
        std::ofstream(m_dir / "ttyFirst");
        std::ofstream(m_dir / "ttySecond");
        fs::create_directory(m_dir / "by-id");
        m_link = (m_dir / "by-id" / "usb-FTDI_FT232R_A10KX3ZQ-if00-port0").string();
        fs::create_symlink("../ttyFirst", m_link);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Device(const char* name) const { return fs::canonical(m_dir / name).string(); }

    fs::path m_dir;
    std::string m_link;
};

TEST_F(PortLinkTest, ALinkOpensTheDeviceItLeadsToAndKeepsItsOwnName) {
    EXPECT_EQ(PortNames().AddressOf(m_link), (PortAddress{m_link, Device("ttyFirst"), m_link, ""}));
    // Where a COM name opens the device, the port goes by it.
    const PortNames named({{"COM7", Device("ttyFirst")}});
    EXPECT_EQ(named.AddressOf(m_link), (PortAddress{"COM7", Device("ttyFirst"), m_link, ""}));

    // The adapter came back in another socket: the same link, another device.
    fs::remove(m_link);
    fs::create_symlink("../ttySecond", m_link);
    EXPECT_EQ(PortNames().AddressOf(m_link).device, Device("ttySecond"));
}

TEST_F(PortLinkTest, ALinkThatLeadsNowhereIsOpenedAsItIs) {
    fs::remove(m_dir / "ttyFirst");
    EXPECT_EQ(PortNames().AddressOf(m_link), (PortAddress{m_link, m_link, m_link, ""}));
}

TEST_F(PortLinkTest, APlainDevicePathIsNoStableForm) {
    EXPECT_EQ(PortNames().AddressOf(Device("ttyFirst")).resolvedFrom, "");
}

}  // namespace
}  // namespace qxr
