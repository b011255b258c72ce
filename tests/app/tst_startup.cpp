#include "app/mainwindow.h"
#include "app/startup.h"
#include "widgets/customcombobox.h"

#include "httpfixtureserver.h"
#include "logcapture.h"
#include "messageboxcloser.h"
#include "toasts.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QTimer>
#include <QtTest>

namespace {

const QString productPath = QStringLiteral("/velmora/public/product.json");
const QString versionListPath = QStringLiteral("/velmora/public/version_list.json");

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray iconPicture()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(0, 200, 0));
    return png(image);
}

// Red on the left half, blue on the right, and not 3:2.
QByteArray backgroundPicture()
{
    QImage image(300, 100, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 150; ++x)
            image.setPixelColor(x, y, Qt::red);
    return png(image);
}

QRgb iconCentre(const QIcon &icon)
{
    return icon.pixmap(32, 32).toImage().pixel(16, 16);
}

// Replaces the quoted error string of "Error: " lines, which is Qt's wording.
QStringList withoutErrorStrings(const QStringList &lines)
{
    QStringList result;
    for (const QString &line : lines)
        result.append(line.startsWith(QLatin1String("Error:  \"")) ? QStringLiteral("Error: …")
                                                                   : line);
    return result;
}

// What a user would see of the main window, recorded while it is shown.
struct ShownWindow
{
    bool seen = false;
    QString title;
    QSize size;
    QSize minimumSize;
    QSize maximumSize;
    Qt::BrushStyle backgroundStyle = Qt::NoBrush;
    QImage background;
    QRgb iconCentre = 0;
    int versionsListed = -1;
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opensTheDressedWindow();
    void productFailureEndsWithABox_data();
    void productFailureEndsWithABox();
    void pictureFailuresStillShowTheWindow_data();
    void pictureFailuresStillShowTheWindow();

private:
    // Runs start-up, closing the window (or the error box) as a user would.
    int runStartup(ShownWindow *shown, MessageBoxCloser *closer);

    QScopedPointer<HttpFixtureServer> m_server;
};

void TestStartup::init()
{
    m_server.reset(new HttpFixtureServer);
    qputenv("VELMORA_BASE_URL", (m_server->baseUrl() + QStringLiteral("/velmora")).toUtf8());
    m_server->setResponse(QStringLiteral("/img/icon.png"), 200, iconPicture(), "image/png");
    m_server->setResponse(QStringLiteral("/img/bg.png"), 200, backgroundPicture(), "image/png");
    m_server->setResponse(versionListPath, 200,
                          R"([{"id":"1","name":"基础版"},{"id":"2","name":"专业版"}])");
}

void TestStartup::cleanup()
{
    Toasts::discardAll();
}

int TestStartup::runStartup(ShownWindow *shown, MessageBoxCloser *closer)
{
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [shown] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<MainWindow *>(widget);
            if (!window || !window->isVisible())
                continue;
            shown->seen = true;
            shown->title = window->windowTitle();
            shown->size = window->size();
            shown->minimumSize = window->minimumSize();
            shown->maximumSize = window->maximumSize();
            const QBrush brush = window->palette().brush(QPalette::Active, QPalette::Window);
            shown->backgroundStyle = brush.style();
            shown->background = brush.texture().toImage();
            shown->iconCentre = iconCentre(QApplication::windowIcon());
            shown->versionsListed = window->findChild<CustomComboBox *>()->count();
            window->close();
        }
    });
    watcher.start(20);
    Q_UNUSED(closer)
    return Startup::run();
}

