#include "app/connectingwindow.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "net/servicesettings.h"
#include "net/signingrecord.h"
#include "widgets/customcombobox.h"
#include "widgets/toastwindow.h"

#include "httpfixtureserver.h"
#include "logcapture.h"
#include "messageboxcloser.h"
#include "minisigner.h"
#include "programlook.h"
#include "testdata.h"
#include "toasts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <ctime>
#include <functional>

namespace {

const QString productPath = QStringLiteral("/velmora/public/product.json");
const QString versionListPath = QStringLiteral("/velmora/public/version_list.json");

QByteArray iconPicture()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(0, 200, 0));
    return TestData::png(image);
}

// Red on the left half, blue on the right, and not 3:2.
QByteArray backgroundPicture()
{
    QImage image(300, 100, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 150; ++x)
            image.setPixelColor(x, y, Qt::red);
    return TestData::png(image);
}

// Left half upright stripes of one black and one white pixel, right half
// green: scaled down smoothly, the stripes turn grey.
QByteArray stripedPicture(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0, 200, 0));
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width() / 2; ++x)
            line[x] = x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    return TestData::png(image);
}

// The colour at the middle of an icon; 0 for no icon at all.
QRgb iconCentre(const QIcon &icon)
{
    if (icon.isNull())
        return 0;
    const QImage image = icon.pixmap(32, 32).toImage();
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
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

// Calls react once, in the moment a connecting window is first shown.
class ShowWatcher : public QObject
{
public:
    explicit ShowWatcher(std::function<void()> react)
        : m_react(std::move(react))
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_react && event->type() == QEvent::Show && qobject_cast<ConnectingWindow *>(watched))
            QTimer::singleShot(0, this, std::exchange(m_react, {}));
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_react;
};

// How soon start-up must end once the user gives up or a quit comes. Under
// Wine without a window manager hiding a window takes 2 s (Wine waits for a
// window manager to withdraw it), and start-up hides its windows before it
// returns, so the bound there allows for that; the process itself ends
// sooner, which the end-to-end tests time.
#ifdef Q_OS_WIN
constexpr qint64 endsWithinMs = 3000;
#else
constexpr qint64 endsWithinMs = 1000;
#endif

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
    QImage icon; // the window icon's largest picture
    int versionsListed = -1;
    QStringList toasts; // the texts of the toasts seen while it showed
    // Since the connecting window was closed (invalid: never).
    QElapsedTimer sinceGivenUp;
    // The connecting window, if it ever showed.
    bool connectingSeen = false;
    QString connectingText;
    // The program's icon in the connecting window: its title bar's and the
    // one beside the text, on every platform.
    bool connectingIconShown = false;
    bool connectingWithMainWindow = false;
    bool connectingWithBox = false;
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opensTheDressedWindow();
    void picturesAndListAreFetchedTogether_data();
    void picturesAndListAreFetchedTogether();
    void productFailureEndsWithABox_data();
    void productFailureEndsWithABox();
    void retryFromTheBox_data();
    void retryFromTheBox();
    void iconIsScaledForWindowSystems_data();
    void iconIsScaledForWindowSystems();
    void pictureFailuresStillShowTheWindow_data();
    void pictureFailuresStillShowTheWindow();
    void slowServiceShowsTheConnectingWindow();
    void closingTheConnectingWindowEndsAtOnce_data();
    void closingTheConnectingWindowEndsAtOnce();
    void closingBeforeTheRequestsGoOutEndsAtOnce_data();
    void closingBeforeTheRequestsGoOutEndsAtOnce();
    void quitAtAnyMomentEndsStartUp_data();
    void quitAtAnyMomentEndsStartUp();
    void listFailureToastShowsOverTheMainWindow();
    void signedService_data();
    void signedService();
    void stalledIconStillShowsTheWindow();
    void qtTextsAreChineseWhateverTheLocale();

private:
    enum class GiveUp { No, Close, Escape };
    // Runs start-up, closing the window (or the error box) as a user would;
    // gives up on the connecting window too when told to. The connecting
    // window is due at once, so that every run shows whether it goes in time.
    // With a condition, gives up only once it holds.
    int runStartup(ShownWindow *shown, GiveUp giveUp = GiveUp::No,
                   std::function<bool()> giveUpWhen = {});

    QScopedPointer<HttpFixtureServer> m_server;
};

void TestStartup::initTestCase()
{
    // The record of accepted signatures goes to Qt's test folders, not the
    // user's own.
    QStandardPaths::setTestModeEnabled(true);
}

