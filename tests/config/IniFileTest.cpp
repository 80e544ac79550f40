// config.ini: reading with defaults, writing one key without disturbing anything else, and
// failing writes that leave the old file as it was.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "ConfigFileTest.h"
#include "TempFolder.h"
#include "config/IniFile.h"
#include "platform/AppError.h"
#ifndef _WIN32
#include "ChildProcess.h"
#include "TestPaths.h"
#endif

namespace qxr {
namespace {

namespace fs = std::filesystem;

// Each test gets its own config.ini path inside a fresh temporary folder, and the folder is
// removed afterwards.
class IniFileTest : public test::ConfigFileTest {};

// A file the program makes itself takes the system's own line end.
#ifdef _WIN32
const std::string kEol = "\r\n";
#else
// kEol appears only in files the writer creates from nothing; files that already exist keep their
// own line ends.
const std::string kEol = "\n";
#endif

// CR LF line ends throughout, with the last line lacking one. It holds a key of the same name in
// another section, a commented-out key, a key with blanks around name and value, a later duplicate
// port=COM4, and one key for each way an integer can be spelled or misspelled.
const char* const kSample =
    "; settings of the update tool\r\n"
    "[other]\r\n"
    "port=WRONG\r\n"
    "[COM]\r\n"
    ";port=COM9\r\n"
    "  Port =  COM3  \r\n"
    "baudrate=0xE100\r\n"
    "bad=abc\r\n"
    "neg=-5\r\n"
    "upper=0X1f\r\n"
    "allbits=0xFFFFFFFF\r\n"
    "bare=0x\r\n"
    "tail=12abc\r\n"
    "huge=99999999999\r\n"
    "empty=\r\n"
    "port=COM4\r\n"
    "\r\n"
    "[ver]\r\n"
    "version=2.3";

// The rows show these rules: blanks are trimmed, and the first of two keys with the same name wins
// (COM3 over COM4). Section and key names ignore case. A key present but empty reads as "" and not
// as the default. A key from another section, such as port in [other], never answers for [COM].
TEST_F(IniFileTest, ReadsStringsWithCaseInsensitiveNamesAndDefaults) {
    Put(kSample);
    const IniFile ini(path);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"com", "port", "COM3"},    // blanks trimmed; the first key of that name counts
        {"CoM", "PORT", "COM3"},    // names match without regard to case
        {"ver", "version", "2.3"},  // last line without a line end
        {"com", "empty", ""},       // present but empty: not the default
        {"com", "missing", "dflt"}, {"nosuch", "port", "dflt"}, {"other", "version", "dflt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
}

// Trace: 0xE100 reads as 57600, 0X1f as 31, and -5 as a decimal. 0xFFFFFFFF wraps to -1 as a
// 32-bit value, while the decimal 99999999999 is out of range and gives the default. Text that is
// not wholly a number ("abc", "0x", "12abc", "") also gives the default.
TEST_F(IniFileTest, ReadsIntegersAsDecimalOrHexOtherwiseTheDefault) {
    Put(kSample);
    const IniFile ini(path);
    struct Case {
        const char* key;
        int32_t expected;
    };
    const Case cases[] = {
        {"baudrate", 57600}, {"upper", 31},  {"neg", -5},    {"allbits", -1}, {"bad", 9600},
        {"bare", 9600},      {"tail", 9600}, {"huge", 9600}, {"empty", 9600}, {"missing", 9600},
    };
    for (const Case& c : cases) EXPECT_EQ(ini.ReadInteger("com", c.key, 9600), c.expected) << c.key;
}

// In the mixed case, "\n\r" is an LF ending the port line followed by a lone CR ending an empty
// line. Port still reads COM3, and [ver] is still found.
TEST_F(IniFileTest, CrLfAndCrAloneAllEndLines) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"LF", "[com]\nport=COM3\n[ver]\nversion=2.3\n"},
        {"CR LF", "[com]\r\nport=COM3\r\n[ver]\r\nversion=2.3\r\n"},
        {"CR", "[com]\rport=COM3\r[ver]\rversion=2.3\r"},
        {"mixed, lone CR last", "[com]\r\nport=COM3\n\r[ver]\rversion=2.3\r"},
    };
    for (const Case& c : cases) {
        Put(c.bytes);
        const IniFile ini(path);
        EXPECT_EQ(ini.ReadString("com", "port", "dflt"), "COM3") << c.name;
        EXPECT_EQ(ini.ReadString("ver", "version", "dflt"), "2.3") << c.name;
    }
}

