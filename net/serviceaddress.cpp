#include "net/serviceaddress.h"

#include <QDebug>
#include <QUrl>

#include <stdexcept>

#ifndef VELMORA_DEFAULT_BASE_URL
#error "VELMORA_DEFAULT_BASE_URL must be defined by the build"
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
    return text;
}

QString baseUrl()
{
    const QString configured = qEnvironmentVariable(environmentVariable);
    if (configured.isEmpty())
        return compiledDefault();

    const QString base = normalised(configured);
    if (base.isEmpty()) {
        const QString message =
            QStringLiteral("服务地址无效：%1=\"%2\"，应为 http 或 https 开头的完整地址。")
                .arg(QLatin1String(environmentVariable), configured);
        qDebug().noquote() << message;
        throw std::runtime_error(message.toStdString());
    }
    return base;
}

} // namespace ServiceAddress
