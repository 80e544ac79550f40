// The serials that passed before, as the station's scans look them up.
#include <gtest/gtest.h>

#include <vector>

#include "production/SerialIndex.h"

namespace qxr::production {
namespace {

using namespace std::chrono_literals;

// The start is a fixed base plus `at`, so only the order of the starts matters to the lookups.
UpdateRecord RecordOf(const std::string& serial, bool complete, const std::string& port, std::chrono::seconds at) {
    UpdateRecord record;
    record.serial = serial;
    record.complete = complete;
    record.port = port;
    record.started = std::chrono::system_clock::time_point(1'800'000'000s + at);
    return record;
}

TEST(SerialIndexTest, TheLatestPassOfASerialByItsStartIsFoundAndNothingElse) {
    // Several ports append as their runs end: the file's order is not the runs' order.
    const std::vector<UpdateRecord> log = {RecordOf("QX-0001", true, "COM8", 120s), RecordOf("QX-0001", true, "COM7", 60s),
                                           RecordOf("QX-0002", false, "COM7", 10s), RecordOf("", true, "COM7", 5s),
                                           RecordOf("QX-00011", true, "COM9", 5s)};
    // The index is built from the whole log at once and then searched by serial.
    const SerialIndex index(log);
    const auto first = index.EarlierPass("QX-0001");
    ASSERT_TRUE(first.has_value());
    // Of QX-0001's two passes, the one starting at 120s, on COM8, is the one described.
    EXPECT_NE(first->find("on COM8, PASS"), std::string::npos) << *first;
    EXPECT_FALSE(index.EarlierPass("QX-0002").has_value()) << "a FAIL is no pass";
    // A prefix finds nothing, and QX-00011 is not counted for QX-0001 either.
    EXPECT_FALSE(index.EarlierPass("QX-000").has_value()) << "matched exactly";
    // The complete record with an empty serial is never returned for an empty lookup.
    EXPECT_FALSE(index.EarlierPass("").has_value());
}

TEST(SerialIndexTest, ARecordAddedWhileTheStationRunsIsFoundAtOnce) {
    SerialIndex index;
    EXPECT_FALSE(index.EarlierPass("QX-0042").has_value());
    // An added record counts for the very next lookup, but an incomplete run is not a pass.
    index.Add(RecordOf("QX-0042", false, "COM7", 1s));
    EXPECT_FALSE(index.EarlierPass("QX-0042").has_value());
    index.Add(RecordOf("QX-0042", true, "COM9", 2s));
    const auto passed = index.EarlierPass("QX-0042");
    ASSERT_TRUE(passed.has_value());
    // The complete record from COM9 is described once it has been added.
    EXPECT_NE(passed->find("on COM9, PASS"), std::string::npos) << *passed;
}

}  // namespace
}  // namespace qxr::production
