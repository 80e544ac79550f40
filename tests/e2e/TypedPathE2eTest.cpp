// What the path box shows is not what gets sent: only an import that passed, for the kind ticked
// now, lets Update send, and the file converted is the one chosen, whatever the box makes of its
// name. The real window and port against qxr-devsim.
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>

#include "E2eFixture.h"
#include "FlatImage.h"

namespace qxr::test {
namespace {

constexpr char kComplete[] = "Update Complete,Amount of Code: ";

class TypedPathE2eTest : public E2eTest {
  protected:
    // Replaces the path box's text by typing, as the user does.
    void TypeIntoPathBox(const std::string& text) {
        QWidget* box = form->Widget(Control::Mm_Path);
        ASSERT_NE(qobject_cast<QPlainTextEdit*>(box), nullptr);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QString::fromStdString(text));
        ASSERT_EQ(form->Text(Control::Mm_Path), text);
    }

    // Nothing of an update reached the device: no link, no packet, no finish.
    void ExpectNothingSent() {
        EXPECT_EQ(status.Count("frames_ok"), 0);
        EXPECT_EQ(status.Count("first_links"), 0);
        EXPECT_EQ(status.Count("packet_frames"), 0);
        EXPECT_EQ(status.Count("finish_seen"), 0);
    }
};

// The Hive_5.0 image was once sent to a ticked KPL this way, and the run reported success.
TEST_F(TypedPathE2eTest, APathTypedAfterAnImportForAnotherKindSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    Tick(Control::hive5);
    Tick(Control::CheckBox2);
    ASSERT_NO_FATAL_FAILURE(Import("UPGRADE_HGX_demo.hex"));
    Tick(Control::kpl);
    Tick(Control::CheckBox2);
    ASSERT_EQ(form->Text(Control::Mm_Path), "");  // a new kind asks for a new import
    ASSERT_NO_FATAL_FAILURE(TypeIntoPathBox(ExamplePath("UPGRADE_HGX_demo.hex")));
    prompts.shown.clear();

    form->UpdateClick();

    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Please Import File!"});
    EXPECT_TRUE(form->IsEnabled(Control::Bt_Update));
    EXPECT_TRUE(form->IsEnabled(Control::Bt_Open));
    EXPECT_FALSE(State().Updating);

    // The same window then sends a KPL image imported for KPL.
    ASSERT_NO_FATAL_FAILURE(Import("KPL_demo.hex"));
    const std::string expected = FlatImageOfHex(ExamplePath("KPL_demo.hex"));
    form->UpdateClick();
    EXPECT_EQ(LastShown(), kComplete + std::to_string(expected.size()));
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(dir.Read("received.bin"), expected);
    EXPECT_EQ(status.Count("first_links"), 1);
}

TEST_F(TypedPathE2eTest, APathTypedWithoutAnImportSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    Tick(Control::kpl);
    Tick(Control::CheckBox2);
    ASSERT_NO_FATAL_FAILURE(TypeIntoPathBox(ExamplePath("KPL_demo.hex")));
    prompts.shown.clear();

    form->UpdateClick();

    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Please Import File!\nA path typed into the box is not "
                                                      "imported: press Import to choose the file."});
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    ExpectNothingSent();
}

// The path box turns a no-break space into a space. Beside the chosen file lies one whose name has
// the space: it must not be what the device gets.
TEST_F(TypedPathE2eTest, AFileWhoseNameTheBoxCannotHoldIsSentAsChosen) {
    ASSERT_NO_FATAL_FAILURE(Start({}));
    Tick(Control::kpl);
    Tick(Control::CheckBox2);
    const std::string chosen = (dir.Path() / "KPL\u00A0demo.hex").string();
    std::filesystem::copy_file(ExamplePath("KPL_demo.hex"), chosen);
    std::filesystem::copy_file(ExamplePath("QXRQ7_MK_demo.hex"), dir.Path() / "KPL demo.hex");
    const std::string expected = FlatImageOfHex(ExamplePath("KPL_demo.hex"));
    ASSERT_NE(expected, FlatImageOfHex(ExamplePath("QXRQ7_MK_demo.hex")));
    prompts.shown.clear();

    chooser.answers.push_back(chosen);
    form->ImportClick();
    ASSERT_TRUE(prompts.shown.empty()) << LastShown();
    ASSERT_NE(form->Text(Control::Mm_Path), chosen);  // the box could not hold the name
    EXPECT_EQ(Selection().CodeSize, static_cast<int32_t>(expected.size()));

    form->UpdateClick();

    EXPECT_EQ(prompts.shown, std::vector<std::string>{kComplete + std::to_string(expected.size())});
    ASSERT_NO_FATAL_FAILURE(StopSimulator());
    EXPECT_EQ(dir.Read("received.bin"), expected);
}

}  // namespace
}  // namespace qxr::test
