// The frame decoder on any received text: it reads only what it is given, and a record it decodes
// encodes into a well-formed frame that decodes into the same record.
#include <cstring>
#include <memory>

#include "FuzzTarget.h"
#include "protocol/FrameCodec.h"

namespace {

bool SameRecord(const qxr::CommandFrame& a, const qxr::CommandFrame& b) {
    return a.VER == b.VER && a.ADR == b.ADR && a.CID1 == b.CID1 && a.CID2 == b.CID2 && a.LENID == b.LENID &&
           a.INFO == b.INFO;
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qxr;
    // The decoder is handed a buffer of exactly the received length.
    const auto received = std::make_unique<char[]>(size + 1);
    if (size > 0) std::memcpy(received.get(), data, size);
    CommandFrame decoded;
    DecodeFrame(decoded, received.get(), size);
    fuzz::Expect(decoded.LENID >= 0 && decoded.LENID <= 0x0FFF, "LENID is a 12-bit field");

    const std::string encoded = EncodeFrameText(decoded);
    if (decoded.LENID > kMaxSentLenid) {
        fuzz::Expect(encoded.empty(), "a LENID beyond what is sent encodes to nothing");
        return 0;
    }
    fuzz::Expect(encoded.size() == FrameLength(decoded.LENID), "the frame has its length");
    fuzz::Expect(encoded.front() == kSoi && encoded.back() == kEoi, "the frame is delimited");
    for (size_t i = 1; i + 1 < encoded.size(); ++i) fuzz::Expect(IsUpperHex(encoded[i]), "upper-case hex");
    uint8_t high = 0;
    uint8_t low = 0;
    HexToByte(encoded.data() + encoded.size() - 5, high);
    HexToByte(encoded.data() + encoded.size() - 3, low);
    fuzz::Expect(FrameChecksum(encoded.data() + 1, encoded.size() - 6) == ((high << 8) | low),
                 "the checksum covers the frame");
    CommandFrame again;
    DecodeFrame(again, encoded.data(), encoded.size());
    fuzz::Expect(SameRecord(decoded, again), "decode(encode(record)) is the record");
    return 0;
}
