#include "app/startup.h"

#include "app/connectingwindow.h"
#include "app/mainwindow.h"
#include "net/httpclient.h"
#include "net/picturereader.h"
#include "net/requesterror.h"
#include "net/servicesettings.h"
#include "widgets/accessiblefactory.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QGridLayout>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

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

// The box that ends a start-up whose product description could not be read:
// the failure's message for the user, and where and why for whoever must find
// out what went wrong.
void showStartupError(const std::exception &error)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), QString::fromUtf8(error.what()),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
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
}

// A downloaded picture, or a null image when it is no picture or too large to
// decode; only the latter is worth a line in the log.
QImage downloadPicture(const QString &address)
{
    const PictureReader::Result picture = PictureReader::download(address);
    if (picture.tooLarge)
        qDebug().noquote() << QStringLiteral("图片未解码：%1（%2）").arg(picture.problem, address);
    return picture.image;
}

void applyProductIcon(const MainWindow &window)
{
    try {
        const QImage image = downloadPicture(window.getProductInfo().icon);
        // A picture that does not decode leaves the default icon in place.
        if (!image.isNull())
            QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
    } catch (const std::exception &) {
        qDebug() << "加载icon失败";
    }
}

void applyBackground(MainWindow &window)
{
    try {
        const QImage image = downloadPicture(window.getProductInfo().backgroundImage);
        // Bytes that are no picture would give an empty brush and an unpainted
        // window: keep the default background instead.
        if (image.isNull())
            return;
        // Stretched to the window in device pixels, so that a sharp picture
        // stays sharp on a high-density screen.
        const qreal ratio = window.devicePixelRatioF();
        QPixmap stretched = QPixmap::fromImage(
            image.scaled(window.size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        stretched.setDevicePixelRatio(ratio);
        QPalette palette;
        palette.setBrush(QPalette::All, QPalette::Window, QBrush(stretched));
        window.setPalette(palette);
    } catch (const std::exception &) {
        qDebug() << "加载背景图片失败";
    }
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
    if (!translator->load(chinese, QStringLiteral("qt"), QStringLiteral("_"),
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
#ifndef Q_OS_WIN
    // Windows takes the executable's own icon resource; elsewhere the same
    // picture comes from the resource bundle until the product icon arrives.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resource/velmora-helper.png")));
#endif

    // When the service is slow the user sees that the program is waiting, and
    // may give up by closing that window.
    ConnectingWindow connecting;
    QTimer appear;
    appear.setSingleShot(true);
    QObject::connect(&appear, &QTimer::timeout, &connecting, &QWidget::show);
    appear.start(connectingWindowDelayMs);
    bool cancelled = false;
    QObject::connect(&connecting, &ConnectingWindow::cancelled, &connecting, [&cancelled] {
        cancelled = true;
        HTTPClient::instance().abortPendingRequests(QStringLiteral("用户取消了连接"));
    });
    const auto stopConnecting = [&] {
        appear.stop();
        connecting.hide();
    };

    ProductInfo productInfo;
    try {
        // The settings are read and checked once; a bad one ends start-up
        // like a failed request.
        HTTPClient::instance().setSettings(ServiceSettings::fromEnvironment());
        productInfo =
            HTTPClient::instance().GetProductById(HTTPClient::instance().settings().productId);
    } catch (const std::exception &error) {
        stopConnecting();
        qDebug() << "加载产品信息失败";
        if (!cancelled)
            showStartupError(error);
        return -1;
    }

    MainWindow window(productInfo);
    window.setWindowTitle(window.getProductInfo().name);

    applyProductIcon(window);
    if (!cancelled)
        applyBackground(window);
    stopConnecting();
    if (cancelled)
        return -1;

    window.show();
    return QApplication::exec();
}

} // namespace Startup
