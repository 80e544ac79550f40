// The job file: written, read back, refused with the line at fault, and the image it releases
// told apart from any other whatever the HEX file's layout.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "FlatImage.h"
#include "HexRecord.h"
#include "TempDir.h"
#include "image/ImageImport.h"
#include "platform/NativeFile.h"
#include "platform/Sha256.h"
#include "production/JobFile.h"
#include "update/PacketFileCheck.h"

namespace qxr::production {
namespace {

using test::Record;
using test::TempDir;

// 40 bytes at 0x0010 (the packet file fills 0x0000-0x000F with FF) as records of `perRecord`
// bytes, hex digits in upper or lower case, lines ended with `lineEnd`.
std::string HexText(size_t perRecord, const std::string& lineEnd, bool lowerCase = false,
                    uint8_t lastByte = 39) {
    // The bytes are i * 7 cut to eight bits, so i = 37 gives 259, stored as 3; only the last byte
    // is then set by the caller.
    std::vector<uint8_t> data(40);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    // The default of 39 keeps the standard image; passing 40 changes this one byte and so makes a
    // different image.
    data.back() = lastByte;
    std::string text;
    for (size_t offset = 0; offset < data.size(); offset += perRecord) {
        // Every record but the last holds `perRecord` bytes. With 16, the offsets are 0, 16 and
        // 32, so the last record carries only the 8 bytes from 32 to 39.
        const auto end = data.begin() + static_cast<long>(std::min(data.size(), offset + perRecord));
        // Each record's address is 0x10 plus its offset, so 16-byte records start at 0x10, 0x20
        // and 0x30 whatever the line ending.
        text += Record(0x00, static_cast<uint16_t>(0x10 + offset),
                       {data.begin() + static_cast<long>(offset), end}) +
                lineEnd;
    }
    // The end-of-file record takes the same line ending as the data records.
    text += ":00000001FF" + lineEnd;
    // Lowering runs over the whole text, so the end-of-file record becomes ":00000001ff" too.
    if (lowerCase)
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The image as flash and station import it: the import, then its packet file read back.
PacketFile Imported(const TempDir& dir, const std::string& name, const std::string& hexText) {
    const auto hexPath = dir.Write(name, hexText);
    ImportRequest request;
    request.hexPath = hexPath;
    // Kind 2 is the kind every job in these tests names, so the imported image and the job agree
    // on the product.
    request.productKind = 2;
    request.packetPath = dir.Path() / (name + ".packets");
    const ImportOutcome outcome = ImportHexFile(request);
    // EXPECT rather than ASSERT: a failed import is reported, and the code size falls back to 0
    // for the load below.
    EXPECT_TRUE(outcome.Passed()) << outcome.Message();
    return LoadPacketFile(request.packetPath, outcome.codeSize.value_or(0));
}

// Lower-case hex, high nibble first, two digits a byte: byte 0x3f gives "3f", and a SHA-256 digest
// gives 64 digits, the form the job file keeps.
std::string Sha256Hex(const std::string& bytes) {
    Sha256 hash;
    hash.Add({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    std::string hex;
    for (uint8_t byte : hash.Digest()) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

// A parse error becomes a test failure, and an empty job is returned so the checks that follow
// fail rather than stop the test.
ReleasedJob ParsedJob(const std::string& text) {
    auto parsed = ParseJobText(text, "rvn-3.4.job");
    if (auto* error = std::get_if<JobFileError>(&parsed)) ADD_FAILURE() << error->text;
    return std::holds_alternative<ReleasedJob>(parsed) ? std::get<ReleasedJob>(parsed) : ReleasedJob{};
}

// 64 lower-case hex digits, the form that parsing keeps even when the file has them in upper case.
const std::string kSha = "3f5a9c0e1b2d4f6a8c0e2b4d6f8a0c2e4b6d8f0a2c4e6b8d0f2a4c6e8b0d2f4a";

TEST(JobFileTest, AJobIsWrittenForPeopleAndReadsBackTheSame) {
    const ReleasedJob job{.kind = 2,
                          .mode = UpdateMode::OnlineActive,
                          .version = {3, 4},
                          .hexFileName = "RVN_3.4 final.hex",
                          .imageSha256 = kSha};
    // The written text is two comment lines, then the five settings in the order kind, mode,
    // version, hex, sha256.
    const std::string text = JobFileText(job);
    EXPECT_EQ(text,
              "# qxr-flash job: RVN9.6/10.4, online, version 3.4\n"
              "# The line flashes only the image whose SHA-256 is this one.\n"
              "kind = 2\n"
              "mode = online\n"
              "version = 3.4\n"
              "hex = RVN_3.4 final.hex\n"
              "sha256 = " +
                  kSha + "\n");
    // Reading back must give every field as written, including a file name with a space in it.
    const ReleasedJob read = ParsedJob(text);
    EXPECT_EQ(read.kind, 2);
    EXPECT_EQ(read.mode, UpdateMode::OnlineActive);
    EXPECT_EQ(read.version.major, 3);
    EXPECT_EQ(read.version.minor, 4);
    EXPECT_EQ(read.hexFileName, "RVN_3.4 final.hex");
    EXPECT_EQ(read.imageSha256, kSha);
}

TEST(JobFileTest, AFileEditedByHandStillReads) {
    // Notepad's byte-order mark and CR LF, blanks around "=", another order, upper-case digits.
    std::string upper = kSha;
    // The digits are upper-cased here so the parse must bring them back to kSha's lower case.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The text ends without a line break after "kind = 2", so a last line with no line ending must
    // still count.
    const ReleasedJob read = ParsedJob(
        "\xEF\xBB\xBF# released 2026-12-14 by QA\r\n\r\n"
        "  sha256=" +
        upper +
        "  \r\n"
        "hex =RVN#2.hex\r\n\tversion\t=  10.12\r\n"
        "mode = passive\r\n   # kind 2 is RVN\r\nkind = 2");
    EXPECT_EQ(read.imageSha256, kSha) << "kept in lower case, as the records have it";
    EXPECT_EQ(read.hexFileName, "RVN#2.hex") << "a # inside a value is no comment";
    EXPECT_EQ(read.version.major, 10);
    EXPECT_EQ(read.version.minor, 12);
    EXPECT_EQ(read.mode, UpdateMode::Passive);
}

TEST(JobFileTest, ABadFileIsRefusedNamingTheLineAtFault) {
    const std::string good[] = {"kind = 2", "mode = passive", "version = 3.4", "hex = RVN.hex",
                                "sha256 = " + kSha};
    // The good file with line `replaced` (1-based, after a comment line) put instead, or appended.
    const auto with = [&](size_t replaced, const std::string& line) {
        std::string text = "# job\n";
        // with(2, ...) puts its line in place of good[0], the kind setting; a comment line in
        // place of a setting removes that setting.
        for (size_t i = 0; i < std::size(good); ++i) text += (i + 2 == replaced ? line : good[i]) + "\n";
        if (replaced > std::size(good) + 1) text += line + "\n";
        return text;
    };
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {with(2, "kind = 7"), "rvn-3.4.job line 2: kind \"7\" is not a product kind: 1 to 5"},
        {with(2, "kind = 02"), "rvn-3.4.job line 2: kind \"02\" is not a product kind: 1 to 5"},
        {with(3, "mode = active"), "rvn-3.4.job line 3: mode \"active\" is neither passive nor online"},
        {"kind = 4\nmode = online\nversion = 3.4\nhex = Q7-MK.hex\nsha256 = " + kSha,
         "rvn-3.4.job line 2: kind 4 (Q7-MK) has no online mode"},
        {with(4, "version = 3"), "rvn-3.4.job line 4: version \"3\" is not M.N (two numbers 0 to 255)"},
        {with(4, "version = 3.256"),
         "rvn-3.4.job line 4: version \"3.256\" is not M.N (two numbers 0 to 255)"},
        {with(5, "hex ="), "rvn-3.4.job line 5: hex names no file"},
        {with(5, "hex = ../release/RVN.hex"),
         "rvn-3.4.job line 5: hex \"../release/RVN.hex\" is a path; the job names the file beside it"},
        {with(6, "sha256 = " + kSha.substr(1)),
         "rvn-3.4.job line 6: sha256 \"" + kSha.substr(1) + "\" is not 64 hexadecimal digits"},
        {with(6, "sha256 = " + kSha.substr(1) + "g"),
         "rvn-3.4.job line 6: sha256 \"" + kSha.substr(1) + "g\" is not 64 hexadecimal digits"},
        {with(7, "kind = 3"), "rvn-3.4.job line 7: kind is given again (first on line 2)"},
        {with(7, "port = COM7"),
         "rvn-3.4.job line 7: \"port\" is not a job setting (kind, mode, version, hex, sha256)"},
        {with(7, "Kind = 2"),
         "rvn-3.4.job line 7: \"Kind\" is not a job setting (kind, mode, version, hex, sha256)"},
        {with(3, "mode passive"), "rvn-3.4.job line 3: \"mode passive\" is not a \"key = value\" line"},
        {with(6, "# sha256 to come"), "rvn-3.4.job: no \"sha256 = ...\" line; is it a qxr-flash job file?"},
        {":100010000102030405060708090A0B0C0D0E0F1068\n",
         "rvn-3.4.job line 1: \":100010000102030405060708090A0B0C0D0E0F1068\" is not a \"key = value\" line"},
        {"", "rvn-3.4.job: no \"kind = ...\" line; is it a qxr-flash job file?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseJobText(c.text, "rvn-3.4.job");
        // ASSERT ends this case if the text parsed, so get<JobFileError> never meets a job.
        ASSERT_TRUE(std::holds_alternative<JobFileError>(parsed));
        EXPECT_EQ(std::get<JobFileError>(parsed).text, c.error);
    }
}

TEST(JobFileTest, AJobFileThatCannotBeReadIsNamedWithItsReason) {
    TempDir dir;
    // The reason after ": " is worded by the system, so only the start of the message, checked
    // with rfind at 0, is compared.
    const auto missing = ReadJobFile(dir.Path() / "rvn-3.4.job");
    ASSERT_TRUE(std::holds_alternative<JobFileError>(missing));
    EXPECT_EQ(std::get<JobFileError>(missing).text.rfind(
                  "cannot read the job file " + PathToUtf8(dir.Path() / "rvn-3.4.job") + ": ", 0),
              0u)
        << std::get<JobFileError>(missing).text;

    // The same path once written reads as a job, so the failure above came from the missing file
    // alone.
    dir.Write("rvn-3.4.job",
              "kind = 2\nmode = passive\nversion = 3.4\nhex = RVN.hex\nsha256 = " + kSha + "\n");
    const auto read = ReadJobFile(dir.Path() / "rvn-3.4.job");
    ASSERT_TRUE(std::holds_alternative<ReleasedJob>(read));
    EXPECT_EQ(std::get<ReleasedJob>(read).imageSha256, kSha);
}

// The released image is its bytes: the HEX text around them may be written out again.
TEST(JobFileTest, TheHashIsTheImagesBytesWhateverTheHexFilesLayout) {
    TempDir dir;
    // The released image is 16 bytes a record with CR LF; the layouts below must all hash the
    // same.
    const PacketFile released = Imported(dir, "RVN_3.4.hex", HexText(16, "\r\n"));
    const ReleasedJob job =
        MakeReleasedJob(2, UpdateMode::Passive, {3, 4}, dir.Path() / "RVN_3.4.hex", released);
    EXPECT_EQ(job.hexFileName, "RVN_3.4.hex") << "the name only, not the folder it was made in";
    // The bytes from address 0 with the fill, read from the HEX file on their own terms.
    EXPECT_EQ(job.imageSha256, Sha256Hex(test::FlatImageOfHex(PathToUtf8(dir.Path() / "RVN_3.4.hex"))));

    struct Layout {
        const char* name;
        std::string hex;
    };
    const Layout sameImage[] = {
        {"32 bytes a record, LF", HexText(32, "\n")},
        {"8 bytes a record, CR LF", HexText(8, "\r\n")},
        {"lower-case digits", HexText(16, "\n", true)},
    };
    for (const Layout& layout : sameImage) {
        SCOPED_TRACE(layout.name);
        // The layout's index in the array (0, 1, 2) names its own HEX and packet files, so no
        // import overwrites another's.
        const PacketFile image =
            Imported(dir, std::string("RVN_") + std::to_string(&layout - sameImage) + ".hex", layout.hex);
        // No message means the image is taken as the released one.
        EXPECT_EQ(CheckReleasedImage(job, "rvn-3.4.job", image), std::nullopt);
    }

    // The only change is the last byte, 40 instead of 39.
    const PacketFile other = Imported(dir, "RVN_3.5.hex", HexText(16, "\r\n", false, 40));
    const std::string otherSha = Sha256Hex(test::FlatImageOfHex(PathToUtf8(dir.Path() / "RVN_3.5.hex")));
    // Guards the check below: if the hashes matched, the refusal would prove nothing.
    ASSERT_NE(otherSha, job.imageSha256);
    // The refusal gives both hashes and names the file and version the job releases.
    EXPECT_EQ(CheckReleasedImage(job, "rvn-3.4.job", other),
              "the image is not the released one: " + otherSha + " expected " + job.imageSha256 +
                  "; rvn-3.4.job releases RVN_3.4.hex, version 3.4: flash that file");
}

}  // namespace
}  // namespace qxr::production
