/*
 * Supplies the compiled-in limit and reads a replacement from text, holding both to 1 to
 * maximumSeconds: the build stops on a default outside that range, and parsed() answers 0 for such
 * a candidate.
 */
#include "net/networktimeout.h"

#include "net/buildsettings.h"

#include <QRegularExpression>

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
    // At most nine digits get here, so the value fits an int: "999999999" converts and is then
    // turned down by the range, as "0" is.
    const int value = candidate.toInt();
    return value >= 1 && value <= maximumSeconds ? value : 0;
}

} // namespace NetworkTimeout
