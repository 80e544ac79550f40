/*
 * Finds config.ini and the data folder, and reads and writes the [com] and [ver] values used by
 * start-up, the settings dialog and the tool. Each reader opens its own IniFile on the given path,
 * so each call sees the file as it is on disk at that moment. Port lookups build a PortNames from
 * the same file's [devices] section.
 */
#include "config/StartupConfig.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "config/IniFile.h"
#include "config/PortNames.h"
#include "platform/AppError.h"
#include "platform/NativeFile.h"
#include "platform/TextConvert.h"
#include "platform/UserFolders.h"

namespace qxr {

std::string NoUserDataFolderText() { return NoUserDataHomeText(); }

// current_path is read at each call, so after EnterUserDataFolder config.ini is found in the new
// folder.
std::string ConfigPath() { return PathToUtf8(std::filesystem::current_path() / "config.ini"); }

std::string ToolConfigPath() {
    const std::filesystem::path here = std::filesystem::current_path() / "config.ini";
    std::error_code ec;
    // An error from exists counts as no file here and falls through to the shared copy.
    if (std::filesystem::exists(here, ec)) return PathToUtf8(here);
    if (const std::filesystem::path folder = UserDataFolder(); !folder.empty()) {
        const std::filesystem::path shared = folder / "config.ini";
        // A folder or any other non-file of that name is passed over.
        if (std::filesystem::is_regular_file(shared, ec)) return PathToUtf8(shared);
    }
    return PathToUtf8(here);
}

std::filesystem::path DataFolder() { return std::filesystem::current_path(); }

std::filesystem::path UserDataFolder(const char* xdgDataHome, const char* home) {
    const std::filesystem::path dataHome = XdgDataHome(xdgDataHome, home);
    // An empty result stays empty instead of becoming the relative path qxr-update.
    return dataHome.empty() ? dataHome : dataHome / "qxr-update";
}

std::filesystem::path UserDataFolder() {
    const std::filesystem::path dataHome = UserDataHome();
    return dataHome.empty() ? dataHome : dataHome / "qxr-update";
}

void EnterUserDataFolder() {
    const std::filesystem::path folder = UserDataFolder();
    if (folder.empty())
        throw AppError(NoUserDataHomeText());
    std::error_code ec;
    // create_directories returns true only when it made the folder, so only a new folder is
    // limited to its owner; an existing one keeps its permissions.
    if (std::filesystem::create_directories(folder, ec))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    // A failure in either earlier step leaves ec set, so the folder is entered only when both
    // succeeded.
    if (!ec) std::filesystem::current_path(folder, ec);
    if (ec) throw AppError("Cannot use the data folder " + PathToUtf8(folder) + "\n" + ec.message());
}

StartupPort ReadStartupPort(const std::string& configPath) {
    IniFile ini(configPath);
    StartupPort port;
    port.storedText = ini.ReadString("com", "port", "COM1");
    // Only the digits after the stored prefix are kept, so a stored "com5" gives the name COM5.
    port.portName = "COM" + PortNumberFromStored(port.storedText);
    // The default here is 9600, while ReadSettingValues reads the same key with a default of
    // 57600.
    port.baudRate = static_cast<uint32_t>(ini.ReadInteger("com", "baudrate", 9600));
    port.commandPauseMs = ReadCommandPause(configPath);
    return port;
}

uint32_t ReadCommandPause(const std::string& configPath) {
    // Negative values are clamped before the unsigned cast, so -5 gives 0.
    return static_cast<uint32_t>(
        std::max<int32_t>(IniFile(configPath).ReadInteger("com", "commandpause", 0), 0));
}

bool ReadCheckRepliesSwitch(const std::string& configPath) {
    // Any nonzero value, 2 or -1 as well as 1, counts as on.
    return IniFile(configPath).ReadInteger("com", "checkreplies", 1) != 0;
}

bool ReadReplyTimingSwitch(const std::string& configPath) {
    return IniFile(configPath).ReadInteger("com", "replytiming", 1) != 0;
}

bool ReadEarlySyncSwitch(const std::string& configPath) {
    return IniFile(configPath).ReadInteger("com", "earlysync", 1) != 0;
}

bool ReadTraceSwitch(const std::string& configPath) {
    // Unlike the other switches, this one is off by default.
    return IniFile(configPath).ReadInteger("com", "trace", 0) != 0;
}

SettingValues ReadSettingValues(const std::string& configPath) {
    IniFile ini(configPath);
    SettingValues values;
    // Only the digits are kept, so the dialog gets 12 for COM12.
    values.port = PortNumberFromStored(ini.ReadString("com", "port", "COM1"));
    values.baudRate = std::to_string(ini.ReadInteger("com", "baudrate", 57600));
    values.version = ini.ReadString("ver", "version", "1.0");
    return values;
}

void WriteClosingConfig(const std::string& configPath, const std::string& portText,
                        const std::string& baudText, const std::string& version) {
    IniFile ini(configPath);
    // Each call replaces the file on its own, so the three values are three separate writes.
    ini.WriteString("com", "port", portText);
    ini.WriteInteger("com", "baudrate", StrToInt(baudText));
    ini.WriteString("ver", "version", version);
}

std::vector<std::string> ListSerialPorts(const std::string& configPath) {
    // A fresh PortNames at each call picks up [devices] edits made since the last list.
    return PortNames::FromIni(IniFile(configPath)).ListPorts();
}

PortAddress ResolvePortAddress(const std::string& configPath, const std::string& name) {
    return PortNames::FromIni(IniFile(configPath)).AddressOf(name);
}

std::string ResolvePortDevice(const std::string& configPath, const std::string& name) {
    return ResolvePortAddress(configPath, name).DeviceShown();
}

}  // namespace qxr
