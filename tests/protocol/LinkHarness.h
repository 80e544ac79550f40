#pragma once
// A whole link on virtual time: the window state, a recording port wired to the receive
// dispatcher, scripted message boxes, a headless panel, and a device stand-in that answers the
// frames written to the port after a short delay, each answer in one receive event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FakePanel.h"
#include "RecordingComm.h"
#include "ScriptedPrompts.h"
#include "VirtualEventLoop.h"
#include "platform/AppError.h"
#include "app/window/ConnectButton.h"
#include "app/window/EngineLink.h"
#include "app/window/SerialTestBox.h"
#include "app/window/ServiceButtons.h"
#include "app/window/UpdateButton.h"
#include "app/window/UpdateLayout.h"
#include "app/window/WindowObserver.h"
#include "platform/TextConvert.h"
#include "protocol/DeviceCommands.h"
#include "protocol/FrameCodec.h"
#include "protocol/ReceiveDispatcher.h"
#include "update/PortEngine.h"

namespace qxr::test {

inline std::string ReplyFrame(uint8_t code, const std::vector<uint8_t>& info = {}) {
    CommandFrame frame;
    frame.CID2 = code;
    frame.LENID = static_cast<int16_t>(2 * info.size());
    std::copy(info.begin(), info.end(), frame.INFO.begin());
    return EncodeFrameText(frame);
}

inline std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

// The boot loader's usual answer to each command; the end command has none.
inline std::optional<std::string> StandardReply(const CommandFrame& command) {
    switch (command.CID2) {
        case cmd::kFirstLink:
            return ReplyFrame(1);
        case cmd::kSecondLink:
            return ReplyFrame(2);
        case cmd::kDataPacket:
            return ReplyFrame(5);
        case cmd::kFinish:
            return ReplyFrame(6);
        case cmd::kWriteEncryption:
            return ReplyFrame(8);
        case cmd::kReadEncryption:
            return ReplyFrame(9, {0x01});
        case cmd::kReadVersion:
            return ReplyFrame(10, {0x13, 0x07, 0x09, 0x0C, 0x1E, 0x00, 0x01, 0x08});
        default:
            return std::nullopt;
    }
}

// 2019-07-09 12:30:00, so the finish command's bytes are known.
inline std::tm FixedLocalTime() {
    std::tm t{};
    t.tm_year = 119;
    t.tm_mon = 6;
    t.tm_mday = 9;
    t.tm_hour = 12;
    t.tm_min = 30;
    t.tm_sec = 0;
    return t;
}

class FakeDevice {
  public:
    // `nth` counts the earlier frames of the same command code (0 for the first).
    using CommandAnswer = std::function<std::optional<std::string>(const CommandFrame& command, int nth)>;
    // A module frame (address, command frame, CRC) written at `baud`.
    using ModuleAnswer = std::function<std::optional<std::string>(const std::string& frame, uint32_t baud)>;

    FakeDevice(RecordingComm& com, VirtualEventLoop& loop) : m_com(com), m_loop(loop) {
        com.onWrite = [this](const std::string& bytes) { OnWrite(bytes); };
    }

    std::vector<CommandFrame> commands;  // command frames received, decoded
    std::vector<std::string> frames;     // the same, as written
    std::vector<uint64_t> writeTimes;    // virtual time of every write
    CommandAnswer answer = [](const CommandFrame& c, int) { return StandardReply(c); };
    ModuleAnswer moduleAnswer = [](const std::string&, uint32_t) { return std::nullopt; };
    uint32_t delayMs = 30;  // after a data frame's line time

    std::vector<uint8_t> Codes() const {
        std::vector<uint8_t> codes;
        for (const auto& c : commands) codes.push_back(c.CID2);
        return codes;
    }

