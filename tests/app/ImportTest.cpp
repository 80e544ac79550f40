// The Import button: the outcome table, with a scripted file chooser and message boxes.
#include <QPlainTextEdit>
#include <QTest>
#include <functional>

#include "HexRecord.h"
#include "MainWindowFixture.h"

namespace qxr::test {
namespace {

using C = Control;

// One record line of an image file, CR LF at its end.
std::string Line(uint16_t address, const std::vector<uint8_t>& data) {
    return Record(0, address, data) + "\r\n";
}

const std::string kValidImage = Line(0x0000, std::vector<uint8_t>(16, 0x11)) +
                                Line(0x0010, std::vector<uint8_t>(4, 0x22)) + ":00000001FF\r\n";

class ImportTest : public MainWindowFixture {
  public:
    // For the table cases' steps.
    void Import(const std::filesystem::path& file) {
        chooser.answers.push_back(file.string());
        form->ImportClick();
    }
    std::filesystem::path WriteFile(const std::string& name, const std::string& content) {
        return dir.Write(name, content);
    }
    void Tick(Control box) { form->SetChecked(box, true); }
    // Replaces the path box's text by typing, as the user does.
    void TypeIntoPathBox(const std::string& text) {
        QWidget* box = form->Widget(C::Mm_Path);
        ASSERT_NE(qobject_cast<QPlainTextEdit*>(box), nullptr);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QString::fromStdString(text));
        ASSERT_EQ(form->Text(C::Mm_Path), text);
    }
    // Types the path of a file in the test's folder.
    void TypeFileIntoPathBox(const std::string& name) { TypeIntoPathBox((dir.Path() / name).string()); }

  protected:
    void SetUp() override {
        StartUp();
        form->SetChecked(C::kpl, true);
    }
    std::string Packets() { return dir.Read("tempHex.txt"); }
};

const std::string kValidPackets = std::string(32, '1') + std::string(8, '2');

TEST_F(ImportTest, AnAcceptedImageKeepsItsPathAndWritesThePacketFile) {
    const auto file = dir.Write("images/KPL_app_v12.hex", kValidImage);
    Import(file);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(chooser.lastDescription, "Load File (*.hex)");
    EXPECT_EQ(chooser.lastPattern, "*.hex");
    EXPECT_EQ(form->Text(C::Mm_Path), file.string());
    EXPECT_EQ(form->Selection().HexPath, file.string());
    EXPECT_EQ(form->Selection().CodeSize, 20);
    EXPECT_EQ(Packets(), std::string(32, '1') + std::string(8, '2'));
    EXPECT_EQ(std::filesystem::current_path(), dir.Path());  // the packet file lands where we started
}

TEST_F(ImportTest, ACancelledChoiceChangesNothing) {
    Import(dir.Write("KPL_a.hex", kValidImage));
    form->ImportClick();  // no scripted answer: cancelled
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(form->Selection().CodeSize, 20);
    EXPECT_NE(form->Text(C::Mm_Path), "");
}

struct RejectCase {
    const char* name;
    const char* fileName;
    std::string content;
    std::string message;  // the whole text shown; "" for a conversion failure, whose text names the line
    int32_t codeSize;     // -1: unchanged from the earlier import (20)
};

// Every refusal empties the path box, keeps the refused path, and leaves the packet file of the
// import before it; the messages that gave no cause give it on a second line.
TEST_F(ImportTest, RejectedImportsEmptyThePathBoxWithTheirReason) {
    std::string badChecksum = kValidImage;
    badChecksum[42] = badChecksum[42] == '0' ? '1' : '0';  // last checksum digit of the first record
    const std::string fileType = "File Type Error,Reimport File!\n";
    const std::string hexCheck = "Hex File Check Error,Reimport File!\n";
    const RejectCase cases[] = {
        {"wrong marker", "RVN_app.hex", kValidImage,
         fileType +
             "The file name \"RVN_app.hex\" carries the marker of RVN9.6/10.4; KPL files begin with \"KPL\".",
         20},
        {"marker in lower case", "kpl_app.hex", kValidImage,
         fileType +
             "The file name \"kpl_app.hex\" carries no product's marker; KPL files begin with \"KPL\".",
         20},
        {"bad checksum", "KPL_bad.hex", badChecksum,
         hexCheck + "line 1 (record 0): checksum is " + badChecksum.substr(41, 2) +
             ", the record's bytes call for " + kValidImage.substr(41, 2),
         20},
        {"end record without line feed", "KPL_end.hex", kValidImage.substr(0, kValidImage.size() - 2),
         hexCheck + "line 3 (record 2): the end record is not followed by a line feed", 20},
        {"comment line", "KPL_note.hex", "; v1\r\n" + kValidImage, "", -1},
        {"no data", "KPL_empty.hex", ":00000001FF\r\n", "The file holds no data", -1},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.name);
        Import(dir.Write("KPL_good.hex", kValidImage));
        form->Selection().CodeSize = 20;
        prompts.shown.clear();
        const auto file = dir.Write(c.fileName, c.content);
        Import(file);
        ASSERT_EQ(prompts.shown.size(), 1u);
        if (c.message.empty()) {
            EXPECT_NE(prompts.shown[0].find("is not a valid HEX file (line 1"), std::string::npos)
                << prompts.shown[0];
        } else {
            EXPECT_EQ(prompts.shown[0], c.message);
        }
        EXPECT_EQ(form->Text(C::Mm_Path), "");
        EXPECT_EQ(form->Selection().HexPath, file.string());
        EXPECT_EQ(form->Selection().CodeSize, c.codeSize < 0 ? 20 : c.codeSize);
        EXPECT_EQ(Packets(), kValidPackets);
    }
}

