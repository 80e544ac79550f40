#include "config/IniFile.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/AppError.h"
#include "platform/NativeFile.h"
#include "platform/TextConvert.h"

namespace qxr {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Positions of [begin, end) without surrounding blanks.
void TrimRange(const std::string& text, size_t& begin, size_t& end) {
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
}

bool EqualsNoCase(const std::string& text, size_t begin, size_t end, const std::string& name) {
    if (end - begin != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[begin + i]) != lower(name[i])) return false;
    }
    return true;
}

// One line of the file as offsets into its bytes; the bytes themselves are never rebuilt, so
// whatever we do not change stays exactly as it was.
struct IniLine {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    size_t begin = 0;      // first byte of the line
    size_t end = 0;        // end of its text, before its line end (CR, LF or CR LF)
    size_t next = 0;       // first byte of the following line
    size_t nameBegin = 0;  // section or key name, trimmed
    size_t nameEnd = 0;
    size_t valueBegin = 0;  // key lines: the value, trimmed
    size_t valueEnd = 0;
};

// Every search stays inside its own line: a search that runs on to the end of the file makes a
// read of a large file quadratic.
std::vector<IniLine> SplitLines(const std::string& text) {
    std::vector<IniLine> lines;
    const char* const data = text.data();
    const size_t size = text.size();
    size_t pos = 0;
    while (pos < size) {
        IniLine line;
        line.begin = pos;
        line.end = pos;
        while (line.end < size && text[line.end] != '\r' && text[line.end] != '\n') ++line.end;
        line.next = line.end;
        if (line.next < size && text[line.next] == '\r') ++line.next;
        if (line.next < size && text[line.next] == '\n') ++line.next;

        size_t first = line.begin;
        size_t last = line.end;
        TrimRange(text, first, last);
        if (first < last && text[first] == '[') {
            line.kind = IniLine::Kind::Section;
            line.nameBegin = first + 1;
            const void* close = std::memchr(data + line.nameBegin, ']', last - line.nameBegin);
            line.nameEnd =
                close == nullptr ? last : static_cast<size_t>(static_cast<const char*>(close) - data);
            TrimRange(text, line.nameBegin, line.nameEnd);
        } else if (first < last && text[first] != ';') {
            if (const void* found = std::memchr(data + first, '=', last - first)) {
                const auto equals = static_cast<size_t>(static_cast<const char*>(found) - data);
                line.kind = IniLine::Kind::Key;
                line.nameBegin = first;
                line.nameEnd = equals;
                TrimRange(text, line.nameBegin, line.nameEnd);
                line.valueBegin = equals + 1;
                line.valueEnd = last;
                TrimRange(text, line.valueBegin, line.valueEnd);
            }
        }
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

// A value in matching quotes is read without them, as the profile functions read it; that is how a
// value that begins or ends with a blank survives the trimming.
bool IsQuote(char c) { return c == '"' || c == '\''; }

void UnquoteRange(const std::string& text, size_t& begin, size_t& end) {
    if (end - begin >= 2 && IsQuote(text[begin]) && text[end - 1] == text[begin]) {
        ++begin;
        --end;
    }
}

// The value as it goes into the file so that it reads back as itself.
std::string StoredValue(const std::string& value) {
    const bool needsQuotes =
        !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                           (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()));
    return needsQuotes ? "\"" + value + "\"" : value;
}

std::string ValueOf(const std::string& text, const IniLine& line) {
    size_t begin = line.valueBegin;
    size_t end = line.valueEnd;
    UnquoteRange(text, begin, end);
    return text.substr(begin, std::min(end - begin, kIniValueMaxChars));
}

// Where a key stands in the file, or where it would go.
struct KeyPlace {
    std::optional<size_t> keyLine;      // the first key line of that name in a matching section
    std::optional<size_t> sectionLast;  // last header or key line of the first matching section
};

KeyPlace FindKey(const std::string& text, const std::vector<IniLine>& lines, const std::string& section,
                 const std::string& key) {
    KeyPlace place;
    bool inSection = false;
    bool inFirstSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const IniLine& line = lines[i];
        if (line.kind == IniLine::Kind::Section) {
            inSection = EqualsNoCase(text, line.nameBegin, line.nameEnd, section);
            inFirstSection = inSection && !place.sectionLast;
            if (inFirstSection) place.sectionLast = i;
        } else if (line.kind == IniLine::Kind::Key && inSection) {
            if (inFirstSection) place.sectionLast = i;
            if (!place.keyLine && EqualsNoCase(text, line.nameBegin, line.nameEnd, key)) place.keyLine = i;
        }
    }
    return place;
}