void TestStartup::init()
{
    QFile::remove(SigningRecord::defaultPath(ServiceSettings::compiledIn().productId));
    // Each start-up begins as a fresh program does, without a window icon.
    QApplication::setWindowIcon(QIcon());
    qunsetenv("VELMORA_NETWORK_TIMEOUT");
    qunsetenv("VELMORA_SIGNING_KEY");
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

int TestStartup::runStartup(ShownWindow *shown, GiveUp giveUp, std::function<bool()> giveUpWhen)
{
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [shown, giveUp, giveUpWhen] {
        bool connectingVisible = false;
        const bool boxVisible = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *connecting = qobject_cast<ConnectingWindow *>(widget);
            if (!connecting || !connecting->isVisible())
                continue;
            connectingVisible = true;
            shown->connectingSeen = true;
            shown->connectingWithBox = shown->connectingWithBox || boxVisible;
            const QStringList texts = [connecting] {
                QStringList result;
                for (const QLabel *label : connecting->findChildren<QLabel *>())
                    result.append(label->text());
                return result;
            }();
            shown->connectingText = texts.join(QLatin1Char('|'));
            const auto *iconLabel =
                connecting->findChild<QLabel *>(QStringLiteral("connectingIcon"));
            shown->connectingIconShown = !connecting->windowIcon().isNull() && iconLabel
                && !iconLabel->pixmap(Qt::ReturnByValue).isNull();
            if (giveUpWhen && !giveUpWhen())
                continue;
            if (giveUp != GiveUp::No && !shown->sinceGivenUp.isValid())
                shown->sinceGivenUp.start();
            if (giveUp == GiveUp::Close)
                connecting->close();
            else if (giveUp == GiveUp::Escape)
                QTest::keyClick(connecting, Qt::Key_Escape);
        }
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<MainWindow *>(widget);
            if (!window || !window->isVisible())
                continue;
            // How the window first showed.
            const int versions = window->findChild<CustomComboBox *>()->count();
            if (!shown->seen)
                shown->versionsListed = versions;
            shown->seen = true;
            shown->connectingWithMainWindow = connectingVisible;
            shown->title = window->windowTitle();
            shown->size = window->size();
            shown->minimumSize = window->minimumSize();
            shown->maximumSize = window->maximumSize();
            const QBrush brush = window->palette().brush(QPalette::Active, QPalette::Window);
            shown->backgroundStyle = brush.style();
            shown->background = brush.texture().toImage();
            shown->iconCentre = iconCentre(QApplication::windowIcon());
            const QList<QSize> iconSizes = QApplication::windowIcon().availableSizes();
            if (!iconSizes.isEmpty())
                shown->icon = QApplication::windowIcon().pixmap(iconSizes.last()).toImage();
            // Closed once the version list is in, or has failed: a user who
            // closes the window while it loads cuts that request short.
            const auto *reload =
                window->findChild<QWidget *>(QStringLiteral("reloadVersionListButton"));
            for (const ToastWindow *toast : Toasts::alive()) {
                if (toast->isVisible() && !shown->toasts.contains(toast->text()))
                    shown->toasts.append(toast->text());
            }
            if (versions > 0 || (reload && reload->isVisible() && !shown->toasts.isEmpty()))
                window->close();
        }
    });
    watcher.start(20);
    return Startup::run(0);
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

    // The looks the style sheet gives named widgets, as the window first shows.
    struct Look : QObject
    {
        bool seen = false;
        int continueTextPixels = 0;
        bool versionLabelBold = false;
        QColor serviceButtonColour;

        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *window = qobject_cast<MainWindow *>(watched);
            if (!window || event->type() != QEvent::Show || seen)
                return false;
            seen = true;
            continueTextPixels =
                window->findChild<QWidget *>(QStringLiteral("continueButton"))->font().pixelSize();
            versionLabelBold =
                window->findChild<QWidget *>(QStringLiteral("versionLabel"))->font().bold();
            auto *service = window->findChild<QWidget *>(QStringLiteral("customService"));
            serviceButtonColour = service->grab().toImage().pixelColor(3, service->height() / 2);
            return false;
        }
    } look;
    qApp->installEventFilter(&look);

    LogCapture log;
    MessageBoxCloser closer;
    ShownWindow shown;
    QCOMPARE(runStartup(&shown), 0);
    qApp->removeEventFilter(&look);

    QVERIFY(shown.seen);
    QVERIFY(!shown.connectingWithMainWindow);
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

    // The program's look: the style sheet's sizes, weights and colours on the
    // widgets they name.
    QVERIFY(look.seen);
    QCOMPARE(look.continueTextPixels, 28);
    QVERIFY(look.versionLabelBold);
    QCOMPARE(look.serviceButtonColour, QColor(0x14, 0x73, 0xe6));

    // The product description first, then the three things it leads to.
    QStringList requests = m_server->requestLines();
    const QString productId = ServiceSettings::compiledIn().productId;
    QCOMPARE(requests.takeFirst(),
             QStringLiteral("GET /velmora/public/product.json?id=%1 HTTP/1.1").arg(productId));
    requests.sort();
    QCOMPARE(requests,
             (QStringList { QStringLiteral("GET /img/bg.png HTTP/1.1"),
                            QStringLiteral("GET /img/icon.png HTTP/1.1"),
                            QStringLiteral("GET /velmora/public/version_list.json?id=%1 HTTP/1.1")
                                .arg(productId) }));
}

void TestStartup::picturesAndListAreFetchedTogether_data()
{
    // Which of the three answers last, after the others have been answered.
    QTest::addColumn<QString>("lastPath");
    QTest::newRow("icon last") << QStringLiteral("/img/icon.png");
    QTest::newRow("background last") << QStringLiteral("/img/bg.png");
    QTest::newRow("version list last") << versionListPath;
}

void TestStartup::picturesAndListAreFetchedTogether()
{
    QFETCH(QString, lastPath);
    m_server->setResponse(
        productPath, 200,
        QStringLiteral(R"({"name":"P","icon":"%1/img/icon.png","backgroundImage":"%1/img/bg.png"})")
            .arg(m_server->baseUrl())
            .toUtf8());
    const QHash<QString, QByteArray> bodies {
        { QStringLiteral("/img/icon.png"), iconPicture() },
        { QStringLiteral("/img/bg.png"), backgroundPicture() },
        { versionListPath, R"([{"id":"1","name":"基础版"},{"id":"2","name":"专业版"}])" },
    };
    // None is answered before the service has been asked for all three: if
    // one waited for another, it would fail at the time limit, and the window
    // would show without it.
    qputenv("VELMORA_NETWORK_TIMEOUT", "10");
    for (auto it = bodies.cbegin(); it != bodies.cend(); ++it) {
        HttpFixtureServer::Response held;
        held.body = it.value();
        held.afterAsked = bodies.keys();
        held.delayMs = it.key() == lastPath ? 200 : 0;
        m_server->setResponse(it.key(), held);
    }

    LogCapture log;
    MessageBoxCloser closer;
    ShownWindow shown;
    QCOMPARE(runStartup(&shown), 0);

    // The description first, then the three, all asked for before any answer.
    const QStringList events = m_server->requestEvents();
    QCOMPARE(events.mid(0, 2),
             (QStringList { QStringLiteral("opened ") + productPath,
                            QStringLiteral("answered ") + productPath }));
    QStringList opened = events.mid(2, 3);
    opened.sort();
    QCOMPARE(
        opened,
        (QStringList { QStringLiteral("opened /img/bg.png"), QStringLiteral("opened /img/icon.png"),
                       QStringLiteral("opened ") + versionListPath }));
    QCOMPARE(events.size(), 8);
    QCOMPARE(events.last(), QStringLiteral("answered ") + lastPath);

    // The window waited for the slowest: dressed and filled when it showed.
    QVERIFY(shown.seen);
    QCOMPARE(QColor(shown.iconCentre), QColor(0, 200, 0));
    QCOMPARE(shown.backgroundStyle, Qt::TexturePattern);
    QCOMPARE(shown.versionsListed, 2);
    QCOMPARE(log.debugLines(), QStringList());
    QCOMPARE(closer.boxesClosed(), 0);
}

