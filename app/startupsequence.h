#pragma once

#include "net/picturereader.h"
#include "net/productinfo.h"
#include "net/requestgroup.h"
#include "net/versionitem.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QScopedPointer>
#include <QTimer>

#include <exception>
#include <future>

class ConnectingWindow;
class MainWindow;
class QMessageBox;

// What the user sees while the program starts, in the order it happens: the
// product description is asked for; once it is there, the icon, the
// background picture and the version list are asked for together while the
// main window is built; the window is dressed and shown once all three have
// ended. When the service is slow the connecting window appears, and closing
// it ends start-up at once. A failed description ends in the box "错误",
// which may offer "重试".
//
// The sequence runs in the application's event loop, and every request on a
// thread of its own in one RequestGroup: the main thread never waits, so a
// quit is taken at any moment like any other event, and giving up cancels
// the group, which fails its requests whenever they start.
class StartupSequence : public QObject
{
    Q_OBJECT

public:
    explicit StartupSequence(int connectingWindowDelayMs, QObject *parent = nullptr);
    // Ends what still runs; the windows go with the sequence.
    ~StartupSequence() override;

    // Asks for the product description; the rest follows in the event loop.
    void start();

signals:
    // Start-up has given up: the user closed the connecting window, or took
    // "确定" for a failed description. Emitted in that moment, before the
    // application's event loop is told to end with exitCode.
    void gaveUp(int exitCode);

private:
    Q_DISABLE_COPY_MOVE(StartupSequence)

    enum class Stage {
        Describing, // the description is asked for
        Failed, // the box says why it failed, and asks what next
        Dressing, // the window is built; its pictures and list are on the way
        Shown, // start-up is over: the window is up
        GivenUp,
    };

    // A picture as the window uses it, read and made ready on its request's
    // thread: the icon scaled for window systems, the background stretched.
    struct Picture
    {
        PictureReader::Result read;
        QImage ready;
    };

    void requestProductInfo();
    void productInfoArrived(const std::shared_future<ProductInfo> &outcome);
    void productInfoFailed(const std::exception &error);
    void requestWindowParts(const ProductInfo &productInfo);
    void versionListArrived(const std::shared_future<QList<VersionItem>> &outcome);
    // Shows the window once its icon, background and list are all there.
    void showWhenDressed();
    void giveUp(int exitCode);
    // Stops the connecting window from appearing, and hides it if it shows.
    void hideConnectingWindow();

    const int m_connectingWindowDelayMs;
    Stage m_stage = Stage::Describing;
    QTimer m_connectingWindowDue;
    QScopedPointer<ConnectingWindow> m_connecting;
    QScopedPointer<QMessageBox> m_errorBox;
    QScopedPointer<MainWindow> m_window;
    // What the window waits for: each future is invalid until its request has
    // ended, the list is shown once the page has it.
    std::shared_future<Picture> m_icon;
    std::shared_future<Picture> m_background;
    bool m_versionListShown = false;
    // Last, so that it is the first to go: no thread of it outlives the rest.
    RequestGroup m_requests;
};
