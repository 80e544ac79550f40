#pragma once
// The settings dialog's three fields, checked when OK is pressed: each refusal names the field as the
// window names it and says what it takes, so the value is mended where it was typed, not at Update.
#include <optional>
#include <string>

#include "app/window/ControlPanel.h"

namespace qxr {

struct SettingFields {
    std::string port;     // the COM port's number, e.g. 7
    std::string baud;     // decimal
    std::string version;  // major.minor
};

struct SettingFieldFault {
    Control field;  // Ed_Port, Ed_Baud or Ed_Ver
    std::string text;
};

// The first field that cannot be used, and why; nothing when all three can.
std::optional<SettingFieldFault> SettingFieldsFault(const SettingFields& fields);

// The number of a port name "COM7" for the port field ("7"); another name as it is.
std::string PortFieldText(const std::string& portName);

}  // namespace qxr