void TestStartup::productFailureEndsWithABox_data()
{
    QTest::addColumn<QString>("baseUrl"); // empty: the fixture server
    QTest::addColumn<QByteArray>("timeout"); // VELMORA_NETWORK_TIMEOUT; empty: unset
    QTest::addColumn<HttpFixtureServer::Response>("response");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QString>("reason"); // in the box's details; empty: no details
    QTest::addColumn<QStringList>("log");

    const QString failed = QStringLiteral("加载产品信息失败");
    const QString requestFailed = QStringLiteral("请求服务器失败");
    const QString notADescription = QStringLiteral("服务器没有返回产品信息");
    const auto answer = [](int status, const QByteArray &body = QByteArray()) {
        HttpFixtureServer::Response response;
        response.status = status;
        response.body = body;
        response.headers.append(
            qMakePair(QByteArray("Location"), QByteArray("http://127.0.0.1:1/elsewhere")));
        return response;
    };

    QTest::newRow("404") << QString() << QByteArray() << answer(404) << requestFailed
                         << QStringLiteral("Not Found")
                         << QStringList { QStringLiteral("Error: …"), failed };
    QTest::newRow("500") << QString() << QByteArray() << answer(500) << requestFailed
                         << QStringLiteral("Internal Server Error")
                         << QStringList { QStringLiteral("Error: …"), failed };
    QTest::newRow("204") << QString() << QByteArray() << answer(204) << QStringLiteral("请求失败!")
                         << QStringLiteral("HTTP 状态 204") << QStringList { failed };
    QTest::newRow("302") << QString() << QByteArray() << answer(302) << QStringLiteral("请求失败!")
                         << QStringLiteral("HTTP 状态 302") << QStringList { failed };
    QTest::newRow("web page instead of a description")
        << QString() << QByteArray()
        << answer(200, "<!DOCTYPE html><html><body>Welcome to the hotel network</body></html>")
        << notADescription << QStringLiteral("回复不是 JSON") << QStringList { failed };
    QTest::newRow("array instead of a description")
        << QString() << QByteArray() << answer(200, R"([{"name":"P"}])") << notADescription
        << QStringLiteral("JSON 数组") << QStringList { failed };

    HttpFixtureServer::Response stalled;
    stalled.stall = true;
    QTest::newRow("stalled service") << QString() << QByteArray("1") << stalled << requestFailed
                                     << QStringLiteral("超过 1 秒没有收到数据")
                                     << QStringList { QStringLiteral("Error: …"), failed };
    HttpFixtureServer::Response huge;
    huge.streamBytes = 1024 * 1024 * 1024;
    QTest::newRow("1 GiB description")
        << QString() << QByteArray() << huge << requestFailed << QStringLiteral("超过 4 MiB 的上限")
        << QStringList { QStringLiteral("Error: …"), failed };

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString unreachable =
        QStringLiteral("http://127.0.0.1:%1/velmora").arg(probe.serverPort());
    probe.close();
    QTest::newRow("service unreachable")
        << unreachable << QByteArray() << answer(200) << requestFailed << QStringLiteral("原因：")
        << QStringList { QStringLiteral("Error: …"), failed };

    const QString invalid =
        QStringLiteral("服务地址无效：VELMORA_BASE_URL=\"127.0.0.1:8088/velmora\"，"
                       "应为 http 或 https 开头的完整地址。");
    QTest::newRow("invalid VELMORA_BASE_URL")
        << QStringLiteral("127.0.0.1:8088/velmora") << QByteArray() << answer(200) << invalid
        << QString() << QStringList { invalid, failed };
    const QString withQuery =
        QStringLiteral("服务地址无效：VELMORA_BASE_URL=\"http://127.0.0.1:8088/velmora?x=1\"，"
                       "不能带查询参数（?）或片段（#）。");
    QTest::newRow("base address with a query")
        << QStringLiteral("http://127.0.0.1:8088/velmora?x=1") << QByteArray() << answer(200)
        << withQuery << QString() << QStringList { withQuery, failed };
    const QString badTimeout = QStringLiteral("网络超时设置无效：VELMORA_NETWORK_TIMEOUT=\"0\"，"
                                              "应为 1 到 86400 之间的整数（秒）。");
    QTest::newRow("invalid VELMORA_NETWORK_TIMEOUT")
        << QString() << QByteArray("0") << answer(200) << badTimeout << QString()
        << QStringList { badTimeout, failed };
}

void TestStartup::productFailureEndsWithABox()
{
    QFETCH(QString, baseUrl);
    QFETCH(QByteArray, timeout);
    QFETCH(HttpFixtureServer::Response, response);
    QFETCH(QString, boxText);
    QFETCH(QString, reason);
    QFETCH(QStringList, log);

    if (!baseUrl.isEmpty())
        qputenv("VELMORA_BASE_URL", baseUrl.toUtf8());
    if (!timeout.isEmpty())
        qputenv("VELMORA_NETWORK_TIMEOUT", timeout);
    m_server->setResponse(productPath, response);

    LogCapture capture;
    MessageBoxCloser closer;
    ShownWindow shown;
    QCOMPARE(runStartup(&shown), -1);

    QVERIFY(!shown.seen);
    // The connecting window is gone before the box appears.
    QVERIFY(!shown.connectingWithBox);
    QCOMPARE(closer.boxesClosed(), 1);
    QCOMPARE(closer.title(), QStringLiteral("错误"));
    QCOMPARE(closer.text(), boxText);
    QCOMPARE(closer.icon(), QMessageBox::Critical);
    // A failed request may be tried again; a bad setting (which has no
    // address to show) would fail the same way, so only "确定" is offered.
    QCOMPARE(closer.buttons(),
             reason.isEmpty() ? QMessageBox::StandardButtons(QMessageBox::Ok)
                              : QMessageBox::Ok | QMessageBox::Retry);
    QVERIFY(!closer.hadParent());
    // Where and why, for whoever must find out what went wrong.
    if (reason.isEmpty()) {
        QCOMPARE(closer.informativeText(), QString());
    } else {
        const QString address =
            (baseUrl.isEmpty() ? m_server->baseUrl() + QStringLiteral("/velmora") : baseUrl)
            + QStringLiteral("/public/product.json?id=") + ServiceSettings::compiledIn().productId;
        QVERIFY2(closer.informativeText().contains(address)
                     && closer.informativeText().contains(reason),
                 qPrintable(closer.informativeText()));
    }
    QCOMPARE(withoutErrorStrings(capture.debugLines()), log);
    // Nothing more is fetched, and a redirection is not followed.
    QVERIFY(m_server->requestLines().size() <= 1);
}

