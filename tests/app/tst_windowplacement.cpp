/*
 * Checks the arithmetic that fits a window to a screen, then its effect on a real window.
 * fittingScale lowers the scale until window and frame fit the free area, frameTopLeft moves a
 * frame into that area by the shortest way, and keepReachable is tried on a QWidget on the primary
 * screen. The first two take plain numbers and need no particular screen, so their rows can
 * describe any monitor; the rows of the third are computed from the screen at hand.
 */
#include "app/windowplacement.h"

#include <QScreen>
#include <QWidget>
#include <QtTest>

// Lets a QMargins travel in a QVariant, as the data column and QFETCH need; it has to stand at
// global scope, ahead of their use.
Q_DECLARE_METATYPE(QMargins)

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void fittingScale_data();
    void fittingScale();
    void frameTopLeft_data();
    void frameTopLeft();
    void movesAWindowIntoItsScreensFreeArea_data();
    void movesAWindowIntoItsScreensFreeArea();
};

void TestWindowPlacement::fittingScale_data()
{
    QTest::addColumn<qreal>("screenScale");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<qreal>("scale");

    // Title bars and borders as Windows draws them at 120, 144 and 192 DPI,
    // in device pixels.
    const QMargins frame125(8, 31, 8, 8);
    // QMargins takes left, top, right, bottom: this frame adds 20 pixels to the width and 47 to
    // the height.
    const QMargins frame150(10, 37, 10, 10);
    const QMargins frame200(12, 48, 12, 12);
    const QSize laptop(1366, 728); // 1366 × 768 less a 40-pixel taskbar
    const QSize fullHd(1920, 1040);

    // 1125 × 750 + frame is 1141 × 789 > 728: room for 1350 × 689, and the
    // 900 × 600 window is whole pixels in steps of 3 × 2, so 1032 × 688.
    QTest::newRow("125 % on 1366 × 768: lowered until it fits")
        << 1.25 << frame125 << laptop << 344 / 300.0;
    // Room for the window is 1366 - 20 = 1346 by 728 - 47 = 681. In steps of 3 × 2 that is 448
    // across but only 340 down, so 340 steps, 1020 × 680. Scale 1 is 300 steps, hence the division
    // by 300.
    QTest::newRow("150 % on 1366 × 768: lowered as far, less its taller title bar")
        << 1.5 << frame150 << laptop << 340 / 300.0;
    QTest::newRow("100 % on 1920 × 1080: stays") << 1.0 << QMargins() << fullHd << 1.0;
    QTest::newRow("150 % on 1920 × 1080: fits, stays") << 1.5 << frame150 << fullHd << 1.5;
    // 1800 × 1200 is taller than the whole screen: room for 1896 × 980.
    QTest::newRow("200 % on 1920 × 1080: lowered to 1470 × 980")
        << 2.0 << frame200 << fullHd << 490 / 300.0;
    QTest::newRow("no frame, exactly as large as the area: stays")
        << 2.0 << QMargins() << QSize(1800, 1200) << 2.0;
    // 1199 holds 599 whole steps of 2, which makes 1797 × 1198; the odd pixel row stays unused.
    QTest::newRow("one pixel too short: one step down")
        << 2.0 << QMargins() << QSize(1800, 1199) << 599 / 300.0;
    // 1366 / 3 gives 455 whole steps, 1365 × 910, although the height has room for 1000.
    QTest::newRow("too wide only: the width decides")
        << 2.0 << QMargins() << QSize(1366, 2000) << 455 / 300.0;
    // The room is 1008 × 521, which would be 260 steps or a scale of about 0.87; the lower limit
    // of 1 wins and the window stays too large for the area.
    QTest::newRow("not even scale 1 fits: 1, never below")
        << 1.25 << frame125 << QSize(1024, 560) << 1.0;
    QTest::newRow("scale 1 on a large screen: never raised")
        << 1.0 << QMargins() << QSize(3840, 2120) << 1.0;
    // The lower limit does not raise a smaller scale: 675 × 450 does not fit 640 × 440 either, yet
    // 0.75 comes back unchanged.
    QTest::newRow("a scale below 1 set by the user: kept")
        << 0.75 << QMargins() << QSize(640, 440) << 0.75;
}

void TestWindowPlacement::fittingScale()
{
    QFETCH(qreal, screenScale);
    QFETCH(QMargins, frame);
    QFETCH(QSize, available);
    QFETCH(qreal, scale);
    const qreal fitting =
        WindowPlacement::fittingScale(QSize(900, 600), screenScale, frame, available);
    QCOMPARE(fitting, scale);
    // QSize rounds each side to the nearest integer, so a scale that is not a whole number of
    // steps could break the ratio. For 344 / 300 the sides are 1032 and 688, and 1032 * 2 = 688 *
    // 3 = 2064.
    const QSize window = QSize(900, 600) * fitting;
    // Whole device pixels in the 3 : 2 of the window, never a pixel trimmed.
    QCOMPARE(window.width() * 2, window.height() * 3);
}

