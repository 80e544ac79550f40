#pragma once
// What start-up and the settings dialog read from config.ini, and where the file lives.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/PortAddress.h"

namespace qxr {

// config.ini in the current working directory, taken afresh at every use.
std::string ConfigPath();

// config.ini as qxr-flash reads it: the current folder's when it has one (the program runs there),
// else the one in the user's data folder, which the window started from the desktop menu keeps; so
// a command typed in the home folder knows the window's [devices] and port. When neither exists,
// the current folder's (every value then takes its default). Throws std::filesystem::filesystem_error
// when the current folder itself is gone.
std::string ToolConfigPath();

// The folder config.ini, tempHex.txt and updates.log live in: the current working directory.
std::filesystem::path DataFolder();

// The user's data folder: $XDG_DATA_HOME/qxr-update, or ~/.local/share/qxr-update when that is unset
// or not an absolute path. Empty when neither variable gives a folder.
std::filesystem::path UserDataFolder(const char* xdgDataHome, const char* home);
// The system's: from the environment on Linux, %LOCALAPPDATA%\qxr-update on Windows.
std::filesystem::path UserDataFolder();
// Why UserDataFolder() is empty, in the user's words.
std::string NoUserDataFolderText();

// Started from the desktop menu, the program keeps its files in the user's data folder rather than
// wherever the menu happened to start it (the home folder): creates that folder (owner only, as the
// XDG rules ask) and makes it the current directory. Throws AppError when it cannot.
void EnterUserDataFolder();

struct StartupPort {
    std::string storedText;  // the `port` value as stored, e.g. COM12
    std::string portName;    // the port it names, e.g. COM12
    uint32_t baudRate;
    uint32_t commandPauseMs = 0;  // wait before each command frame, for a slow device
};
// Start-up's reading: port (default COM1), baud rate (default 9600) and command pause (default 0,
// a negative value counts as 0).
StartupPort ReadStartupPort(const std::string& configPath);

struct SettingValues {
    std::string port;      // the port number, e.g. 12
    std::string baudRate;  // decimal text
    std::string version;   // major.minor
};
// The settings dialog's reading: port number, baud rate (default 57600), version (default 1.0).
SettingValues ReadSettingValues(const std::string& configPath);

// The close request: port text, baud rate and version, each written at once in this order.
// `baudText` is converted only after the port is written, so a bad number leaves the port stored.
void WriteClosingConfig(const std::string& configPath, const std::string& portText,
                        const std::string& baudText, const std::string& version);

// The COM names of the machine's serial ports, for the port box's list.
std::vector<std::string> ListSerialPorts(const std::string& configPath);

// The [com] commandpause value in milliseconds; 0 when it is missing or negative.
uint32_t ReadCommandPause(const std::string& configPath);

// The [com] checkreplies switch (default 1): 0 lets the device's replies count without their
// checks, for a device that sends wrong checksums.
bool ReadCheckRepliesSwitch(const std::string& configPath);

// The [com] replytiming switch (default 1): 0 lets a data acknowledgement count however soon it
// follows its frame, for a product whose port ignores the rate.
bool ReadReplyTimingSwitch(const std::string& configPath);
// [com] earlysync: 0 waits out a data frame's whole acknowledgement time before asking with a sync;
// else (the default) a frame late by more than the product's own answers have been is asked after.
bool ReadEarlySyncSwitch(const std::string& configPath);

// The [com] trace switch: nonzero asks the window to trace every byte on the wire.
bool ReadTraceSwitch(const std::string& configPath);
// Where the window's trace goes, in the data folder.
constexpr char kTraceFileName[] = "trace.jsonl";

// The address a port name has now: the [devices] entry of config.ini, or the fixed COM table. Read
// afresh at each call, so an entry edited meanwhile counts.
PortAddress ResolvePortAddress(const std::string& configPath, const std::string& name);
// Its device as the window shows and records it.
std::string ResolvePortDevice(const std::string& configPath, const std::string& name);

}  // namespace qxr
