#include "app/windowplacement.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The frame the window system gives a top-level window on screen, in device
// pixels, from a window made for the question and never shown. On Windows it
// is the title bar and borders at the screen's density; an X server tells a
// window's frame only once a window manager has framed it, shown.
QMargins topLevelFrame(QScreen *screen)
{
    QWindow probe(screen);
    probe.create();
    return probe.handle() ? probe.handle()->frameMargins() : QMargins();
}

// One coordinate of a frame's top-left corner: moved only as far as needed
// to lie within [start, start + room), or to start when it is larger.
int within(int position, int length, int start, int room)
{
    if (length > room)
        return start;
    return std::clamp(position, start, start + room - length);
}

} // namespace

namespace WindowPlacement {

qreal fittingScale(const QSize &logicalSize, qreal screenScale, const QMargins &frame,
                   const QSize &available)
{
    const QSize room = available.shrunkBy(frame);
    const QSize scaled = logicalSize * screenScale; // rounded as Qt rounds it
    if (screenScale <= 1.0 || logicalSize.isEmpty()
        || (scaled.width() <= room.width() && scaled.height() <= room.height()))
        return screenScale;
    // At a multiple of 1 / gcd(width, height) both sides are whole pixels:
    // for 900 × 600, steps of 1/300 add 3 × 2 pixels.
    const int steps = std::gcd(logicalSize.width(), logicalSize.height());
    const int widthStep = logicalSize.width() / steps;
    const int heightStep = logicalSize.height() / steps;
    const int fitting = std::min(room.width() / widthStep, room.height() / heightStep);
    return std::clamp(qreal(fitting) / steps, 1.0, screenScale);
}

void fitScale(const QSize &logicalSize)
{
    QScreen *screen = QGuiApplication::primaryScreen(); // where a new window opens
    if (!screen || !screen->handle())
        return;
    const qreal scale = screen->devicePixelRatio();
    if (scale <= 1.0)
        return; // nothing to lower
    const QSize available = screen->handle()->availableGeometry().size();
    const qreal fitting = fittingScale(logicalSize, scale, topLevelFrame(screen), available);
    if (fitting >= scale)
        return;
    // What QT_SCREEN_SCALE_FACTORS does for a screen when the application
    // starts. The screen's factor multiplies the global one (QT_SCALE_FACTOR).
    // Qt 5.15 takes a screen's factor of exactly 1 only once some screen has
    // another one: the screen's present factor, set first, sees to that.
    const qreal global = QHighDpiScaling::factor(static_cast<const QScreen *>(nullptr));
    QHighDpiScaling::setScreenFactor(screen, scale / global);
    QHighDpiScaling::setScreenFactor(screen, fitting / global);
    QGuiApplicationPrivate::resetCachedDevicePixelRatio();
    const QString line =
        QStringLiteral("屏幕的可用区域（%1 × %2）放不下 %3 倍的窗口，改按 %4 倍显示");
    qDebug().noquote() << line.arg(available.width())
                              .arg(available.height())
                              .arg(scale)
                              .arg(screen->devicePixelRatio());
}

QPoint frameTopLeft(const QRect &frame, const QRect &available)
{
    return QPoint(within(frame.x(), frame.width(), available.x(), available.width()),
                  within(frame.y(), frame.height(), available.y(), available.height()));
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
