// Every caption of the main window fits inside its control, in every layout the window takes, and
// no control is drawn over another where the layout does not put them so. Runs at 100%, 150% and
// 200% (--scale=F sets QT_SCALE_FACTOR before the application starts).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <cmath>
#include <functional>
#include <sstream>

#include "MainWindowFixture.h"
#include "app/ControlTable.h"

namespace qxr::test {
namespace {

using C = Control;

// Scale factor taken from --scale=F in main before the application is built. The last test
// compares it with the window's device pixel ratio and its grabbed size. At 1.0, QT_SCALE_FACTOR
// is left unset.
double g_scale = 1.0;

// --- One layout state: the steps the technician takes from start-up -------------------------

enum class Step { Passive, Online, SerialTest, Hover, Updating, WifiComm, InnerComm };

// One parameter of CaptionFit. Apply ticks kind first, if set, then performs steps in their listed
// order. gtest also uses name as the test's name, so each name must be unique and made only of
// letters, digits or underscores.
struct LayoutState {
    std::string name;
    // std::nullopt leaves every kind unticked: the window as it starts.
    std::optional<Control> kind;
    std::vector<Step> steps;
};

// gtest prints a parameter through this in failure messages, so a failing state shows its name
// rather than raw bytes.
void PrintTo(const LayoutState& state, std::ostream* out) { *out << state.name; }

// Builds 39 states. There are 2 start-up states. Each kind gets a plain, Passive, Preview and
// Updating state, plus 2 more if online and 2 more if serialTest, giving 34 in all (KPL 6, RVN 8,
// Q7MA 8, Q7MK 6, Hive5 6). Three Hive5 communication states follow.
std::vector<LayoutState> LayoutStates() {
    // online and serialTest decide whether the Online and SerialTest states are made for that
    // kind.
    struct Kind {
        Control box;
        const char* name;
        bool online;
        bool serialTest;
    };
    // For example, RVN with both flags yields RVN, RVNPassive, RVNPreview, RVNUpdating, RVNOnline,
    // RVNOnlineUpdating, RVNSerialTest and RVNSerialTestPreview.
    const Kind kinds[] = {{C::kpl, "KPL", true, false},
                          {C::rvn, "RVN", true, true},
                          {C::maq7, "Q7MA", true, true},
                          {C::mkq7, "Q7MK", false, true},
                          {C::hive5, "Hive5", true, false}};
    std::vector<LayoutState> states = {{"StartUp", std::nullopt, {}},
                                       {"StartUpUpdating", std::nullopt, {Step::Updating}}};
    for (const Kind& kind : kinds) {
        const std::string name = kind.name;
        states.push_back({name, kind.box, {}});
        states.push_back({name + "Passive", kind.box, {Step::Passive}});
        states.push_back({name + "Preview", kind.box, {Step::Hover}});
        states.push_back({name + "Updating", kind.box, {Step::Updating}});
        if (kind.online) states.push_back({name + "Online", kind.box, {Step::Online}});
        if (kind.online)
            states.push_back({name + "OnlineUpdating", kind.box, {Step::Online, Step::Updating}});
        if (kind.serialTest) states.push_back({name + "SerialTest", kind.box, {Step::SerialTest}});
        if (kind.serialTest)
            states.push_back({name + "SerialTestPreview", kind.box, {Step::SerialTest, Step::Hover}});
    }
    // Wifi and Inner are clicked only after Passive, because steps run in their listed order.
    states.push_back({"Hive5PassiveWifi", C::hive5, {Step::Passive, Step::WifiComm}});
    states.push_back({"Hive5PassiveInner", C::hive5, {Step::Passive, Step::InnerComm}});
    states.push_back(
        {"Hive5PassiveInnerUpdating", C::hive5, {Step::Passive, Step::InnerComm, Step::Updating}});
    return states;
}

// --- What a control draws, in the window's coordinates ---------------------------------------

struct Drawn {
    Control control;
    QRect extent;  // what it paints: a check box or label only as far as its caption reaches
};

// Shifts a rectangle in the widget's own coordinates by the widget's origin in the window. A
// widget at (10, 20) with local rect (0, 0, 50, 12) gives (10, 20, 50, 12).
QRect InWindow(const QWidget* widget, const QWidget* window, const QRect& local) {
    return local.translated(widget->mapTo(window, QPoint(0, 0)));
}

// The rectangle the control table gives a control, in the window's coordinates.
QRect LayoutRect(const ControlSpec& row) {
    // Table offsets are relative to the parent, so the walk below adds every ancestor's offset. A
    // control at (8, 16) in a group box at (100, 40) with no parent ends at (108, 56).
    QRect rect(row.left, row.top, row.width, row.height);
    // Each pass finds the current parent's row, adds its left and top, and moves one level up. The
    // walk ends at a row with no parent.
    for (auto parent = row.parent; parent;) {
        for (const ControlSpec& other : MainControlTable()) {
            if (other.control != *parent) continue;
            rect.translate(other.left, other.top);
            parent = other.parent;
            break;
        }
    }
    // The result comes from the table, not the live widget, so it says where the layout means the
    // control to be.
    return rect;
}

// Starts the window and shows it before each test. The checks then read geometry and style
// rectangles from the live widgets.
class LayoutCheck : public MainWindowFixture {
  protected:
    void SetUp() override {
        StartUp();
        form->show();
    }

