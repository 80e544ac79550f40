// The Import button: the outcome table, with a scripted file chooser and message boxes.
#include "HexRecord.h"
#include "MainWindowFixture.h"

namespace qxr::test {
namespace {

using C = Control;

// One record line of an image file, CR LF at its end.
std::string Line(uint16_t address, const std::vector<uint8_t>& data) { return Record(0, address, data) + "\r\n"; }

const std::string kValidImage = Line(0x0000, std::vector<uint8_t>(16, 0x11)) +
                                Line(0x0010, std::vector<uint8_t>(4, 0x22)) + ":00000001FF\r\n";

class ImportTest : public MainWindowFixture {
protected:
    void SetUp() override {
        StartUp();
        form->SetChecked(C::kpl, true);
    }
    void Import(const std::filesystem::path& file) {
        chooser.answers.push_back(file.string());
        form->Bt_OpenClick();
    }
    std::string Packets() { return dir.Read("tempHex.txt"); }
};

TEST_F(ImportTest, AnAcceptedImageKeepsItsPathAndWritesThePacketFile) {
    const auto file = dir.Write("images/KPL_app_v12.hex", kValidImage);
    Import(file);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(chooser.lastDescription, "Load File (*.hex)");
    EXPECT_EQ(chooser.lastPattern, "*.hex");
    EXPECT_EQ(form->Text(C::Mm_Path), file.string());
    EXPECT_EQ(form->State().HexPath, file.string());
    EXPECT_EQ(form->State().CodeSize, 20);
    EXPECT_EQ(Packets(), std::string(32, '1') + std::string(8, '2'));
    EXPECT_EQ(std::filesystem::current_path(), dir.Path());  // the packet file lands where we started
}

TEST_F(ImportTest, ACancelledChoiceChangesNothing) {
    Import(dir.Write("KPL_a.hex", kValidImage));
    form->Bt_OpenClick();  // no scripted answer: cancelled
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(form->State().CodeSize, 20);
    EXPECT_NE(form->Text(C::Mm_Path), "");
}

struct RejectCase {
    const char* name;
    const char* fileName;
    std::string content;
    const char* message;  // the start of the message shown
    int32_t codeSize;     // -1: unchanged from the earlier import (20)
};

TEST_F(ImportTest, RejectedImportsEmptyThePathBoxWithTheirReason) {
    std::string badChecksum = kValidImage;
    badChecksum[42] = badChecksum[42] == '0' ? '1' : '0';  // last checksum digit of the first record
    const RejectCase cases[] = {
        {"wrong marker", "RVN_app.hex", kValidImage, "File Type Error,Reimport File!", 20},
        {"marker in lower case", "kpl_app.hex", kValidImage, "File Type Error,Reimport File!", 20},
        {"bad checksum", "KPL_bad.hex", badChecksum, "Hex File Check Error,Reimport File!", 20},
        {"end record without line feed", "KPL_end.hex", kValidImage.substr(0, kValidImage.size() - 2),
         "Hex File Check Error,Reimport File!", 20},
        {"comment line", "KPL_note.hex", "; v1\r\n" + kValidImage, "", -1},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.name);
        Import(dir.Write("KPL_good.hex", kValidImage));
        form->State().CodeSize = 20;
        prompts.shown.clear();
        const auto file = dir.Write(c.fileName, c.content);
        Import(file);
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].rfind(c.message, 0), 0u) << prompts.shown[0];
        EXPECT_EQ(form->Text(C::Mm_Path), "");
        EXPECT_EQ(form->State().HexPath, file.string());
        EXPECT_EQ(form->State().CodeSize, c.codeSize < 0 ? 20 : c.codeSize);
    }
}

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
    EXPECT_EQ(form->State().CodeSize, 0);
}

TEST_F(ImportTest, AFileThatCannotBeReadIsNamed) {
    Import(dir.Path() / "KPL_missing.hex");
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_NE(prompts.shown[0].find("KPL_missing.hex"), std::string::npos) << prompts.shown[0];
    EXPECT_EQ(form->Text(C::Mm_Path), "");
}

}  // namespace
}  // namespace qxr::test
