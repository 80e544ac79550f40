#pragma once
// Reading a file the way a text-mode reader of the HEX tools sees it: everything up to the first
// Ctrl-Z (byte 26), which old DOS editors left as an end-of-file mark.
#include <filesystem>
#include <string>

namespace qxr::image {

enum class TextReadStatus {
    Ok,
    CannotOpen,  // missing, a folder, no permission
    ReadFailed,  // opened, but the read broke off part way
};

struct TextFile {
    TextReadStatus status = TextReadStatus::CannotOpen;
    std::string text;  // the bytes before the first byte 26; CRs are left in place
};

TextFile ReadTextFile(const std::filesystem::path& path);

}  // namespace qxr::image