void TestStartup::retryFromTheBox_data()
{
    QTest::addColumn<int>("secondDelayMs"); // how long the second try's answer takes
    QTest::addColumn<int>("secondStatus");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("boxes");

    QTest::newRow("works the second time") << 0 << 200 << 0 << 1;
    QTest::newRow("slow the second time") << 1500 << 200 << 0 << 1;
    QTest::newRow("fails again, then 确定") << 0 << 500 << -1 << 2;
}

void TestStartup::retryFromTheBox()
{
    QFETCH(int, secondDelayMs);
    QFETCH(int, secondStatus);
    QFETCH(int, exitCode);
    QFETCH(int, boxes);

    HttpFixtureServer::Response failed;
    failed.status = 404;
    m_server->setResponseOnce(productPath, failed);
    HttpFixtureServer::Response second;
    second.status = secondStatus;
    second.delayMs = secondDelayMs;
    second.body =
        QStringLiteral(R"({"name":"P","icon":"%1/img/icon.png","backgroundImage":"%1/img/bg.png"})")
            .arg(m_server->baseUrl())
            .toUtf8();
    m_server->setResponse(productPath, second);

    LogCapture log;
    MessageBoxCloser closer;
    closer.pressInTurn({ QMessageBox::Retry });
    ShownWindow shown;
    QCOMPARE(runStartup(&shown), exitCode);

    QCOMPARE(closer.boxesClosed(), boxes);
    QCOMPARE(shown.seen, exitCode == 0);
    // The second try waits in sight as the first did (the window is due at
    // once in these tests).
    if (secondDelayMs > 0)
        QVERIFY(shown.connectingSeen);
    QVERIFY(!shown.connectingWithBox);
    QVERIFY(!shown.connectingWithMainWindow);
    if (shown.seen) {
        QCOMPARE(shown.title, QStringLiteral("P"));
        QCOMPARE(QColor(shown.iconCentre), QColor(0, 200, 0));
        QCOMPARE(shown.versionsListed, 2);
    }
    const QString productRequest = QStringLiteral("GET /velmora/public/product.json?id=%1 HTTP/1.1")
                                       .arg(ServiceSettings::compiledIn().productId);
    QCOMPARE(m_server->requestLines().mid(0, 2), (QStringList { productRequest, productRequest }));
    QCOMPARE(m_server->requestLines().count(productRequest), 2); // nothing tries by itself
    QCOMPARE(withoutErrorStrings(log.debugLines()).mid(0, 2),
             (QStringList { QStringLiteral("Error: …"), QStringLiteral("加载产品信息失败") }));
}

void TestStartup::iconIsScaledForWindowSystems_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("icon");
    QTest::newRow("small, as it is") << QSize(32, 32) << QSize(32, 32);
    QTest::newRow("256, as it is") << QSize(256, 256) << QSize(256, 256);
    QTest::newRow("2048 x 2048") << QSize(2048, 2048) << QSize(256, 256);
    QTest::newRow("4096 x 4096, the pixel limit") << QSize(4096, 4096) << QSize(256, 256);
    QTest::newRow("wide") << QSize(600, 200) << QSize(256, 85);
    QTest::newRow("a line of pixels") << QSize(16384, 1) << QSize(256, 1);
}

// Window systems show icons of at most 256 pixels; X11 takes a window's whole
// icon in one request, which a 2048-pixel icon already exceeds.
void TestStartup::iconIsScaledForWindowSystems()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, icon);
    m_server->setResponse(
        productPath, 200,
        QStringLiteral(R"({"name":"P","icon":"%1/img/big.png","backgroundImage":"%1/img/bg.png"})")
            .arg(m_server->baseUrl())
            .toUtf8());
    m_server->setResponse(QStringLiteral("/img/big.png"), 200, stripedPicture(picture),
                          "image/png");

    LogCapture log;
    ShownWindow shown;
    QCOMPARE(runStartup(&shown), 0);
    QVERIFY(shown.seen);
    QCOMPARE(log.debugLines(), QStringList());
    QCOMPARE(shown.icon.size(), icon);
    const int middle = icon.height() / 2;
    QCOMPARE(QColor(shown.icon.pixel(icon.width() * 3 / 4, middle)), QColor(0, 200, 0));
    if (icon != picture) {
        // Smoothly: grey from the stripes, not one stripe or the other.
        const QColor stripes = shown.icon.pixelColor(icon.width() / 4, middle);
        QVERIFY2(qAbs(stripes.red() - 128) < 64 && qAbs(stripes.green() - 128) < 64,
                 qPrintable(stripes.name()));
    }
}

