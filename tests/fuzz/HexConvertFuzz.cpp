// The HEX record check and the conversion: whatever the check passes either converts into a packet
// file that the update's own check of that file accepts, with the byte count the conversion
// reported, or is refused by the conversion with a reason; never into a file the update refuses.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>

#include "FuzzTarget.h"
#include "ScratchDir.h"
#include "image/HexCheck.h"
#include "image/ImageImport.h"
#include "image/PacketFile.h"
#include "update/PacketFileCheck.h"

namespace {

// An extended address record can ask for gigabytes of fill; the conversion must then fail cleanly
// on the file size limit instead of filling the disk.
constexpr rlim_t kPacketFileLimitBytes = 1 << 20;
// Imported images are checked up to this size, so their packet text stays under the limit above.
constexpr int32_t kMaxImportedImageBytes = 256 << 10;

void LimitFileSize() {
    static const bool limited = [] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = kPacketFileLimitBytes;
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }();
    (void)limited;
}

// The import the window and qxr-flash run (conversion, then the check): what it passes, the update
// accepts.
void ExpectImportedImageIsAccepted(const std::filesystem::path& hexPath,
                                   const std::filesystem::path& packetPath) {
    using namespace qxr;
    ImportRequest request;
    request.hexPath = hexPath;
    request.output = PacketOutput::None;
    const ImportOutcome verdict = ImportHexFile(request);
    if (!verdict.Passed()) return;
    fuzz::Expect(verdict.codeSize.has_value(), "a passed import knows its size");
    // The size is known from the records; larger images would only cost time and memory here.
    if (*verdict.codeSize > kMaxImportedImageBytes) return;
    request.output = PacketOutput::Memory;
    const ImportOutcome outcome = ImportHexFile(request);
    fuzz::Expect(outcome.Passed() && outcome.codeSize == verdict.codeSize,
                 "the import's verdict does not depend on its output");
    fuzz::WriteBytes(packetPath, outcome.packetText);
    const PacketFile packets = LoadPacketFile(packetPath, *outcome.codeSize);
    if (packets.error != PacketFileFault::None) {
        fuzz::Broken("the update refuses an imported file: " +
                     PacketFileFaultText(packets, packetPath, *outcome.codeSize));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qxr;
    LimitFileSize();
    const auto hexPath = fuzz::ScratchDir() / "image.hex";
    const auto packetPath = fuzz::ScratchDir() / kPacketFileName;
    fuzz::WriteBytes(hexPath, std::string(reinterpret_cast<const char*>(data), size));

    // As the import reads it for the check.
    const auto text = ReadHexText(hexPath);
    fuzz::Expect(text.has_value(), "a written HEX file reads");
    ExpectImportedImageIsAccepted(hexPath, packetPath);

    const HexCheckResult check = CheckHexRecords(*text);
    fuzz::Expect(check.Passed() == CheckHexText(*text), "both forms of the check agree");
    fuzz::Expect(!DescribeHexCheck(check).empty(), "every outcome is described");
    if (!check.Passed()) return 0;

    PacketFileReport report;
    try {
        report = ConvertHexFile(hexPath, packetPath);
    } catch (const HexFormatError&) {
        // A word the conversion cannot take as a record (an address record too short for its value,
        // a carriage return inside a record, an address beyond what a packet file holds) is
        // refused with its line before anything is written: the import shows why, nothing is sent.
        return 0;
    } catch (const PacketFileError&) {
        return 0;  // the file size limit above
    }
    fuzz::Expect(report.hexFileRead, "the conversion reads the file");
    const PacketFile packets = LoadPacketFile(packetPath, report.byteCount);
    if (packets.error != PacketFileFault::None) {
        fuzz::Broken("the update refuses a converted file: " +
                     PacketFileFaultText(packets, packetPath, report.byteCount));
    }
    return 0;
}
