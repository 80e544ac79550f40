#pragma once
// Reading a file the way a text-mode reader of the HEX tools sees it: everything up to the first
// Ctrl-Z (byte 26), which old DOS editors left as an end-of-file mark.
//
// Only regular files are read. A FIFO would hold the reader until someone writes to it (the window
// hangs) and a device such as /dev/zero never ends; both are refused before a byte is read.
#include <filesystem>
#include <string>

namespace qxr::image {

enum class TextReadStatus {
    Ok,
    CannotOpen,      // missing, no permission
    NotRegularFile,  // a folder, a FIFO, a device, a socket
    ReadFailed,      // opened, but the read broke off part way
};

struct TextFile {
    TextReadStatus status = TextReadStatus::CannotOpen;
    std::string text;    // the bytes before the first byte 26; CRs are left in place
    std::string reason;  // for a failure: why, for a person ("No such file or directory", "it is a FIFO")
};

TextFile ReadTextFile(const std::filesystem::path& path);

}  // namespace qxr::image
