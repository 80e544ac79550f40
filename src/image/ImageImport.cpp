#include "image/ImageImport.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "image/HexCheck.h"
#include "image/PacketFile.h"
#include "image/ProductIdentify.h"
#include "image/TextFile.h"
#include "platform/NativeFile.h"

namespace qxr {

namespace {

namespace fs = std::filesystem;

constexpr int kTemporaryNameAttempts = 16;

std::string Quoted(const fs::path& path) { return "\"" + PathToUtf8(path) + "\""; }

std::string HexAddress(int64_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(address));
    return text;
}

// Every carriage return stands right before a line feed.
bool EveryReturnEndsALine(const std::string& text) {
    for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1))
        if (at + 1 == text.size() || text[at + 1] != '\n') return false;
    return true;
}

ImportOutcome Refuse(ImportOutcome outcome, ImportFault fault, std::vector<std::string> lines) {
    outcome.fault = fault;
    outcome.lines = std::move(lines);
    outcome.packetText.clear();
    return outcome;
}

std::string TooLargeText(const fs::path& hexPath, const PacketImage& image) {
    return "The image of " + Quoted(hexPath) + " is too large: " + std::to_string(image.ByteCount()) +
           " bytes make " + std::to_string(image.PacketCount()) + " packets of " +
           std::to_string(kPacketBytes) + " bytes, and the packet numbers count at most " +
           std::to_string(kMaxImagePackets) + ".";
}

std::string LowestAddressText(const PacketImage& image) {
    return "Its lowest address is " + HexAddress(image.LowestAddress().value_or(0)) +
           "; the image is laid out from address 0, so everything below that is fill.";
}

// The packet file's new text waits in a temporary file beside it until the import has passed; then
// it takes the packet file's place in one rename. A refused or failed import leaves the packet file
// as it was, and never half written.
class PendingPacketFile {
  public:
    explicit PendingPacketFile(const fs::path& packetPath) : m_packetPath(packetPath) {}
    ~PendingPacketFile() {
        if (m_file) std::fclose(m_file);
        if (!m_temporary.empty()) {
            std::error_code ec;
            fs::remove(m_temporary, ec);
        }
    }
    PendingPacketFile(const PendingPacketFile&) = delete;
    PendingPacketFile& operator=(const PendingPacketFile&) = delete;

    // Nothing, or why the packet file cannot be written.
    std::optional<std::string> Write(const fs::path& hexPath, const PacketImage& image) {
        std::error_code ec;
        const auto status = fs::symlink_status(m_packetPath, ec);
        if (fs::is_directory(status)) return CannotCreate("it is a folder");
        // Never replace a device or a pipe that happens to carry the name.
        if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_symlink(status)) {
            return CannotCreate("it is not a regular file");
        }
        if (fs::equivalent(hexPath, m_packetPath, ec) && !ec) {
            return CannotCreate("it is the HEX file being converted");
        }
        if (auto failure = CreateTemporary()) return failure;

        bool written = true;
        image.Write([&](const char* chars, size_t count) {
            if (written && std::fwrite(chars, 1, count, m_file) != count) written = false;
        });
        errno = 0;
        if (!written || std::fflush(m_file) != 0) return CannotWrite();
        const int closed = std::fclose(m_file);
        m_file = nullptr;
        if (closed != 0) return CannotWrite();
        return std::nullopt;
    }

    // Puts the written text in the packet file's place.
    std::optional<std::string> Commit() {
        std::error_code ec;
        fs::rename(m_temporary, m_packetPath, ec);
        if (ec) return "Cannot write the packet file " + Quoted(m_packetPath) + ": " + ec.message();
        m_temporary.clear();
        return std::nullopt;
    }

  private:
    std::optional<std::string> CreateTemporary() {
        std::random_device random;
        for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
            fs::path candidate = m_packetPath;
            candidate += "." + std::to_string(random() % 1000000) + ".part";
            errno = 0;
            // Created new, never an existing file of someone else's.
            m_file = CreateNewFile(candidate);
            if (m_file) {
                m_temporary = candidate;
                return std::nullopt;
            }
            if (errno != EEXIST) return CannotCreate(SystemErrorText(errno));
        }
        return CannotCreate("no free name for a temporary file beside it");
    }

    std::string CannotCreate(const std::string& reason) const {
        return "Cannot create the packet file " + Quoted(m_packetPath) + ": " + reason;
    }
    std::string CannotWrite() const {
        return "Cannot write the packet file " + Quoted(m_packetPath) + ": " +
               (errno != 0 ? SystemErrorText(errno) : std::string("the write failed"));
    }

    fs::path m_packetPath;
    fs::path m_temporary;
    std::FILE* m_file = nullptr;
};

}  // namespace

