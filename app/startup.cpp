#include "app/startup.h"

#include "app/connectingwindow.h"
#include "app/mainwindow.h"
#include "net/httpclient.h"
#include "net/picturedownload.h"
#include "net/requesterror.h"
#include "net/servicesettings.h"
#include "pages/versionpage.h"
#include "widgets/accessiblefactory.h"

#include <QApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScopedPointer>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include <exception>

namespace {

void applyStyleSheet()
{
    QFile file(QStringLiteral(":/velmora_ss.css"));
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.readAll();
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    qApp->setStyleSheet(QString::fromUtf8(bytes));
}

// The picture that stands for the program until the product's icon is set,
// from the resource bundle on every platform: on Windows the executable's icon
// resource shows in Explorer and the taskbar, but a window without an icon of
// its own gets an empty title-bar icon there. Decoding it costs some
// milliseconds, so it is set only once a window is about to show it.
void useBundledIcon()
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resource/velmora-helper.png")));
}

enum class Retry { NotOffered, Offered, Asked };

// The box that tells why the product description could not be read: the
// failure's message for the user, and where and why for whoever must find out
// what went wrong. With "重试" offered, returns Asked when the user pressed it;
// "确定" and closing the box end start-up.
Retry showStartupError(const std::exception &error, Retry offer)
{
    useBundledIcon();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), QString::fromUtf8(error.what()),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    QPushButton *retry = nullptr;
    if (offer == Retry::Offered) {
        retry = box.addButton(QMessageBox::Retry);
        retry->setText(QStringLiteral("重试"));
        retry->setAccessibleName(QStringLiteral("重试"));
    }
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    if (const auto *request = dynamic_cast<const RequestError *>(&error)) {
        box.setInformativeText(
            QStringLiteral("<p>地址：%1<br/>原因：%2</p>")
                .arg(request->address().toHtmlEscaped(), request->reason().toHtmlEscaped()));
    }
    // Wide enough for an address on one line: a message box sizes itself to
    // its main text, and the grid of its layout is the one way to widen it.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        grid->addItem(new QSpacerItem(520, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
    return retry && box.clickedButton() == retry ? Retry::Asked : offer;
}

// Why a picture was not decoded for its size, for the log; empty otherwise.
QString refusalOf(const PictureDownload &download)
{
    if (!download.picture().tooLarge)
        return QString();
    return QStringLiteral("图片未解码：%1（%2）")
        .arg(download.picture().problem, download.address());
}

// Returns whether the product's icon is now the program's.
bool applyProductIcon(const PictureDownload &icon)
{
    if (icon.failed()) {
        qDebug() << "加载icon失败";
        return false;
    }
    const QString refusal = refusalOf(icon);
    if (!refusal.isEmpty())
        qDebug().noquote() << refusal;
    // A picture that does not decode leaves the default icon in place.
    if (icon.picture().image.isNull())
        return false;
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon.picture().image)));
    return true;
}

// The size the background is stretched to before there is a window: the
// window's in device pixels on the screen it will open on.
QSize backgroundSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return MainWindow::fixedSize() * (screen ? screen->devicePixelRatio() : 1.0);
}

void applyBackground(MainWindow &window, const PictureDownload &background)
{
    if (background.failed()) {
        qDebug() << "加载背景图片失败";
        return;
    }
    const QString refusal = refusalOf(background);
    if (!refusal.isEmpty())
        qDebug().noquote() << refusal;
    // Bytes that are no picture would give an empty brush and an unpainted
    // window: keep the default background instead.
    if (background.picture().image.isNull())
        return;
    // Stretched to the window in device pixels, so that a sharp picture stays
    // sharp on a high-density screen; done on the download's thread unless
    // the window's screen turned out to differ.
    const qreal ratio = window.devicePixelRatioF();
    QImage stretched = background.stretched();
    if (stretched.size() != window.size() * ratio) {
        stretched = background.picture().image.scaled(window.size() * ratio, Qt::IgnoreAspectRatio,
                                                      Qt::SmoothTransformation);
    }
    QPixmap pixmap = QPixmap::fromImage(stretched);
    pixmap.setDevicePixelRatio(ratio);
    QPalette palette;
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(pixmap));
    window.setPalette(palette);
}

