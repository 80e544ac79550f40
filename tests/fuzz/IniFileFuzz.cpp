// config.ini: read, write, read again on any file. What was written reads back, writing it again
// changes no byte, and every line that was not written stays byte for byte as it was.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzTarget.h"
#include "ScratchDir.h"
#include "config/IniFile.h"
#include "platform/AppError.h"

namespace {

std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lines with their line ends (CR, LF or CR LF), split on their own, independent of the reader.
std::vector<std::string> LinesWithEnds(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string::npos) {
            end = text.size();
        } else {
            if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
            ++end;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return lines;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string WithoutEnd(const std::string& line) { return line.substr(0, line.find_first_of("\r\n")); }

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A line the write may have added or changed: the key's line or the section's header.
bool IsWrittenLine(const std::string& line, const std::string& section, const std::string& key) {
    const std::string text = WithoutEnd(line);
    if (Lower(text) == "[" + Lower(section) + "]") return true;
    const size_t equals = text.find('=');
    return equals != std::string::npos && Lower(Trimmed(text.substr(0, equals))) == Lower(key);
}

// Every line of `before` is in `after`, in order and byte for byte, except the one key line the
// write replaced; the last line may have gained a line end. `after` adds at most a header and a key.
void ExpectOnlyTheKeyChanged(const std::string& before, const std::string& after, const std::string& section,
                             const std::string& key) {
    const auto oldLines = LinesWithEnds(before);
    const auto newLines = LinesWithEnds(after);
    size_t i = 0;
    size_t j = 0;
    int added = 0;
    int replaced = 0;
    while (i < oldLines.size() || j < newLines.size()) {
        if (i < oldLines.size() && j < newLines.size() && oldLines[i] == newLines[j]) {
            ++i, ++j;
        } else if (i + 1 == oldLines.size() && j < newLines.size() &&
                   WithoutEnd(oldLines[i]) == oldLines[i] && newLines[j].rfind(oldLines[i], 0) == 0 &&
                   WithoutEnd(newLines[j]) == oldLines[i]) {
            ++i, ++j;  // the last line without a line end got one
        } else if (j < newLines.size() && IsWrittenLine(newLines[j], section, key) && added < 2) {
            ++j, ++added;
            if (i < oldLines.size() && IsWrittenLine(oldLines[i], section, key) && replaced == 0)
                ++i, ++replaced;
        } else {
            qxr::fuzz::Broken("a line not written changed: [" + (i < oldLines.size() ? oldLines[i] : "") +
                              "] -> [" + (j < newLines.size() ? newLines[j] : "") + "]");
        }
    }
}

// Names the program could use: fixed ones in any case, and short made-up ones.
std::string Name(qxr::fuzz::InputReader& input) {
    static const char* const kNames[] = {"com",  "COM",  "ver",     "Ver",      "devices",
                                         "port", "Port", "version", "baudrate", "COM7"};
    const uint8_t choice = input.Byte();
    if (choice < 200) return kNames[choice % std::size(kNames)];
    static const char kAlphabet[] = "abcABC019_-. ";
    std::string name(1 + input.Byte() % 6, 'a');
    for (char& c : name) c = kAlphabet[input.Byte() % (sizeof kAlphabet - 1)];
    return Trimmed(name).empty() ? "x" : Trimmed(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qxr;
    fuzz::InputReader input(data, size);
    const auto path = fuzz::ScratchDir() / "config.ini";
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (input.Flag()) fuzz::WriteBytes(path, input.Bytes(4096));

    IniFile ini(path.string());
    for (int write = 0; write < 4 && !input.Empty(); ++write) {
        const std::string section = Name(input);
        const std::string key = Name(input);
        std::string value = input.Bytes(120);
        const std::string before = Contents(path);
        try {
            ini.WriteString(section, key, value);
        } catch (const AppError& error) {
            fuzz::Broken(std::string("a write to a scratch file failed: ") + error.what());
        }
        const std::string after = Contents(path);
        for (char& c : value)
            if (c == '\r' || c == '\n') c = ' ';  // line breaks are written as blanks
        fuzz::Expect(ini.ReadString(section, key, value + "<default>") == value, "the value reads back");
        ExpectOnlyTheKeyChanged(before, after, section, key);
        ini.WriteString(section, key, value);
        fuzz::Expect(Contents(path) == after, "writing the value there again changes nothing");
    }
    return 0;
}