std::string ImportOutcome::Message() const {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

ImportOutcome ImportHexFile(const ImportRequest& request) {
    ImportOutcome outcome;
    const fs::path& hexPath = request.hexPath;

    // One read serves the conversion and the check, so both look at the same text.
    image::TextFile file = image::ReadTextFile(hexPath);
    if (file.status != image::TextReadStatus::Ok) {
        return Refuse(std::move(outcome), ImportFault::CannotRead,
                      {"Cannot read the file " + Quoted(hexPath) + ": " + file.reason});
    }
    // The check reads the text with its carriage returns dropped. It runs now, on the text where
    // it lies; its verdict waits until the conversion's own faults have been told.
    std::optional<HexCheckResult> check;
    if (request.runCheck) {
        if (file.text.find('\r') == std::string::npos) {
            check = CheckHexRecords(file.text);
        } else if (EveryReturnEndsALine(file.text)) {
            // CR LF line ends: the conversion takes a line feed alone for the same break, so the
            // returns go from the text both read, without a copy of it.
            std::erase(file.text, '\r');
            check = CheckHexRecords(file.text);
        } else {
            // A return elsewhere breaks a word for the conversion but not for the check: the
            // check refuses it at its line.
            check = CheckHexFileText(file.text);
        }
    }

    std::optional<PacketImage> image;
    try {
        image.emplace(std::move(file.text), hexPath);
    } catch (const HexFormatError& error) {
        return Refuse(std::move(outcome), ImportFault::NotHexRecords, {error.what()});
    }
    outcome.lowestAddress = image->LowestAddress();
    // Decided from the records: a 128 MiB image of fill is refused without being built.
    if (image->PacketCount() > kMaxImagePackets) {
        return Refuse(std::move(outcome), ImportFault::TooLarge,
                      {TooLargeText(hexPath, *image), LowestAddressText(*image)});
    }
    outcome.codeSize = static_cast<int32_t>(image->ByteCount());
    if (image->ByteCount() == 0 && !request.acceptEmptyImage) {
        return Refuse(std::move(outcome), ImportFault::NoData, {"The file holds no data"});
    }

    PendingPacketFile pending(request.packetPath);
    if (request.output == PacketOutput::File) {
        if (auto failure = pending.Write(hexPath, *image)) {
            return Refuse(std::move(outcome), ImportFault::PacketFileFailed, {*failure});
        }
    } else if (request.output == PacketOutput::Memory) {
        outcome.packetText = image->Text();
    }

    if (request.productKind && !IdentifyProduct(PathToUtf8(hexPath), *request.productKind)) {
        return Refuse(std::move(outcome), ImportFault::WrongKind,
                      {"File Type Error,Reimport File!",
                       DescribeFileNameMismatch(PathToUtf8(hexPath), *request.productKind)});
    }
    if (check && !check->Passed()) {
        return Refuse(std::move(outcome), ImportFault::CheckFailed,
                      {"Hex File Check Error,Reimport File!", DescribeHexCheck(*check)});
    }

    if (request.output == PacketOutput::File) {
        if (auto failure = pending.Commit())
            return Refuse(std::move(outcome), ImportFault::PacketFileFailed, {*failure});
    }
    return outcome;
}

}  // namespace qxr
