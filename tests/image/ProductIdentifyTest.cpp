#include <gtest/gtest.h>

#include "image/ProductIdentify.h"

namespace qxr {
namespace {

TEST(IdentifyProduct, MarkerTable) {
    const struct {
        const char* path;
        int kind;
        bool accepted;
    } cases[] = {
        {"KPL_app_v12.hex", 1, true},
        {"kpl_app_v12.hex", 1, false},  // letter case counts
        {"KPL", 1, true},               // the marker alone
        {"KP", 1, false},               // shorter than the marker
        {"", 1, false},
        {"RVN_bms.hex", 2, true},
        {"QXRQ7_RVN-MA_v3.hex", 2, false},  // "RVN" inside the name is no prefix
        {"QXRQ7_RVN-MA_v3.hex", 3, true},
        {"QXRQ7_RVN-M.hex", 3, false},
        {"QXRQ7_MK_v1.hex", 4, true},
        {"Q7-MK_v1.hex", 4, true},
        {"QXRQ7_M.hex", 4, false},
        {"Q7-MA_v1.hex", 4, false},
        {"q7-mk_v1.hex", 4, false},
        {"Q7-MK_v1.hex", 0, true},  // no kind chosen yet: the Q7-MK markers apply
        {"QXRQ7_MK_v1.hex", 0, true},
        {"KPL_app.hex", 0, false},
        {"Q7-MK_v1.hex", 6, true},
        {"Q7-MK_v1.hex", -1, true},
        {"Q7-MK_v1.hex", 1, false},
        {"UPGRADE_HGX_5.hex", 5, true},
        {"UPGRADE_HG.hex", 5, false},  // the eleventh character is a full stop
        {"UPGRADE_HGX_5.hex", 4, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IdentifyProduct(c.path, c.kind), c.accepted) << c.path << " kind " << c.kind;
    }
}

TEST(IdentifyProduct, OnlyTheFileNameCounts) {
    const struct {
        const char* path;
        bool accepted;
    } cases[] = {
        {"/home/tech/KPL_images/app.hex", false},  // the marker is in a folder's name
        {"/home/tech/firmware/KPL_app.hex", true},
        {"KPL_dir/app.hex", false},
        {"C:\\fw\\KPL_dir\\app.hex", false},
        {"C:\\fw\\KPL_app.hex", true},
        {"C:KPL_app.hex", true},
        {"D:\\KPL\\", false},  // a folder: the name is empty
        {"./KPL_app.hex", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IdentifyProduct(c.path, 1), c.accepted) << c.path;
}

}  // namespace
}  // namespace qxr
