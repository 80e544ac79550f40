// The receive dispatcher fed any sequence of chunks at any moments, in any link state, while the
// message boxes it opens serve events as the window's do (so chunks arrive nested inside a box), and
// a stand-in device answers the commands it sends.
#include <vector>

#include "FuzzTarget.h"
#include "LinkHarness.h"

namespace {

constexpr size_t kMaxChunks = 48;
constexpr size_t kMaxChunkBytes = 2600;  // past the receive buffer's 2500

struct Chunk {
    uint32_t atMs;
    std::string bytes;
};

struct LinkSetup {
    bool activeMode;
    bool moduleConnected;
    uint8_t productKind;
    uint8_t commChannel;
    uint8_t pendingCommand;
    uint32_t boxOpenMs;
    int32_t moduleAddress = 0;
};

// The only lines that know how a dispatcher is put together and fed.
void RunLink(const LinkSetup& setup, const std::vector<Chunk>& chunks) {
    qxr::test::LinkRig rig;
    rig.ChooseMode(setup.activeMode);
    rig.state.ModuleConnected = setup.moduleConnected;
    rig.selection.ProductKind = setup.productKind;
    rig.selection.CommChannel = setup.commChannel;
    rig.state.PendingCommand = setup.pendingCommand;
    rig.state.ModuleAddress = setup.moduleAddress;
    rig.BoxesStayOpen(setup.boxOpenMs);
    for (const Chunk& chunk : chunks)
        rig.loop.Schedule(chunk.atMs, [&rig, &chunk] { rig.Receive(chunk.bytes); });
    rig.loop.Advance(60000);
    qxr::fuzz::Expect(rig.loop.Idle(), "every event ran");
    const auto& assembler = rig.dispatcher.Assembler();
    qxr::fuzz::Expect(assembler.count >= 0 && static_cast<size_t>(assembler.count) <= assembler.buffer.size(),
                      "the assembler's count stays inside its buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qxr::fuzz::InputReader input(data, size);
    static const int32_t kAddresses[] = {5, 0, 63, 255, 256, -1};
    static const uint8_t kPending[] = {0, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87};
    const uint8_t flags = input.Byte();
    LinkSetup setup{};
    setup.activeMode = (flags & 1) != 0;
    setup.moduleConnected = (flags & 2) != 0;
    setup.productKind = static_cast<uint8_t>((flags >> 2) % 6);
    setup.commChannel = static_cast<uint8_t>((flags >> 5) % 3);
    setup.pendingCommand = kPending[input.Byte() % std::size(kPending)];
    setup.boxOpenMs = input.Byte() * 4u;
    setup.moduleAddress = kAddresses[input.Byte() % std::size(kAddresses)];

    std::vector<Chunk> chunks;
    uint32_t atMs = 0;
    while (!input.Empty() && chunks.size() < kMaxChunks) {
        atMs += input.Byte();
        chunks.push_back({atMs, input.Bytes(kMaxChunkBytes)});
    }
    RunLink(setup, chunks);
    return 0;
}
