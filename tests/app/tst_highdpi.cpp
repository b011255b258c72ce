#include "app/mainwindow.h"
#include "app/startup.h"

#include "httpfixtureserver.h"
#include "testdata.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtTest>

// Runs with QT_SCREEN_SCALE_FACTORS=2 (tst_highdpi) and =1.5 (tst_highdpi_150):
// a screen of twice and of one and a half times the density, with the
// program's own high-DPI attributes.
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
    const qreal ratio = qEnvironmentVariable("QT_SCREEN_SCALE_FACTORS").toDouble();
    QVERIFY(ratio == 2.0 || ratio == 1.5);
    QCOMPARE(qApp->devicePixelRatio(), ratio);
    const QSize devicePixels = QSize(900, 600) * ratio; // 1800 × 1200, 1350 × 900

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
    QCOMPARE(texture.devicePixelRatio(), ratio);
    const QImage pixels = texture.toImage();
    QCOMPARE(pixels.pixelColor(100, 100), QColor(Qt::white));
    QCOMPARE(pixels.pixelColor(101, 100), QColor(Qt::black));
    // The icon keeps its full resolution.
    QVERIFY(iconSizes.contains(QSize(256, 256)));
    // The screen is too small for the scaled window (the offscreen one is 800
    // × 600 device pixels, the test display under Wine 1280 × 800): it opens
    // at the top-left corner of the free area, its title bar within reach.
    QVERIFY2(frame.width() > available.width() || frame.height() > available.height(),
             qPrintable(QStringLiteral("%1 × %2 fits").arg(frame.width()).arg(frame.height())));
    QCOMPARE(frame.topLeft(), available.topLeft());
}

QTEST_MAIN(TestHighDpi)
#include "tst_highdpi.moc"
