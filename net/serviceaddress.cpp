#include "net/serviceaddress.h"

#include "net/buildsettings.h"
#include "net/webaddress.h"

#include <QUrl>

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

    // A setting is read strictly: nothing in it is guessed or repaired.
    const QUrl url(text, QUrl::StrictMode);
    if (!WebAddress::problem(url).isEmpty())
        return QString();
    // Service paths are appended to the base as text: a query or a fragment
    // would swallow them.
    if (url.hasQuery() || url.hasFragment())
        return QString();
    return text;
}

} // namespace ServiceAddress
