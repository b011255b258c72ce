#include "net/webaddress.h"

namespace WebAddress {

QUrl fromText(const QString &text)
{
    return QUrl(text, QUrl::TolerantMode);
}

QString problem(const QUrl &url)
{
    if (url.isEmpty())
        return QStringLiteral("地址为空");
    if (!url.isValid())
        return QStringLiteral("地址无效");
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return scheme.isEmpty() ? QStringLiteral("地址不是 http 或 https 地址")
                                : QStringLiteral("地址的协议 %1 不是 http 或 https").arg(scheme);
    }
    if (url.host().isEmpty())
        return QStringLiteral("地址没有主机名");
    return QString();
}

bool isWebAddress(const QString &text)
{
    return problem(fromText(text)).isEmpty();
}

QUrl signatureAddress(const QUrl &url)
{
    QUrl signature = url;
    // An address without a path names the root: its signature is "/.minisig".
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    signature.setPath(path + QLatin1String(".minisig"), QUrl::TolerantMode);
    return signature;
}

QString signedFileName(const QUrl &url)
{
    // The segment is cut off before it is decoded: an encoded "/" stays in it.
    return QUrl::fromPercentEncoding(url.fileName(QUrl::FullyEncoded).toUtf8());
}

QString shown(const QUrl &url)
{
    return url.toString(QUrl::RemovePassword);
}

QString withoutPassword(const QString &text, const QUrl &url)
{
    if (url.password().isEmpty())
        return text;
    QString result = text;
    // As Qt spells addresses in its messages, and fully encoded.
    for (const QUrl::FormattingOptions spelling : { QUrl::FormattingOptions(QUrl::PrettyDecoded),
                                                    QUrl::FormattingOptions(QUrl::FullyEncoded) })
        result.replace(url.toString(spelling), url.toString(spelling | QUrl::RemovePassword));
    return result;
}

} // namespace WebAddress
