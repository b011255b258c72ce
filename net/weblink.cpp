#include "net/weblink.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace {

QUrl webUrl(const QString &link)
{
    const QUrl url(link, QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}

} // namespace

bool isWebLink(const QString &link)
{
    return !webUrl(link).isEmpty();
}

WebLinkResult openWebLink(const QString &link)
{
    const QUrl url = webUrl(link);
    if (url.isEmpty())
        return WebLinkResult::NotAWebLink;
    return QDesktopServices::openUrl(url) ? WebLinkResult::Opened : WebLinkResult::NotOpened;
}
