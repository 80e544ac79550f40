/*
 * Checks LoadPacketFile, which reads the hex packet file written by the import. Each
 * whitespace-separated run of hex pairs becomes one packet. The packets must total the imported
 * image size, or the file is refused with a fault code, the packet at fault, and an empty packet
 * list. PacketFileFaultText turns a fault into the message shown to the user. Each case rewrites
 * the same file in a temporary directory.
 */
#include <gtest/gtest.h>

#include "PacketText.h"
#include "TempDir.h"
#include "update/PacketFileCheck.h"

namespace qxr {
namespace {

TEST(PacketFileCheck, AcceptsWhatTheImportWritesAndTheWordsTheTransferReads) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        int32_t codeSize;
        std::vector<std::vector<uint8_t>> packets;
    };
    // 3000 bytes split into packets of 1024, 1024 and 952, one per line.
    const auto image = test::ImageBytes(3000);
    const Case cases[] = {
        {"three lines",
         test::PacketText(image),
         3000,
         {{image.begin(), image.begin() + 1024},
          {image.begin() + 1024, image.begin() + 2048},
          {image.begin() + 2048, image.end()}}},
        {"lower-case pairs, odd tail ignored", "0a1B2", 2, {{0x0A, 0x1B}}},
        {"blank lines and white space split",
         "\r\n\r\n AABB CC\t\tDD\r\n\n",
         4,
         {{0xAA, 0xBB}, {0xCC}, {0xDD}}},
        {"1024 bytes and a lone tail",
         std::string(2048, 'F') + "7",
         1024,
         {std::vector<uint8_t>(1024, 0xFF)}},
        {"empty file of an empty image", "", 0, {}},
        {"only white space", " \r\n\t", 0, {}},
        {"reading ends at byte 26",
         "AABB\x1A"
         "CCDD",
         2,
         {{0xAA, 0xBB}}},
    };
    for (const auto& c : cases) {
        const auto path = dir.Write("tempHex.txt", c.content);
        const PacketFile file = LoadPacketFile(path, c.codeSize);
        EXPECT_EQ(file.error, PacketFileFault::None) << c.name;
        EXPECT_EQ(file.packets, c.packets) << c.name;
        // byteTotal must equal the image size on success.
        EXPECT_EQ(file.byteTotal, c.codeSize) << c.name;
    }
}

TEST(PacketFileCheck, RefusesAFileThatDoesNotMatchTheImport) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        int32_t codeSize;
        PacketFileFault error;
        size_t badPacket;
        std::string text;
    };
    // The fault messages must name the full path of the file.
    const std::string file = (dir.Path() / "tempHex.txt").string();
    const Case cases[] = {
        {"not hexadecimal", "AABG", 2, PacketFileFault::NotHex, 1,
         "The packet file " + file +
             " is damaged: packet 1 holds a character that is not hexadecimal. "
             "Please import the HEX file again."},
        {"not hexadecimal in the second packet", "AABB\r\n00ZZ\r\n", 4, PacketFileFault::NotHex, 2, ""},
        {"a blank inside a pair", "AAB B", 2, PacketFileFault::NoBytePair, 2, ""},
        {"longer than 1024 bytes", "AA\r\n" + std::string(2050, '0'), 1026, PacketFileFault::PacketTooLong, 2,
         "The packet file " + file +
             " is damaged: packet 2 is longer than 1024 bytes. "
             "Please import the HEX file again."},
        {"a lone character", "AABB\r\nA\r\n", 2, PacketFileFault::NoBytePair, 2,
         "The packet file " + file +
             " is damaged: packet 2 holds no complete byte. "
             "Please import the HEX file again."},
        {"truncated", test::PacketText(test::ImageBytes(2048)), 3000, PacketFileFault::SizeMismatch, 0,
         "The packet file " + file +
             " holds 2048 bytes, but the imported image has 3000 bytes. "
             "Please import the HEX file again."},
        {"left from a larger import", test::PacketText(test::ImageBytes(3000)), 1024,
         PacketFileFault::SizeMismatch, 0, ""},
        {"packets but an empty image", "AABB", 0, PacketFileFault::SizeMismatch, 0, ""},
        {"cut by byte 26",
         "AABB\x1A"
         "CCDD",
         4, PacketFileFault::SizeMismatch, 0, ""},
    };
    for (const auto& c : cases) {
        const auto path = dir.Write("tempHex.txt", c.content);
        const PacketFile result = LoadPacketFile(path, c.codeSize);
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(result.badPacket, c.badPacket) << c.name;
        // Every fault leaves no packets, so a caller cannot send part of a refused file.
        EXPECT_TRUE(result.packets.empty()) << c.name;
        // The message is compared only in cases that give one.
        if (!c.text.empty()) {
            EXPECT_EQ(PacketFileFaultText(result, path, c.codeSize), c.text) << c.name;
        }
    }
}

TEST(PacketFileCheck, AMissingFileIsRefusedWhateverTheImageSize) {
    test::TempDir dir;
    // An empty image does not excuse a missing file, although an empty file is accepted for it.
    for (int32_t codeSize : {0, 3000}) {
        const PacketFile file = LoadPacketFile(dir.Path() / "tempHex.txt", codeSize);
        EXPECT_EQ(file.error, PacketFileFault::Missing) << codeSize;
        EXPECT_EQ(PacketFileFaultText(file, "tempHex.txt", codeSize),
                  "The packet file tempHex.txt is missing. Please import the HEX file again.");
    }
    // A directory at the path exists but cannot be read as a file, so it gives Unreadable rather
    // than Missing.
    std::filesystem::create_directory(dir.Path() / "tempHex.txt");
    EXPECT_EQ(LoadPacketFile(dir.Path() / "tempHex.txt", 0).error, PacketFileFault::Unreadable);
}

}  // namespace
}  // namespace qxr
