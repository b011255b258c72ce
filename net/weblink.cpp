#include "net/weblink.h"

#include "net/webaddress.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

QString webLinkProblem(const QString &link)
{
    const QUrl url = WebAddress::fromText(link);
    const QString problem = WebAddress::problem(url);
    if (!problem.isEmpty())
        return problem;
    // Anything before an "@" in the authority is a user name or a password,
    // empty ones included, and the host is what follows it.
    if (url.authority().contains(QLatin1Char('@')))
        return QStringLiteral("链接在主机名前带有用户名或密码");
    return QString();
}

bool isWebLink(const QString &link)
{
    return webLinkProblem(link).isEmpty();
}

WebLinkResult openWebLink(const QString &link)
{
    if (!isWebLink(link))
        return WebLinkResult::NotAWebLink;
    return QDesktopServices::openUrl(WebAddress::fromText(link)) ? WebLinkResult::Opened
                                                                 : WebLinkResult::NotOpened;
}
