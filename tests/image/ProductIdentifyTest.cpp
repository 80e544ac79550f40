#include <gtest/gtest.h>

#include <optional>
#include <string>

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

// The file's own name follows the platform's last separator: on Linux "\" and ":" are characters of
// a name, on Windows they separate.
TEST(IdentifyProduct, OnlyTheFileNameCounts) {
#ifdef _WIN32
    constexpr bool kWindows = true;
#else
    constexpr bool kWindows = false;
#endif
    const struct {
        const char* path;
        bool accepted;
    } cases[] = {
        {"/home/tech/KPL_images/app.hex", false},  // the marker is in a folder's name
        {"/home/tech/firmware/KPL_app.hex", true},
        {"KPL_dir/app.hex", false},
        {"./KPL_app.hex", true},
        {"/home/tech/old:KPL.hex", kWindows},  // on Linux the name is "old:KPL.hex"
        {"/home/tech/KPL:old.hex", !kWindows},
        {"C:\\fw\\KPL_app.hex", kWindows},
        {"C:\\fw\\KPL_dir\\app.hex", false},
        {"KPL_dir\\app.hex", !kWindows},  // on Linux one name, which begins with the marker
        {"C:KPL_app.hex", kWindows},
        {"D:\\KPL\\", false},  // a folder on Windows; a name beginning with "D" on Linux
    };
    for (const auto& c : cases) EXPECT_EQ(IdentifyProduct(c.path, 1), c.accepted) << c.path;
    EXPECT_EQ(FileNamePart("/a/old:KPL.hex"), kWindows ? "KPL.hex" : "old:KPL.hex");
    EXPECT_EQ(FileNamePart("/a/b/"), "");
}

TEST(IdentifyProduct, NamesTheKindWhoseMarkerAFileCarries) {
    const struct {
        const char* path;
        int kind;
        std::optional<int> carried;
        const char* mismatch;
    } cases[] = {
        {"/fw/RVN_app.hex", 1, 2,
         "The file name \"RVN_app.hex\" carries the marker of RVN9.6/10.4; KPL files begin with \"KPL\"."},
        {"/fw/UPGRADE_HGX_5.hex", 2, 5,
         "The file name \"UPGRADE_HGX_5.hex\" carries the marker of Hive_5.0; RVN9.6/10.4 files begin with "
         "\"RVN\"."},
        {"/fw/QXRQ7_RVN-MA_v3.hex", 2, 3,
         "The file name \"QXRQ7_RVN-MA_v3.hex\" carries the marker of Q7-MA; RVN9.6/10.4 files begin with "
         "\"RVN\"."},
        {"/fw/Q7-MK_v1.hex", 5, 4,
         "The file name \"Q7-MK_v1.hex\" carries the marker of Q7-MK; Hive_5.0 files begin with "
         "\"UPGRADE_HGX\"."},
        {"/fw/kpl_app.hex", 4, std::nullopt,
         "The file name \"kpl_app.hex\" carries no product's marker; Q7-MK files begin with \"QXRQ7_MK\" or "
         "\"Q7-MK\"."},
        {"/fw/KPL_app.hex", 0, 1,  // no kind chosen: the cause is that, not another kind's markers
         "No product type is ticked: tick the product's type, then Import."},
        {"/KPL_fw/app.hex", 1, std::nullopt,
         "The file name \"app.hex\" carries no product's marker; KPL files begin with \"KPL\"."},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(IdentifyProduct(c.path, c.kind)) << c.path;
        EXPECT_EQ(KindOfFileName(c.path), c.carried) << c.path;
        EXPECT_EQ(DescribeFileNameMismatch(c.path, c.kind), c.mismatch);
    }
    const char* const kMarkers[] = {"KPL", "RVN", "QXRQ7_RVN-MA", "QXRQ7_MK", "UPGRADE_HGX"};
    for (int kind = 1; kind <= 5; ++kind) {
        const std::string name = std::string("/fw/") + kMarkers[kind - 1] + "_x.hex";
        EXPECT_EQ(KindOfFileName(name), kind) << name;
    }
}

}  // namespace
}  // namespace qxr
