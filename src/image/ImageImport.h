#pragma once
// The import of a HEX image, as the window's Import button and qxr-flash do it alike: read the
// file (regular files only), convert it, refuse an image of nothing or one too large for the
// packet numbers, test the file name's marker against the kind, run the record check, and only
// then put the packet text in place. The first fault ends it; the order of the steps decides which
// message a user sees first: conversion, then the name, then the check.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qxr {

// The packet numbers and the block count are 16-bit fields of the data packet command.
constexpr int64_t kMaxImagePackets = 65535;

enum class ImportFault {
    None,
    CannotRead,        // missing, not a regular file (a FIFO, a device, a folder), or the read broke off
    NotHexRecords,     // a word of the file cannot be taken as a record
    TooLarge,          // more packets than the packet numbers can count
    NoData,            // no data record: nothing to send
    PacketFileFailed,  // the packet file cannot be written
    WrongKind,         // the file name does not begin with the kind's marker
    CheckFailed,       // a record's checksum, or the end record's line feed
};

enum class PacketOutput {
    File,    // written to `packetPath` through a temporary file beside it, renamed when all passed
    Memory,  // returned in the outcome
    None,    // only the verdict is wanted
};

struct ImportRequest {
    std::filesystem::path hexPath;
    // The kind whose marker the file name must carry; none skips the name test (qxr-flash convert
    // and check know no kind).
    std::optional<int> productKind;
    PacketOutput output = PacketOutput::File;
    std::filesystem::path packetPath;  // for PacketOutput::File
    bool runCheck = true;
    bool acceptEmptyImage = false;  // a converter may write the empty packet file of an empty image
};

struct ImportOutcome {
    ImportFault fault = ImportFault::None;
    // For a person: the message first, its cause on the lines after it.
    std::vector<std::string> lines;
    // The image's size once its records are read and it fits the packet numbers; the window keeps
    // it as CodeSize even when the name or the check then refuse the file.
    std::optional<int32_t> codeSize;
    std::optional<int64_t> lowestAddress;  // the lowest address a data record starts at
    std::string packetText;                // for PacketOutput::Memory, when the import passed

    bool Passed() const { return fault == ImportFault::None; }
    std::string Message() const;  // the lines joined with "\n"
};

ImportOutcome ImportHexFile(const ImportRequest& request);

}  // namespace qxr
