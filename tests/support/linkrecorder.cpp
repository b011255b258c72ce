#include "linkrecorder.h"

#include <QDesktopServices>

namespace {
const QStringList schemes = { QStringLiteral("http"),   QStringLiteral("https"),
                              QStringLiteral("file"),   QStringLiteral("ftp"),
                              QStringLiteral("mailto"), QStringLiteral("velmora") };
}

LinkRecorder::LinkRecorder(QObject *parent)
    : QObject(parent)
{
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, this, "openUrl");
}

LinkRecorder::~LinkRecorder()
{
    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void LinkRecorder::openUrl(const QUrl &url)
{
    m_links.append(url);
}
