/*
 * Holds the kind table in kind order, so FindProductKind reaches a row by kind - 1 after a range
 * check, and UpdateBaudRate reads its rate from that row.
 */
#include "image/ProductKinds.h"

namespace qxr {

const std::array<ProductKindInfo, kKindCount> kProductKinds = {{
    {kKindKpl, "KPL", {"KPL", ""}, kBaud19200, 0, kBaud19200, true, false, "ImageKPL", 639},
    {kKindRvn, "RVN9.6/10.4", {"RVN", ""}, kBaud57600, 0, kBaud57600, true, true, "ImageRVN", 639},
    {kKindQ7Ma, "Q7-MA", {"QXRQ7_RVN-MA", ""}, kBaud57600, 0, kBaud57600, true, true, "ImageQ7MA", 639},
    {kKindQ7Mk, "Q7-MK", {"QXRQ7_MK", "Q7-MK"}, kBaud57600, 0, kBaud57600, false, true, "ImageQ7MK", 639},
    {kKindHive5,
     "Hive_5.0",
     {"UPGRADE_HGX", ""},
     kBaud115200,
     kBaud57600,
     kBaud57600,
     true,
     false,
     "Imagehive5",
     650},
}};

const ProductKindInfo* FindProductKind(int kind) {
    if (kind < 1 || kind > kKindCount) return nullptr;
    return &kProductKinds[static_cast<size_t>(kind - 1)];
}

uint32_t UpdateBaudRate(uint8_t kind, uint8_t channel) {
    const ProductKindInfo* info = FindProductKind(kind);
    if (!info) return kBaud57600;
    // Only kind 5 has a nonzero innerBaud: the inner channel gives 115200, while wifi or no
    // channel gives 57600.
    if (info->innerBaud != 0 && channel == kChannelInner) return info->innerBaud;
    return info->updateBaud;
}

}  // namespace qxr
