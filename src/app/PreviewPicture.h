#pragma once
#include <QPixmap>
#include <QString>

namespace qxr {

// A preview of a product kind: its name in a frame, drawn at the picture's size.
QPixmap DrawPreviewPicture(const QString& productName, int width, int height);

}  // namespace qxr
