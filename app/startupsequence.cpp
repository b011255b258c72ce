#include "app/startupsequence.h"

#include "app/connectingwindow.h"
#include "app/mainwindow.h"
#include "app/startuperrorbox.h"
#include "app/windowicon.h"
#include "net/httpclient.h"
#include "net/webaddress.h"
#include "pages/versionpage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QScreen>

using StartupErrorBox::Retry;

namespace {

// On a request's thread: the picture at address, read. Throws what the
// request throws.
PictureReader::Result fetchPicture(const QString &address)
{
    return PictureReader::read(HTTPClient::instance().GetBytes<QByteArray>(
        QNetworkRequest(WebAddress::fromText(address)), [](QByteArray body) { return body; }));
}

// The size the background is stretched to before there is a window: the
// window's in device pixels on the screen it will open on.
QSize backgroundSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return MainWindow::fixedSize() * (screen ? screen->devicePixelRatio() : 1.0);
}

// The picture a request brought, or nullptr when the request failed; either
// way what went wrong is logged: failed, the request's own line then
// failedLine; not decoded for its size, why.
template<typename Picture>
const Picture *arrived(const std::shared_future<Picture> &outcome, const char *failedLine,
                       const QString &address)
{
    try {
        const Picture &picture = outcome.get();
        if (picture.read.tooLarge) {
            qDebug().noquote()
                << QStringLiteral("图片未解码：%1（%2）").arg(picture.read.problem, address);
        }
        return &picture;
    } catch (const std::exception &) {
        qDebug() << failedLine;
        return nullptr;
    }
}

} // namespace

StartupSequence::StartupSequence(int connectingWindowDelayMs, QObject *parent)
    : QObject(parent)
    , m_connectingWindowDelayMs(connectingWindowDelayMs)
{
    // When the service is slow the user sees that the program is waiting,
    // and may give up by closing that window. It is built only when due.
    m_connectingWindowDue.setSingleShot(true);
    connect(&m_connectingWindowDue, &QTimer::timeout, this, [this] {
        if (!m_connecting) {
            StartupErrorBox::useBundledIcon();
            m_connecting.reset(new ConnectingWindow);
            connect(m_connecting.data(), &ConnectingWindow::cancelled, this, [this] {
                m_requests.cancel(QStringLiteral("用户取消了连接"));
                giveUp(-1);
            });
        }
        m_connecting->show();
    });
}

StartupSequence::~StartupSequence() = default;

void StartupSequence::start()
{
    requestProductInfo();
}

void StartupSequence::hideConnectingWindow()
{
    m_connectingWindowDue.stop();
    if (m_connecting)
        m_connecting->hide();
}

void StartupSequence::giveUp(int exitCode)
{
    m_stage = Stage::GivenUp;
    // The end is decided now; hiding a window may take a while.
    emit gaveUp(exitCode);
    hideConnectingWindow();
    QCoreApplication::exit(exitCode);
}

void StartupSequence::requestProductInfo()
{
    m_stage = Stage::Describing;
    m_connectingWindowDue.start(m_connectingWindowDelayMs);
    m_requests.run(
        [] {
            HTTPClient &client = HTTPClient::instance();
            return client.GetProductById(client.settings().productId);
        },
        this,
        [this](const std::shared_future<ProductInfo> &outcome) { productInfoArrived(outcome); });
}

void StartupSequence::productInfoArrived(const std::shared_future<ProductInfo> &outcome)
{
    if (m_stage != Stage::Describing)
        return; // given up meanwhile
    ProductInfo productInfo;
    try {
        productInfo = outcome.get();
    } catch (const std::exception &error) {
        productInfoFailed(error);
        return;
    }
    requestWindowParts(productInfo);
}

