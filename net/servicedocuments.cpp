/*
 * Turns the service's two JSON documents into records and, when given a findings list, also
 * describes what is wrong with them. The field tables pair each JSON key with a record member, and
 * read() fills any record from its table. Without findings the reading is lenient: whatever is
 * missing or of the wrong type becomes an empty string, and nothing is reported. With findings the
 * same records come back, while the require functions add checks on empty texts, addresses and
 * links.
 */
#include "net/servicedocuments.h"

#include "net/webaddress.h"
#include "net/weblink.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace ServiceDocuments {

const QString productPath = QStringLiteral("/public/product.json");
const QString versionListPath = QStringLiteral("/public/version_list.json");
// UTF-8 bytes rather than a QString, so readProductInfo() converts them with fromUtf8() before
// putting them in a finding.
const char *const noProductDescription = "服务器没有返回产品信息";

// The table serves reading and checking alike: a row added here is filled by read() and reported
// when missing, with no other code to change. It is built on the first call and lives until the
// program ends, so the reference stays valid.
const QVector<Field<ProductInfo>> &productFields()
{
    static const QVector<Field<ProductInfo>> fields {
        { QLatin1String("id"), &ProductInfo::id },
        { QLatin1String("icon"), &ProductInfo::icon },
        { QLatin1String("name"), &ProductInfo::name },
        { QLatin1String("backgroundImage"), &ProductInfo::backgroundImage },
        { QLatin1String("serviceContent"), &ProductInfo::serviceContent },
        { QLatin1String("installContent"), &ProductInfo::installContent },
        { QLatin1String("customServiceUrl"), &ProductInfo::customServiceUrl },
        { QLatin1String("customServiceUrl2"), &ProductInfo::customServiceUrl2 },
    };
    return fields;
}

const QVector<Field<VersionItem>> &versionFields()
{
    static const QVector<Field<VersionItem>> fields {
        { QLatin1String("id"), &VersionItem::id },
        { QLatin1String("name"), &VersionItem::name },
        { QLatin1String("url"), &VersionItem::url },
        { QLatin1String("price"), &VersionItem::price },
        { QLatin1String("prePrice"), &VersionItem::prePrice },
        { QLatin1String("diffPrice"), &VersionItem::diffPrice },
    };
    return fields;
}

} // namespace ServiceDocuments

namespace {

using ServiceDocuments::Field;

// Where a finding belongs: nothing for the document itself, "第 2 个版本（“专业版”）"
// for one of its elements.
QString located(const QString &where, const QString &finding)
{
    // Both texts go in through one arg() call. With two calls in a row, a "%2" or "%20" inside the
    // first text would be taken for a place marker by the second.
    return where.isEmpty() ? finding : QStringLiteral("%1：%2").arg(where, finding);
}

QString quoted(const QString &text)
{
    return QStringLiteral("“%1”").arg(text);
}

// Fills the record's fields from the string members of object; with findings,
// reports each member that is missing or no string.
template<typename Record>
Record read(const QJsonObject &object, const QVector<Field<Record>> &fields, QStringList *findings,
            const QString &where)
{
    Record record;
    for (const Field<Record> &field : fields) {
        const QJsonValue value = object.value(field.key);
        // toString() gives an empty string for a missing member and for one of another type, such
        // as a price sent as the number 12. The record cannot tell these cases apart, so the
        // checks below ask the JSON value itself.
        record.*field.member = value.toString();
        if (!findings)
            continue;
        if (value.isUndefined())
            findings->append(located(where, QStringLiteral("缺少 \"%1\"").arg(field.key)));
        else if (!value.isString())
            findings->append(located(where, QStringLiteral("\"%1\" 不是字符串").arg(field.key)));
    }
    return record;
}

// What a user would miss: a member that is a string, but empty.
void requireText(const QJsonObject &object, QLatin1String key, const QString &where,
                 QStringList *findings)
{
    // Missing members and those that are no string are left to read(), which reports them, so one
    // fault does not give two findings.
    const QJsonValue value = object.value(key);
    if (value.isString() && value.toString().isEmpty())
        findings->append(located(where, QStringLiteral("\"%1\" 为空").arg(key)));
}

// An address or link as the vendor may see it printed: a newline or a bidi
// override in it is shown, not obeyed.
QString quotedLink(const QString &link)
{
    return quoted(visibleLinkText(link));
}

void requireWebAddress(const QString &address, QLatin1String key, const QString &where,
                       QStringList *findings)
{
    // An empty address passes: whether it may be empty is for requireText() to say.
    if (!address.isEmpty() && !WebAddress::isWebAddress(address)) {
        findings->append(located(
            where,
            QStringLiteral("\"%1\" 不是 http 或 https 链接：%2").arg(key, quotedLink(address))));
    }
}

// A link the program opens or copies: a web address, with nothing before its
// host and no hidden character.
void requireWebLink(const QString &link, QLatin1String key, const QString &where,
                    QStringList *findings)
{
    // Empty links pass, as in requireWebAddress(). The others that fail get one finding each: the
    // plain "not http or https" one when the link is no web address and shows nothing hidden,
    // otherwise one that names the problem.
    if (link.isEmpty() || isWebLink(link))
        return;
    // A hidden character is named even where it spoils the address.
    if (!WebAddress::isWebAddress(link) && visibleLinkText(link) == link) {
        // The link is known to be non-empty and no web address here, so this call does report it.
        requireWebAddress(link, key, where, findings);
        return;
    }
    findings->append(located(where,
                             QStringLiteral("\"%1\" %2，程序不会打开或复制：%3")
                                 .arg(key, webLinkProblem(link), quotedLink(link))));
}

} // namespace

