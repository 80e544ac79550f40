// The History view: the records of this data folder newest first, filtered by port, and the file
// they come from named in the view.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTableWidget>

#include "MainWindowFixture.h"
#include "app/HistoryDialog.h"

namespace qxr::test {
namespace {

using namespace std::chrono_literals;

// ended is always 30 s after started. A failed record gets failed packet 3 and the
// unacknowledged-packet message. A complete one gets 0 and the byte count.
UpdateRecord RecordOf(const char* port, std::chrono::system_clock::time_point started, bool complete,
                      int retries, const char* hex) {
    UpdateRecord r;
    r.started = started;
    r.ended = started + 30s;
    r.port = port;
    r.device = "/dev/null";
    r.kind = "KPL";
    r.hexPath = hex;
    r.complete = complete;
    r.failedPacket = complete ? 0 : 3;
    r.message = complete ? "complete, 3000 bytes" : "packet 3 of 3 not acknowledged after 4 attempts";
    r.retries = retries;
    return r;
}

class HistoryTest : public MainWindowFixture {
  protected:
    void SetUp() override {
        // All start times lie in the hour before now.
        const auto t0 = std::chrono::system_clock::now() - 1h;
        // In the file in the order the runs ended: the COM8 run started first but ended last.
        for (const UpdateRecord& r : {RecordOf("COM7", t0 + 10min, true, 0, "/fw/KPL_a.hex"),
                                      RecordOf("COM7", t0 + 20min, false, 3, "/fw/KPL_b.hex"),
                                      RecordOf("COM8", t0 + 5min, true, 1, "/fw/KPL_c.hex")})
            ASSERT_FALSE(AppendUpdateRecord(dir.Path(), r));
    }
};

// Rows sort by start time, not file order: b (t0+20min), a (t0+10min), c (t0+5min). An empty port
// means all ports. A failed row's outcome is "failed: " plus its message, and its resends are its
// retries. COM9 has no records, so it gives no rows.
TEST_F(HistoryTest, RowsAreNewestFirstAndFilteredByPort) {
    const auto records = ReadUpdateRecords(dir.Path()).records;
    const auto all = HistoryRows(records, "");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].file, "KPL_b.hex");
    EXPECT_EQ(all[0].outcome, "failed: packet 3 of 3 not acknowledged after 4 attempts");
    EXPECT_EQ(all[0].resends, 3);
    EXPECT_EQ(all[1].file, "KPL_a.hex");
    EXPECT_EQ(all[2].file, "KPL_c.hex");
    EXPECT_EQ(all[2].mode, "passive");
    const auto com8 = HistoryRows(records, "COM8");
    ASSERT_EQ(com8.size(), 1u);
    EXPECT_EQ(com8[0].port, "COM8");
    EXPECT_TRUE(HistoryRows(records, "COM9").empty());
}

TEST_F(HistoryTest, TheViewOpensOnThePortInUseAndNamesItsFile) {
    // Opened on COM7, the view shows the two COM7 rows with the file name in column 6. Choosing
    // All ports brings back all three. The HistoryFile label names the updates.log it reads.
    HistoryDialog view(dir.Path(), "COM7");
    EXPECT_EQ(view.PortFilter()->currentText(), "COM7");
    EXPECT_EQ(view.Table()->rowCount(), 2);
    EXPECT_EQ(view.Table()->item(0, 6)->text(), "KPL_b.hex");
    view.PortFilter()->setCurrentText("All ports");
    EXPECT_EQ(view.Table()->rowCount(), 3);
    const QString file = view.findChild<QLabel*>("HistoryFile")->text();
    EXPECT_TRUE(file.contains(QString::fromStdString((dir.Path() / "updates.log").string()))) << file.toStdString();
}

TEST_F(HistoryTest, TheWindowsHistoryButtonOpensIt) {
    StartUp();
    int shown = 0;
    // The runner is replaced by a counter, so one click must call it exactly once.
    form->SetHistoryRunner([&] { ++shown; });
    EXPECT_TRUE(form->IsVisible(Control::HistoryButton));
    qobject_cast<QAbstractButton*>(form->Widget(Control::HistoryButton))->click();
    EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace qxr::test
