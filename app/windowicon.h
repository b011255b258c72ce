#pragma once

#include <QImage>

// The product's icon as the program's windows show it. Window systems show
// icons of at most 256 pixels a side (X11 sends every pixel of a window's
// icon in one request, which a 2048-pixel icon already passes), so a larger
// picture is scaled down first, smoothly and keeping its proportions.
namespace WindowIcon {

constexpr int maxSide = 256;

// The picture, scaled down to fit maxSide × maxSide when it is larger; a
// null image stays null.
QImage fitted(const QImage &picture);

} // namespace WindowIcon
