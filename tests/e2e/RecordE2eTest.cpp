// Every update run of the window leaves one line in updates.log: what went where, and how it ended.
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <sstream>

#include "E2eFixture.h"
#include "FlatImage.h"
#include "record/UpdateRecord.h"

namespace qxr::test {
namespace {

using namespace std::chrono_literals;

constexpr char kExample[] = "RVN_demo.hex";  // five packets

class E2eRecordTest : public E2eTest {};

TEST_F(E2eRecordTest, ACompleteRunIsRecordedWithTheDigestOfTheBytesSent) {
    ASSERT_NO_FATAL_FAILURE(StartRvnPassive({}));
    form->UpdateClick();
    const std::string image = FlatImageOfHex(ExamplePath(kExample));

    const UpdateLog log = ReadUpdateRecords(dir.Path());
    ASSERT_EQ(log.records.size(), 1u);
    const UpdateRecord& record = log.records[0];
    EXPECT_TRUE(record.complete);
    EXPECT_EQ(record.port, "COM7");
    EXPECT_EQ(record.device, sim->slavePath);
    EXPECT_EQ(record.kind, "RVN9.6/10.4");
    EXPECT_EQ(record.mode, UpdateMode::Passive);
    EXPECT_EQ(record.hexPath, ExamplePath(kExample));
    EXPECT_EQ(record.bytes, static_cast<int64_t>(image.size()));
    EXPECT_EQ(record.packets, 5);
    EXPECT_EQ(record.imageSha256,
              QCryptographicHash::hash(QByteArray::fromStdString(image), QCryptographicHash::Sha256)
                  .toHex()
                  .toStdString());
    EXPECT_GE(record.ended, record.started);
}

TEST_F(E2eRecordTest, AFailedRunIsRecordedWithItsPacketAndARefusedClickIsNot) {
    ASSERT_NO_FATAL_FAILURE(StartRvnPassive({"--error-reply", "3:data:2"}));
    form->UpdateClick();
    form->SetChecked(Control::CheckBox2, false);
    form->SetText(Control::Mm_Path, "");
    form->UpdateClick();  // refused: nothing started, nothing recorded

    const UpdateLog log = ReadUpdateRecords(dir.Path());
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_FALSE(log.records[0].complete);
    EXPECT_EQ(log.records[0].failedPacket, 2);
    EXPECT_NE(log.records[0].message.find("Receive Check Error"), std::string::npos)
        << log.records[0].message;
}

// As the program runs it, with the engine on its own thread: the device's "Receive Check Error"
// box is open on the window's side while the engine has already ended the run, and the run's
// outcome waits behind that box. The record does not: it is on the disk while the box is open.
TEST_F(E2eRecordTest, WithTheEngineOnItsThreadTheRecordIsWrittenWhileTheDevicesBoxIsStillOpen) {
    engineOnThread = true;
    ASSERT_NO_FATAL_FAILURE(StartRvnPassive({"--error-reply", "3:data:2"}));
    std::optional<UpdateLog> atDeviceBox;
    prompts.whileOpen = [&](const std::string& text) {
        if (!text.starts_with("Receive Check Error")) return;
        // The box stays open (no event of the window's served) until the record comes, or 10 s.
        const auto until = Clock::now() + 10s;
        do {
            atDeviceBox = ReadUpdateRecords(dir.Path());
            if (!atDeviceBox->records.empty()) return;
            std::this_thread::sleep_for(20ms);
        } while (Clock::now() < until);
    };
    form->UpdateClick();
    ASSERT_TRUE(WaitIdle(15s)) << SimLog();

    ASSERT_EQ(prompts.shown.size(), 2u) << LastShown();
    EXPECT_EQ(prompts.shown[0], std::string("Receive Check Error\n") + kDamagedFrameCause);
    ASSERT_TRUE(atDeviceBox.has_value()) << "the device's box was not shown";
    ASSERT_EQ(atDeviceBox->records.size(), 1u) << "no record while the device's box was open";
    EXPECT_FALSE(atDeviceBox->records[0].complete);
    EXPECT_EQ(atDeviceBox->records[0].failedPacket, 2);
    // Once only, and as the outcome box then told it.
    const UpdateLog after = ReadUpdateRecords(dir.Path());
    ASSERT_EQ(after.records.size(), 1u);
    EXPECT_EQ(after.records[0], atDeviceBox->records[0]);
}

// With [com] trace=1 the window writes every chunk on the wire to trace.jsonl, decoded.
TEST_F(E2eRecordTest, TheTraceSwitchRecordsTheWireDecoded) {
    extraComKeys = "trace=1\n";
    ASSERT_NO_FATAL_FAILURE(StartRvnPassive({}));
    form->UpdateClick();

    std::map<std::string, int> seen;  // "sent data", "received 5", ...
    std::istringstream lines(dir.Read("trace.jsonl"));
    for (std::string line; std::getline(lines, line);) {
        const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        ASSERT_FALSE(event.isEmpty()) << line;
        EXPECT_EQ(event["port"].toString(), "COM7");
        for (const QJsonValue frame : event["frames"].toArray())
            ++seen[event["dir"].toString().toStdString() + " " +
                   frame.toObject()["name"].toString().toStdString()];
    }
    EXPECT_EQ(seen["sent data"], 5);
    EXPECT_EQ(seen["sent finish"], 1);
    EXPECT_EQ(seen["sent end"], 1);
    EXPECT_GE(seen.size(), 5u);
}

// The settings dialog is refused while a run goes on (the engine on its thread, as the program runs
// it): a port or rate changed under the run would end it. The run is traced and recorded under its port.
TEST_F(E2eRecordTest, TheSettingsAreRefusedDuringARun) {
    engineOnThread = true;
    extraComKeys = "trace=1\n";
    ASSERT_NO_FATAL_FAILURE(StartRvnPassive({"--line-rate", "auto"}));
    int opened = 0;
    form->SetSettingDialogRunner([&] {
        ++opened;
        settings->SetText(Control::Ed_Port, "8");
        return true;
    });
    form->UpdateClick();
    ASSERT_TRUE(ServeFor(5s, [&] { return SimLogged("RX data"); })) << SimLog();
    form->SerialSettingsClick();
    ASSERT_TRUE(WaitIdle(20s)) << SimLog();

    EXPECT_EQ(opened, 0);
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[0], "An update is running: the settings can be changed once it has ended.");
    EXPECT_EQ(prompts.shown[1], "Update Complete,Amount of Code: 4500");
    const UpdateLog log = ReadUpdateRecords(dir.Path());
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].port, "COM7");
    EXPECT_EQ(log.records[0].device, sim->slavePath);
    int events = 0;
    std::istringstream lines(dir.Read("trace.jsonl"));
    for (std::string line; std::getline(lines, line); ++events)
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object()["port"].toString(),
                  "COM7")
            << line;
    EXPECT_GT(events, 10);
}

TEST_F(E2eRecordTest, WithoutTheSwitchThereIsNoTrace) {
    ASSERT_NO_FATAL_FAILURE(StartRvnPassive({}));
    form->UpdateClick();
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "trace.jsonl"));
}

}  // namespace
}  // namespace qxr::test
