#pragma once
// The main window's font and check box indicator. The layout was drawn for an 8-point sans font
// with a small check box; with the desktop's usual 9-point font and Fusion's 14-pixel indicator,
// captions such as "Q7-MK", "Online Active Update" and "Wifi Comm" are cut at their control's edge.
#include <QFont>

class QWidget;

namespace qxr {

constexpr int kIndicatorSizePx = 11;    // fits the 12-pixel-high "Q7-MK" box
constexpr int kIndicatorSpacingPx = 5;  // between the indicator and its caption

// 8-point DejaVu Sans Condensed, else WenQuanYi Micro Hei: both fit every caption of the layout,
// where DejaVu Sans is too wide for "Updating......".
QFont WindowFont();

// Gives the window and the controls it holds now the font and the indicator above.
void ApplyWindowLook(QWidget& window);

}  // namespace qxr
