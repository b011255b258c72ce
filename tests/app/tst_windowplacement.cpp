#include "app/windowplacement.h"

#include <QScreen>
#include <QWidget>
#include <QtTest>

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void frameTopLeft_data();
    void frameTopLeft();
    void movesAWindowTooLargeForItsScreen();
};

void TestWindowPlacement::frameTopLeft_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("topLeft");

    const QRect fullHd(0, 0, 1920, 1040); // 1920 × 1080 less a taskbar at the bottom
    QTest::newRow("150 % on 1920 × 1080: fits, stays")
        << QRect(277, 63, 1366, 939) << fullHd << QPoint(277, 63);
    QTest::newRow("exactly as large as the area: stays")
        << QRect(0, 0, 1920, 1040) << fullHd << QPoint(0, 0);
    QTest::newRow("200 % on 1920 × 1080: too tall")
        << QRect(52, -100, 1816, 1239) << fullHd << QPoint(0, 0);
    QTest::newRow("125 % on 1366 × 768: too tall by the title bar")
        << QRect(112, -11, 1141, 789) << QRect(0, 0, 1366, 728) << QPoint(0, 0);
    QTest::newRow("too wide only")
        << QRect(-50, 10, 1400, 700) << QRect(0, 0, 1366, 728) << QPoint(0, 0);
    QTest::newRow("taskbar at the top, second screen to the left")
        << QRect(-1900, 0, 1366, 939) << QRect(-1920, 40, 1920, 728) << QPoint(-1920, 40);
}

void TestWindowPlacement::frameTopLeft()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, topLeft);
    QCOMPARE(WindowPlacement::frameTopLeft(frame, available), topLeft);
}

void TestWindowPlacement::movesAWindowTooLargeForItsScreen()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();

    QWidget large;
    large.setFixedSize(available.size() + QSize(0, 50));
    large.move(available.topLeft() + QPoint(30, 40));
    WindowPlacement::keepReachable(&large);
    large.show();
    QVERIFY(QTest::qWaitForWindowExposed(&large));
    QCOMPARE(large.frameGeometry().topLeft(), available.topLeft());

    QWidget small;
    small.setFixedSize(available.size() / 2);
    const QPoint where = available.topLeft() + QPoint(30, 40);
    small.move(where);
    WindowPlacement::keepReachable(&small);
    small.show();
    QVERIFY(QTest::qWaitForWindowExposed(&small));
    QCOMPARE(small.frameGeometry().topLeft(), where);
}

QTEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