void TestStartup::pictureFailuresStillShowTheWindow_data()
{
    QTest::addColumn<QString>("productJson"); // %1: the fixture server
    // The two pictures are fetched at the same time, so both requests' own
    // lines come before what start-up makes of them, icon first.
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
        << QStringList { QStringLiteral("Error: …"), QStringLiteral("Error: …"),
                         QStringLiteral("加载icon失败"), QStringLiteral("加载背景图片失败") }
        << "P" << false << false;
    QTest::newRow("pictures that do not decode")
        << R"({"name":"P","icon":"%1/velmora/public/version_list.json","backgroundImage":"%1/velmora/public/version_list.json"})"
        << QStringList() << "P" << false << false;
    QTest::newRow("name is a number")
        << R"({"name":42,"icon":"%1/img/icon.png","backgroundImage":"%1/img/bg.png"})"
        << QStringList() << "" << true << true;
    QTest::newRow("description without any key")
        << R"({})"
        << QStringList { QStringLiteral("Error: …"), QStringLiteral("Error: …"),
                         QStringLiteral("加载icon失败"), QStringLiteral("加载背景图片失败") }
        << "" << false << false;
    // Pictures that declare 30000 × 30000 pixels are never decoded.
    const QString bomb = QStringLiteral("图片未解码：图片尺寸 30000 × 30000 像素超过上限"
                                        "（每边 16384 像素，共 16777216 像素）（%1/img/bomb.png）");
    QTest::newRow("picture bombs")
        << R"({"name":"P","icon":"%1/img/bomb.png","backgroundImage":"%1/img/bomb.png"})"
        << QStringList { bomb, bomb } << "P" << false << false;
    QTest::newRow("oversized pictures")
        << R"({"name":"P","icon":"%1/img/huge.png","backgroundImage":"%1/img/huge.png"})"
        << QStringList { QStringLiteral("Error: …"), QStringLiteral("Error: …"),
                         QStringLiteral("加载icon失败"), QStringLiteral("加载背景图片失败") }
        << "P" << false << false;
}

void TestStartup::pictureFailuresStillShowTheWindow()
{
    QFETCH(QString, productJson);
    QFETCH(QStringList, log);
    QFETCH(QString, title);
    QFETCH(bool, productIcon);
    QFETCH(bool, background);

    m_server->setResponse(productPath, 200, productJson.arg(m_server->baseUrl()).toUtf8());
    m_server->setResponse(QStringLiteral("/img/bomb.png"), 200,
                          TestData::pngDeclaring(30000, 30000), "image/png");
    HttpFixtureServer::Response huge;
    huge.streamBytes = 64 * 1024 * 1024;
    m_server->setResponse(QStringLiteral("/img/huge.png"), huge);

    LogCapture capture;
    MessageBoxCloser closer;
    ShownWindow shown;
    QCOMPARE(runStartup(&shown), 0);

    QVERIFY(shown.seen);
    QCOMPARE(closer.boxesClosed(), 0);
    for (QString &line : log)
        line = line.arg(m_server->baseUrl());
    QCOMPARE(withoutErrorStrings(capture.debugLines()), log);
    QCOMPARE(shown.title, title);
    QCOMPARE(shown.size, QSize(900, 600));

    // Without the product's icon, the program's own, on every platform.
    const QRgb defaultIcon = iconCentre(QIcon(QStringLiteral(":/resource/velmora-helper.png")));
    QCOMPARE(QColor(shown.iconCentre), productIcon ? QColor(0, 200, 0) : QColor(defaultIcon));
    QCOMPARE(shown.backgroundStyle == Qt::TexturePattern, background);
    if (background)
        QCOMPARE(shown.background.size(), QSize(900, 600));
}

void TestStartup::slowServiceShowsTheConnectingWindow()
{
    HttpFixtureServer::Response slow;
    slow.body =
        QStringLiteral(R"({"name":"P","icon":"%1/img/icon.png","backgroundImage":"%1/img/bg.png"})")
            .arg(m_server->baseUrl())
            .toUtf8();
    slow.delayMs = 300;
    m_server->setResponse(productPath, slow);

    MessageBoxCloser closer;
    ShownWindow shown;
    QCOMPARE(runStartup(&shown), 0);

    QVERIFY(shown.connectingSeen);
    QCOMPARE(shown.connectingText, QStringLiteral("|正在连接服务器…")); // the icon, then the text
    QVERIFY(shown.connectingIconShown);
    QVERIFY(shown.seen);
    QVERIFY(!shown.connectingWithMainWindow); // gone before the main window appears
    QCOMPARE(shown.title, QStringLiteral("P"));
    QCOMPARE(closer.boxesClosed(), 0);
}

void TestStartup::closingTheConnectingWindowEndsAtOnce_data()
{
    QTest::addColumn<int>("giveUp");
    QTest::addColumn<bool>("productAnswers"); // then the pictures and the list stall
    QTest::newRow("closed") << int(GiveUp::Close) << false;
    QTest::newRow("Escape") << int(GiveUp::Escape) << false;
    QTest::newRow("closed while the pictures and the list are fetched")
        << int(GiveUp::Close) << true;
}

void TestStartup::closingBeforeTheRequestsGoOutEndsAtOnce_data()
{
    QTest::addColumn<bool>("asItShows");
    // Closed in the moment the connecting window first shows, before the
    // description's request has had a chance to reach the service.
    QTest::newRow("before the description is asked for") << true;
    // Closed as the description's answer goes out, so that the requests
    // after it start once start-up has been given up.
    QTest::newRow("before the pictures and the list are asked for") << false;
}

void TestStartup::closingBeforeTheRequestsGoOutEndsAtOnce()
{
    QFETCH(bool, asItShows);
    // Every request would stall, but the description once it is asked for
    // second.
    m_server->setResponse(productPath, 200,
                          QStringLiteral(R"({"name":"P","icon":"%1/img/stalled.png",)"
                                         R"("backgroundImage":"%1/img/stalled.png"})")
                              .arg(m_server->baseUrl())
                              .toUtf8());
    HttpFixtureServer::Response stalled;
    stalled.stall = true;
    if (asItShows)
        m_server->setResponse(productPath, stalled);
    m_server->setResponse(QStringLiteral("/img/stalled.png"), stalled);
    m_server->setResponse(versionListPath, stalled);
    // From the moment the window is closed: how long a request takes to go
    // out differs (Wine's first connection takes seconds).
    QElapsedTimer sinceClosed;
    const auto closeTheConnectingWindow = [&sinceClosed] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *connecting = qobject_cast<ConnectingWindow *>(widget)) {
                sinceClosed.start();
                connecting->close();
            }
        }
    };
    ShowWatcher watcher(closeTheConnectingWindow);
    if (asItShows) {
        qApp->installEventFilter(&watcher);
    } else {
        connect(m_server.data(), &HttpFixtureServer::answering, this,
                [closeTheConnectingWindow](const QString &path) {
                    if (path == productPath)
                        closeTheConnectingWindow();
                });
    }

    MessageBoxCloser closer;
    ShownWindow shown;
    QCOMPARE(runStartup(&shown), -1);
    QVERIFY(sinceClosed.isValid());
    QVERIFY2(sinceClosed.elapsed() < endsWithinMs,
             qPrintable(QString::number(sinceClosed.elapsed())));
    QVERIFY(!shown.seen);
    QCOMPARE(closer.boxesClosed(), 0);
}

