#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Where a top-level window opens. A window larger than its screen's free area
// (a 900 × 600 window at 125 % on a 1366 × 768 laptop is 1125 × 750 plus its
// title bar) would open with its title bar or buttons out of reach; it opens
// at the free area's top-left corner instead. A window that fits stays where
// the system put it.
namespace WindowPlacement {

// The top-left corner of the window's frame, given where the system put the
// frame and the screen's available area (without the taskbar), both in the
// same coordinates.
QPoint frameTopLeft(const QRect &frame, const QRect &available);

// Moves window, a top-level widget about to show, to frameTopLeft() on its
// screen.
void keepReachable(QWidget *window);

} // namespace WindowPlacement
