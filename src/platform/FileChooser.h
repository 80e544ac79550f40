#pragma once
// The open-file dialog of the import. It must leave the current directory as it was, so that
// config.ini and tempHex.txt stay in the folder the program was started in.
#include <optional>
#include <string>

namespace qxr {

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // The chosen path, or nothing when the user cancels. `description` names the one filter,
    // `pattern` is its wildcard, e.g. "Load File (*.hex)" and "*.hex".
    virtual std::optional<std::string> ChooseOpenFile(const std::string& description,
                                                      const std::string& pattern) = 0;
};

}  // namespace qxr
