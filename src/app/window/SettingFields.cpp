/*
 * Checks the port, then the baud rate, then the version, and returns only the first field that
 * fails, with its message. PortFieldText turns a port name such as "COM7" back into the number the
 * port field holds.
 */
#include "app/window/SettingFields.h"

#include <charconv>

#include "update/PortEngine.h"

namespace qxr {
namespace {

// Windows numbers its serial ports from COM1 to COM256.
constexpr unsigned kHighestPort = 256;
// What a serial adapter can be set to; anything above is a typing slip.
constexpr unsigned kHighestBaud = 4000000;

std::optional<unsigned> WholeNumber(const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // Signs, spaces and values too large for unsigned make from_chars fail; a trailing character,
    // as in "7a", leaves at short of end. "57600" gives 57600.
    if (text.empty() || error != std::errc() || at != end) return std::nullopt;
    return value;
}

}  // namespace

std::optional<SettingFieldFault> SettingFieldsFault(const SettingFields& fields) {
    const auto port = WholeNumber(fields.port);
    // "0" and "257" both parse as whole numbers but are refused here by range.
    if (!port || *port < 1 || *port > kHighestPort)
        return SettingFieldFault{Control::Ed_Port, "Port number \"" + fields.port +
                                                       "\": enter the number of the COM port, 1 to 256 (7 for COM7)."};
    const auto baud = WholeNumber(fields.baud);
    if (!baud || *baud < 1 || *baud > kHighestBaud)
        return SettingFieldFault{Control::Ed_Baud, "Baud rate \"" + fields.baud +
                                                       "\": enter the rate as a whole number, for example 57600."};
    if (!ParseVersionText(fields.version))
        return SettingFieldFault{Control::Ed_Ver,
                                 "Program version \"" + fields.version +
                                     "\": enter two numbers from 0 to 255 joined by a point, for example 1.8."};
    return std::nullopt;
}

std::string PortFieldText(const std::string& portName) {
    // The size check skips a bare "COM"; "COM7" gives "7", while "COMx" or a name without the
    // prefix comes back unchanged.
    if (portName.size() > 3 && portName.compare(0, 3, "COM") == 0 && WholeNumber(portName.substr(3)))
        return portName.substr(3);
    return portName;
}

}  // namespace qxr
