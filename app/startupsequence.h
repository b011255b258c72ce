#pragma once

#include "net/productinfo.h"
#include "net/requestgroup.h"

#include <QEventLoop>
#include <QObject>
#include <QScopedPointer>
#include <QTimer>

#include <memory>

class ConnectingWindow;
class MainWindow;
class PictureDownload;
class VersionListFetch;

// What the user sees while the program starts, in the order it happens: the
// product description is asked for; once it is there, the icon, the
// background picture and the version list are asked for together while the
// main window is built; the window is dressed once all three have ended.
// When the service is slow the connecting window appears, and closing it ends
// start-up at once. A failed description ends in the box "错误", which may
// offer "重试".
//
// The sequence runs in an event loop of its own, and every request on a
// thread of its own in one RequestGroup: the main thread never waits inside a
// request, so a quit is taken at any moment like any other event, and giving
// up cancels the group, which fails its requests whenever they start.
class StartupSequence : public QObject
{
    Q_OBJECT

public:
    explicit StartupSequence(int connectingWindowDelayMs, QObject *parent = nullptr);
    // Ends what still runs; the window goes with the sequence.
    ~StartupSequence() override;

    // Runs start-up until the main window is dressed and ready to show, and
    // returns whether it is; otherwise *exitCode is what the program returns:
    // -1 when start-up failed or the user gave up, or the code the
    // application was told to quit with.
    bool exec(int *exitCode);

    // The dressed main window, once exec() returned true.
    MainWindow *window() const { return m_window.data(); }

private:
    Q_DISABLE_COPY_MOVE(StartupSequence)

    void requestProductInfo();
    void productInfoArrived(const ProductInfo &productInfo);
    void productInfoFailed(const std::exception &error);
    void partEnded();
    void giveUp();
    // Stops the connecting window from appearing, and hides it if it shows.
    void hideConnectingWindow();
    // Whether the sequence still runs: neither ended by itself nor told to
    // quit meanwhile (events already queued are still delivered then).
    bool running() const { return m_loop.isRunning(); }
    void end(int exitCode);

    const int m_connectingWindowDelayMs;
    QEventLoop m_loop;
    QTimer m_connectingWindowDue;
    QScopedPointer<ConnectingWindow> m_connecting;
    QScopedPointer<MainWindow> m_window;
    std::shared_ptr<PictureDownload> m_icon;
    std::shared_ptr<PictureDownload> m_background;
    VersionListFetch *m_versionList = nullptr;
    QMetaObject::Connection m_listShown;
    int m_partsPending = 0;
    // Last, so that it is the first to go: no thread of it outlives the rest.
    RequestGroup m_requests;
};