void TestStartup::quitAtAnyMomentEndsStartUp_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("before anything") << QStringLiteral("start");
    QTest::newRow("while the description is asked for") << QStringLiteral("description");
    QTest::newRow("as the description is answered") << QStringLiteral("answered");
    QTest::newRow("while the pictures and the list are asked for") << QStringLiteral("parts");
    QTest::newRow("while the error box shows") << QStringLiteral("box");
}

void TestStartup::quitAtAnyMomentEndsStartUp()
{
    QFETCH(QString, moment);
    HttpFixtureServer::Response stalled;
    stalled.stall = true;
    m_server->setResponse(QStringLiteral("/img/stalled.png"), stalled);
    m_server->setResponse(versionListPath, stalled);
    if (moment == QLatin1String("box")) {
        m_server->setResponse(productPath, 500, QByteArray());
    } else if (moment == QLatin1String("start") || moment == QLatin1String("description")) {
        m_server->setResponse(productPath, stalled);
    } else {
        m_server->setResponse(productPath, 200,
                              QStringLiteral(R"({"name":"P","icon":"%1/img/stalled.png",)"
                                             R"("backgroundImage":"%1/img/stalled.png"})")
                                  .arg(m_server->baseUrl())
                                  .toUtf8());
    }

    // The status a session's end or another part of the program asks for.
    constexpr int quitStatus = 3;
    // From the moment of the quit: how long a request takes to go out
    // differs (Wine's first connection takes seconds).
    QElapsedTimer sinceQuit;
    const auto quit = [&sinceQuit] {
        if (!sinceQuit.isValid())
            sinceQuit.start();
        QCoreApplication::exit(quitStatus);
    };
    if (moment == QLatin1String("start"))
        QTimer::singleShot(0, this, quit);
    if (moment == QLatin1String("answered")) {
        connect(m_server.data(), &HttpFixtureServer::answering, this, quit);
    }
    QTimer when;
    connect(&when, &QTimer::timeout, this, [this, moment, quit] {
        const int asked = m_server->requestLines().size();
        const bool boxShows = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if ((moment == QLatin1String("description") && asked == 1)
            || (moment == QLatin1String("parts") && asked == 4)
            || (moment == QLatin1String("box") && boxShows))
            quit();
    });
    when.start(10);

    // In Qt 5 a quit outside the application's own loop ends every loop
    // started after it, until that loop runs again: the next test needs it.
    const auto forgetTheQuit = qScopeGuard([] {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    });
    ShownWindow shown;
#ifndef Q_OS_WIN
    const std::clock_t cpuBefore = std::clock();
#endif
    QCOMPARE(runStartup(&shown), quitStatus);
    QVERIFY(sinceQuit.isValid());
    QVERIFY2(sinceQuit.elapsed() < endsWithinMs, qPrintable(QString::number(sinceQuit.elapsed())));
#ifndef Q_OS_WIN
    // No busy wait meanwhile (on Windows clock() counts wall time, not CPU).
    const double cpuSeconds = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    QVERIFY2(cpuSeconds < 0.8, qPrintable(QString::number(cpuSeconds)));
#endif
    QVERIFY(!shown.seen);
    // Nothing of the start-up is left on screen.
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible() || qobject_cast<ToastWindow *>(widget),
                 qPrintable(widget->objectName()));
}

void TestStartup::listFailureToastShowsOverTheMainWindow()
{
    // The connecting window is up, and active, while the list fails.
    HttpFixtureServer::Response slow;
    slow.body =
        QStringLiteral(R"({"name":"P","icon":"%1/img/icon.png","backgroundImage":"%1/img/bg.png"})")
            .arg(m_server->baseUrl())
            .toUtf8();
    slow.delayMs = 200;
    m_server->setResponse(productPath, slow);
    m_server->setResponse(versionListPath, 500, QByteArray());
    HttpFixtureServer::Response slowPicture;
    slowPicture.body = iconPicture();
    slowPicture.delayMs = 300;
    m_server->setResponse(QStringLiteral("/img/icon.png"), slowPicture);

    bool toastBeforeWindow = false;
    bool windowSeen = false;
    bool connectingSeen = false;
    QRect toastFrame;
    QRect windowFrame;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        MainWindow *window = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<ConnectingWindow *>(widget) && widget->isVisible())
                connectingSeen = true;
            if (auto *main = qobject_cast<MainWindow *>(widget); main && main->isVisible())
                window = main;
        }
        if (window)
            windowSeen = true;
        for (ToastWindow *toast : Toasts::alive()) {
            if (!toast->isVisible())
                continue;
            if (!windowSeen) {
                toastBeforeWindow = true;
                continue;
            }
            if (!window)
                continue; // closed already, the toast fading
            toastFrame = toast->frameGeometry();
            windowFrame = window->frameGeometry();
            window->close();
        }
    });
    watcher.start(10);

    LogCapture log;
    QCOMPARE(Startup::run(0), 0);
    QVERIFY(connectingSeen);
    QVERIFY(!toastBeforeWindow);
    QVERIFY(!toastFrame.isNull());
    QVERIFY2((toastFrame.center() - windowFrame.center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("toast at %1,%2; window centre %3,%4")
                            .arg(toastFrame.center().x())
                            .arg(toastFrame.center().y())
                            .arg(windowFrame.center().x())
                            .arg(windowFrame.center().y())));
}

