#pragma once
// The main window's layout: each control with its kind, caption, place and initial visibility.
#include <optional>
#include <span>

#include "app/window/ControlPanel.h"

namespace qxr {

enum class ControlKind { Label, ComboBox, Memo, GroupBox, CheckBox, Button, Picture, ProgressBar };

struct ControlSpec {
    Control control;
    ControlKind kind;
    const char* caption;  // UTF-8; a picture's product name, a combo box's text
    int left, top, width, height;
    bool visible;
    std::optional<Control> parent;  // the group box it sits in; none: the window
};

std::span<const ControlSpec> MainControlTable();

// Outer size 820 x 395 at 331, 213; the client area is what remains inside a usual frame.
constexpr int kMainLeft = 331;
constexpr int kMainTop = 213;
constexpr int kMainOuterWidth = 820;
constexpr int kMainOuterHeight = 395;
constexpr int kFrameWidth = 16;   // left and right borders
constexpr int kFrameHeight = 39;  // caption bar and bottom border
constexpr int kMainClientWidth = kMainOuterWidth - kFrameWidth;
constexpr int kMainClientHeight = kMainOuterHeight - kFrameHeight;
constexpr int kProgressBarHeight = 26;

extern const char* const kOperationInstructions;

}  // namespace qxr
