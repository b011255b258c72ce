/*
 * Takes over QDesktopServices for a fixed set of URL schemes while the object lives, so that
 * opened links are recorded or refused instead of reaching another application.
 */
#include "linkrecorder.h"

#include <QDesktopServices>

namespace {
const QStringList schemes = { QStringLiteral("http"),   QStringLiteral("https"),
                              QStringLiteral("file"),   QStringLiteral("ftp"),
                              QStringLiteral("mailto"), QStringLiteral("velmora") };
}

LinkRecorder::LinkRecorder(Behaviour behaviour, QObject *parent)
    : QObject(parent)
{
    // Qt calls the handler by name, so these strings must match the methods below.
    const char *method = behaviour == Behaviour::Open ? "openUrl" : "refuseUrl";
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, this, method);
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

void LinkRecorder::refuseUrl() { }