void TestStartup::opensTheDressedWindow()
{
    const QString base = m_server->baseUrl();
    m_server->setResponse(
        productPath, 200,
        QStringLiteral(
            R"({"id":"88","name":"威尔莫拉","icon":"%1/img/icon.png",)"
            R"("backgroundImage":"%1/img/bg.png","customServiceUrl":"http://cs.test/1"})")
            .arg(base)
            .toUtf8());
    qApp->setStyleSheet(QString());

    LogCapture log;
    MessageBoxCloser closer;
    ShownWindow shown;
    QCOMPARE(runStartup(&shown, &closer), 0);

    QVERIFY(shown.seen);
    QCOMPARE(closer.boxesClosed(), 0);
    QCOMPARE(log.debugLines(), QStringList());
    QCOMPARE(shown.title, QStringLiteral("威尔莫拉"));
    QCOMPARE(shown.size, QSize(900, 600));
    QCOMPARE(shown.minimumSize, QSize(900, 600));
    QCOMPARE(shown.maximumSize, QSize(900, 600));

    // The picture is stretched to the window, whatever its own proportions.
    QCOMPARE(shown.backgroundStyle, Qt::TexturePattern);
    QCOMPARE(shown.background.size(), QSize(900, 600));
    QCOMPARE(shown.background.pixelColor(10, 300), QColor(Qt::red));
    QCOMPARE(shown.background.pixelColor(440, 10), QColor(Qt::red));
    QCOMPARE(shown.background.pixelColor(460, 590), QColor(Qt::blue));
    QCOMPARE(shown.background.pixelColor(890, 300), QColor(Qt::blue));

    QCOMPARE(QColor(shown.iconCentre), QColor(0, 200, 0));
    // The version list was filled before the window first showed.
    QCOMPARE(shown.versionsListed, 2);

    QFile sheet(QStringLiteral(":/velmora_ss.css"));
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    QCOMPARE(qApp->styleSheet(), QString::fromUtf8(sheet.readAll()));

    // The version list is fetched inside the icon request's wait.
    QStringList requests = m_server->requestLines();
    QCOMPARE(requests.takeFirst(),
             QStringLiteral("GET /velmora/public/product.json?id=88 HTTP/1.1"));
    QCOMPARE(requests.takeLast(), QStringLiteral("GET /img/bg.png HTTP/1.1"));
    requests.sort();
    QCOMPARE(
        requests,
        (QStringList { QStringLiteral("GET /img/icon.png HTTP/1.1"),
                       QStringLiteral("GET /velmora/public/version_list.json?id=88 HTTP/1.1") }));
}

void TestStartup::productFailureEndsWithABox_data()
{
    QTest::addColumn<QString>("baseUrl"); // empty: the fixture server
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QStringList>("log");

    const QString failed = QStringLiteral("加载产品信息失败");
    QTest::newRow("404") << QString() << 404 << QStringLiteral("请求服务器失败")
                         << QStringList { QStringLiteral("Error: …"), failed };
    QTest::newRow("500") << QString() << 500 << QStringLiteral("请求服务器失败")
                         << QStringList { QStringLiteral("Error: …"), failed };
    QTest::newRow("204") << QString() << 204 << QStringLiteral("请求失败!")
                         << QStringList { failed };
    QTest::newRow("302") << QString() << 302 << QStringLiteral("请求失败!")
                         << QStringList { failed };

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString unreachable =
        QStringLiteral("http://127.0.0.1:%1/velmora").arg(probe.serverPort());
    probe.close();
    QTest::newRow("service unreachable") << unreachable << 0 << QStringLiteral("请求服务器失败")
                                         << QStringList { QStringLiteral("Error: …"), failed };

    const QString invalid =
        QStringLiteral("服务地址无效：VELMORA_BASE_URL=\"127.0.0.1:8088/velmora\"，"
                       "应为 http 或 https 开头的完整地址。");
    QTest::newRow("invalid VELMORA_BASE_URL") << QStringLiteral("127.0.0.1:8088/velmora") << 0
                                              << invalid << QStringList { invalid, failed };
}

void TestStartup::productFailureEndsWithABox()
{
    QFETCH(QString, baseUrl);
    QFETCH(int, status);
    QFETCH(QString, boxText);
    QFETCH(QStringList, log);

    if (!baseUrl.isEmpty())
        qputenv("VELMORA_BASE_URL", baseUrl.toUtf8());
    HttpFixtureServer::Response response;
    response.status = status;
    response.headers.append({ "Location", m_server->url(QStringLiteral("/elsewhere")).toUtf8() });
    m_server->setResponse(productPath, response);

    LogCapture capture;
    MessageBoxCloser closer;
    ShownWindow shown;
    QCOMPARE(runStartup(&shown, &closer), -1);

    QVERIFY(!shown.seen);
    QCOMPARE(closer.boxesClosed(), 1);
    QCOMPARE(closer.title(), QStringLiteral("错误"));
    QCOMPARE(closer.text(), boxText);
    QCOMPARE(closer.icon(), QMessageBox::Critical);
    QCOMPARE(closer.buttons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(!closer.hadParent());
    QCOMPARE(withoutErrorStrings(capture.debugLines()), log);
    // Nothing more is fetched, and a redirection is not followed.
    QVERIFY(m_server->requestLines().size() <= 1);
}

void TestStartup::pictureFailuresStillShowTheWindow_data()
{
    QTest::addColumn<QString>("productJson"); // %1: the fixture server
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("productIcon");
    QTest::addColumn<bool>("background");

    QTest::newRow("icon 404")
        << R"({"name":"P","icon":"%1/img/missing.png","backgroundImage":"%1/img/bg.png"})"
        << QStringList { QStringLiteral("Error: …"), QStringLiteral("加载icon失败") } << "P"
        << false << true;
    QTest::newRow("background 404")
        << R"({"name":"P","icon":"%1/img/icon.png","backgroundImage":"%1/img/missing.png"})"
        << QStringList { QStringLiteral("Error: …"), QStringLiteral("加载背景图片失败") } << "P"
        << true << false;
    QTest::newRow("both addresses empty")
        << R"({"name":"P","icon":"","backgroundImage":""})"
        << QStringList { QStringLiteral("Error: …"), QStringLiteral("加载icon失败"),
                         QStringLiteral("Error: …"), QStringLiteral("加载背景图片失败") }
        << "P" << false << false;
    QTest::newRow("pictures that do not decode")
        << R"({"name":"P","icon":"%1/velmora/public/version_list.json","backgroundImage":"%1/velmora/public/version_list.json"})"
        << QStringList() << "P" << false << false;
    QTest::newRow("name is a number")
        << R"({"name":42,"icon":"%1/img/icon.png","backgroundImage":"%1/img/bg.png"})"
        << QStringList() << "" << true << true;
    QTest::newRow("description is not an object")
        << R"(["not", "an", "object"])"
        << QStringList { QStringLiteral("Error: …"), QStringLiteral("加载icon失败"),
                         QStringLiteral("Error: …"), QStringLiteral("加载背景图片失败") }
        << "" << false << false;
}

void TestStartup::pictureFailuresStillShowTheWindow()
{
    QFETCH(QString, productJson);
    QFETCH(QStringList, log);
    QFETCH(QString, title);
    QFETCH(bool, productIcon);
    QFETCH(bool, background);

    m_server->setResponse(productPath, 200, productJson.arg(m_server->baseUrl()).toUtf8());

    LogCapture capture;
    MessageBoxCloser closer;
    ShownWindow shown;
    QCOMPARE(runStartup(&shown, &closer), 0);

    QVERIFY(shown.seen);
    QCOMPARE(closer.boxesClosed(), 0);
    QCOMPARE(withoutErrorStrings(capture.debugLines()), log);
    QCOMPARE(shown.title, title);
    QCOMPARE(shown.size, QSize(900, 600));

    const QRgb defaultIcon = iconCentre(QIcon(QStringLiteral(":/resource/velmora-helper.png")));
    QCOMPARE(QColor(shown.iconCentre), productIcon ? QColor(0, 200, 0) : QColor(defaultIcon));
    QCOMPARE(shown.backgroundStyle == Qt::TexturePattern, background);
    if (background)
        QCOMPARE(shown.background.size(), QSize(900, 600));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
