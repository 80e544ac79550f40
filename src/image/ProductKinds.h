#pragma once
// The five product kinds in one table: what the window shows, what a HEX file's name must carry,
// and the line rates of each mode and channel. Nothing else spells out a kind number or a rate.
#include <array>
#include <cstdint>
#include <string_view>

namespace qxr {

constexpr uint8_t kKindNone = 0;
constexpr uint8_t kKindKpl = 1;
constexpr uint8_t kKindRvn = 2;
constexpr uint8_t kKindQ7Ma = 3;
constexpr uint8_t kKindQ7Mk = 4;
constexpr uint8_t kKindHive5 = 5;
constexpr uint8_t kKindCount = 5;

// How a kind 5 product is reached.
constexpr uint8_t kChannelNone = 0;
constexpr uint8_t kChannelInner = 1;
constexpr uint8_t kChannelWifi = 2;

constexpr uint32_t kBaud9600 = 9600;
constexpr uint32_t kBaud19200 = 19200;
constexpr uint32_t kBaud57600 = 57600;
constexpr uint32_t kBaud115200 = 115200;

// The serial port test and the module poll (but kind 5's) run at this rate.
constexpr uint32_t kTestBaud = kBaud9600;
constexpr uint32_t kModulePollBaud = kBaud9600;

struct ProductKindInfo {
    uint8_t kind;
    std::string_view caption;                 // the kind's check box
    std::array<std::string_view, 2> markers;  // a HEX file's name begins with one of these
    uint32_t updateBaud;                      // the update's rate (kind 5: on the wifi channel)
    uint32_t innerBaud;                       // kind 5 on the inner channel; 0 for the others
    uint32_t leaveTestBaud;                   // set when the user leaves a failed serial test
    bool onlineMode;                          // has the online active update (module connect)
    bool serialTest;                          // offers the serial port test
    std::string_view preview;                 // object name of its preview picture
    int previewClientHeight;                  // the window's client height with the preview shown
};

// Indexed by kind - 1.
extern const std::array<ProductKindInfo, kKindCount> kProductKinds;

// The row of a kind 1 to 5; null for any other number.
const ProductKindInfo* FindProductKind(int kind);

// The update's rate for a kind and channel: kind 5 by its channel (inner, else wifi), the others
// their own; 57600 while no kind is chosen.
uint32_t UpdateBaudRate(uint8_t kind, uint8_t channel);

}  // namespace qxr