// Quotes are removed only when the value starts and ends with the same quote mark and that mark is
// a separate character from the first. An unmatched, mixed or single quote stays as it is, ""
// reads as empty, and blanks inside the quotes are kept.
TEST_F(IniFileTest, ValueInMatchingQuotesIsReadWithoutThem) {
    Put("[ver]\na=\" 1.8\"\nb='x '\nc=\"half\nd=\"mixed'\ne=\"\nf=\"\"\n");
    const IniFile ini(path);
    const std::pair<const char*, const char*> cases[] = {
        {"a", " 1.8"}, {"b", "x "}, {"c", "\"half"}, {"d", "\"mixed'"}, {"e", "\""}, {"f", ""},
    };
    for (const auto& [key, expected] : cases) EXPECT_EQ(ini.ReadString("ver", key, "dflt"), expected) << key;
}

// With no file, every read gives its default and ReadSection gives nothing.
TEST_F(IniFileTest, MissingFileGivesDefaults) {
    const IniFile ini(path);
    EXPECT_EQ(ini.ReadString("com", "port", "COM1"), "COM1");
    EXPECT_EQ(ini.ReadInteger("com", "baudrate", 9600), 9600);
    EXPECT_TRUE(ini.ReadSection("devices").empty());
    EXPECT_FALSE(fs::exists(path)) << "reading creates nothing";
}

// A 2050-character value reads back as its first 2047 characters.
TEST_F(IniFileTest, ValueIsReadAsAtMost2047Characters) {
    const std::string longValue = std::string(2047, 'a') + "bcd";
    Put("[ver]\nversion=" + longValue + "\n");
    EXPECT_EQ(IniFile(path).ReadString("ver", "version", ""), longValue.substr(0, 2047));
}

// The section name is matched without regard to case and the commented COM8 is skipped. Entries
// come back trimmed, in file order, and stop at the next section.
TEST_F(IniFileTest, ReadSectionListsKeysInFileOrder) {
    Put("[devices]\nCOM7 = /dev/pts/4\n; COM8=/dev/pts/8\nCOM12=/dev/ttyUSB3\n[com]\nport=COM7\n");
    const auto entries = IniFile(path).ReadSection("DEVICES");
    using Entries = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(entries, (Entries{{"COM7", "/dev/pts/4"}, {"COM12", "/dev/ttyUSB3"}}));
}

// One write on a given file, and the exact bytes it must leave.
struct WriteCase {
    // Also used as the test's name in listings.
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    std::string value;
    std::string after;
};

// Names the case in test listings (the default prints its bytes, which change between builds).
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

// Each WriteCase below runs as its own test under this fixture.
class IniFileWriteTest : public IniFileTest, public ::testing::WithParamInterface<WriteCase> {};

// A single write followed by a byte-for-byte comparison of the whole file.
TEST_P(IniFileWriteTest, ChangesOnlyTheKeyLine) {
    const WriteCase& c = GetParam();
    if (c.before != "<none>") Put(c.before);
    IniFile ini(path);
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(Contents(), c.after);
}

// A comment, CR LF ends, blanks around "=", and an empty line between the sections, all of which a
// write must keep.
const std::string kForeign =
    "; kept as it is\r\n[com]\r\nport = COM3\r\nbaudrate=9600\r\n\r\n[ver]\r\nversion=1.0\r\n";

