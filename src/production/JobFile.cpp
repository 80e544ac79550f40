/*
 * Writes and reads the job file of a released firmware image: plain text with key = value lines
 * for kind, mode, version, hex and sha256, plus # comment lines. MakeReleasedJob builds a
 * ReleasedJob from an image and its hex path, and JobFileText writes it out. ParseJobText and
 * ReadJobFile run JobParser, which first collects each key once with its line number and then
 * checks the values in a fixed order; the first problem comes back as a JobFileError naming the
 * file and line. CheckReleasedImage compares an image's SHA-256 text with the one the job holds.
 */
#include "production/JobFile.h"

#include <array>
#include <cctype>

#include "image/ProductKinds.h"
#include "image/TextFile.h"
#include "platform/NativeFile.h"
#include "record/UpdateRecord.h"

namespace qxr::production {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Two hex digits for each digest byte.
constexpr size_t kShaDigits = 2 * Sha256::kDigestBytes;

constexpr std::string_view kKindKey = "kind";
constexpr std::string_view kModeKey = "mode";
constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kHexKey = "hex";
constexpr std::string_view kShaKey = "sha256";
// A key's position here is its index in JobLines, and it also sets the order in which missing keys
// are reported.
constexpr std::array<std::string_view, 5> kKeys = {kKindKey, kModeKey, kVersionKey, kHexKey, kShaKey};

constexpr std::string_view kPassiveWord = "passive";
constexpr std::string_view kOnlineWord = "online";

// Every mode except OnlineActive is written as passive.
std::string_view ModeWord(UpdateMode mode) {
    return mode == UpdateMode::OnlineActive ? kOnlineWord : kPassiveWord;
}

std::string VersionText(FirmwareVersion version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor);
}

std::string_view Trimmed(std::string_view text) {
    // Only spaces and tabs are stripped; an all-blank text gives an empty view.
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::optional<uint8_t> ParseKind(std::string_view text) {
    // The text must be exactly one character, read as a digit, that FindProductKind knows; "03"
    // fails on length.
    if (text.size() != 1 || !FindProductKind(text[0] - '0')) return std::nullopt;
    return static_cast<uint8_t>(text[0] - '0');
}

std::optional<std::string> ParseSha(std::string_view text) {
    // Any other length or any non-hex character fails. Digits are stored lower-case, so a file
    // written in upper case gives the same text.
    if (text.size() != kShaDigits) return std::nullopt;
    std::string sha;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        sha += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return sha;
}

// The settings as they are found, each with the line that gave it.
struct JobLines {
    // A line number of 0 means the key has not been seen yet, since lines count from 1. The views
    // point into the text given to Parse and are copied into the ReleasedJob before Parse returns.
    std::array<std::string_view, kKeys.size()> values{};
    std::array<size_t, kKeys.size()> lines{};
};

class JobParser {
  public:
    explicit JobParser(std::string_view fileName) : m_fileName(fileName) {}

    std::variant<ReleasedJob, JobFileError> Parse(std::string_view text) {
        if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
        size_t lineNumber = 0;
        // The lineNumber test turns an empty text into one empty line, so it fails on the missing
        // kind line. A text ending in '\n' yields no extra empty line.
        while (!text.empty() || lineNumber == 0) {
            ++lineNumber;
            const size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            // A CRLF line ending loses its '\r' here.
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (auto error = TakeLine(Trimmed(line), lineNumber)) return *error;
        }
        // Missing keys are reported in kKeys order, so a file lacking both kind and hex reports
        // kind.
        for (size_t i = 0; i < kKeys.size(); ++i)
            if (m_found.lines[i] == 0)
                return JobFileError{m_fileName + ": no \"" + std::string(kKeys[i]) +
                                    " = ...\" line; is it a qxr-flash job file?"};
        return Settings();
    }

  private:
    std::optional<JobFileError> TakeLine(std::string_view line, size_t lineNumber) {
        // '#' starts a comment only as the line's first non-blank character; anywhere later it is
        // part of the value.
        if (line.empty() || line.starts_with('#')) return std::nullopt;
        // The line is split at the first '=', so a value may itself contain '='. Keys must match
        // exactly, case included.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return AtLine(lineNumber, Quoted(line) + " is not a \"key = value\" line");
        const std::string_view key = Trimmed(line.substr(0, equals));
        const std::string_view value = Trimmed(line.substr(equals + 1));
        size_t index = 0;
        while (index < kKeys.size() && kKeys[index] != key) ++index;
        if (index == kKeys.size())
            return AtLine(lineNumber,
                          Quoted(key) + " is not a job setting (kind, mode, version, hex, sha256)");
        if (m_found.lines[index] != 0)
            return AtLine(lineNumber, std::string(key) + " is given again (first on line " +
                                          std::to_string(m_found.lines[index]) + ")");
        m_found.values[index] = value;
        m_found.lines[index] = lineNumber;
        return std::nullopt;
    }

    // Every line is there once; now their values.
    std::variant<ReleasedJob, JobFileError> Settings() const {
        // Values are checked in the order kind, mode, version, hex, sha256, and the first bad one
        // is returned.
        ReleasedJob job;
        const auto [kindText, kindLine] = Setting(kKindKey);
        const auto kind = ParseKind(kindText);
        if (!kind) return AtLine(kindLine, "kind " + Quoted(kindText) + " is not a product kind: 1 to 5");
        job.kind = *kind;

        const auto [modeText, modeLine] = Setting(kModeKey);
        if (modeText != kPassiveWord && modeText != kOnlineWord)
            return AtLine(modeLine, "mode " + Quoted(modeText) + " is neither passive nor online");
        job.mode = modeText == kOnlineWord ? UpdateMode::OnlineActive : UpdateMode::Passive;
        // The kind already passed FindProductKind in ParseKind, so this lookup finds it.
        const ProductKindInfo& info = *FindProductKind(job.kind);
        if (job.mode == UpdateMode::OnlineActive && !info.onlineMode)
            return AtLine(modeLine, "kind " + std::to_string(job.kind) + " (" + std::string(info.caption) +
                                        ") has no online mode");

        const auto [versionText, versionLine] = Setting(kVersionKey);
        const auto version = ParseVersionText(std::string(versionText));
        if (!version)
            return AtLine(versionLine,
                          "version " + Quoted(versionText) + " is not M.N (two numbers 0 to 255)");
        job.version = *version;

        const auto [hexText, hexLine] = Setting(kHexKey);
        if (hexText.empty()) return AtLine(hexLine, "hex names no file");
        // hex must be a bare file name: both "fw/app.hex" and "fw\app.hex" are refused.
        if (hexText.find_first_of("/\\") != std::string_view::npos)
            return AtLine(hexLine, "hex " + Quoted(hexText) + " is a path; the job names the file beside it");
        job.hexFileName = hexText;

        const auto [shaText, shaLine] = Setting(kShaKey);
        const auto sha = ParseSha(shaText);
        if (!sha) return AtLine(shaLine, "sha256 " + Quoted(shaText) + " is not 64 hexadecimal digits");
        job.imageSha256 = *sha;
        return job;
    }

    std::pair<std::string_view, size_t> Setting(std::string_view key) const {
        // Only called with keys from kKeys, so the loop always stops on a match.
        size_t index = 0;
        while (kKeys[index] != key) ++index;
        return {m_found.values[index], m_found.lines[index]};
    }

    JobFileError AtLine(size_t lineNumber, const std::string& what) const {
        return JobFileError{m_fileName + " line " + std::to_string(lineNumber) + ": " + what};
    }

    std::string m_fileName;
    JobLines m_found;
};

}  // namespace