enum class LoadResult { Loaded, Missing, Failed };

LoadResult LoadFile(const std::string& path, std::string& text) {
    text.clear();
    std::error_code ec;
    const std::filesystem::path file = PathFromUtf8(path);
    const auto status = std::filesystem::status(file, ec);
    if (status.type() == std::filesystem::file_type::not_found) return LoadResult::Missing;
    if (ec || std::filesystem::is_directory(status)) return LoadResult::Failed;
    std::ifstream in(file, std::ios::binary);
    if (!in) return LoadResult::Failed;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return LoadResult::Failed;
    text = std::move(bytes).str();
    return LoadResult::Loaded;
}

// New lines follow the file's own line ends: those of its first line that has one.
std::string LineEndOf(const std::string& text) {
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) {
        if (text[end] == '\n') return "\n";
        return (end + 1 < text.size() && text[end + 1] == '\n') ? "\r\n" : "\r";
    }
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

std::optional<std::string> Lookup(const std::string& path, const std::string& section,
                                  const std::string& key) {
    std::string text;
    if (LoadFile(path, text) != LoadResult::Loaded) return std::nullopt;
    const std::vector<IniLine> lines = SplitLines(text);
    const KeyPlace place = FindKey(text, lines, section, key);
    if (!place.keyLine) return std::nullopt;
    return ValueOf(text, lines[*place.keyLine]);
}

}  // namespace

bool ParseIniInteger(const std::string& text, int32_t& value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint32_t bits = 0;
        const char* first = text.data() + 2;
        const char* last = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(first, last, bits, 16);
        if (ec != std::errc() || ptr != last) return false;
        value = static_cast<int32_t>(bits);  // 0xFFFFFFFF reads as -1, as a 32-bit integer would
        return true;
    }
    if (const auto decimal = ParseDecimal(text)) {
        value = *decimal;
        return true;
    }
    return false;
}

IniFile::IniFile(std::string path) : m_path(std::move(path)) {}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    return Lookup(m_path, section, key).value_or(defaultValue);
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const {
    const auto text = Lookup(m_path, section, key);
    int32_t value = 0;
    return (text && ParseIniInteger(*text, value)) ? value : defaultValue;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSection(const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string text;
    if (LoadFile(m_path, text) != LoadResult::Loaded) return entries;
    bool inSection = false;
    for (const IniLine& line : SplitLines(text)) {
        if (line.kind == IniLine::Kind::Section) {
            inSection = EqualsNoCase(text, line.nameBegin, line.nameEnd, section);
        } else if (line.kind == IniLine::Kind::Key && inSection) {
            entries.emplace_back(text.substr(line.nameBegin, line.nameEnd - line.nameBegin),
                                 ValueOf(text, line));
        }
    }
    return entries;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    const std::string failure = "Unable to write to " + m_path;
    std::string text;
    // A file we cannot read must not be replaced by one holding only this key.
    if (LoadFile(m_path, text) == LoadResult::Failed) throw AppError(failure);

    // A line break in a value would start lines of its own (even a section) in the file.
    std::string safeValue = value;
    for (char& c : safeValue) {
        if (c == '\r' || c == '\n') c = ' ';
    }

    const std::string stored = StoredValue(safeValue);
    std::string eol = LineEndOf(text);
    const std::vector<IniLine> lines = SplitLines(text);
    const KeyPlace place = FindKey(text, lines, section, key);
    if (place.keyLine) {
        const IniLine& line = lines[*place.keyLine];
        // The value already there: the file stays as it is, down to its blanks and quotes.
        if (ValueOf(text, line) == safeValue) return;
        // Keep the key as spelled in the file and the blanks around the value; only the value changes.
        text.replace(line.valueBegin, line.valueEnd - line.valueBegin, stored);
    } else if (place.sectionLast) {
        const IniLine& last = lines[*place.sectionLast];
        const bool hasLineEnd = last.next > last.end;
        // A lone CR before a line that is only an LF would join with it into one line end.
        if (eol == "\r" && last.next < text.size() && text[last.next] == '\n') eol = "\r\n";
        std::string insert = key + "=" + stored + eol;
        if (!hasLineEnd) insert = eol + insert;  // the file's last line had none
        text.insert(last.next, insert);
    } else {
        if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += eol;
        text += "[" + section + "]" + eol + key + "=" + stored + eol;
    }

    // Written beside the old file, synced, then renamed over it: a crash or a full disk leaves the
    // old file whole.
    if (!ReplaceFileContents(PathFromUtf8(m_path), text)) throw AppError(failure);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

}  // namespace qxr
