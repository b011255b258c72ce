#include "net/serviceaddress.h"

#include <QDebug>
#include <QUrl>

#include <stdexcept>

#ifndef VELMORA_DEFAULT_BASE_URL
#error "VELMORA_DEFAULT_BASE_URL must be defined by the build"
#endif
#ifndef VELMORA_PRODUCT_ID
#error "VELMORA_PRODUCT_ID must be defined by the build"
#endif

namespace ServiceAddress {

const char *const environmentVariable = "VELMORA_BASE_URL";

QString compiledDefault()
{
    return QStringLiteral(VELMORA_DEFAULT_BASE_URL);
}

QString normalised(const QString &candidate)
{
    QString text = candidate.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);

    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    // Service paths are appended to the base as text: a query or a fragment
    // would swallow them.
    if (url.hasQuery() || url.hasFragment())
        return QString();
    return text;
}

QString baseUrl()
{
    const QString configured = qEnvironmentVariable(environmentVariable);
    if (configured.isEmpty())
        return compiledDefault();

    const QString base = normalised(configured);
    if (base.isEmpty()) {
        const bool hasQueryOrFragment =
            configured.contains(QLatin1Char('?')) || configured.contains(QLatin1Char('#'));
        const QString message =
            (hasQueryOrFragment
                 ? QStringLiteral("服务地址无效：%1=\"%2\"，不能带查询参数（?）或片段（#）。")
                 : QStringLiteral("服务地址无效：%1=\"%2\"，应为 http 或 https 开头的完整地址。"))
                .arg(QLatin1String(environmentVariable), configured);
        qDebug().noquote() << message;
        throw std::runtime_error(message.toStdString());
    }
    return base;
}

QString productId()
{
    return QStringLiteral(VELMORA_PRODUCT_ID);
}

} // namespace ServiceAddress