  private:
    void OnWrite(const std::string& bytes) {
        writeTimes.push_back(m_loop.Now());
        std::optional<std::string> reply;
        if (bytes.size() == 21 && bytes[1] == '~') {
            reply = moduleAnswer(bytes, m_com.BaudRate());
        } else if (!bytes.empty() && bytes[0] == '~') {
            CommandFrame command;
            DecodeFrame(command, bytes.data(), bytes.size());
            commands.push_back(command);
            frames.push_back(bytes);
            reply = answer(command, m_seen[command.CID2]++);
        }
        // As a product behind a UART: it has a data frame only once its line time has passed (the
        // few milliseconds of the short frames are left out, so their timings read simply).
        const bool dataFrame = !commands.empty() && bytes[0] == '~' && commands.back().CID2 == cmd::kDataPacket;
        const uint32_t lineMs = dataFrame ? FrameLineTimeMs(bytes.size(), m_com.BaudRate()) : 0;
        // Frames queue on the line, and a product answers in the order they came: a short frame
        // right behind a data frame reaches it, and is answered, after it.
        const uint64_t arrives = std::max(m_loop.Now(), m_lineFreeAt) + lineMs;
        m_lineFreeAt = arrives;
        const uint64_t at = std::max(arrives + delayMs, m_lastAnswerAt);
        if (reply) {
            m_lastAnswerAt = at;
            m_loop.Schedule(static_cast<uint32_t>(at - m_loop.Now()), [this, r = *reply] { m_com.Receive(r); });
        }
    }

    RecordingComm& m_com;
    VirtualEventLoop& m_loop;
    std::map<uint8_t, int> m_seen;
    uint64_t m_lastAnswerAt = 0;
    uint64_t m_lineFreeAt = 0;
};

// Everything one link needs: the port's engine with the window's logic on a fake panel; a table
// test makes a fresh one per case.
struct LinkRig {
    LinkRig() {
        engine.SetObserver(&observer);
        com.SetReceiveHandler([this](const uint8_t* data, uint16_t length) {
            // As the window runs every handler: an error ends it and its message is shown.
            try {
                engine.ComReceiveData(data, length);
            } catch (const AppError& error) {
                prompts.Message(error.what());
            }
        });
    }

    // A modal box serves events while it is open; this one stays open for `openMs`.
    void BoxesStayOpen(uint32_t openMs) {
        prompts.whileOpen = [this, openMs](const std::string&) { exchange.PumpDelay(openMs); };
    }

    // Stand-ins for the update mode handlers, reduced to what the link code relies on: the mode
    // flag, the module state they clear, mutual exclusion and the passive box's baud rate.
    void InstallModeHandlers() {
        panel.onClick[Control::CheckBox1] = [this] {
            const bool checked = panel.IsChecked(Control::CheckBox1);
            selection.ActiveMode = checked;
            engine.ChooseMode(checked ? UpdateMode::OnlineActive : UpdateMode::Passive);
            if (checked) panel.SetChecked(Control::CheckBox2, false);
        };
        panel.onClick[Control::CheckBox2] = [this] {
            if (!panel.IsChecked(Control::CheckBox2)) return;
            selection.ActiveMode = false;
            panel.SetChecked(Control::CheckBox1, false);
            engine.ChooseMode(UpdateMode::Passive);
            com.SetBaudRate(UpdateLayoutBaudRate(selection.ProductKind, selection.CommChannel));
        };
    }

    // What the mode boxes hand on: the window's choice and the engine's mode.
    void ChooseMode(bool online) {
        selection.ActiveMode = online;
        engine.ChooseMode(online ? UpdateMode::OnlineActive : UpdateMode::Passive);
    }

    std::vector<std::string> LogWith(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const auto& line : panel.log)
            if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
        return lines;
    }

    void Receive(const std::string& bytes) { com.Receive(bytes); }

    // As when a data packet has just gone: awaited, and its reply owed.
    void AwaitDataPacket() {
        state.PendingCommand = cmd::kDataPacket;
        state.DataReplies.BeginPacket();
        state.DataReplies.Sent(loop.TickMs(), 0);
    }

    LinkRig(const LinkRig&) = delete;
    LinkRig& operator=(const LinkRig&) = delete;

    RecordingComm com;
    VirtualEventLoop loop;
    ScriptedPrompts prompts;
    FakePanel panel;
    std::function<std::tm()> localClock = FixedLocalTime;
    PortEngine engine{com, loop, [this] { return localClock(); }};
    LinkState& state = engine.InternalState();
    WindowSelection selection;
    CommandExchange& exchange = engine.Exchange();
    DeviceCommands& commands = engine.Commands();
    const ReceiveDispatcher& dispatcher = engine.Dispatcher();
    InlineEngineLink link{engine};
    WindowObserver observer{link, selection, panel, prompts};
    UpdateButton updateButton{link, selection, panel, prompts};
    ConnectButton connectButton{link, selection, panel, prompts};
    SerialTestBox serialTest{link, selection, panel, prompts};
    ServiceButtons service{link, prompts};
    FakeDevice device{com, loop};
};

class LinkTest : public ::testing::Test, protected LinkRig {};

}  // namespace qxr::test
