/*
 * Assembles the service settings in two layers: the build's values first, then the address, the
 * time limit and the signing key read again through functions that prefer an environment variable.
 * A value such a function cannot use ends in refuse(), which throws, so a caller of
 * fromEnvironment() gets complete settings or none. The product id and the rules for signature age
 * and legacy form come from the build alone.
 */
#include "net/servicesettings.h"

#include "net/buildsettings.h"
#include "net/networktimeout.h"
#include "net/serviceaddress.h"
#include "net/webaddress.h"

#include <QDebug>

#include <stdexcept>

namespace {

// Being marked as never returning is what lets checkedBaseUrl() end with this call and no return
// value.
[[noreturn]] void refuse(const QString &message)
{
    qDebug().noquote() << message;
    throw std::runtime_error(message.toStdString());
}

QString checkedBaseUrl()
{
    const char *const variable = ServiceAddress::environmentVariable;
    const QString configured = qEnvironmentVariable(variable);
    // A variable set to an empty text counts as not set.
    const bool fromEnvironment = !configured.isEmpty();
    const QString candidate = fromEnvironment ? configured : ServiceAddress::compiledDefault();
    const QString base = ServiceAddress::normalised(candidate);
    if (!base.isEmpty())
        return base;

    // Said as it was given, but never with a password.
    const QUrl given = WebAddress::fromText(candidate);
    const QString shown = given.password().isEmpty() ? candidate : WebAddress::shown(given);
    const QString setting = fromEnvironment
        ? QStringLiteral("%1=\"%2\"").arg(QLatin1String(variable), shown)
        : QStringLiteral("编译时的默认地址 \"%1\"").arg(shown);
    // Chooses only the wording, as the address is already refused here: a '?' or '#' anywhere in
    // the text selects the message about queries and fragments.
    const bool hasQueryOrFragment =
        candidate.contains(QLatin1Char('?')) || candidate.contains(QLatin1Char('#'));
    refuse(
        hasQueryOrFragment
            ? QStringLiteral("服务地址无效：%1，不能带查询参数（?）或片段（#）。").arg(setting)
            : QStringLiteral("服务地址无效：%1，应为 http 或 https 开头的完整地址。").arg(setting));
}

int checkedTimeout()
{
    const char *const variable = NetworkTimeout::environmentVariable;
    const QString configured = qEnvironmentVariable(variable);
    if (configured.isEmpty())
        return NetworkTimeout::compiledDefault();
    const int value = NetworkTimeout::parsed(configured);
    // Zero stands for text that could not be used, so a limit of 0 seconds cannot be set this way.
    if (value == 0) {
        refuse(QStringLiteral("网络超时设置无效：%1=\"%2\"，应为 1 到 %3 之间的整数（秒）。")
                   .arg(QLatin1String(variable), configured)
                   .arg(NetworkTimeout::maximumSeconds));
    }
    return value;
}

} // namespace

ServiceSettings ServiceSettings::compiledIn()
{
    ServiceSettings settings;
    settings.baseUrl = ServiceAddress::compiledDefault();
    settings.productId = QStringLiteral(VELMORA_PRODUCT_ID);
    settings.timeoutSeconds = NetworkTimeout::compiledDefault();
    settings.signingKey = SigningKey::fromText(QStringLiteral(VELMORA_SIGNING_KEY));
    settings.signatureMaxAgeDays = VELMORA_SIGNATURE_MAX_AGE_DAYS;
    settings.legacySignatures = VELMORA_LEGACY_SIGNATURES != 0;
    return settings;
}

ServiceSettings ServiceSettings::fromEnvironment()
{
    // Starting from the build's values keeps the fields that no variable covers. The checks then
    // run in turn and the first to throw ends them: with a bad address and a bad key, only the
    // address is reported.
    ServiceSettings settings = compiledIn();
    settings.baseUrl = checkedBaseUrl();
    settings.timeoutSeconds = checkedTimeout();
    settings.signingKey = signingKeyFromEnvironment();
    return settings;
}

SigningKey ServiceSettings::signingKeyFromEnvironment()
{
    const char *const variable = SigningKey::environmentVariable;
    const QString configured = qEnvironmentVariable(variable);
    const bool fromVariable = !configured.isEmpty();
    const QString candidate = fromVariable ? configured : QStringLiteral(VELMORA_SIGNING_KEY);
    // A value of spaces alone is not empty here; it is refused below, because fromText() trims it
    // to nothing.
    if (candidate.isEmpty())
        return SigningKey();
    QString problem;
    const SigningKey key = SigningKey::fromText(candidate, &problem);
    if (key.isNull()) {
        // A public key is 56 characters; a longer value may be a secret key
        // pasted by mistake, and is not repeated whole into the log.
        const QString shown = candidate.size() <= 64
            ? candidate
            : candidate.left(16) + QStringLiteral("…（共 %1 个字符）").arg(candidate.size());
        const QString setting = fromVariable
            ? QStringLiteral("%1=\"%2\"").arg(QLatin1String(variable), shown)
            : QStringLiteral("编译时的公钥 \"%1\"").arg(shown);
        refuse(QStringLiteral("签名公钥设置无效：%1，%2。").arg(setting, problem));
    }
    return key;
}
