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

}  // namespace
}  // namespace qxr
