#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// How large and where the fixed-size window opens, so that all of it shows at
// once. Scaled for a dense screen it may not fit a small one (900 × 600 at
// 125 % is 1125 × 750 plus a title bar, taller than the 728 pixels above a
// 1366 × 768 laptop's taskbar): the program then draws at the largest scale
// at which it fits, never below 1. The window opens wholly in the screen's
// free area, or at its top-left corner when even scale 1 is too large.
namespace WindowPlacement {

// The scale for a window of logicalSize whose frame (title bar and borders,
// which the window system adds at the screen's own density) is frame, on a
// free area of available, both in device pixels: screenScale when the window
// fits at it, else the largest scale at which the window is a whole number of
// device pixels and fits, but never below 1 (nor above screenScale).
qreal fittingScale(const QSize &logicalSize, qreal screenScale, const QMargins &frame,
                   const QSize &available);

// Lowers the scale of the screen windows open on to fittingScale() for a
// window of logicalSize with the frame the window system gives a top-level
// window. Call it once the application exists and before any window does:
// every window of the program (the connecting window and the error box too)
// then shares that scale, as Qt fixes it when it starts.
void fitScale(const QSize &logicalSize);

// The top-left corner of the window's frame, given where the system put the
// frame and the screen's available area (without the taskbar), both in the
// same coordinates: moved only as far as needed to lie wholly in the area, or
// the area's top-left corner when the frame is larger than the area.
QPoint frameTopLeft(const QRect &frame, const QRect &available);

// Moves window, a top-level widget about to show, to frameTopLeft() on its
// screen.
void keepReachable(QWidget *window);

} // namespace WindowPlacement