void TestStartup::closingTheConnectingWindowEndsAtOnce()
{
    QFETCH(int, giveUp);
    QFETCH(bool, productAnswers);
    // The service never answers, and the time limit is the compiled-in one.
    HttpFixtureServer::Response stalled;
    stalled.stall = true;
    if (productAnswers) {
        m_server->setResponse(productPath, 200,
                              QStringLiteral(R"({"name":"P","icon":"%1/img/stalled.png",)"
                                             R"("backgroundImage":"%1/img/stalled.png"})")
                                  .arg(m_server->baseUrl())
                                  .toUtf8());
        m_server->setResponse(QStringLiteral("/img/stalled.png"), stalled);
        m_server->setResponse(versionListPath, stalled);
    } else {
        m_server->setResponse(productPath, stalled);
    }

    MessageBoxCloser closer;
    ShownWindow shown;
    // Given up on once the service has been asked: for the description, or
    // for the pictures and the list too, however slowly the requests go out.
    const int asked = productAnswers ? 4 : 1;
    const auto allAsked = [this, asked] {
        return m_server->requestLines().size() == asked;
    };
    QCOMPARE(runStartup(&shown, GiveUp(giveUp), allAsked), -1);
    QVERIFY(shown.sinceGivenUp.isValid());
    QVERIFY2(shown.sinceGivenUp.elapsed() < endsWithinMs,
             qPrintable(QString::number(shown.sinceGivenUp.elapsed())));
    QVERIFY(shown.connectingSeen);
    QVERIFY(!shown.seen);
    QCOMPARE(closer.boxesClosed(), 0);
    QCOMPARE(m_server->requestLines().size(), asked);
}

void TestStartup::stalledIconStillShowsTheWindow()
{
    qputenv("VELMORA_NETWORK_TIMEOUT", "1");
    m_server->setResponse(
        productPath, 200,
        QStringLiteral(
            R"({"name":"P","icon":"%1/img/stalled.png","backgroundImage":"%1/img/bg.png"})")
            .arg(m_server->baseUrl())
            .toUtf8());
    HttpFixtureServer::Response stalled;
    stalled.stall = true;
    m_server->setResponse(QStringLiteral("/img/stalled.png"), stalled);

    LogCapture capture;
    ShownWindow shown;
    QCOMPARE(runStartup(&shown), 0);
    QVERIFY(shown.seen);
    QVERIFY(shown.connectingSeen); // the user saw the program wait
    QCOMPARE(shown.versionsListed, 2);
    QCOMPARE(shown.backgroundStyle, Qt::TexturePattern);
    QCOMPARE(capture.debugLines(),
             (QStringList { QStringLiteral("Error:  \"超过 1 秒没有收到数据\""),
                            QStringLiteral("加载icon失败") }));
}

void TestStartup::qtTextsAreChineseWhateverTheLocale()
{
    QLocale::setDefault(QLocale::c());
    QVERIFY(Startup::useChineseTexts());
    QCOMPARE(QLocale().language(), QLocale::Chinese);

    // Qt's own texts, such as the error box's only button.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("x"),
                    QMessageBox::Ok);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("复制(&C)"));
}

void TestStartup::signedService_data()
{
    // Which file's signature is bad, and how; what the user then sees.
    QTest::addColumn<QString>("file"); // product, list, icon, background; empty: none
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason"); // in the box's details or the log

    const QString none;
    QTest::newRow("all signed") << none << none << none;
    QTest::newRow("legacy signature")
        << QStringLiteral("list") << QStringLiteral("legacy") << QStringLiteral("旧式的“Ed”签名");
    const QStringList files { QStringLiteral("product"), QStringLiteral("list"),
                              QStringLiteral("icon"), QStringLiteral("background") };
    const QList<QPair<QString, QString>> faults {
        { QStringLiteral("missing"), QStringLiteral("的签名无法获取（HTTP 状态 404") },
        { QStringLiteral("empty"), QStringLiteral("没有签名") },
        { QStringLiteral("huge"), QStringLiteral("超过 4 KiB 的上限") },
        { QStringLiteral("web page"), QStringLiteral("签名无效") },
        { QStringLiteral("truncated"), QStringLiteral("签名无效") },
        { QStringLiteral("other algorithm"), QStringLiteral("签名无效") },
        { QStringLiteral("another key"), QStringLiteral("另一个密钥") },
        { QStringLiteral("changed file"), QStringLiteral("文件被改动过") },
        { QStringLiteral("changed trusted comment"), QStringLiteral("可信注释被改动过") },
        { QStringLiteral("another file's signature"), QStringLiteral("另一个文件") },
        { QStringLiteral("another product's signature"), QStringLiteral("另一个产品") },
    };
    for (const QString &file : files) {
#ifdef Q_OS_WIN
        // Under Wine every start-up takes seconds: the whole table for the
        // version list, whose links are what an attacker wants; the same
        // check serves the other files, whose rows run on Linux.
        if (file != QLatin1String("list"))
            continue;
#endif
        for (const auto &fault : faults) {
            QTest::addRow("%s: %s", qPrintable(file), qPrintable(fault.first))
                << file << fault.first << fault.second;
        }
    }
    QTest::newRow("list fails, its signature stalls")
        << QStringLiteral("list") << QStringLiteral("file fails") << QStringLiteral("Not Found");
    QTest::newRow("malformed key")
        << none << QStringLiteral("malformed key") << QStringLiteral("VELMORA_SIGNING_KEY");
}

