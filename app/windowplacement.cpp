#include "app/windowplacement.h"

#include <QScreen>
#include <QWidget>

namespace WindowPlacement {

QPoint frameTopLeft(const QRect &frame, const QRect &available)
{
    const bool fits = frame.width() <= available.width() && frame.height() <= available.height();
    return fits ? frame.topLeft() : available.topLeft();
}

void keepReachable(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    const QPoint topLeft = frameTopLeft(frame, screen->availableGeometry());
    if (topLeft != frame.topLeft())
        window->move(topLeft); // a top-level widget's position is its frame's
}

} // namespace WindowPlacement