// Waits until the icon, the background picture and the window's version list
// have all ended, however each ended. The three requests run at the same
// time, each with its own wait, so that they cost one round trip to the
// service rather than three.
void waitForWhatTheWindowShows(MainWindow &window, const PictureDownload &icon,
                               const PictureDownload &background)
{
    QEventLoop loop;
    QObject::connect(&icon, &QThread::finished, &loop, &QEventLoop::quit);
    QObject::connect(&background, &QThread::finished, &loop, &QEventLoop::quit);
    // The version page asks for its list as soon as the event loop runs.
    const QPointer<VersionPage> page = window.findChild<VersionPage *>();
    if (page) {
        QObject::connect(page, &VersionPage::versionListFinished, &loop, &QEventLoop::quit);
        QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
    }
    while (!icon.isFinished() || !background.isFinished()
           || (page && page->isWaitingForVersionList())) {
        loop.exec();
    }
}

} // namespace

namespace Startup {

void setApplicationAttributes()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // The screen's own scale, unrounded: at 125 % and 150 % the window is 1.25
    // and 1.5 times its size, not 1 and 2 times (which left it too small, or
    // taller than a 1080-pixel screen).
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

bool useChineseTexts()
{
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    QLocale::setDefault(chinese);
    auto *translator = new QTranslator(QCoreApplication::instance());
    // qtbase's own catalogue: "qt_zh_CN" only pulls in catalogues of modules
    // this program does not use, and fails where those are not shipped.
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        delete translator; // Qt's English texts, then: the program still runs
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

int run(int connectingWindowDelayMs)
{
    useChineseTexts();
    AccessibleFactory::install();
    applyStyleSheet();

    // When the service is slow the user sees that the program is waiting, and
    // may give up by closing that window. It is built only when it is due.
    bool cancelled = false;
    QScopedPointer<ConnectingWindow> connecting;
    QTimer appear;
    appear.setSingleShot(true);
    QObject::connect(&appear, &QTimer::timeout, &appear, [&connecting, &cancelled] {
        if (!connecting) {
            useBundledIcon();
            connecting.reset(new ConnectingWindow);
            QObject::connect(
                connecting.data(), &ConnectingWindow::cancelled, connecting.data(), [&cancelled] {
                    cancelled = true;
                    HTTPClient::instance().abortPendingRequests(QStringLiteral("用户取消了连接"));
                });
        }
        connecting->show();
    });
    const auto stopConnecting = [&appear, &connecting] {
        appear.stop();
        if (connecting)
            connecting->hide();
    };

    // The product description; after a failure the user may try again, as
    // often as needed, and each try waits in sight as the first did.
    ProductInfo productInfo;
    try {
        // The settings are read and checked once; a bad one ends start-up
        // like a failed request, and trying again would not mend it.
        HTTPClient::instance().setSettings(ServiceSettings::fromEnvironment());
    } catch (const std::exception &error) {
        qDebug() << "加载产品信息失败";
        showStartupError(error, Retry::NotOffered);
        return -1;
    }
    for (;;) {
        appear.start(connectingWindowDelayMs);
        try {
            productInfo =
                HTTPClient::instance().GetProductById(HTTPClient::instance().settings().productId);
            break;
        } catch (const std::exception &error) {
            stopConnecting();
            qDebug() << "加载产品信息失败";
            if (cancelled || showStartupError(error, Retry::Offered) != Retry::Asked)
                return -1;
        }
    }

    // The pictures are downloaded and decoded on threads of their own while
    // the window is built and asks for its version list.
    QScopedPointer<PictureDownload> icon(new PictureDownload(productInfo.icon));
    QScopedPointer<PictureDownload> background(
        new PictureDownload(productInfo.backgroundImage, backgroundSize()));
    icon->start();
    background->start();

    MainWindow window(productInfo);
    window.setWindowTitle(window.getProductInfo().name);
    waitForWhatTheWindowShows(window, *icon, *background);
    stopConnecting();
    if (cancelled)
        return -1;
    if (!applyProductIcon(*icon))
        useBundledIcon();
    applyBackground(window, *background);
    // The decoded pictures are in the icon and the palette now; the program
    // does not keep a second copy of them while it runs.
    icon.reset();
    background.reset();

    window.show();
    return QApplication::exec();
}

} // namespace Startup