    // Ticks the box through SetChecked instead of a mouse click. The ASSERT only returns from this
    // helper, which is why the test wraps Apply in ASSERT_NO_FATAL_FAILURE.
    void Click(Control box) {
        ASSERT_TRUE(form->IsVisible(box)) << ControlName(box) << " is not there to click";
        form->SetChecked(box, true);
    }

    // Ticks the kind's box first, then performs each step in order. Hover needs a kind, because it
    // is sent to that kind's box. Updating shows the label and the bar, and ends with the bar at
    // 34 so that it shows a mid-run value.
    void Apply(const LayoutState& state) {
        if (state.kind) Click(*state.kind);
        for (Step step : state.steps) {
            switch (step) {
                case Step::Passive:
                    Click(C::CheckBox2);
                    break;
                case Step::Online:
                    Click(C::CheckBox1);
                    break;
                case Step::SerialTest:
                    Click(C::TeCheckBox5);
                    break;
                case Step::WifiComm:
                    Click(C::wifiup);
                    break;
                case Step::InnerComm:
                    Click(C::innerup);
                    break;
                case Step::Hover: {
                    ASSERT_TRUE(state.kind);
                    QWidget* box = form->Widget(*state.kind);
                    // The enter event carries (5, 5) as its local, scene and global position.
                    // sendEvent delivers it at once, so the window reacts before any check runs.
                    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                    QCoreApplication::sendEvent(box, &enter);
                    break;
                }
                case Step::Updating:
                    // As the transfer shows its progress.
                    form->Show(C::Label6);
                    form->Show(C::PB_Update);
                    form->SetProgress(0);
                    form->SetProgress(34);
                    break;
            }
        }
    }

    // A control without a widget counts as not shown. isVisibleTo(form) asks whether the widget
    // would be visible whenever the form is.
    bool Shown(Control control) const {
        QWidget* widget = form->Widget(control);
        return widget && widget->isVisibleTo(form.get());
    }

