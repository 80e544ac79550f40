/*
 * Draws a kind's preview as its name in bold, centred inside a rounded blue frame set 4 pixels in
 * from a light background.
 */
#include "app/PreviewPicture.h"

#include <QPainter>

namespace qxr {

QPixmap DrawPreviewPicture(const QString& productName, int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(QColor(0xF4, 0xF6, 0xF8));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x33, 0x55, 0x88), 3));
    painter.drawRoundedRect(QRectF(4, 4, width - 8, height - 8), 10, 10);
    QFont font = painter.font();
    font.setBold(true);
    // Size is the smaller of a quarter of the height and the width per character (at least 6
    // counted), never under 12. For 200×120 and "Hive5", min(30, 33) gives 30.
    font.setPixelSize(std::max(12, std::min(height / 4, width / std::max<int>(6, productName.size()))));
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, productName);
    return pixmap;
}

}  // namespace qxr
