#include "net/weblink.h"

#include "net/webaddress.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

bool isWebLink(const QString &link)
{
    return WebAddress::isWebAddress(link);
}

WebLinkResult openWebLink(const QString &link)
{
    const QUrl url = WebAddress::fromText(link);
    if (!WebAddress::problem(url).isEmpty())
        return WebLinkResult::NotAWebLink;
    return QDesktopServices::openUrl(url) ? WebLinkResult::Opened : WebLinkResult::NotOpened;
}
