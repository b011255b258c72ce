#include "net/networktimeout.h"

#include <QDebug>
#include <QRegularExpression>

#include <stdexcept>

#ifndef VELMORA_DEFAULT_NETWORK_TIMEOUT
#error "VELMORA_DEFAULT_NETWORK_TIMEOUT must be defined by the build"
#endif

static_assert(VELMORA_DEFAULT_NETWORK_TIMEOUT >= 1
                  && VELMORA_DEFAULT_NETWORK_TIMEOUT <= NetworkTimeout::maximumSeconds,
              "VELMORA_DEFAULT_NETWORK_TIMEOUT must be a whole number of seconds from 1 to 86400");

namespace NetworkTimeout {

const char *const environmentVariable = "VELMORA_NETWORK_TIMEOUT";

int compiledDefault()
{
    return VELMORA_DEFAULT_NETWORK_TIMEOUT;
}

int parsed(const QString &candidate)
{
    // Digits only: no sign, no fraction, no unit, no surrounding blanks.
    static const QRegularExpression wholeNumber(QStringLiteral("^[0-9]{1,9}$"));
    if (!wholeNumber.match(candidate).hasMatch())
        return 0;
    const int value = candidate.toInt();
    return value >= 1 && value <= maximumSeconds ? value : 0;
}

int seconds()
{
    if (!qEnvironmentVariableIsSet(environmentVariable)
        || qEnvironmentVariableIsEmpty(environmentVariable))
        return compiledDefault();

    const QString configured = qEnvironmentVariable(environmentVariable);
    const int value = parsed(configured);
    if (value == 0) {
        const QString message =
            QStringLiteral("网络超时设置无效：%1=\"%2\"，应为 1 到 %3 之间的整数（秒）。")
                .arg(QLatin1String(environmentVariable), configured)
                .arg(maximumSeconds);
        qDebug().noquote() << message;
        throw std::runtime_error(message.toStdString());
    }
    return value;
}

} // namespace NetworkTimeout
