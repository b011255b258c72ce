#include "net/weblink.h"

#include "net/webaddress.h"

#include <QDesktopServices>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <algorithm>

namespace {

// Calls visit(codePoint, index, length) for each code point of text; an
// unpaired surrogate is a code point of its own.
template<typename Visit>
void forEachCodePoint(const QString &text, Visit visit)
{
    for (int index = 0; index < text.size();) {
        uint codePoint = text.at(index).unicode();
        int length = 1;
        if (text.at(index).isHighSurrogate() && index + 1 < text.size()
            && text.at(index + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(index), text.at(index + 1));
            length = 2;
        }
        visit(codePoint, index, length);
        index += length;
    }
}

// A character a link may not hold (see isWebLink).
bool isHidden(uint codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString codePointName(uint codePoint)
{
    return QStringLiteral("U+%1").arg(QString::number(codePoint, 16).toUpper(), 4,
                                      QLatin1Char('0'));
}

// The first character of text a link may not hold, as "U+202E"; empty when
// there is none.
QString firstHidden(const QString &text)
{
    QString found;
    forEachCodePoint(text, [&found](uint codePoint, int, int) {
        if (found.isEmpty() && isHidden(codePoint))
            found = codePointName(codePoint);
    });
    return found;
}

QString hiddenCharacterProblem(const QString &link)
{
    const QString written = firstHidden(link);
    if (!written.isEmpty())
        return QStringLiteral("链接含有控制字符或不可见的格式字符 %1").arg(written);
    // What the browser and the saved file's name get once "%E2%80%AE" is
    // decoded.
    const QString encoded = firstHidden(QUrl::fromPercentEncoding(link.toUtf8()));
    if (!encoded.isEmpty())
        return QStringLiteral("链接含有经百分号编码的控制字符或不可见的格式字符 %1").arg(encoded);
    return QString();
}

// Whether a host's label mixes scripts beyond the usual mixtures, those
// Unicode's "highly restrictive" level allows: Latin with Han and Japanese,
// with Han and Bopomofo, or with Han and Hangul. Digits, "-" and combining
// marks belong to no script.
bool mixesScripts(const QString &label)
{
    QSet<int> scripts;
    forEachCodePoint(label, [&scripts](uint codePoint, int, int) {
        const QChar::Script script = QChar::script(codePoint);
        if (script != QChar::Script_Common && script != QChar::Script_Inherited)
            scripts.insert(script);
    });
    if (scripts.size() <= 1)
        return false;
    static const QVector<QSet<int>> usualMixtures {
        { QChar::Script_Latin, QChar::Script_Han, QChar::Script_Hiragana, QChar::Script_Katakana },
        { QChar::Script_Latin, QChar::Script_Han, QChar::Script_Bopomofo },
        { QChar::Script_Latin, QChar::Script_Han, QChar::Script_Hangul },
    };
    return std::none_of(usualMixtures.cbegin(), usualMixtures.cend(),
                        [&scripts](const QSet<int> &usual) { return usual.contains(scripts); });
}

const QLatin1String acePrefix("xn--");

// An "xn--" label's Unicode form, where Qt can decode it. QUrl::fromAce
// decodes only under the top-level domains of its whitelist (elsewhere it
// leaves a host as it is, for browsers to show), so the label is decoded
// under one of those.
QString decodedLabel(const QString &label)
{
    const QStringList whitelist = QUrl::idnWhitelist();
    if (!label.startsWith(acePrefix, Qt::CaseInsensitive) || whitelist.isEmpty())
        return label;
    const QString domain =
        QUrl::fromAce(QString(label + QLatin1Char('.') + whitelist.constFirst()).toLatin1());
    const int end = domain.lastIndexOf(QLatin1Char('.'));
    return end > 0 ? domain.left(end) : label;
}

} // namespace

QString webLinkProblem(const QString &link)
{
    // First, as a hidden character can make the address invalid and the
    // reason would not say why.
    const QString hidden = hiddenCharacterProblem(link);
    if (!hidden.isEmpty())
        return hidden;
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

QString normalisedWebLink(const QString &link)
{
    if (!isWebLink(link))
        return QString();
    return WebAddress::fromText(link).toString(QUrl::FullyEncoded);
}

QString visibleLinkText(const QString &text)
{
    QString visible;
    visible.reserve(text.size());
    forEachCodePoint(text, [&](uint codePoint, int index, int length) {
        if (isHidden(codePoint))
            visible += QStringLiteral("<%1>").arg(codePointName(codePoint));
        else
            visible += text.midRef(index, length);
    });
    return visible;
}

WebLinkHost webLinkHost(const QString &link)
{
    WebLinkHost host;
    host.link = normalisedWebLink(link);
    if (host.link.isEmpty())
        return host;
    // The host as the browser gets it: ASCII, with "xn--" labels for the
    // others (an IP address has none).
    const QStringList aceLabels =
        QUrl(host.link, QUrl::StrictMode).host(QUrl::FullyEncoded).split(QLatin1Char('.'));
    QStringList labels;
    for (const QString &label : aceLabels)
        labels.append(decodedLabel(label));
    host.unicode = labels.join(QLatin1Char('.'));
    // An "xn--" label stands for letters beyond ASCII, also one that Qt
    // leaves encoded.
    if (std::none_of(aceLabels.cbegin(), aceLabels.cend(), [](const QString &label) {
            return label.startsWith(acePrefix, Qt::CaseInsensitive);
        }))
        return host;
    host.spelling = std::any_of(labels.cbegin(), labels.cend(), mixesScripts)
        ? WebLinkHost::Spelling::MixedScripts
        : WebLinkHost::Spelling::NotAscii;
    return host;
}

WebLinkResult openWebLink(const QString &link)
{
    const QString normalised = normalisedWebLink(link);
    if (normalised.isEmpty())
        return WebLinkResult::NotAWebLink;
    return QDesktopServices::openUrl(QUrl(normalised, QUrl::StrictMode)) ? WebLinkResult::Opened
                                                                         : WebLinkResult::NotOpened;
}
