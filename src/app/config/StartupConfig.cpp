/*
 * Reads and writes config.ini's port, baud rate and version keys, and resolves COM names to
 * devices through the port names config.ini holds.
 */
#include "app/config/StartupConfig.h"

#include <filesystem>

#include "app/config/IniFile.h"
#include "app/config/PortNames.h"
#include "platform/TextConvert.h"

namespace qxr {

// Resolved against the current folder, so config.ini is looked up wherever the process stands when
// this is called; with --user-data, main calls EnterUserDataFolder first.
std::string ConfigPath() { return (std::filesystem::current_path() / "config.ini").string(); }

StartupPort ReadStartupPort(const std::string& configPath) {
    IniFile ini(configPath);
    StartupPort port;
    port.storedText = ini.ReadString("com", "port", "COM1");
    port.commName = std::string(kDevicePrefix) + "COM" + PortNumberFromStored(port.storedText);
    // Without a baudrate key, start-up opens at 9600 while the settings dialog shows 57600.
    port.baudRate = static_cast<uint32_t>(ini.ReadInteger("com", "baudrate", 9600));
    return port;
}

SettingValues ReadSettingValues(const std::string& configPath) {
    IniFile ini(configPath);
    SettingValues values;
    values.port = PortNumberFromStored(ini.ReadString("com", "port", "COM1"));
    values.baudRate = std::to_string(ini.ReadInteger("com", "baudrate", 57600));
    values.version = ini.ReadString("ver", "version", "1.0");
    return values;
}

void WriteClosingConfig(const std::string& configPath, const std::string& portText, const std::string& baudText,
                        const std::string& version) {
    IniFile ini(configPath);
    ini.WriteString("com", "port", portText);
    // The baud rate text is stored as an integer, converted by StrToInt.
    ini.WriteInteger("com", "baudrate", StrToInt(baudText));
    ini.WriteString("ver", "version", version);
}

std::vector<std::string> ListSerialPorts(const std::string& configPath) {
    return PortNames::FromIni(IniFile(configPath)).ListPorts();
}

std::string ResolvePortDevice(const std::string& configPath, const std::string& commName) {
    return PortNames::FromIni(IniFile(configPath)).DevicePath(commName);
}

}  // namespace qxr