ProductInfo readProductInfo(const QJsonDocument &document, QStringList *findings)
{
    // Without findings a document that is no object goes on to the code below, where object()
    // yields an empty object and so a ProductInfo with every field empty.
    if (findings && !document.isObject()) {
        findings->append(QStringLiteral("不是 JSON 对象，程序会报告“%1”")
                             .arg(QString::fromUtf8(ServiceDocuments::noProductDescription)));
        return ProductInfo();
    }
    const QJsonObject object = document.object();
    const ProductInfo info = read(object, ServiceDocuments::productFields(), findings, QString());
    if (!findings)
        return info;

    // What the user sees: a titled window with the product's pictures, and a
    // way to customer service. A second customer-service link is optional.
    for (const QLatin1String key :
         { QLatin1String("name"), QLatin1String("icon"), QLatin1String("backgroundImage"),
           QLatin1String("customServiceUrl") })
        requireText(object, key, QString(), findings);
    // The pictures only need a web address; the customer-service links must also pass the stricter
    // link check. An empty customServiceUrl2 goes unreported, as it is not among the keys given to
    // requireText().
    requireWebAddress(info.icon, QLatin1String("icon"), QString(), findings);
    requireWebAddress(info.backgroundImage, QLatin1String("backgroundImage"), QString(), findings);
    requireWebLink(info.customServiceUrl, QLatin1String("customServiceUrl"), QString(), findings);
    requireWebLink(info.customServiceUrl2, QLatin1String("customServiceUrl2"), QString(), findings);
    return info;
}

QList<VersionItem> readVersionList(const QJsonDocument &document, QStringList *findings)
{
    QList<VersionItem> versions;
    if (!document.isArray()) {
        if (findings)
            findings->append(QStringLiteral("不是 JSON 数组，程序会显示空的版本列表"));
        return versions;
    }

    const QJsonArray array = document.array();
    if (findings && array.isEmpty())
        findings->append(QStringLiteral("没有任何版本"));
    versions.reserve(array.size());
    // Maps a name to the position, counted from 1, of the first version that bears it.
    QHash<QString, int> firstWithName;
    for (int index = 0; index < array.size(); ++index) {
        const QJsonValue element = array.at(index);
        const int position = index + 1;
        QString where;
        if (findings) {
            where = QStringLiteral("第 %1 个版本").arg(position);
            if (!element.isObject()) {
                findings->append(QStringLiteral("%1不是 JSON 对象").arg(where));
                // An empty record takes the element's place, so the list has as many entries as
                // the array. Without findings toObject() comes to the same result, as it gives an
                // empty object for such an element.
                versions.append(VersionItem());
                continue;
            }
        }
        const QJsonObject object = element.toObject();
        // Read ahead of the record so that where can carry the name in the findings read() makes.
        // A name that is no string comes out empty and is left off.
        const QString name = object.value(QLatin1String("name")).toString();
        if (findings && !name.isEmpty())
            where += QStringLiteral("（%1）").arg(quoted(name));

        const VersionItem item = read(object, ServiceDocuments::versionFields(), findings, where);
        versions.append(item);
        if (!findings)
            continue;
        requireText(object, QLatin1String("name"), where, findings);
        requireText(object, QLatin1String("url"), where, findings);
        requireWebLink(item.url, QLatin1String("url"), where, findings);
        // Versions without a name are not compared, or two nameless ones would be reported as
        // duplicates. Only the first bearer is stored: with the same name at 1, 3 and 4, both 3
        // and 4 are said to match 1.
        if (!name.isEmpty()) {
            if (firstWithName.contains(name))
                findings->append(located(
                    where, QStringLiteral("与第 %1 个版本同名").arg(firstWithName.value(name))));
            else
                firstWithName.insert(name, position);
        }
    }
    return versions;
}