// Its lowest address at 0x0800 0000 makes a 128 MiB image of fill: more packets than 16-bit numbers
// count. Refused from the records, before anything is written.
TEST_F(ImportTest, AnImageTooLargeForThePacketNumbersIsRefusedWithItsSizeAndLowestAddress) {
    const std::string big = Record(0x04, 0, {0x08, 0x00}) + "\r\n" +
                            Line(0x0000, std::vector<uint8_t>(16, 0x33)) + ":00000001FF\r\n";
    const auto file = dir.Write("KPL_big.hex", big);
    Import(file);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0],
              "The image of \"" + file.string() +
                  "\" is too large: 134217744 bytes make 131073 packets of 1024 bytes, and the "
                  "packet numbers count at most 65535.\nIts lowest address is 0x08000000; the "
                  "image is laid out from address 0, so everything below that is fill.");
    EXPECT_EQ(form->Text(C::Mm_Path), "");
    EXPECT_EQ(form->Selection().CodeSize, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "tempHex.txt"));
}

// The box shows a no-break space as a space. The import converts the file it was given, not the
// one the box's text names (here another image lies there).
#ifndef _WIN32  // a file name in bytes that are no UTF-8: a Linux file system's
TEST_F(ImportTest, TheChosenFileIsConvertedWhateverTheBoxMakesOfItsName) {
    const auto chosen = dir.Write("KPL\u00A0app.hex", kValidImage);
    dir.Write("KPL app.hex", Line(0, {0xAB, 0xCD}) + ":00000001FF\r\n");
    Import(chosen);
    EXPECT_TRUE(prompts.shown.empty()) << prompts.shown.front();
    EXPECT_EQ(form->Text(C::Mm_Path), (dir.Path() / "KPL app.hex").string());
    EXPECT_EQ(form->Selection().CodeSize, 20);
    EXPECT_EQ(Packets(), kValidPackets);
}
#endif

TEST_F(ImportTest, AConversionFailureNamesTheLine) {
    Import(dir.Write("KPL_note.hex", Line(0, {1, 2}) + "note\r\n" + ":00000001FF\r\n"));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_NE(prompts.shown[0].find("2"), std::string::npos) << prompts.shown[0];
    EXPECT_EQ(form->Text(C::Mm_Path), "");
    EXPECT_EQ(Packets(), "");
}

TEST_F(ImportTest, AnUnwritablePacketFileIsReportedAndNoCountIsKept) {
    std::filesystem::create_directory(dir.Path() / "tempHex.txt");
    Import(dir.Write("KPL_app.hex", kValidImage));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_NE(prompts.shown[0].find("tempHex.txt"), std::string::npos) << prompts.shown[0];
    EXPECT_EQ(form->Text(C::Mm_Path), "");
    EXPECT_EQ(form->Selection().CodeSize, 0);
}

TEST_F(ImportTest, AFileThatCannotBeReadIsNamedAndNoSizeIsTakenFromIt) {
    Import(dir.Write("KPL_good.hex", kValidImage));
    prompts.shown.clear();
    const auto missing = dir.Path() / "KPL_missing.hex";
    Import(missing);
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Cannot read the file \"" + missing.string() +
                                                      "\": No such file or directory"});
    EXPECT_EQ(form->Text(C::Mm_Path), "");
    EXPECT_EQ(form->Selection().CodeSize, 20);
    EXPECT_EQ(Packets(), kValidPackets);
}

