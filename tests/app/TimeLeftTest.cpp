// The time left from the rate measured so far, and the progress bar's text.
#include <gtest/gtest.h>

#include <QProgressBar>

#include "MainWindowFixture.h"
#include "app/TimeLeft.h"

namespace qxr {
namespace {

using namespace std::chrono;

struct EstimateRow {
    int64_t done, total;
    milliseconds elapsed;
    std::optional<seconds> left;
    const char* text;
};

TEST(TimeLeft, EstimatesTheRestAtTheMeasuredRate) {
    const EstimateRow rows[] = {
        // No rate yet: nothing done, or no time passed.
        {0, 100, 5s, std::nullopt, "0%"},
        {10, 100, 0ms, std::nullopt, "10%"},
        // 34 of 100 in 37.09 s: 66 more at the same rate take 72 s.
        {34, 100, 37'090ms, 72s, "34% \u00B7 1:12 left"},
        {50, 100, 10s, 10s, "50% \u00B7 0:10 left"},
        // Rounded up: work that remains never reads as 0:00.
        {99, 100, 99'001ms, 2s, "99% \u00B7 0:02 left"},
        {999, 1000, 1s, 1s, "99% \u00B7 0:01 left"},
        // Bytes rather than percent; beyond an hour the hours show.
        {1024, 3'687'424, 1s, 3600s, "0% \u00B7 1:00:00 left"},
        {1, 10, 1000s, 9000s, "10% \u00B7 2:30:00 left"},
        // Done, or nothing to do: no time.
        {100, 100, 30s, std::nullopt, "100%"},
        {0, 0, 30s, std::nullopt, "0%"},
        // A count past the end is taken as the end.
        {120, 100, 30s, std::nullopt, "100%"},
    };
    for (const EstimateRow& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(TimeLeft(row.done, row.total, row.elapsed), row.left);
        EXPECT_EQ(ProgressText(row.done, row.total, row.elapsed), row.text);
    }
}

TEST(TimeLeft, DurationsReadAsMinutesAndSecondsOrHours) {
    const std::pair<seconds, const char*> rows[] = {
        {0s, "0:00"},     {5s, "0:05"},       {72s, "1:12"},
        {3599s, "59:59"}, {3600s, "1:00:00"}, {36'061s, "10:01:01"},
    };
    for (const auto& [duration, text] : rows) EXPECT_EQ(DurationText(duration), text);
}

TEST(TimeLeft, TheBarShowsTheTextAsGiven) {
    // The bar reads "%p", "%v" and "%m" as placeholders; the text comes through as it is.
    QProgressBar bar;
    bar.setRange(0, 100);
    bar.setValue(34);
    bar.setFormat(ProgressBarFormat(34, 100, 37'090ms));
    EXPECT_EQ(bar.text(), QString::fromUtf8("34% \u00B7 1:12 left"));
}

class WindowProgress : public test::MainWindowFixture {};

TEST_F(WindowProgress, TheBarStartsWithThePercentageAndTheClockStartsAtZero) {
    StartUp();
    auto* bar = qobject_cast<QProgressBar*>(form->Widget(Control::PB_Update));
    ASSERT_NE(bar, nullptr);
    form->SetProgress(0);
    EXPECT_EQ(bar->text(), "0%");
    form->SetProgress(34);
    EXPECT_TRUE(bar->text().startsWith("34%")) << bar->text().toStdString();
    EXPECT_EQ(form->Progress(), 34);
    // Beyond the end the bar stays at 100, and says nothing of time.
    form->SetProgress(130);
    EXPECT_EQ(bar->text(), "100%");
}

}  // namespace
}  // namespace qxr
