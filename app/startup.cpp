#include "app/startup.h"

#include "app/mainwindow.h"
#include "net/httpclient.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QUrl>

#include <exception>

namespace {

const QString productId = QStringLiteral("88");

void applyStyleSheet()
{
    QFile file(QStringLiteral("://velmora_ss.css"));
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.readAll();
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    qApp->setStyleSheet(QString::fromUtf8(bytes));
}

QByteArray download(const QString &address)
{
    return HTTPClient::instance().GetBytes<QByteArray>(
        QNetworkRequest(QUrl(address, QUrl::TolerantMode)), [](QByteArray body) { return body; });
}

void applyProductIcon(const MainWindow &window)
{
    try {
        QImage image;
        image.loadFromData(download(window.getProductInfo().icon));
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
        QPixmap picture;
        picture.loadFromData(download(window.getProductInfo().backgroundImage));
        // Bytes that are no picture would give an empty brush and an unpainted
        // window: keep the default background instead.
        if (picture.isNull())
            return;
        const QPixmap stretched =
            picture.scaled(window.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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

int run()
{
    applyStyleSheet();
#ifndef Q_OS_WIN
    // Windows takes the executable's own icon resource; elsewhere the same
    // picture comes from the resource bundle until the product icon arrives.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resource/velmora-helper.png")));
#endif

    ProductInfo productInfo;
    try {
        productInfo = HTTPClient::instance().GetProductById(productId);
    } catch (const std::exception &error) {
        qDebug() << "加载产品信息失败";
        QMessageBox::critical(nullptr, QStringLiteral("错误"), QString::fromUtf8(error.what()),
                              QMessageBox::Ok);
        return -1;
    }

    MainWindow window(productInfo);
    window.setFixedWidth(900);
    window.setFixedHeight(600);
    window.setWindowTitle(window.getProductInfo().name);

    applyProductIcon(window);
    applyBackground(window);

    window.show();
    return QApplication::exec();
}

} // namespace Startup
