// Ports named so that a fixture keeps them (a link standing in for /dev/serial/by-id, usb:SERIAL),
// the job file that releases an image, and one unit's history in the log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "FlashCliFixture.h"
#include "FlatImage.h"
#include "image/ImageImport.h"
#include "production/JobFile.h"
#include "record/UpdateRecord.h"
#include "update/PacketFileCheck.h"

namespace qxr::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The fixture's first simulated device is reached only through a link whose name looks like a
// /dev/serial/by-id entry. Flash is given the link's path, yet COM7 must receive the flat image
// and be named in the result table.
TEST_F(FlashCommandTest, APortNamedByALinkOpensItsDeviceAndGoesByItsComName) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    fs::create_directory(dir.Path() / "by-id");
    const std::string link = (dir.Path() / "by-id" / "usb-FTDI_FT232R_USB_UART_A10KX3ZQ-if00-port0").string();
    fs::create_symlink(Device(0), link);
    EXPECT_EQ(Flash({"--kind", "2", "--version", "3.4", "--port", link, image}), 0) << Err();
    StopSimulators();
    EXPECT_EQ(Received("COM7"), FlatImageOfHex(image));
    const std::vector<std::string> table = Lines(Out());
    // One heading line plus one device row.
    ASSERT_EQ(table.size(), 2u) << Out();
    EXPECT_TRUE(table[1].starts_with("COM7 ")) << table[1];  // [devices] names the device it leads to
}

TEST_F(FlashCommandTest, AnAdapterSerialNoPortHasIsAUsageErrorThatSaysSo) {
    ASSERT_NO_FATAL_FAILURE(Connect({{"COM7", {}}}));
    // Status 2 is the usage-error exit. No end command must reach the simulator afterwards, so
    // refusing the port means nothing was flashed.
    EXPECT_EQ(Flash({"--kind", "2", "--port", "usb:NO-SUCH-ADAPTER", image}), 2);
    EXPECT_TRUE(Has(Err(), "--port usb:NO-SUCH-ADAPTER: no port has this USB serial number")) << Err();
    StopSimulators();
    EXPECT_EQ(products[0].status.Count("end_seen"), 0);
}

// The image as flash sends it, read back from the packet file the import writes.
PacketFile PacketsOf(const std::string& hexPath, const fs::path& packetPath, int kind) {
    // The hex file is imported into a packet file at packetPath for the given kind, and that file
    // is loaded back. When the import reports no code size, 0 is passed as the size; a failed
    // import is recorded by the expectation but still returns whatever loads.
    ImportRequest request;
    request.hexPath = hexPath;
    request.productKind = kind;
    request.packetPath = packetPath;
    const ImportOutcome imported = ImportHexFile(request);
    EXPECT_TRUE(imported.Passed()) << imported.Message();
    return LoadPacketFile(packetPath, imported.codeSize.value_or(0));
}

TEST_F(FlashCommandTest, JobMakeWritesAJobThatReadsBackAndAcceptsOnlyItsImage) {
    FlashProcess make({"make", "--kind", "2", "--version", "3.4", image}, "job");
    ASSERT_EQ(make.Wait(20s), 0) << Err();
    // The job text comes from standard output and is parsed under the name rvn-3.4.job.
    const auto read = production::ParseJobText(Out(), "rvn-3.4.job");
    ASSERT_TRUE(std::holds_alternative<production::ReleasedJob>(read))
        << std::get<production::JobFileError>(read).text << "\n" << Out();
    const production::ReleasedJob& job = std::get<production::ReleasedJob>(read);
    EXPECT_EQ(job.kind, 2);
    EXPECT_EQ(job.mode, UpdateMode::Passive);
    EXPECT_EQ(job.version.major, 3);
    EXPECT_EQ(job.version.minor, 4);
    EXPECT_EQ(job.hexFileName, fs::path(image).filename().string());
    // CheckReleasedImage gives nullopt when the packets match the job. Packets from a different
    // kind-3 hex must produce a message.
    EXPECT_EQ(production::CheckReleasedImage(job, "rvn-3.4.job", PacketsOf(image, dir.Path() / "rvn.txt", 2)),
              std::nullopt);
    const std::string other = ExamplePath("QXRQ7_RVN-MA_demo.hex");
    EXPECT_NE(production::CheckReleasedImage(job, "rvn-3.4.job", PacketsOf(other, dir.Path() / "ma.txt", 3)),
              std::nullopt);
}

