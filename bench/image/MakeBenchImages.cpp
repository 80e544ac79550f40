// Writes the benchmark images into a folder and prints one line per image:
// "<file> <lowest address> <end address>" in hex, for compare.sh.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "BenchImages.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: image_bench_gen FOLDER\n");
        return 2;
    }
    try {
        for (const auto& image : {qxr::bench::kFlat4MiB, qxr::bench::kHighStart}) {
            qxr::bench::WriteHexFile(image, std::filesystem::path(argv[1]) / image.fileName);
            std::printf("%s 0x%08X 0x%08X\n", image.fileName, image.startAddress, image.EndAddress());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "image_bench_gen: %s\n", error.what());
        return 1;
    }
    return 0;
}