    // Every failure names the layout state and the control.
    void ExpectCaptionFits(const ControlSpec& row, std::vector<Drawn>& drawn) {
        QWidget* widget = form->Widget(row.control);
        const QFontMetrics metrics(widget->font());
        const QStyle* style = widget->style();
        std::ostringstream where;
        where << ControlName(row.control);
        SCOPED_TRACE(where.str());

        // The caption's ink, drawn left or centred and vertically centred in `area`.
        auto expectTextIn = [&](const QString& text, const QRect& area) {
            // An empty caption has no ink, so there is nothing to measure.
            if (text.isEmpty()) return;
            const int advance = metrics.horizontalAdvance(text);
            EXPECT_LE(advance, area.width()) << "\"" << text.toStdString() << "\" is " << advance
                                             << " px wide in a " << area.width() << " px space";
            const QRect ink = metrics.tightBoundingRect(text);
            const double baseline = area.top() + (area.height() - metrics.height()) / 2.0 + metrics.ascent();
            EXPECT_GE(baseline + ink.top(), area.top()) << "\"" << text.toStdString() << "\" cut at the top";
            // QRect's bottom is top + height - 1, so ink may reach one past it.
            EXPECT_LE(baseline + ink.bottom(), area.bottom() + 1.0)
                << "\"" << text.toStdString() << "\" cut at the bottom";
        };

        // Starts as the whole widget. Check boxes and labels without a filled background are
        // narrowed below to where their caption ends.
        QRect extent = widget->rect();
        switch (row.kind) {
            case ControlKind::CheckBox: {
                auto* box = static_cast<QCheckBox*>(widget);
                QStyleOptionButton option;
                option.initFrom(box);
                option.text = box->text();
                const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
                EXPECT_TRUE(box->rect().contains(indicator))
                    << "the check box indicator " << indicator.width() << "x" << indicator.height()
                    << " does not fit in " << box->width() << "x" << box->height();
                const QRect contents = style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
                // Shrinking the right edge by one lets the contents rectangle reach one pixel past
                // the box.
                EXPECT_TRUE(box->rect().contains(contents.adjusted(0, 0, -1, 0)));
                expectTextIn(box->text(), contents);
                // The extent ends at the caption's right edge. Contents starting at 17 with a 40
                // px caption give a right edge of 57.
                extent.setRight(contents.left() + metrics.horizontalAdvance(box->text()));
                break;
            }
            case ControlKind::Label: {
                auto* label = static_cast<QLabel*>(widget);
                expectTextIn(label->text(), label->contentsRect());
                // A label with a background paints all of it.
                if (!label->autoFillBackground())
                    extent.setRight(label->contentsRect().left() + metrics.horizontalAdvance(label->text()));
                break;
            }
            case ControlKind::Button: {
                auto* button = static_cast<QPushButton*>(widget);
                QStyleOptionButton option;
                option.initFrom(button);
                option.text = button->text();
                expectTextIn(button->text(),
                             style->subElementRect(QStyle::SE_PushButtonContents, &option, button));
                break;
            }
            case ControlKind::GroupBox: {
                auto* group = static_cast<QGroupBox*>(widget);
                QStyleOptionGroupBox option;
                option.initFrom(group);
                option.text = group->title();
                option.textAlignment = group->alignment();
                // The option is filled by hand with the frame and label subcontrols and a line
                // width of 1. The style then returns the title rectangle of a framed box with a
                // title.
                option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
                option.lineWidth = 1;
                if (!group->title().isEmpty()) {
                    const QRect title =
                        style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
                    EXPECT_TRUE(group->rect().contains(title)) << "the title leaves its group box";
                    expectTextIn(group->title(), title);
                }
                break;
            }
            case ControlKind::ComboBox: {
                auto* box = static_cast<QComboBox*>(widget);
                QStyleOptionComboBox option;
                option.initFrom(box);
                option.editable = box->isEditable();
                const QRect field =
                    style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
                // The edit line keeps a 2-pixel margin each side.
                const QRect text = field.adjusted(2, 0, -2, 0);
                expectTextIn(box->currentText(), text);
                // The port box's widest name.
                if (row.control == C::TeComboBox1) expectTextIn("COM96", text);
                break;
            }
            case ControlKind::ProgressBar: {
                auto* bar = static_cast<QProgressBar*>(widget);
                // The bar's text is checked against the bar's whole rectangle.
                expectTextIn(bar->text(), bar->rect());
                break;
            }
            case ControlKind::Memo:
            case ControlKind::Picture:
                break;  // a memo scrolls; a picture is drawn to its size
        }
        // Every kind is added, so memos and pictures count at their full size in the overlap
        // check.
        drawn.push_back({row.control, InWindow(widget, form.get(), extent)});
    }

