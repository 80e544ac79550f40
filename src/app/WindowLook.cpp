#include "app/WindowLook.h"

#include <QCheckBox>
#include <QProxyStyle>
#include <QWidget>

namespace qxr {
namespace {

class WindowStyle : public QProxyStyle {
  public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
            case PM_IndicatorWidth:
            case PM_IndicatorHeight:
                return kIndicatorSizePx;
            case PM_CheckBoxLabelSpacing:
                return kIndicatorSpacingPx;
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

}  // namespace

QFont WindowFont() {
    QFont font;
    font.setFamilies({"DejaVu Sans Condensed", "WenQuanYi Micro Hei"});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

void ApplyWindowLook(QWidget& window) {
    window.setFont(WindowFont());
    // A widget's style does not pass to its children, so each check box gets it; the window owns it.
    auto* style = new WindowStyle;
    style->setParent(&window);
    for (QCheckBox* box : window.findChildren<QCheckBox*>()) box->setStyle(style);
}

}  // namespace qxr