// Update sends only for the import that passed last, while the box shows what it showed right
// after it and the kind it passed for is ticked. A path typed into the box is no import.
struct UpdateGateCase {
    const char* name;
    std::function<void(ImportTest&)> afterImport;
    bool sends;
};

void PrintTo(const UpdateGateCase& c, std::ostream* os) { *os << c.name; }

class ImportUpdateGate : public ImportTest, public ::testing::WithParamInterface<UpdateGateCase> {};

TEST_P(ImportUpdateGate, UpdateSendsOnlyWhatTheLastImportPassed) {
    const UpdateGateCase& c = GetParam();
    Import(dir.Write("KPL_good.hex", kValidImage));
    ASSERT_TRUE(prompts.shown.empty()) << prompts.shown.front();
    c.afterImport(*this);
    prompts.shown.clear();
    com.writes.clear();

    form->UpdateClick();

    if (c.sends) {
        EXPECT_FALSE(com.writes.empty());
        EXPECT_TRUE(prompts.shown.empty() || prompts.shown[0] != "Please Import File!");
    } else {
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].rfind("Please Import File!", 0), 0u) << prompts.shown[0];
        EXPECT_TRUE(com.writes.empty());
        EXPECT_TRUE(form->IsEnabled(C::Bt_Update));
        EXPECT_FALSE(form->Engine().State().Updating);
    }
}

INSTANTIATE_TEST_SUITE_P(
    TypedPaths, ImportUpdateGate,
    ::testing::Values(UpdateGateCase{"AsImported", [](ImportTest&) {}, true},
                      UpdateGateCase{"SamePathTypedAgain",
                                     [](ImportTest& t) { t.TypeFileIntoPathBox("KPL_good.hex"); }, true},
                      UpdateGateCase{"PathEdited",
                                     [](ImportTest& t) {
                                         t.WriteFile("KPL_other.hex", kValidImage);
                                         t.TypeFileIntoPathBox("KPL_other.hex");
                                     },
                                     false},
                      UpdateGateCase{"PathOfAMissingFileTyped",
                                     [](ImportTest& t) { t.TypeFileIntoPathBox("KPL_gone.hex"); }, false},
                      UpdateGateCase{"OtherKindTickedAndPathTypedBack",
                                     [](ImportTest& t) {
                                         t.Tick(C::rvn);
                                         t.TypeFileIntoPathBox("KPL_good.hex");
                                     },
                                     false},
                      UpdateGateCase{"LaterImportRefusedAndOldPathTypedBack",
                                     [](ImportTest& t) {
                                         t.Import(t.WriteFile("RVN_app.hex", kValidImage));
                                         t.TypeFileIntoPathBox("KPL_good.hex");
                                     },
                                     false}),
    [](const ::testing::TestParamInfo<UpdateGateCase>& info) { return info.param.name; });

// Without any import a typed path is not sent, even to a file that would pass.
TEST_F(ImportTest, APathTypedWithoutAnImportIsNotSent) {
    const auto file = dir.Write("KPL_good.hex", kValidImage);
    dir.Write("tempHex.txt", kValidPackets);  // left from an earlier run of the program
    form->Selection().CodeSize = 20;
    TypeIntoPathBox(file.string());
    form->UpdateClick();
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Please Import File!\nA path typed into the box is not "
                                                      "imported: press Import to choose the file."});
    EXPECT_TRUE(com.writes.empty());
}

// A second window in the same data folder imports another image of the same size: this window's
// Update must not send it.
TEST_F(ImportTest, UpdateRefusesAPacketFileThatAnotherImportReplaced) {
    form->SetChecked(C::CheckBox2, true);
    Import(dir.Write("KPL_good.hex", kValidImage));
    ASSERT_TRUE(prompts.shown.empty()) << prompts.shown.front();
    const std::string other = std::string(32, '3') + std::string(8, '4');  // the same 20 bytes, other values
    dir.Write("tempHex.txt", other);
    form->UpdateClick();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].substr(0, prompts.shown[0].find('\n')), "Please Import File!");
    EXPECT_NE(prompts.shown[0].find("another import in this folder has replaced it"), std::string::npos)
        << prompts.shown[0];
    EXPECT_TRUE(com.writes.empty());
}

}  // namespace
}  // namespace qxr::test
