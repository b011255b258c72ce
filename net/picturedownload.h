#pragma once

#include "net/picturereader.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QThread>

// Downloads one picture with the web client and decodes it on a thread of its
// own, so that decoding a large picture does not hold up what the main thread
// does meanwhile. The request is an ordinary one: its own manager and wait,
// the same limits, and HTTPClient::abortPendingRequests reaches it.
//
// Start it with start(); the results are there once finished() was emitted.
// Destroying it waits for the thread.
class PictureDownload : public QThread
{
    Q_OBJECT

public:
    // stretchTo: also scale the picture to this size (aspect ratio ignored,
    // smooth), on the same thread; an empty size leaves it as it is.
    explicit PictureDownload(const QString &address, const QSize &stretchTo = QSize(),
                             QObject *parent = nullptr);
    ~PictureDownload() override;

    const QString &address() const { return m_address; }
    // Whether the download itself failed (the request threw).
    bool failed() const { return m_failed; }
    // The decoded picture, or a null image and why not.
    const PictureReader::Result &picture() const { return m_picture; }
    // The picture scaled to stretchTo; null when nothing was asked or decoded.
    const QImage &stretched() const { return m_stretched; }

protected:
    void run() override;

private:
    Q_DISABLE_COPY_MOVE(PictureDownload)

    const QString m_address;
    const QSize m_stretchTo;
    bool m_failed = false;
    PictureReader::Result m_picture;
    QImage m_stretched;
};
