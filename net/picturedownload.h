#pragma once

#include "net/picturereader.h"

#include <QImage>
#include <QSize>
#include <QString>

// One picture downloaded with the web client and decoded, and stretched too
// when asked. run() blocks: it is work for a thread of its own (see
// RequestGroup), so that decoding a large picture does not hold up what the
// thread that wants the picture does meanwhile. The request is an ordinary
// one: its own manager and wait, the same limits.
class PictureDownload
{
public:
    // stretchTo: also scale the picture to this size (aspect ratio ignored,
    // smooth); an empty size leaves it as it is.
    explicit PictureDownload(const QString &address, const QSize &stretchTo = QSize());

    void run();

    const QString &address() const { return m_address; }
    // Whether the download itself failed (the request threw).
    bool failed() const { return m_failed; }
    // The decoded picture, or a null image and why not.
    const PictureReader::Result &picture() const { return m_picture; }
    // The picture scaled to stretchTo; null when nothing was asked or decoded.
    const QImage &stretched() const { return m_stretched; }

private:
    Q_DISABLE_COPY_MOVE(PictureDownload)

    const QString m_address;
    const QSize m_stretchTo;
    bool m_failed = false;
    PictureReader::Result m_picture;
    QImage m_stretched;
};