ReleasedJob MakeReleasedJob(uint8_t kind, UpdateMode mode, FirmwareVersion version,
                            const std::filesystem::path& hexPath, const PacketFile& image) {
    // Only the file name of hexPath is kept, which matches the parser's refusal of paths in hex.
    return ReleasedJob{.kind = kind,
                       .mode = mode,
                       .version = version,
                       .hexFileName = PathToUtf8(hexPath.filename()),
                       .imageSha256 = ImageSha256(image)};
}

std::string JobFileText(const ReleasedJob& job) {
    // Writes two # lines that the parser skips, then the five settings in kKeys order; an unknown
    // kind gets "kind N" as its caption. Parsing the result gives back the same job when its
    // fields are valid.
    const ProductKindInfo* info = FindProductKind(job.kind);
    const std::string caption = info ? std::string(info->caption) : "kind " + std::to_string(job.kind);
    std::string text = "# qxr-flash job: " + caption + ", " + std::string(ModeWord(job.mode)) + ", version " +
                       VersionText(job.version) + "\n";
    text += "# The line flashes only the image whose SHA-256 is this one.\n";
    text += std::string(kKindKey) + " = " + std::to_string(job.kind) + "\n";
    text += std::string(kModeKey) + " = " + std::string(ModeWord(job.mode)) + "\n";
    text += std::string(kVersionKey) + " = " + VersionText(job.version) + "\n";
    text += std::string(kHexKey) + " = " + job.hexFileName + "\n";
    text += std::string(kShaKey) + " = " + job.imageSha256 + "\n";
    return text;
}

std::variant<ReleasedJob, JobFileError> ParseJobText(std::string_view text, std::string_view fileName) {
    return JobParser(fileName).Parse(text);
}

std::variant<ReleasedJob, JobFileError> ReadJobFile(const std::filesystem::path& path) {
    // A read failure returns the reason from ReadTextFile. Otherwise the path's UTF-8 form names
    // the file in any parse error.
    const image::TextFile file = image::ReadTextFile(path);
    if (file.status != image::TextReadStatus::Ok)
        return JobFileError{"cannot read the job file " + PathToUtf8(path) + ": " + file.reason};
    return ParseJobText(file.text, PathToUtf8(path));
}

std::optional<std::string> CheckReleasedImage(const ReleasedJob& job, std::string_view jobName,
                                              const PacketFile& image) {
    const std::string sha = ImageSha256(image);
    // The two SHA-256 texts must match character for character. On a mismatch, the message shows
    // both and names the file and version the job releases.
    if (sha == job.imageSha256) return std::nullopt;
    return "the image is not the released one: " + sha + " expected " + job.imageSha256 + "; " +
           std::string(jobName) + " releases " + job.hexFileName + ", version " + VersionText(job.version) +
           ": flash that file";
}

}  // namespace qxr::production
