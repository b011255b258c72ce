#include "app/startup.h"

#include "app/connectingwindow.h"
#include "app/mainwindow.h"
#include "net/httpclient.h"
#include "net/picturereader.h"
#include "net/requesterror.h"
#include "net/servicesettings.h"
#include "pages/versionpage.h"
#include "widgets/accessiblefactory.h"

#include <QApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScopedPointer>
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

// The picture that stands for the program until the product's icon is set.
// Windows takes the executable's own icon resource; elsewhere the same picture
// comes from the resource bundle. Decoding it costs some milliseconds, so it
// is set only once a window is about to show it.
void useBundledIcon()
{
#ifndef Q_OS_WIN
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resource/velmora-helper.png")));
#endif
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

// A downloaded picture: the image (null when the bytes are no picture or too
// large to decode), the line that says why a picture was refused for its
// size, and whether the download itself failed.
struct Picture
{
    QImage image;
    QString refusal;
    bool failed = false;
};

Picture downloadPicture(const QString &address)
{
    Picture result;
    try {
        const PictureReader::Result picture = PictureReader::download(address);
        if (picture.tooLarge)
            result.refusal = QStringLiteral("图片未解码：%1（%2）").arg(picture.problem, address);
        result.image = picture.image;
    } catch (const std::exception &) {
        result.failed = true;
    }
    return result;
}

// Returns whether the product's icon is now the program's.
bool applyProductIcon(const Picture &icon)
{
    if (icon.failed) {
        qDebug() << "加载icon失败";
        return false;
    }
    if (!icon.refusal.isEmpty())
        qDebug().noquote() << icon.refusal;
    // A picture that does not decode leaves the default icon in place.
    if (icon.image.isNull())
        return false;
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon.image)));
    return true;
}

void applyBackground(MainWindow &window, const Picture &background)
{
    if (background.failed) {
        qDebug() << "加载背景图片失败";
        return;
    }
    if (!background.refusal.isEmpty())
        qDebug().noquote() << background.refusal;
    // Bytes that are no picture would give an empty brush and an unpainted
    // window: keep the default background instead.
    if (background.image.isNull())
        return;
    // Stretched to the window in device pixels, so that a sharp picture stays
    // sharp on a high-density screen.
    const qreal ratio = window.devicePixelRatioF();
    QPixmap stretched = QPixmap::fromImage(background.image.scaled(
        window.size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    stretched.setDevicePixelRatio(ratio);
    QPalette palette;
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(stretched));
    window.setPalette(palette);
}

// Fetches the icon, the background picture and the window's version list at
// the same time: each request still has its own wait, but the waits run one
// inside the other instead of one after the other, so that the three cost
// one round trip to the service rather than three. Returns once all three
// have ended.
void fetchWhatTheWindowShows(MainWindow &window, Picture *icon, Picture *background)
{
    QEventLoop allEnded;
    int running = 0;
    const auto ended = [&running, &allEnded] {
        if (--running == 0)
            allEnded.quit();
    };

    // The version page asks for its list as soon as the event loop runs.
    auto *page = window.findChild<VersionPage *>();
    bool listEnded = false;
    const auto listEnd = [&listEnded, &ended] {
        if (!listEnded) {
            listEnded = true;
            ended();
        }
    };
    if (page && page->isWaitingForVersionList()) {
        ++running;
        QObject::connect(page, &VersionPage::versionListFinished, &allEnded, listEnd);
        QObject::connect(page, &QObject::destroyed, &allEnded, listEnd);
    }
    const ProductInfo &product = window.getProductInfo();
    running += 2;
    QTimer::singleShot(0, &allEnded, [&] {
        *icon = downloadPicture(product.icon);
        ended();
    });
    QTimer::singleShot(0, &allEnded, [&] {
        *background = downloadPicture(product.backgroundImage);
        ended();
    });
    allEnded.exec();
}

} // namespace

namespace Startup {

void setApplicationAttributes()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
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

    MainWindow window(productInfo);
    window.setWindowTitle(window.getProductInfo().name);

    Picture icon;
    Picture background;
    fetchWhatTheWindowShows(window, &icon, &background);
    stopConnecting();
    if (cancelled)
        return -1;
    if (!applyProductIcon(icon))
        useBundledIcon();
    applyBackground(window, background);

    window.show();
    return QApplication::exec();
}

} // namespace Startup