    // Drawn extents in the window, each clipped by the group box it sits in.
    void ExpectNothingDrawnOverAnother(const std::vector<Drawn>& drawn) {
        // The form's own rectangle has its origin at (0, 0), the same coordinates InWindow gives
        // the extents.
        const QRect client = form->rect();
        // Finds a control's row by linear search. It throws for a control missing from the table,
        // and gtest reports the exception as a failure.
        auto rowOf = [](Control control) -> const ControlSpec& {
            for (const ControlSpec& row : MainControlTable())
                if (row.control == control) return row;
            throw std::logic_error("no such control");
        };
        // Walks up the parent chain. Ancestor pairs are skipped below, because a control inside a
        // group box is meant to lie over it.
        auto isAncestor = [&](Control ancestor, Control control) {
            for (auto parent = rowOf(control).parent; parent; parent = rowOf(*parent).parent)
                if (*parent == ancestor) return true;
            return false;
        };
        // The bar is docked to the bottom edge whether or not a run shows it yet.
        const QRect bar = form->Widget(Control::PB_Update)->geometry();
        // Every extent except a picture's must lie inside the window. Every control except the bar
        // must keep clear of the bar and must start right of the window's left edge.
        for (const Drawn& item : drawn) {
            const ControlSpec& row = rowOf(item.control);
            // A picture is clipped by its group box, checked below.
            if (row.kind != ControlKind::Picture) {
                EXPECT_TRUE(client.contains(item.extent))
                    << ControlName(item.control) << " leaves the window";
            }
            if (item.control != Control::PB_Update) {
                EXPECT_FALSE(item.extent.intersects(bar)) << ControlName(item.control) << " reaches under the bar";
                EXPECT_GT(item.extent.left(), client.left()) << ControlName(item.control) << " touches the left edge";
            }
            // A control with a parent must lie inside the parent's rectangle in window
            // coordinates. This is where pictures are checked.
            if (row.parent) {
                const QWidget* parent = form->Widget(*row.parent);
                EXPECT_TRUE(InWindow(parent, form.get(), parent->rect()).contains(item.extent))
                    << ControlName(item.control) << " is cut by " << ControlName(*row.parent);
            }
        }
        // Checks every unordered pair once. Drawn extents may overlap only where the table's own
        // rectangles overlap. A caption running into a neighbour whose table rectangle is clear of
        // its own fails here.
        for (size_t i = 0; i < drawn.size(); ++i) {
            for (size_t j = i + 1; j < drawn.size(); ++j) {
                const Control a = drawn[i].control;
                const Control b = drawn[j].control;
                if (isAncestor(a, b) || isAncestor(b, a)) continue;
                if (!drawn[i].extent.intersects(drawn[j].extent)) continue;
                EXPECT_TRUE(LayoutRect(rowOf(a)).intersects(LayoutRect(rowOf(b))))
                    << ControlName(a) << " and " << ControlName(b) << " are drawn over each other";
            }
        }
    }
};

class CaptionFit : public LayoutCheck, public ::testing::WithParamInterface<LayoutState> {};

// Applies the state, and stops at once if a click found its box missing. It then checks every
// shown control, requires at least one to be shown, and ends with the overlap checks.
TEST_P(CaptionFit, EveryShownCaptionFitsAndNoControlCoversAnother) {
    ASSERT_NO_FATAL_FAILURE(Apply(GetParam()));
    std::vector<Drawn> drawn;
    for (const ControlSpec& row : MainControlTable())
        if (Shown(row.control)) ExpectCaptionFits(row, drawn);
    ASSERT_FALSE(drawn.empty());
    ExpectNothingDrawnOverAnother(drawn);
}

// Each test takes its state's name, for example
// Layouts/CaptionFit.EveryShownCaptionFitsAndNoControlCoversAnother/RVNOnline.
INSTANTIATE_TEST_SUITE_P(Layouts, CaptionFit, ::testing::ValuesIn(LayoutStates()),
                         [](const auto& info) { return info.param.name; });

using WindowLook = LayoutCheck;

TEST_F(WindowLook, EveryCaptionFitsWithEveryControlShown) {
    // The service buttons, and whatever no layout state shows, fit too; they may overlap.
    for (const ControlSpec& row : MainControlTable()) form->Show(row.control);
    // drawn is filled but never checked for overlaps here.
    std::vector<Drawn> drawn;
    for (const ControlSpec& row : MainControlTable()) {
        ASSERT_TRUE(Shown(row.control)) << ControlName(row.control);
        ExpectCaptionFits(row, drawn);
    }
}

// The lines under the controls change with what happens; their longest texts fit too.
TEST_F(WindowLook, TheLongestStatusAndPortTextsFit) {
    // Each text replaces the one before in the same control and is checked on its own.
    const std::pair<Control, const char*> texts[] = {
        {C::StatusLine, "Module 63 connected at 9600, update at 57600 baud"},
        {C::StatusLine, "Module 63 connected at 115200 baud"},
        {C::StatusLine, "Reset the product now (3600 s left)"},
        {C::PortLine, "COM96 closed: it could not be opened"},
        {C::PortLine, "COM96 closed: the device went away"},
        {C::PortLine, "COM96 open at 115200 baud"},
    };
    for (const auto& [control, text] : texts) {
        SCOPED_TRACE(text);
        form->SetText(control, text);
        // Finds the control's row and checks only its caption; drawn is discarded.
        for (const ControlSpec& row : MainControlTable()) {
            if (row.control != control) continue;
            std::vector<Drawn> drawn;
            ExpectCaptionFits(row, drawn);
        }
    }
}

TEST_F(WindowLook, TheChosenFontIsInstalledAndTheWindowScalesAsAWhole) {
    const QFontInfo font(form->font());
    EXPECT_TRUE(font.family() == "DejaVu Sans Condensed" || font.family() == "WenQuanYi Micro Hei")
        << "the window's font fell back to " << font.family().toStdString()
        << "; install fonts-dejavu-extra or fonts-wqy-microhei";
    EXPECT_EQ(font.pointSize(), 8);
    // QT_SCALE_FACTOR becomes the window's device pixel ratio. A grab is in device pixels, so at
    // 1.5 a 600 px wide window grabs 900 px wide, rounded by lround.
    EXPECT_DOUBLE_EQ(form->devicePixelRatioF(), g_scale);
    const QPixmap image = form->grab();
    EXPECT_EQ(image.width(), std::lround(form->width() * g_scale));
    EXPECT_EQ(image.height(), std::lround(form->height() * g_scale));
    // The layout's sizes stay in logical pixels; everything is drawn larger together.
    EXPECT_EQ(form->Widget(C::mkq7)->geometry(), QRect(344, 28, 57, 12));
}

}  // namespace
}  // namespace qxr::test

// InitGoogleTest first removes gtest's own flags from argv. --scale= is left for the loop below.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // rfind with position 0 is a starts-with test. substr(8) skips the eight characters of
        // "--scale=".
        if (arg.rfind("--scale=", 0) == 0) qxr::test::g_scale = std::stod(arg.substr(8));
    }
    // Qt reads this variable while the application starts, so it must be set before QApplication
    // is constructed.
    if (qxr::test::g_scale != 1.0) qputenv("QT_SCALE_FACTOR", QByteArray::number(qxr::test::g_scale));
    // Uses the offscreen platform unless the caller chose one, so the tests run without a display.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
