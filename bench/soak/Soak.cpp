// 200 updates one after another in one process, through the link and update code the window uses,
// each against a fresh simulated product (a technician updating a row of them) on virtual time, the
// first acknowledgement of every tenth packet lost so that packet is sent again. Reports the memory
// growth between the 10th and the last update, the descriptors left open and whether every image
// arrived whole; exits 1 when growth reaches 1 MiB, a descriptor is left or an image is not whole.
//   bench_soak [UPDATES] [IMAGE_BYTES]
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessPanel.h"
#include "VirtualEventLoop.h"
#include "app/window/UpdateButton.h"
#include "app/window/WindowObserver.h"
#include "image/PacketFile.h"
#include "protocol/CommandExchange.h"
#include "sim/DeviceSimulator.h"
#include "sim/InProcessDevice.h"
#include "update/PortEngine.h"

namespace {

using namespace qxr;

constexpr int kRetryEveryPackets = 10;
constexpr uint32_t kBoxOpenMs = 50;  // a message box is open this long, serving events
constexpr long kMaxGrowthBytes = 1 << 20;

long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
        --count;  // the listing's own
    }
    return count;
}

// The window's port stays; the product behind it changes with every update.
class ProductSocket : public Comm {
  public:
    void Plug(sim::InProcessDevice* device) {
        m_device = device;
        if (m_device == nullptr) return;
        m_device->SetBaudRate(m_baud);
        m_device->SetReceiveHandler(
            [this](const uint8_t* data, uint16_t length) { DeliverChunk(data, length); });
        m_device->StartComm();
    }
    void SetBaudRate(uint32_t baud) override {
        m_baud = baud;
        if (m_device) m_device->SetBaudRate(baud);
    }
    uint32_t BaudRate() const override { return m_baud; }
    void StartComm() override {
        if (m_device) m_device->StartComm();
    }
    void StopComm() override {
        if (m_device) m_device->StopComm();
    }
    bool IsOpen() const override { return m_device != nullptr && m_device->IsOpen(); }
    bool WriteCommData(const uint8_t* data, uint16_t length) override {
        return m_device != nullptr && m_device->WriteCommData(data, length);
    }

  private:
    sim::InProcessDevice* m_device = nullptr;
    uint32_t m_baud = 57600;
};

// Message boxes as the window's: open for a while, serving events meanwhile; only the last is kept.
class ServingPrompts : public Prompts {
  public:
    PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon) override {
        last = text;
        if (exchange != nullptr) exchange->PumpDelay(kBoxOpenMs);
        return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Yes;
    }
    std::string last;
    CommandExchange* exchange = nullptr;
};

// Everything the window holds for one port, kept for the whole soak.
struct Link {
    Link() {
        prompts.exchange = &engine.Exchange();
        engine.SetObserver(&observer);
        panel.SetChecked(Control::CheckBox2, true);  // passive update
        panel.SetText(Control::Mm_Path, "KPL_soak.hex");
        // As an import that passed leaves it.
        selection.ImportAccepted = true;
        selection.AcceptedPathText = "KPL_soak.hex";
        panel.SetText(Control::Ed_Ver, "1.8");
    }

    ProductSocket com;
    test::VirtualEventLoop loop;
    ServingPrompts prompts;
    HeadlessPanel panel;
    PortEngine engine{com, loop};
    WindowSelection selection;
    InlineEngineLink link{engine};
    WindowObserver observer{link, selection, panel, prompts};
    UpdateButton updateButton{link, selection, panel, prompts};
};

// The one place that runs an update: press Update, as the window does, and wait for the run to end.
bool RunUpdate(Link& link) {
    link.updateButton.Click();
    // A run that sent packets again says so on a second line; the first is the verdict.
    const std::string& shown = link.prompts.last;
    return shown.substr(0, shown.find('\n')) ==
           "Update Complete,Amount of Code: " + std::to_string(link.selection.CodeSize);
}

std::vector<uint8_t> ImageBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

std::string PacketText(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
        if ((i + 1) % kPacketBytes == 0 || i + 1 == bytes.size()) text += "\r\n";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const int updates = argc > 1 ? std::atoi(argv[1]) : 200;
    const size_t imageBytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 5000;
    const int packetsPerImage = static_cast<int>((imageBytes + kPacketBytes - 1) / kPacketBytes);

    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("qxr-soak-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::current_path(folder);
    const std::vector<uint8_t> image = ImageBytes(imageBytes);
    std::ofstream(kPacketFileName, std::ios::binary) << PacketText(image);

    const int descriptorsBefore = OpenDescriptors();
    auto link = std::make_unique<Link>();
    link->selection.CodeSize = static_cast<int32_t>(imageBytes);
    link->selection.AcceptedPacketDigest =
        PacketDigest(LoadPacketFile(kPacketFileName, static_cast<int32_t>(imageBytes)));
    int whole = 0;
    int retries = 0;
    long residentAt10 = 0;
    long residentPeak = 0;
    for (int update = 1; update <= updates; ++update) {
        sim::DeviceSimulator product;
        // Packet numbers restart with every image; every tenth packet of the whole soak loses its
        // first acknowledgement.
        for (int packet = 1; packet <= packetsPerImage; ++packet) {
            if (((update - 1) * packetsPerImage + packet) % kRetryEveryPackets == 0)
                product.Options().dropPackets.push_back({static_cast<uint16_t>(packet), 1});
        }
        {
            sim::InProcessDevice port(product, [&link](uint32_t delayMs, std::function<void()> fn) {
                link->loop.Schedule(delayMs, std::move(fn));
            });
            link->com.Plug(&port);
            const bool completed = RunUpdate(*link);
            link->loop.Advance(1000);  // the end command's burst and the last quiet gap
            link->com.Plug(nullptr);
            const bool received =
                product.ImageComplete() && product.Image() == std::string(image.begin(), image.end());
            if (completed && received)
                ++whole;
            else if (update - whole <= 5)  // the first few say enough
                std::fprintf(stderr, "update %d: %s, image %s\n", update, link->prompts.last.c_str(),
                             received ? "whole" : "NOT whole");
            retries += static_cast<int>(product.Counters().resends);
        }
        link->loop.Advance(1000);  // events of the unplugged port fall due and do nothing
        const long resident = ResidentBytes();
        if (resident > residentPeak) residentPeak = resident;
        if (update == 10) residentAt10 = resident;
    }
    const long residentAtEnd = ResidentBytes();
    link.reset();
    const int descriptorsAfter = OpenDescriptors();
    fs::current_path(folder.parent_path());
    fs::remove_all(folder);

    const long growth = residentAtEnd - residentAt10;
    std::printf("updates: %d of %d bytes (%d packets each), images received whole: %d\n", updates,
                static_cast<int>(imageBytes), packetsPerImage, whole);
    std::printf("packets sent again: %d\n", retries);
    std::printf(
        "resident: after update 10 %.1f KiB, after update %d %.1f KiB, growth %+.1f KiB, peak %.1f KiB\n",
        residentAt10 / 1024.0, updates, residentAtEnd / 1024.0, growth / 1024.0, residentPeak / 1024.0);
    std::printf("descriptors: %d before, %d after\n", descriptorsBefore, descriptorsAfter);
    const bool passed = whole == updates && growth < kMaxGrowthBytes && descriptorsAfter <= descriptorsBefore;
    std::printf("%s\n", passed ? "PASSED" : "FAILED");
    return passed ? 0 : 1;
}
