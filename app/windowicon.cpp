#include "app/windowicon.h"

namespace WindowIcon {

QImage fitted(const QImage &picture)
{
    if (picture.width() <= maxSide && picture.height() <= maxSide)
        return picture;
    // A long thin picture keeps at least one pixel across.
    const QSize size =
        picture.size().scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace WindowIcon