void StartupSequence::productInfoFailed(const std::exception &error)
{
    hideConnectingWindow();
    qDebug() << "加载产品信息失败";
    // Shown, not run in a loop of its own: a quit meanwhile ends the
    // application's loop like any other.
    m_stage = Stage::Failed;
    m_errorBox.reset(StartupErrorBox::create(error, Retry::Offered));
    const auto answered = [this] {
        if (m_stage != Stage::Failed)
            return; // answered already
        if (StartupErrorBox::answer(*m_errorBox, Retry::Offered) == Retry::Asked)
            requestProductInfo();
        else
            giveUp(-1);
    };
    // In the moment a button is pressed, before the box has gone (hiding a
    // window may take a while); or once it is closed without one.
    connect(m_errorBox.data(), &QMessageBox::buttonClicked, this, answered);
    connect(m_errorBox.data(), &QMessageBox::finished, this, answered);
    m_errorBox->show();
}

void StartupSequence::requestWindowParts(const ProductInfo &productInfo)
{
    // The three requests go out first, then the window is built while they
    // wait.
    m_stage = Stage::Dressing;
    m_requests.run(
        [address = productInfo.icon] {
            Picture icon { fetchPicture(address), QImage() };
            icon.ready = WindowIcon::fitted(icon.read.image);
            return icon;
        },
        this,
        [this](std::shared_future<Picture> icon) {
            m_icon = std::move(icon);
            showWhenDressed();
        });
    m_requests.run(
        [address = productInfo.backgroundImage, size = backgroundSize()] {
            Picture background { fetchPicture(address), QImage() };
            if (!background.read.image.isNull()) {
                background.ready = background.read.image.scaled(size, Qt::IgnoreAspectRatio,
                                                                Qt::SmoothTransformation);
            }
            return background;
        },
        this,
        [this](std::shared_future<Picture> background) {
            m_background = std::move(background);
            showWhenDressed();
        });
    m_requests.run(
        [] {
            HTTPClient &client = HTTPClient::instance();
            return client.GetVersionListByProductId(client.settings().productId);
        },
        this,
        [this](const std::shared_future<QList<VersionItem>> &list) { versionListArrived(list); });

    m_window.reset(new MainWindow(productInfo));
    m_window->setWindowTitle(m_window->getProductInfo().name);
    // The page fills its list from the request already under way.
    if (VersionPage *page = m_window->versionPage())
        page->awaitVersionList();
}

void StartupSequence::versionListArrived(const std::shared_future<QList<VersionItem>> &outcome)
{
    if (m_stage != Stage::Dressing)
        return;
    QList<VersionItem> versions;
    bool fetched = true;
    try {
        versions = outcome.get();
    } catch (const std::exception &) {
        fetched = false; // the request has logged why
    }
    if (VersionPage *page = m_window->versionPage())
        page->showVersionList(fetched, versions);
    m_versionListShown = true;
    showWhenDressed();
}

void StartupSequence::showWhenDressed()
{
    if (m_stage != Stage::Dressing || !m_icon.valid() || !m_background.valid()
        || !m_versionListShown)
        return;

    const ProductInfo &productInfo = m_window->getProductInfo();
    // A picture that does not decode leaves the default icon in place.
    const Picture *icon = arrived(m_icon, "加载icon失败", productInfo.icon);
    if (icon && !icon->ready.isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon->ready)));
    else
        StartupErrorBox::useBundledIcon();

    // Bytes that are no picture would give an empty brush and an unpainted
    // window: the default background stays instead. The picture is stretched
    // to the window in device pixels, so that a sharp picture stays sharp on
    // a high-density screen; done on the request's thread unless the window's
    // screen turned out to differ.
    const Picture *background =
        arrived(m_background, "加载背景图片失败", productInfo.backgroundImage);
    if (background && !background->ready.isNull()) {
        const qreal ratio = m_window->devicePixelRatioF();
        QImage stretched = background->ready;
        if (stretched.size() != m_window->size() * ratio) {
            stretched = background->read.image.scaled(
                m_window->size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        QPixmap pixmap = QPixmap::fromImage(stretched);
        pixmap.setDevicePixelRatio(ratio);
        QPalette palette;
        palette.setBrush(QPalette::All, QPalette::Window, QBrush(pixmap));
        m_window->setPalette(palette);
    }

    // The decoded pictures are in the icon and the palette now; the program
    // does not keep a second copy of them while it runs (these are the only
    // ones left).
    m_icon = {};
    m_background = {};
    m_stage = Stage::Shown;
    hideConnectingWindow();
    m_window->show();
}