void TestStartup::signedService()
{
    QFETCH(QString, file);
    QFETCH(QString, fault);
    QFETCH(QString, reason);

    const MinisignSigner vendor;
    const MinisignSigner stranger(MinisignSigner::Key::Fresh);
    qputenv("VELMORA_SIGNING_KEY",
            fault == QLatin1String("malformed key") ? QByteArray("RWQ-not-a-key")
                                                    : vendor.publicKey().toUtf8());
    // The four files, as the vendor published them.
    const QHash<QString, QString> paths {
        { QStringLiteral("product"), productPath },
        { QStringLiteral("list"), versionListPath },
        { QStringLiteral("icon"), QStringLiteral("/img/icon.png") },
        { QStringLiteral("background"), QStringLiteral("/img/bg.png") },
    };
    QHash<QString, QByteArray> bodies {
        { QStringLiteral("product"),
          QStringLiteral(R"({"id":"%2","name":"P","icon":"%1/img/icon.png",)"
                         R"("backgroundImage":"%1/img/bg.png"})")
              .arg(m_server->baseUrl(), ServiceSettings::compiledIn().productId)
              .toUtf8() },
        { QStringLiteral("list"),
          R"([{"id":"1","name":"基础版","url":"https://download.velmora.example/1.exe"},)"
          R"({"id":"2","name":"专业版"}])" },
        { QStringLiteral("icon"), iconPicture() },
        { QStringLiteral("background"), backgroundPicture() },
    };
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
        const QString name = it.value().section(QLatin1Char('/'), -1);
        const QByteArray body = bodies.value(it.key());
        QByteArray signature = vendor.sign(body, name);
        HttpFixtureServer::Response fileAnswer;
        fileAnswer.body = body;
        HttpFixtureServer::Response signatureAnswer;
        if (it.key() == file) {
            if (fault == QLatin1String("legacy"))
                signature = vendor.sign(body, name, {}, MinisignSigner::Algorithm::Legacy);
            else if (fault == QLatin1String("missing"))
                signatureAnswer.status = 404;
            else if (fault == QLatin1String("empty"))
                signature.clear();
            else if (fault == QLatin1String("huge"))
                signature = QByteArray(64 * 1024, 'A');
            else if (fault == QLatin1String("web page"))
                signature = "<!DOCTYPE html><html><body>Welcome</body></html>";
            else if (fault == QLatin1String("truncated"))
                signature.truncate(signature.size() / 2);
            else if (fault == QLatin1String("other algorithm"))
                signature = vendor.sign(body, name).replace("RUR", "RXR"); // not "ED"/"Ed"
            else if (fault == QLatin1String("another key"))
                signature = stranger.sign(body, name);
            else if (fault == QLatin1String("changed file"))
                fileAnswer.body = QByteArray(body).replace("P", "Q").replace("基础版", "改过的版");
            else if (fault == QLatin1String("changed trusted comment"))
                signature.replace("timestamp:", "timestamq:");
            else if (fault == QLatin1String("another file's signature"))
                signature = vendor.sign(body, QStringLiteral("other.json"));
            else if (fault == QLatin1String("another product's signature")) {
                MinisignSigner::Fields otherProduct;
                otherProduct.product = QStringLiteral("99");
                signature = vendor.sign(body, name, otherProduct);
            } else if (fault == QLatin1String("file fails")) {
                fileAnswer.status = 404;
                signatureAnswer.stall = true;
            }
        }
        signatureAnswer.body = signature;
        m_server->setResponse(it.value(), fileAnswer);
        m_server->setResponse(it.value() + QStringLiteral(".minisig"), signatureAnswer);
    }

    LogCapture log;
    MessageBoxCloser closer;
    ShownWindow shown;
    QElapsedTimer clock;
    clock.start();
    const int status = runStartup(&shown);
    // Not a wait for a time limit (30 s): a refused file fails at once.
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    const QString logText = log.debugLines().join(QLatin1Char('\n'));

    if (fault == QLatin1String("malformed key")) {
        // Refused at start, before anything is asked of the service.
        QCOMPARE(status, -1);
        QCOMPARE(closer.boxesClosed(), 1);
        QVERIFY2(closer.text().contains(reason), qPrintable(closer.text()));
        QCOMPARE(m_server->requestLines(), QStringList());
        return;
    }
    // Each file was asked for with its signature, the query kept.
    if (file != QLatin1String("product")) {
        QVERIFY2(m_server->requestLines().contains(
                     QStringLiteral("GET /velmora/public/product.json.minisig?id=%1 HTTP/1.1")
                         .arg(ServiceSettings::compiledIn().productId)),
                 qPrintable(m_server->requestLines().join(QLatin1Char('\n'))));
    }
    if (file == QLatin1String("product")) {
        // The box "错误", with the reason; no window.
        QCOMPARE(status, -1);
        QVERIFY(!shown.seen);
        QCOMPARE(closer.boxesClosed(), 1);
        QCOMPARE(closer.text(), QStringLiteral("请求服务器失败"));
        QVERIFY2(closer.informativeText().contains(QStringLiteral("product.json"))
                     && closer.informativeText().contains(reason),
                 qPrintable(closer.informativeText()));
        return;
    }

    // The window shows, with nothing that failed its signature.
    QCOMPARE(status, 0);
    QVERIFY(shown.seen);
    QCOMPARE(closer.boxesClosed(), 0);
    QCOMPARE(shown.versionsListed, file == QLatin1String("list") && !reason.isEmpty() ? 0 : 2);
    const bool iconRefused = file == QLatin1String("icon");
    QCOMPARE(QColor(shown.iconCentre) == QColor(0, 200, 0), !iconRefused);
    const bool backgroundRefused = file == QLatin1String("background");
    QCOMPARE(shown.backgroundStyle == Qt::TexturePattern, !backgroundRefused);
    if (iconRefused)
        QVERIFY(log.debugLines().contains(QStringLiteral("加载icon失败")));
    if (backgroundRefused)
        QVERIFY(log.debugLines().contains(QStringLiteral("加载背景图片失败")));
    if (file == QLatin1String("list") && !reason.isEmpty())
        QCOMPARE(shown.toasts, QStringList { QStringLiteral("获取版本列表失败") });
    // The first file taken starts the record of accepted signatures, in the
    // application-data folder.
    const QString recordCreated = QStringLiteral("签名记录 %1 不存在，已新建")
                                      .arg(QDir::toNativeSeparators(SigningRecord::defaultPath(
                                          ServiceSettings::compiledIn().productId)));
    if (reason.isEmpty())
        QCOMPARE(log.debugLines(), QStringList { recordCreated });
    else
        QVERIFY2(logText.contains(reason), qPrintable(logText));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
