/*
 * Downloads and decodes one picture and stretches it if asked, turning a thrown std::exception
 * into a flag that is read once run() has ended.
 */
#include "net/picturedownload.h"

#include <exception>

PictureDownload::PictureDownload(const QString &address, const QSize &stretchTo)
    : m_address(address)
    , m_stretchTo(stretchTo)
{ }

void PictureDownload::run()
{
    try {
        m_picture = PictureReader::download(m_address);
    } catch (const std::exception &) {
        m_failed = true; // the request has written its own "Error: " line
        return;
    }
    // The default QSize() counts as empty, so nothing is scaled for it.
    if (!m_picture.image.isNull() && !m_stretchTo.isEmpty()) {
        m_stretched =
            m_picture.image.scaled(m_stretchTo, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
}
