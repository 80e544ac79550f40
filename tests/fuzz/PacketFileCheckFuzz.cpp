// The update's check of the packet file on any file: it ends with a verdict, a fault text for every
// fault, and packets that hold exactly the bytes it counted.
#include "FuzzTarget.h"
#include "ScratchDir.h"
#include "update/PacketFileCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qxr;
    fuzz::InputReader input(data, size);
    // The image size of the import: mostly near the file's own size, where the check must decide.
    const int32_t codeSize = static_cast<int32_t>(input.Word() % 4096) - 8;
    const auto path = fuzz::ScratchDir() / "tempHex.txt";
    fuzz::WriteBytes(path, input.Rest());

    const PacketFile file = LoadPacketFile(path, codeSize);
    if (file.error != PacketFileFault::None) {
        fuzz::Expect(file.packets.empty(), "a refused file gives no packets");
        fuzz::Expect(!PacketFileFaultText(file, path, codeSize).empty(), "every fault has a text");
        return 0;
    }
    int64_t bytes = 0;
    for (const auto& packet : file.packets) {
        fuzz::Expect(!packet.empty() && packet.size() <= kMaxPacketBytes, "packet sizes");
        bytes += static_cast<int64_t>(packet.size());
    }
    fuzz::Expect(bytes == codeSize && file.byteTotal == codeSize, "the packets hold the image size");
    return 0;
}
