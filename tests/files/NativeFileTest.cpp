// Creating, appending and naming the reasons of failures the same way on Linux and on Windows.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TempFolder.h"
#include "platform/NativeFile.h"

namespace qxr {
namespace {

namespace fs = std::filesystem;

// Each test gets its own fresh temporary folder, and the destructor removes it with everything the
// test wrote.
class NativeFileTest : public ::testing::Test {
  protected:
    ~NativeFileTest() override {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string Read(const fs::path& path) {
        // Binary mode returns the bytes exactly as stored, so a CR in the file is seen rather than
        // translated away.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path m_dir = test::MakeTempFolder("qxr-files-");
};

TEST_F(NativeFileTest, CreateNewFileRefusesANameThatIsTaken) {
    const fs::path path = m_dir / "packets.part";
    std::FILE* first = CreateNewFile(path);
    ASSERT_NE(first, nullptr) << SystemErrorText(errno);
    ASSERT_GE(std::fputs("mine\n", first), 0);
    std::fclose(first);

    // errno is cleared first, so the check sees what this call set and not a value left over from
    // earlier.
    errno = 0;
    EXPECT_EQ(CreateNewFile(path), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read(path), "mine\n") << "the second create must leave the first file's bytes alone";

    errno = 0;
    // A missing parent folder makes the create fail with ENOENT, shown as its text.
    EXPECT_EQ(CreateNewFile(m_dir / "no-such-folder" / "p.part"), nullptr);
    EXPECT_EQ(SystemErrorText(errno), "No such file or directory");
}

TEST_F(NativeFileTest, AppendFileAddsAfterWhatIsThereAndWritesBytesAsGiven) {
    const fs::path path = m_dir / "updates.log";
    // Each pass opens a new AppendFile on the same path, so the second line has to land after the
    // first rather than replace it.
    for (const char* line : {"first\n", "second\r\n"}) {
        AppendFile out(path);
        ASSERT_TRUE(out.IsOpen()) << SystemErrorText(errno);
        ASSERT_TRUE(out.Write(line, std::char_traits<char>::length(line)));
        ASSERT_TRUE(out.SyncAndClose());
    }
    // Binary on both systems: no CR is added before a line feed, none is taken away.
    EXPECT_EQ(Read(path), "first\nsecond\r\n");

    AppendFile missingFolder(m_dir / "gone" / "updates.log");
    EXPECT_FALSE(missingFolder.IsOpen());
}

TEST(SystemErrorText, ReadsTheSameOnBothSystems) {
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {EEXIST, "File exists"},
        {ENOSPC, "No space left on device"},
    };
    // The expected wording is fixed, so each system's error text must match it exactly.
    for (const auto& c : cases) EXPECT_EQ(SystemErrorText(c.error), c.text) << c.error;
}

}  // namespace
}  // namespace qxr
