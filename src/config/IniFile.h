#pragma once
// config.ini: reads and writes single keys in the usual INI layout, as the system's profile
// functions did. Every write goes to disk at once and leaves every other line of the file exactly
// as it was; the file is replaced atomically, so a crash or a full disk never leaves half a file.
// CR, LF and CR LF all end a line; new lines take the file's own line end.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qxr {

// A value is read as at most this many characters.
constexpr size_t kIniValueMaxChars = 2047;

class IniFile {
  public:
    explicit IniFile(std::string path);

    const std::string& Path() const { return m_path; }

    // Section and key names match without regard to case; a missing file, section or key gives
    // `defaultValue`. The value is the text after '=' without surrounding blanks and without one pair
    // of matching quotes (" or ') around it.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal, or hexadecimal after "0x"/"0X"; anything else gives `defaultValue`.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const;
    // The keys and values of a section, in file order.
    std::vector<std::pair<std::string, std::string>> ReadSection(const std::string& section) const;

    // Writes one key at once, creating the file and the section when missing. The value reads back
    // as written (quoted when it begins or ends with a blank; line breaks become blanks); writing
    // the value that is already there leaves the file untouched. Throws AppError
    // "Unable to write to <path>" when the file cannot be replaced; the old file then stays intact.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);

  private:
    std::string m_path;
};

// The integer rule of ReadInteger, on its own.
bool ParseIniInteger(const std::string& text, int32_t& value);

}  // namespace qxr