void TestWindowPlacement::frameTopLeft_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("topLeft");

    const QRect fullHd(0, 0, 1920, 1040); // 1920 × 1080 less a taskbar at the bottom
    QTest::newRow("150 % on 1920 × 1080: inside, stays")
        << QRect(277, 63, 1370, 947) << fullHd << QPoint(277, 63);
    QTest::newRow("exactly as large as the area: stays")
        << QRect(0, 0, 1920, 1040) << fullHd << QPoint(0, 0);
    // The system puts a large window at a cascade position: lowered to fit,
    // its bottom would still be under the taskbar.
    QTest::newRow("fits, bottom under the taskbar: up as far as needed")
        << QRect(26, 26, 1048, 727) << QRect(0, 0, 1366, 728) << QPoint(26, 1);
    // 900 + 1048 passes the right edge at 1920, so x becomes 1920 - 1048 = 872; y already fits and
    // is kept. The axes are settled separately.
    QTest::newRow("fits, right edge off the screen: left as far as needed")
        << QRect(900, 100, 1048, 727) << QRect(0, 0, 1920, 1040) << QPoint(872, 100);
    QTest::newRow("fits, title bar above the screen: down to the area's top")
        << QRect(40, -20, 1048, 727) << QRect(0, 0, 1366, 728) << QPoint(40, 0);
    // The height 639 exceeds 560, so the top edge wins and the title bar stays in reach; across,
    // 1024 - 916 = 108.
    QTest::newRow("scale 1 too tall: the area's top, across as needed")
        << QRect(112, -11, 916, 639) << QRect(0, 0, 1024, 560) << QPoint(108, 0);
    QTest::newRow("too wide only: the area's left, down where it was")
        << QRect(-50, 10, 1400, 700) << QRect(0, 0, 1366, 728) << QPoint(0, 10);
    // The area spans x from -1920 to 0 and starts at y = 40. Code that took the origin for the
    // corner would move this frame to the wrong screen or under the taskbar.
    QTest::newRow("taskbar at the top, second screen to the left")
        << QRect(-1900, 0, 1366, 939) << QRect(-1920, 40, 1920, 1000) << QPoint(-1900, 40);
}

void TestWindowPlacement::frameTopLeft()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, topLeft);
    QCOMPARE(WindowPlacement::frameTopLeft(frame, available), topLeft);
}

void TestWindowPlacement::movesAWindowIntoItsScreensFreeArea_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("where");
    QTest::addColumn<QPoint>("topLeft"); // the frame's, expected
    QTest::addColumn<bool>("toTheCorner"); // else: in the area, at its bottom-right corner

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint inside = available.topLeft() + QPoint(30, 40);
    QTest::newRow("taller than the free area: at its top-left corner")
        << available.size() + QSize(0, 50) << inside << available.topLeft() << false;
    QTest::newRow("inside the free area: stays")
        << available.size() / 2 << inside << inside << false;
    // Starts at three quarters of the width, so half a window sticks out to the right, and nearly
    // all of it below. The frame's size is not known before the window exists, so no top-left is
    // given and the corner is compared instead.
    QTest::newRow("over the bottom-right corner: moved in as far as needed")
        << available.size() / 2 << available.bottomRight() - QPoint(available.width() / 4, 10)
        << QPoint() << true;
}

void TestWindowPlacement::movesAWindowIntoItsScreensFreeArea()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, where);
    QFETCH(QPoint, topLeft);
    QFETCH(bool, toTheCorner);

    QWidget window;
    window.setFixedSize(size);
    window.move(where);
    window.winId(); // created, as a window is when it is about to show
    // Called before show(), so the window first appears where it belongs.
    WindowPlacement::keepReachable(&window);
    window.show();
    // The real frame is known only once the window is on screen, so the geometry is read after
    // this wait.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect placed = window.frameGeometry();
    const QRect available = window.screen()->availableGeometry();
    const QString detail = QStringLiteral("%1,%2 %3 × %4")
                               .arg(placed.x())
                               .arg(placed.y())
                               .arg(placed.width())
                               .arg(placed.height());
    if (!toTheCorner) {
        QCOMPARE(placed.topLeft(), topLeft);
    } else {
        // Lying inside the area is not enough: the equal corners below show that the window moved
        // no further than it had to.
        QVERIFY2(available.contains(placed), qPrintable(detail));
        QCOMPARE(placed.bottomRight(), available.bottomRight());
    }
}

QTEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
