#include "app/startupsequence.h"

#include "app/connectingwindow.h"
#include "app/mainwindow.h"
#include "app/startuperrorbox.h"
#include "net/httpclient.h"
#include "net/picturedownload.h"
#include "net/versionlistfetch.h"
#include "pages/versionpage.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QScreen>

#include <exception>
#include <limits>

using StartupErrorBox::Retry;

namespace {

// The code the sequence's own loop ends with once the window is ready; any
// other code is an end.
constexpr int windowReady = std::numeric_limits<int>::min();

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

} // namespace

StartupSequence::StartupSequence(int connectingWindowDelayMs, QObject *parent)
    : QObject(parent)
    , m_connectingWindowDelayMs(connectingWindowDelayMs)
{
    // When the service is slow the user sees that the program is waiting,
    // and may give up by closing that window. It is built only when due.
    m_connectingWindowDue.setSingleShot(true);
    connect(&m_connectingWindowDue, &QTimer::timeout, this, [this] {
        if (!running())
            return;
        if (!m_connecting) {
            StartupErrorBox::useBundledIcon();
            m_connecting.reset(new ConnectingWindow);
            connect(m_connecting.data(), &ConnectingWindow::cancelled, this,
                    &StartupSequence::giveUp);
        }
        m_connecting->show();
    });
}

StartupSequence::~StartupSequence() = default;

bool StartupSequence::exec(int *exitCode)
{
    QTimer::singleShot(0, this, &StartupSequence::requestProductInfo);
    const int code = m_loop.exec();
    hideConnectingWindow();
    // A quit that came after the window was ready has the last word.
    if (code != windowReady)
        *exitCode = code;
    return code == windowReady;
}

void StartupSequence::hideConnectingWindow()
{
    m_connectingWindowDue.stop();
    if (m_connecting)
        m_connecting->hide();
}

void StartupSequence::end(int exitCode)
{
    m_loop.exit(exitCode);
}

void StartupSequence::requestProductInfo()
{
    if (!running())
        return;
    m_connectingWindowDue.start(m_connectingWindowDelayMs);

    struct Outcome
    {
        ProductInfo productInfo;
        std::exception_ptr error;
    };
    const auto outcome = std::make_shared<Outcome>();
    m_requests.run(
        [outcome] {
            HTTPClient &client = HTTPClient::instance();
            try {
                outcome->productInfo = client.GetProductById(client.settings().productId);
            } catch (...) {
                outcome->error = std::current_exception();
            }
        },
        this,
        [this, outcome] {
            if (!running())
                return;
            if (!outcome->error) {
                productInfoArrived(outcome->productInfo);
                return;
            }
            try {
                std::rethrow_exception(outcome->error);
            } catch (const std::exception &error) {
                productInfoFailed(error);
            }
        });
}

void StartupSequence::productInfoFailed(const std::exception &error)
{
    hideConnectingWindow();
    qDebug() << "加载产品信息失败";
    const Retry answer = StartupErrorBox::show(error, Retry::Offered);
    if (!running())
        return; // told to quit while the box was up
    if (answer == Retry::Asked)
        requestProductInfo();
    else
        end(-1);
}

void StartupSequence::productInfoArrived(const ProductInfo &productInfo)
{
    // The three requests go out first, then the window is built while they
    // wait.
    m_icon = std::make_shared<PictureDownload>(productInfo.icon);
    m_background = std::make_shared<PictureDownload>(productInfo.backgroundImage, backgroundSize());
    for (const std::shared_ptr<PictureDownload> &picture : { m_icon, m_background })
        m_requests.run([picture] { picture->run(); }, this, [this] { partEnded(); });
    m_versionList = new VersionListFetch(this);
    m_versionList->start(m_requests);
    m_partsPending = 3;

    m_window.reset(new MainWindow(productInfo));
    m_window->setWindowTitle(m_window->getProductInfo().name);
    // The page fills its list from the request already under way.
    if (auto *page = m_window->findChild<VersionPage *>()) {
        m_listShown = connect(page, &VersionPage::versionListFinished, this, [this] {
            disconnect(m_listShown);
            partEnded();
        });
        page->takeVersionList(m_versionList);
    } else {
        --m_partsPending;
    }
}

void StartupSequence::partEnded()
{
    if (--m_partsPending > 0 || !running())
        return;
    if (!applyProductIcon(*m_icon))
        StartupErrorBox::useBundledIcon();
    applyBackground(*m_window, *m_background);
    // The decoded pictures are in the icon and the palette now; the program
    // does not keep a second copy of them while it runs.
    m_icon.reset();
    m_background.reset();
    end(windowReady);
}

void StartupSequence::giveUp()
{
    m_requests.cancel(QStringLiteral("用户取消了连接"));
    end(-1);
}