// Among the cases, line breaks in a value become one blank each. Trace:
// "COM1\r\n[devices]\nCOM1=/x" gives "COM1  [devices] COM1=/x" on a single line. A leading blank,
// or a value already in quotes, is wrapped in an extra pair of double quotes, so reading strips
// back to the value. A last line without a line end gets one before any line is added after it.
INSTANTIATE_TEST_SUITE_P(
    Files, IniFileWriteTest,
    ::testing::Values(
        WriteCase{
            "ReplaceKeepsSpellingSpacingAndCrLf", kForeign, "COM", "PORT", "COM12",
            "; kept as it is\r\n[com]\r\nport = COM12\r\nbaudrate=9600\r\n\r\n[ver]\r\nversion=1.0\r\n"},
        WriteCase{"NewKeyGoesAfterTheSectionsLastKey", kForeign, "com", "extra", "1",
                  "; kept as it is\r\n[com]\r\nport = COM3\r\nbaudrate=9600\r\nextra=1\r\n\r\n[ver]\r\n"
                  "version=1.0\r\n"},
        WriteCase{"NewSectionIsAppended", kForeign, "devices", "COM7", "/dev/pts/4",
                  kForeign + "[devices]\r\nCOM7=/dev/pts/4\r\n"},
        WriteCase{"LastLineWithoutLineEnd", "[com]\nport=COM1", "com", "baudrate", "57600",
                  "[com]\nport=COM1\nbaudrate=57600\n"},
        WriteCase{"NewSectionAfterLastLineWithoutLineEnd", "[com]\nport=COM1", "ver", "version", "1.0",
                  "[com]\nport=COM1\n[ver]\nversion=1.0\n"},
        WriteCase{"EmptySection", "[ver]\r\n[com]\r\n", "com", "port", "COM1",
                  "[ver]\r\n[com]\r\nport=COM1\r\n"},
        WriteCase{"ReplaceValueOnLastLine", "[ver]\nversion=1.0", "ver", "version", "2.3",
                  "[ver]\nversion=2.3"},
        WriteCase{"LineBreaksInAValueCannotAddLines", "[com]\n", "com", "port", "COM1\r\n[devices]\nCOM1=/x",
                  "[com]\nport=COM1  [devices] COM1=/x\n"},
        WriteCase{"MissingFileIsCreated", "<none>", "com", "port", "COM1", "[com]" + kEol + "port=COM1" + kEol},
        WriteCase{"SameValueLeavesForeignBlanksAsTheyAre", "[ver]\r\nversion =  1.8   \r\n", "ver", "version",
                  "1.8", "[ver]\r\nversion =  1.8   \r\n"},
        WriteCase{"ReplaceKeepsBlanksAfterTheValue", "[ver]\nversion= 1.8  \n", "ver", "version", "2.0",
                  "[ver]\nversion= 2.0  \n"},
        WriteCase{"LeadingBlankIsQuoted", "[ver]\nversion= 1.8\n", "ver", "version", " 1.8",
                  "[ver]\nversion= \" 1.8\"\n"},
        WriteCase{"ValueInQuotesGetsAnotherPair", "[ver]\n", "ver", "version", "'1.8'",
                  "[ver]\nversion=\"'1.8'\"\n"},
        WriteCase{"NewKeyAfterLoneCrAtTheEnd", "[com]\nport=COM3\r", "com", "baudrate", "57600",
                  "[com]\nport=COM3\rbaudrate=57600\n"},
        WriteCase{"CrOnlyFileKeepsCr", "[com]\rport=COM3\r", "com", "baudrate", "57600",
                  "[com]\rport=COM3\rbaudrate=57600\r"},
        WriteCase{"CrOnlyFileReplaceKeepsCr", "[com]\rport=COM3\r[ver]\rversion=1\r", "com", "port", "COM4",
                  "[com]\rport=COM4\r[ver]\rversion=1\r"},
        WriteCase{"CrOnlyFileNewSection", "[com]\rport=COM3", "ver", "version", "1",
                  "[com]\rport=COM3\r[ver]\rversion=1\r"},
        WriteCase{"CrKeyBeforeAnEmptyLfLineKeepsThatLine", "[com]\rport=COM3\r\n\n[ver]\n", "com", "baudrate",
                  "1", "[com]\rport=COM3\r\nbaudrate=1\r\n\n[ver]\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Writing baudrate again replaces its line rather than adding a second one. A negative value is
// written as a decimal, and sections appear in the order they were first written.
TEST_F(IniFileTest, WrittenKeysReadBack) {
    IniFile ini(path);
    ini.WriteString("com", "port", "COM1");
    ini.WriteInteger("com", "baudrate", 57600);
    ini.WriteString("ver", "version", "1.0");
    ini.WriteInteger("com", "baudrate", -3);
    EXPECT_EQ(ini.ReadString("com", "port", ""), "COM1");
    EXPECT_EQ(ini.ReadInteger("com", "baudrate", 0), -3);
    EXPECT_EQ(ini.ReadString("ver", "version", ""), "1.0");
    EXPECT_EQ(Contents(), "[com]" + kEol + "port=COM1" + kEol + "baudrate=-3" + kEol + "[ver]" + kEol + "version=1.0" + kEol);
}

// A value the window writes back at every close, whatever blanks or quotes it carries, reads back
// as itself and leaves the file as it found it from the second write on.
TEST_F(IniFileTest, RepeatedWritesOfAValueDoNotDrift) {
    // For each value, the first write may change the file. From then on, reading gives back the
    // value itself, and writing back what was read leaves the bytes as they were after that first
    // write.
    const char* const values[] = {" 1.8", "1.8 ", " ", "\t1.8", "\"1.8\"", "'", "\"", "", "1.8", "a \" b"};
    for (const char* value : values) {
        Put("; kept\r\n[ver]\r\nversion= 1.8\r\n");
        IniFile ini(path);
        ini.WriteString("ver", "version", value);
        const std::string once = Contents();
        for (int close = 0; close < 3; ++close) {
            EXPECT_EQ(ini.ReadString("ver", "version", "dflt"), value) << "[" << value << "]";
            ini.WriteString("ver", "version", ini.ReadString("ver", "version", "dflt"));
            EXPECT_EQ(Contents(), once) << "[" << value << "]";
        }
    }
}

#ifndef _WIN32  // the file's identity is its inode
// Writing the value already present keeps the same inode and the foreign blanks. A different value
// puts a new file in its place.
TEST_F(IniFileTest, WritingTheValueThereLeavesTheFileUntouched) {
    Put("[ver]\nversion = 1.8 \n");
    // A write replaces the file by a new one, so the file's identity tells whether it was written.
    auto inode = [this] {
        struct stat info {};
        // A failed stat gives 0.
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    const auto before = inode();
    IniFile ini(path);
    ini.WriteString("ver", "version", "1.8");
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(Contents(), "[ver]\nversion = 1.8 \n");
    ini.WriteString("ver", "version", "1.9");
    EXPECT_NE(inode(), before) << "a real change is written";
}
#endif

// The write must throw AppError with exactly this message. If it succeeds, the failure is recorded
// and the test goes on.
void ExpectWriteFails(IniFile& ini) {
    try {
        ini.WriteString("com", "port", "COM2");
        ADD_FAILURE() << "write to " << ini.Path() << " succeeded";
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + ini.Path());
    }
}

// The path runs through an ordinary file as if it were a folder. The write fails, and that file
// keeps its bytes.
TEST_F(IniFileTest, WriteFailsWhenTheFolderCannotHoldTheFile) {
    Put("not a folder");
    IniFile ini((dir / "config.ini" / "config.ini").string());
    ExpectWriteFails(ini);
    EXPECT_EQ(Contents(), "not a folder");
}

// The write fails, and the folder standing at the path is left with its content.
TEST_F(IniFileTest, WriteFailsWhenAFolderStandsInPlaceOfTheFile) {
    fs::create_directory(path);
    std::ofstream(fs::path(path) / "inside") << "kept";
    IniFile ini(path);
    ExpectWriteFails(ini);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(fs::exists(fs::path(path) / "inside"));
}

#ifndef _WIN32  // a full disk is made with the file size limit
// The file size limit of the process stands in for a full disk.
class FileSizeLimit {
  public:
    // The old limit and handler are saved first so the destructor can put them back. Only the soft
    // limit is lowered, and the hard limit is kept.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);  // report EFBIG instead of ending the process
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_oldHandler);
    }

  private:
    rlimit m_saved{};
    sighandler_t m_oldHandler;
};

// Sixteen bytes are fewer than kForeign holds, so the new file cannot be written. The old one must
// keep its bytes, and the folder must end up holding config.ini alone.
TEST_F(IniFileTest, FullDiskLeavesTheOldFileIntact) {
    const std::string before = kForeign;
    Put(before);
    IniFile ini(path);
    {
        // The limit applies only inside this block, so the checks after it run without it.
        FileSizeLimit limit(16);
        ExpectWriteFails(ini);
    }
    EXPECT_EQ(Contents(), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}
#endif

#ifndef _WIN32  // the writer is killed with a signal
// A process killed while it writes config.ini leaves the old file or the new one, each whole: the
// file is never a mix of both, never cut short and never missing.
TEST_F(IniFileTest, KilledWriterLeavesTheOldOrTheNewFileWhole) {
    // Each of the 120 rounds starts a writer and kills it.
    constexpr int kKills = 120;
    // Large enough that a write takes a while, so kills land inside writes too.
    std::string padding = "[devices]\n";
    // Each of the 4000 lines adds size so that a write takes long enough for kills to land during
    // it.
    for (int i = 0; i < 4000; ++i)
        padding += "COM" + std::to_string(i) + "=/dev/pts/" + std::to_string(i) + "\n";
    // The two values are the same length, so both files are the same size. Only a comparison of
    // the whole content can tell a mixed file from either one.
    const std::string valueA(3000, 'a');
    const std::string valueB(3000, 'b');
    const std::string fileA = padding + "[ver]\nversion=" + valueA + "\n";
    const std::string fileB = padding + "[ver]\nversion=" + valueB + "\n";
    Put(fileA);

    // The fixed seed makes the kill timings the same on every run.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> waitUs(0, 4000);
    int sawA = 0;
    int sawB = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        // The child writes B first and prints "writing" after that first write. From then on the
        // file alternates between B and A.
        test::ChildProcess writer({(test::BuildDir() / "tests" / "ini_write_loop").string(), path, valueA, valueB});
        ASSERT_TRUE(writer.Running());
        ASSERT_EQ(writer.ReadLine(std::chrono::seconds(20)), "writing");
        std::this_thread::sleep_for(std::chrono::microseconds(waitUs(random)));
        // The expected status is 128 plus the signal number, meaning the child ended by the kill
        // and not by itself.
        EXPECT_EQ(writer.Finish(SIGKILL, std::chrono::seconds(10)), 128 + SIGKILL);

        const std::string contents = Contents();
        ASSERT_TRUE(contents == fileA || contents == fileB)
            << "kill " << kill << " left " << contents.size() << " bytes, "
            << (fs::exists(path) ? "neither the old nor the new file" : "no file");
        (contents == fileA ? sawA : sawB) += 1;
        // The temporary file of a write cut off stays behind; it must not be taken for config.ini.
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path() != fs::path(path)) fs::remove(entry.path());
    }
    // Seeing both files shows that the kills landed at different points of the alternation.
    EXPECT_GT(sawA, 0);
    EXPECT_GT(sawB, 0);
}
#endif

}  // namespace
}  // namespace qxr
