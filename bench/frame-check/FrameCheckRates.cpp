// bench_frame_check [FRAMES]: full data packet frames (1024 bytes, 2074 characters) sent over a line
// with independent bit errors at several rates, each frame judged as the product judges it (hex
// digits, LENGTH, the 16-bit CHKSUM). Prints, per rate, the share of frames damaged and the share
// damaged yet passing the check: damage that neither the product nor the program can see.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "protocol/FrameCodec.h"
#include "sim/DeviceSimulator.h"

int main(int argc, char** argv) {
    using namespace qxr;
    const long frames = argc > 1 ? std::atol(argv[1]) : 200000;
    if (frames <= 0) {
        std::fprintf(stderr, "usage: bench_frame_check [FRAMES]\n");
        return 2;
    }
    std::mt19937_64 random(20261214);
    std::uniform_int_distribution<int> byte(0, 255);
    std::printf("| bit error rate | frames | damaged | damaged, passing the check | share of all frames |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const double rate : {1e-5, 1e-4, 1e-3}) {
        // The gap to the next flipped bit, so a frame costs its flips rather than its 20 740 bits.
        std::geometric_distribution<long> gap(rate);
        long damaged = 0;
        long unseen = 0;
        for (long n = 0; n < frames; ++n) {
            CommandFrame frame;
            frame.CID2 = cmd::kDataPacket;
            frame.LENID = 2 * (4 + 1024);
            for (size_t i = 0; i < 4 + 1024; ++i) frame.INFO[i] = static_cast<uint8_t>(byte(random));
            std::string text = EncodeFrameText(frame);
            bool flipped = false;
            const long bits = static_cast<long>(text.size()) * 8;
            for (long bit = gap(random); bit < bits; bit += 1 + gap(random)) {
                text[static_cast<size_t>(bit / 8)] ^= static_cast<char>(1 << (bit % 8));
                flipped = true;
            }
            if (!flipped) continue;
            ++damaged;
            if (sim::IsValidCommandFrame(text)) ++unseen;
        }
        std::printf("| %.0e | %ld | %.2f%% | %ld | %.4f%% |\n", rate, frames, 100.0 * damaged / frames, unseen,
                    100.0 * unseen / frames);
    }
    return 0;
}
