#include "app/mainwindow.h"
#include "app/startup.h"
#include "app/windowplacement.h"

#include "httpfixtureserver.h"
#include "testdata.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtTest>

// Runs with QT_SCREEN_SCALE_FACTORS=2 and =1.5: a screen of twice and of one
// and a half times the density, with the program's own high-DPI attributes,
// on screens the window fits at that scale, at a lower one, or at none.
class TestHighDpi : public QObject
{
    Q_OBJECT

public:
    static void initMain() { Startup::setApplicationAttributes(); }

private slots:
    void sharpOnADenseScreen();
};

void TestHighDpi::sharpOnADenseScreen()
{
    const qreal screenRatio = qEnvironmentVariable("QT_SCREEN_SCALE_FACTORS").toDouble();
    QVERIFY(screenRatio == 2.0 || screenRatio == 1.5);
    QCOMPARE(qApp->devicePixelRatio(), screenRatio);
    // The scale the program settles on for this screen before its first
    // window (Startup::run settles it again and finds nothing to change): the
    // picture below has the window's device pixels at that scale.
    WindowPlacement::fitScale(MainWindow::fixedSize());
    const qreal ratio = qApp->devicePixelRatio();
    QVERIFY2(ratio >= 1.0 && ratio <= screenRatio, qPrintable(QString::number(ratio)));
    const QSize devicePixels = QSize(900, 600) * ratio;

    HttpFixtureServer server;
    qputenv("VELMORA_BASE_URL", (server.baseUrl() + QStringLiteral("/velmora")).toUtf8());
    // A picture with one-pixel detail: stripes that a blown-up 900 × 600
    // copy would blur into grey.
    QImage background(devicePixels, QImage::Format_RGB32);
    for (int x = 0; x < background.width(); ++x) {
        const QColor stripe = x % 2 ? Qt::black : Qt::white;
        for (int y = 0; y < background.height(); ++y)
            background.setPixelColor(x, y, stripe);
    }
    QImage icon(256, 256, QImage::Format_ARGB32);
    icon.fill(QColor(0, 200, 0));
    server.setResponse(QStringLiteral("/img/bg.png"), 200, TestData::png(background), "image/png");
    server.setResponse(QStringLiteral("/img/icon.png"), 200, TestData::png(icon), "image/png");
    server.setResponse(QStringLiteral("/velmora/public/version_list.json"), 200, "[]");
    server.setResponse(
        QStringLiteral("/velmora/public/product.json"), 200,
        QStringLiteral(R"({"name":"P","icon":"%1/img/icon.png","backgroundImage":"%1/img/bg.png"})")
            .arg(server.baseUrl())
            .toUtf8());

    QSize logical;
    QSize device;
    QRect frame;
    QRect available;
    QPixmap texture;
    QList<QSize> iconSizes;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<MainWindow *>(widget);
            if (!window || !window->isVisible())
                continue;
            logical = window->size();
            device = window->windowHandle()->size() * window->windowHandle()->devicePixelRatio();
            texture = window->palette().brush(QPalette::Window).texture();
            frame = window->frameGeometry();
            available = window->screen()->availableGeometry();
            iconSizes = QApplication::windowIcon().availableSizes();
            window->close();
        }
    });
    watcher.start(20);
    QCOMPARE(Startup::run(), 0);

    QCOMPARE(logical, QSize(900, 600));
    QCOMPARE(device, devicePixels);
    // The background is drawn from a picture of the window's device pixels.
    QCOMPARE(texture.size(), devicePixels);
    // (A widget tells its ratio in steps of 1/65536: 1.8 is 1.79999.)
    QVERIFY2(qAbs(texture.devicePixelRatio() - ratio) < 1.0 / 65536,
             qPrintable(QString::number(texture.devicePixelRatio())));
    const QImage pixels = texture.toImage();
    QCOMPARE(pixels.pixelColor(100, 100), QColor(Qt::white));
    QCOMPARE(pixels.pixelColor(101, 100), QColor(Qt::black));
    // The icon keeps its full resolution.
    QVERIFY(iconSizes.contains(QSize(256, 256)));
    // At the screen's own scale the window, frame and all, did not fit (the
    // free area in device pixels), or the scale is still the screen's.
    const QSize frameAtScreenRatio =
        QSize(900, 600) * screenRatio + (frame.size() - logical) * ratio;
    const QSize room = available.size() * ratio;
    QVERIFY2(ratio == screenRatio || frameAtScreenRatio.width() > room.width()
                 || frameAtScreenRatio.height() > room.height(),
             qPrintable(QStringLiteral("lowered to %1 though %2 × %3 fits %4 × %5")
                            .arg(ratio)
                            .arg(frameAtScreenRatio.width())
                            .arg(frameAtScreenRatio.height())
                            .arg(room.width())
                            .arg(room.height())));
    const QString where = QStringLiteral("frame %1,%2 %3 × %4 in %5,%6 %7 × %8")
                              .arg(frame.x())
                              .arg(frame.y())
                              .arg(frame.width())
                              .arg(frame.height())
                              .arg(available.x())
                              .arg(available.y())
                              .arg(available.width())
                              .arg(available.height());
    if (ratio > 1.0) {
        // Lowered or not, the whole window shows.
        QVERIFY2(available.contains(frame), qPrintable(where));
    } else {
        // Not even scale 1 fits (the offscreen screen is 800 × 600): the
        // window opens at the free area's top-left corner, its title bar in
        // reach.
        QCOMPARE(frame.topLeft(), available.topLeft());
    }
}

QTEST_MAIN(TestHighDpi)
#include "tst_highdpi.moc"
