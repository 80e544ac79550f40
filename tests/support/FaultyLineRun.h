#pragma once
// One update over a faulty line, as a technician's bench would see it: qxr-devsim as the product,
// qxr-linerelay damaging the line between, and qxr-flash flash updating through the relay. The
// run is judged by what matters: complete with the product holding exactly the packet file, or
// failed with a message that names the cause, within the sum of the time-outs. The fault table
// and this judgement are shared by the test suite (a few fixed seeds) and `make soak-line`.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "HexRecord.h"
#include "image/ProductKinds.h"

extern char** environ;

namespace qxr::test {

constexpr int kLineImageBytes = 1200;  // two packets

struct LineSetting {
    const char* name;
    std::vector<std::string> relayOptions;
    std::vector<std::string> productOptions = {};  // qxr-devsim's, for a fault the product begins
    int kind = 1;                                  // qxr-flash flash --kind; the image's name carries its marker
    int imageBytes = kLineImageBytes;
};

// The faults a real line shows, each strong enough to strike most runs of its image (1200 bytes at
// kind 1 unless the setting says otherwise).
inline const std::vector<LineSetting>& LineSettings() {
    static const std::vector<LineSetting> settings = {
        {"bits-to-program", {"--up-ber", "6e-4"}},
        {"bits-to-product", {"--down-ber", "3e-5"}},
        {"drop-and-double", {"--drop", "2e-4", "--double", "2e-4"}},
        {"stray-after-replies", {"--up-stray", "1"}},
        {"stall-6s", {"--up-stall", "0.15", "--stall-ms", "6000"}},
        // The product refuses packet 2 ("Flash Check Error"); the first refusal reaches the program
        // with an acknowledgement's code under the refusal's CHKSUM.
        {"refusal-read-as-ack", {"--change-reply", "4:5"}, {"--error-reply", "4:0x82:2"}},
        // An acknowledgement reaches the program with a refusal's code.
        {"ack-read-as-refusal", {"--change-reply", "3:4"}},
        // A reply held beyond the acknowledgement wait, so the packet goes again and two answers
        // come for it, while commands to the product get damaged. Three packets at kind 2's 57600,
        // so a stall can fall before a packet that follows another.
        {"stall-6s-bits-to-product",
         {"--up-stall", "0.3", "--stall-ms", "6000", "--down-ber", "3e-5"}, {}, 2, 2500},
        // The program's own sends held beyond the wait, with the same damage.
        {"sends-held-6s-bits-to-product",
         {"--down-stall", "0.3", "--stall-ms", "6000", "--down-ber", "3e-5"}, {}, 2, 2500},
    };
    return settings;
}

enum class LineVerdict {
    CompleteRight,       // complete, and the product holds the packet file
    CompleteWrong,       // complete, but the product holds something else: the worst outcome
    FailedWithCause,     // failed, its message naming the cause, in time
    FailedWithoutCause,  // failed without a message that names a cause
    TooSlow,             // still running after the sum of its time-outs
    Broken,              // the harness itself could not run (a tool missing, a crash)
};

inline const char* LineVerdictName(LineVerdict verdict) {
    switch (verdict) {
        case LineVerdict::CompleteRight:
            return "complete";
        case LineVerdict::CompleteWrong:
            return "COMPLETE-WRONG";
        case LineVerdict::FailedWithCause:
            return "failed";
        case LineVerdict::FailedWithoutCause:
            return "NO-CAUSE";
        case LineVerdict::TooSlow:
            return "TOO-SLOW";
        case LineVerdict::Broken:
            return "BROKEN";
    }
    return "?";
}

struct LineRunResult {
    LineVerdict verdict = LineVerdict::Broken;
    int exitCode = -1;
    double seconds = 0;
    std::string message;       // what qxr-flash printed on standard error
    std::string relayStatus;   // qxr-linerelay's status file: the faults it applied, key=value lines
    int resends = -1;          // data packet frames the program sent beyond one per packet; -1: unknown
};

constexpr int kLinePacketBytes = 1024;
// Link 2 x 1 s, each packet 4 x (5 s + what a late answer may take), the finish 5 s, and slack
// for the program's start and a stall or held reply (up to 8 s).
inline std::chrono::milliseconds LineRunLimit(int imageBytes) {
    const int packets = (imageBytes + kLinePacketBytes - 1) / kLinePacketBytes;
    return std::chrono::milliseconds(2 * 1000 + packets * 4 * 5700 + 5000 + 8000);
}

namespace line_detail {

// A child in `folder` with standard output (and error) in files there.
class Spawned {
  public:
    Spawned(std::vector<std::string> args, const std::filesystem::path& folder, const std::string& outName,
            const std::string& errName) {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder / outName).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder / errName).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Spawned() {
        if (Wait(SIGTERM, std::chrono::seconds(3)) < 0 && m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    bool Running() const { return m_pid > 0; }
    // Sends `signal` (0: none), waits at most `limit`; the exit status, 128 + a killing signal, or
    // -1 when it is still running.
    int Wait(int signal, std::chrono::milliseconds limit) { return WaitForChild(m_pid, m_status, signal, limit); }

  private:
    pid_t m_pid = -1;
    int m_status = -1;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first line a tool prints (its terminal), once it is there.
inline std::string FirstLine(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        const std::string text = ReadFile(path);
        if (const size_t end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// The packet file's words as bytes, in order: what the product must hold.
inline std::string PacketBytes(const std::string& text) {
    std::string bytes;
    std::string word;
    auto value = [](char c) { return c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10; };
    auto endWord = [&] {
        for (size_t i = 0; i + 1 < word.size(); i += 2)
            bytes.push_back(static_cast<char>(value(word[i]) * 16 + value(word[i + 1])));
        word.clear();
    };
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)))
            endWord();
        else
            word += c;
    }
    endWord();
    return bytes;
}

// A message names its cause when it says which step failed and how.
inline bool NamesACause(const std::string& message) {
    for (const char* cause : {"link failed: no acknowledgement of the", "not acknowledged after", "device error ",
                              "finish not acknowledged", "acknowledgements out of step", "Receive Check Error"})
        if (message.find(cause) != std::string::npos) return true;
    return false;
}

}  // namespace line_detail

// The value of `key` in key=value lines; -1 when it is not there.
inline long StatusValue(const std::string& status, const std::string& key) {
    const std::string wanted = key + "=";
    for (size_t at = 0; at < status.size();) {
        const size_t end = std::min(status.find('\n', at), status.size());
        if (status.compare(at, wanted.size(), wanted) == 0)
            return std::strtol(status.c_str() + at + wanted.size(), nullptr, 10);
        at = end + 1;
    }
    return -1;
}

// Runs one update in `folder` (made if missing) with the tools in `binDir`. `checkingDevice`: the
// product answers a damaged frame with "Receive Check Error" instead of staying silent.
// `flashOptions` go to qxr-flash flash, `comKeys` (lines ending in a line feed) into config.ini's [com].
inline LineRunResult RunOverFaultyLine(const LineSetting& setting, uint64_t seed, bool checkingDevice,
                                       const std::filesystem::path& folder, const std::filesystem::path& binDir,
                                       const std::vector<std::string>& flashOptions = {},
                                       const std::string& comKeys = {}) {
    using namespace line_detail;
    namespace fs = std::filesystem;
    LineRunResult result;
    fs::create_directories(folder);
    // An image of its own per seed, so the runs do not all send the same bytes.
    std::string hex;
    for (int address = 0; address < setting.imageBytes; address += 16) {
        std::vector<uint8_t> data(static_cast<size_t>(std::min(16, setting.imageBytes - address)));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>((address + static_cast<int>(i)) * 7 + seed * 13);
        hex += Record(0, static_cast<uint16_t>(address), data) + "\n";
    }
    hex += ":00000001FF\n";
    const ProductKindInfo* kind = FindProductKind(setting.kind);
    if (!kind) return result;
    const std::string imageName = std::string(kind->markers[0]) + "_line.hex";
    std::ofstream(folder / imageName, std::ios::binary) << hex;
    fs::remove(folder / "received.bin");
    fs::remove(folder / "relay.txt");

    std::vector<std::string> simArgs = {(binDir / "qxr-devsim").string(), "--image-out",
                                        (folder / "received.bin").string(), "--log", (folder / "sim.log").string()};
    if (checkingDevice) simArgs.insert(simArgs.end(), {"--bad-frame-reply", "3"});
    simArgs.insert(simArgs.end(), setting.productOptions.begin(), setting.productOptions.end());
    Spawned sim(simArgs, folder, "sim.out", "sim.err");
    const std::string simPath = FirstLine(folder / "sim.out", std::chrono::seconds(5));
    if (!sim.Running() || simPath.empty()) return result;

    std::vector<std::string> relayArgs = {(binDir / "qxr-linerelay").string(), "--device", simPath, "--port-name",
                                          "COM9", "--seed", std::to_string(seed), "--status",
                                          (folder / "relay.txt").string()};
    relayArgs.insert(relayArgs.end(), setting.relayOptions.begin(), setting.relayOptions.end());
    Spawned relay(relayArgs, folder, "relay.out", "relay.err");
    const std::string relayPath = FirstLine(folder / "relay.out", std::chrono::seconds(5));
    if (!relay.Running() || relayPath.empty()) return result;
    std::ofstream(folder / "config.ini", std::ios::binary)
        << "[com]\nport=COM9\n" << comKeys << "[ver]\nversion=1.0\n[devices]\nCOM9=" << relayPath << "\n";
    // An updates.log in the run's folder keeps its record there: the soak runs outside the suite's
    // own home, and must not fill the user's log.
    std::ofstream(folder / "updates.log", std::ios::binary | std::ios::app);

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> flashArgs = {(binDir / "qxr-flash").string(),
                                          "flash",
                                          "--kind",
                                          std::to_string(setting.kind),
                                          "--port",
                                          "COM9",
                                          "--packet-file",
                                          (folder / "packets.txt").string()};
    flashArgs.insert(flashArgs.end(), flashOptions.begin(), flashOptions.end());
    flashArgs.push_back(imageName);
    Spawned flash(flashArgs, folder, "flash.out", "flash.err");
    result.exitCode = flash.Wait(0, LineRunLimit(setting.imageBytes));
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.message = ReadFile(folder / "flash.err");
    if (result.exitCode < 0) {
        result.verdict = LineVerdict::TooSlow;
        return result;
    }
    // Everything the product was sent has reached it by the time it stops.
    relay.Wait(SIGTERM, std::chrono::seconds(3));
    sim.Wait(SIGTERM, std::chrono::seconds(3));
    result.relayStatus = ReadFile(folder / "relay.txt");
    result.resends = static_cast<int>(StatusValue(result.relayStatus, "program_resends"));
    if (result.exitCode == 0) {
        const std::string expected = PacketBytes(ReadFile(folder / "packets.txt"));
        const std::string received = ReadFile(folder / "received.bin");
        result.verdict = !expected.empty() && received == expected ? LineVerdict::CompleteRight
                                                                   : LineVerdict::CompleteWrong;
    } else if (result.exitCode == 1) {
        result.verdict = NamesACause(result.message) ? LineVerdict::FailedWithCause : LineVerdict::FailedWithoutCause;
    }
    return result;
}

}  // namespace qxr::test