// Each case must exit with its status and say its phrase on standard error. Standard output must
// stay empty, so a refused make writes no partial job text.
TEST_F(FlashCommandTest, JobMakeRefusesWhatFlashWouldRefuse) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    // The last case drops the make word, so the flash-style arguments are unknown to job.
    const Case cases[] = {
        {{"make", "--kind", "1", "--version", "3.4", image}, 3, "marker"},  // an RVN file for a KPL job
        {{"make", "--kind", "2", image}, 2, "--version is required"},
        {{"make", "--version", "3.4", image}, 2, "--kind is required"},
        {{"make", "--kind", "4", "--online", "--version", "3.4", ExamplePath("QXRQ7_MK_demo.hex")}, 2,
         "passive mode only"},
        {{"--kind", "2", "--version", "3.4", image}, 2, "unknown argument"},
    };
    for (const Case& c : cases) {
        FlashProcess make(c.args, "job");
        EXPECT_EQ(make.Wait(20s), c.status) << c.says << "\n" << Err();
        EXPECT_TRUE(Has(Err(), c.says)) << Err();
        EXPECT_EQ(Out(), "") << c.says;
    }
}

TEST_F(FlashCommandTest, LogSerialListsOneUnitsHistory) {
    // Three runs of unit S-17 (one failed) among others, written out of time order as ports end.
    std::string lines;
    // Each run's time is a whole-minute offset from one fixed point, 29,000,000 minutes past the
    // clock's epoch. The same minute names its port, so minute 5 gives COM5.
    const auto at = [](int minutes) { return std::chrono::system_clock::time_point(std::chrono::minutes(29000000 + minutes)); };
    // S-18 and S-170 must both be left out; S-170 shows the serial is matched whole, not as a
    // prefix.
    const std::pair<std::string, int> runs[] = {{"S-17", 5}, {"S-18", 1}, {"S-17", 2}, {"S-170", 3}, {"S-17", 9}};
    for (const auto& [serial, minute] : runs) {
        UpdateRecord record;
        record.started = at(minute);
        record.ended = at(minute) + std::chrono::seconds(30);
        record.port = "COM" + std::to_string(minute);
        record.kind = 2;
        record.hexPath = "RVN_3.4.hex";
        record.serial = serial;
        // Only the run at minute 5 is marked incomplete, standing for the failed run.
        record.complete = minute != 5;
        lines += UpdateRecordToJson(record) + "\n";
    }
    dir.Write(kUpdateLogName, lines);
    FlashProcess log({"--serial", "S-17", "--csv", "--folder", dir.Path().string()}, "log");
    ASSERT_EQ(log.Wait(20s), 0) << Err();
    const std::vector<std::string> csv = Lines(Out());
    // Written in the order 5, 2, 9, S-17's runs come back sorted by time as COM2, COM5, COM9.
    ASSERT_EQ(csv.size(), 4u) << Out();  // a heading, then S-17's three runs, earliest first
    EXPECT_TRUE(Has(csv[1], "COM2")) << csv[1];
    EXPECT_TRUE(Has(csv[2], "COM5")) << csv[2];
    EXPECT_TRUE(Has(csv[3], "COM9")) << csv[3];

    // Asking for the last 1 leaves only the minute-9 run, printed as a single JSON line.
    FlashProcess last({"--serial", "S-17", "--last", "1", "--json", "--folder", dir.Path().string()}, "log");
    ASSERT_EQ(last.Wait(20s), 0) << Err();
    ASSERT_EQ(Lines(Out()).size(), 1u) << Out();
    EXPECT_TRUE(Has(Out(), "\"COM9\"")) << Out();

    // A serial with no runs still exits 0; the notice goes to standard error.
    FlashProcess none({"--serial", "S-99", "--folder", dir.Path().string()}, "log");
    ASSERT_EQ(none.Wait(20s), 0) << Err();
    EXPECT_TRUE(Has(Err(), "no updates recorded for serial S-99")) << Err();
}

}  // namespace
}  // namespace qxr::test
