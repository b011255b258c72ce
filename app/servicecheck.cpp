/*
 * Checks the configured service by fetching its documents and pictures, and turns what it finds
 * wrong into lines of text and a count. run reads the settings first and goes on to the network
 * only if they hold; the product and version checks then follow one another, and a finding in the
 * first does not stop the second. Both fetch a JSON document, stop early if its outer shape is
 * wrong, and pass objects through strings, whose result holds just the string values for the later
 * checks. The shared count, raised in report, decides the summary and the exit status.
 */
#include "app/servicecheck.h"

#include "net/httpclient.h"
#include "net/networktimeout.h"
#include "net/picturereader.h"
#include "net/requesterror.h"
#include "net/serviceaddress.h"
#include "net/weblink.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QUrl>

#include <exception>

namespace {

const QString productDocument = QStringLiteral("product.json");
const QString versionDocument = QStringLiteral("version_list.json");

// What a failed request says about itself: the reason, or the message.
QString failure(const std::exception &error)
{
    if (const auto *request = dynamic_cast<const RequestError *>(&error))
        return request->reason();
    return QString::fromUtf8(error.what());
}

QString quoted(const QString &text)
{
    return QStringLiteral("“%1”").arg(text);
}

// Fetches one of the service's documents as JSON; on failure says why.
QJsonDocument fetchDocument(const QString &path, QString *problem)
{
    // The outer block covers building the request, when there is no address to name yet; the inner
    // one covers the fetch and adds the address to the message. problem is written only on
    // failure, so callers pass an empty string and test that, not the document.
    try {
        const QNetworkRequest request =
            HTTPClient::serviceRequest(path, ServiceAddress::productId());
        try {
            return HTTPClient::instance().GetJson<QJsonDocument>(
                request, [](const QJsonDocument &document) { return document; });
        } catch (const std::exception &error) {
            *problem =
                QStringLiteral("无法获取（%1）：%2").arg(failure(error), request.url().toString());
        }
    } catch (const std::exception &error) {
        *problem = QStringLiteral("无法获取（%1）").arg(failure(error));
    }
    return QJsonDocument();
}

} // namespace

ServiceCheck::ServiceCheck(QTextStream &out)
    : m_out(out)
{ }

ServiceCheck::~ServiceCheck() = default;

int ServiceCheck::run()
{
    // Stays empty if the address or product id cannot be read, and the summary then leaves it out;
    // the timeout is read later, so a bad one still leaves this filled in.
    QString where;
    try {
        // The settings are read as the program reads them, and refused alike.
        where = QStringLiteral("%1，产品 %2")
                    .arg(ServiceAddress::baseUrl(), ServiceAddress::productId());
        // Called for the exception a bad value raises; the number itself is not needed.
        NetworkTimeout::seconds();
    } catch (const std::exception &error) {
        report(QStringLiteral("设置：%1").arg(failure(error)));
    }
    if (m_findings == 0) {
        checkProduct();
        checkVersions();
    }

    if (m_findings == 0)
        m_out << QStringLiteral("检查完成：没有发现问题（%1）。").arg(where) << '\n';
    else if (where.isEmpty())
        m_out << QStringLiteral("检查完成：发现 %1 个问题。").arg(m_findings) << '\n';
    else
        m_out << QStringLiteral("检查完成：发现 %1 个问题（%2）。").arg(m_findings).arg(where)
              << '\n';
    m_out.flush();
    return m_findings == 0 ? 0 : 1;
}

void ServiceCheck::checkProduct()
{
    QString problem;
    const QJsonDocument document = fetchDocument(QStringLiteral("/public/product.json"), &problem);
    if (!problem.isEmpty()) {
        // Both texts go into one arg() call, so a percent escape in the address, such as %20, is
        // not taken for a place marker.
        report(QStringLiteral("%1：%2").arg(productDocument, problem));
        return;
    }
    if (!document.isObject()) {
        report(QStringLiteral("%1：不是 JSON 对象，程序会报告“服务器没有返回产品信息”")
                   .arg(productDocument));
        return;
    }

    const QHash<QString, QString> values =
        strings(document.object(),
                { QStringLiteral("id"), QStringLiteral("icon"), QStringLiteral("name"),
                  QStringLiteral("backgroundImage"), QStringLiteral("serviceContent"),
                  QStringLiteral("installContent"), QStringLiteral("customServiceUrl"),
                  QStringLiteral("customServiceUrl2") },
                productDocument);

    // What the user sees: a titled window with the product's pictures, and a
    // way to customer service. A second customer-service link is optional.
    for (const QString &key :
         { QStringLiteral("name"), QStringLiteral("icon"), QStringLiteral("backgroundImage"),
           QStringLiteral("customServiceUrl") }) {
        // A key that is missing or not a string is absent from values and already reported;
        // contains() keeps it from being reported again as empty.
        if (values.contains(key) && values.value(key).isEmpty())
            report(QStringLiteral("%1：\"%2\" 为空").arg(productDocument, key));
    }
    for (const QString &key :
         { QStringLiteral("icon"), QStringLiteral("backgroundImage"),
           QStringLiteral("customServiceUrl"), QStringLiteral("customServiceUrl2") }) {
        if (!values.value(key).isEmpty())
            checkLink(productDocument, key, values.value(key));
    }
    for (const QString &key : { QStringLiteral("icon"), QStringLiteral("backgroundImage") }) {
        // A link that checkLink has just reported is not fetched, so it yields one finding, not
        // two.
        if (isWebLink(values.value(key)))
            checkPicture(key, values.value(key));
    }
}

void ServiceCheck::checkPicture(const QString &key, const QString &address)
{
    QByteArray bytes;
    try {
        bytes = HTTPClient::instance().GetBytes<QByteArray>(
            QNetworkRequest(QUrl(address, QUrl::TolerantMode)),
            [](QByteArray body) { return body; });
    } catch (const std::exception &error) {
        report(QStringLiteral("%1：\"%2\" 的图片无法获取（%3）：%4")
                   .arg(productDocument, key, failure(error), address));
        return;
    }
    // A download that succeeds may still be no usable picture; a null image tells, and tooLarge
    // picks between the two wordings.
    const PictureReader::Result picture = PictureReader::read(bytes);
    if (picture.image.isNull()) {
        report(QStringLiteral("%1：\"%2\" 的图片%3（%4）：%5")
                   .arg(productDocument, key,
                        picture.tooLarge ? QStringLiteral("超出上限，不会解码")
                                         : QStringLiteral("无法解码"),
                        picture.problem, address));
    }
}

void ServiceCheck::checkVersions()
{
    QString problem;
    const QJsonDocument document =
        fetchDocument(QStringLiteral("/public/version_list.json"), &problem);
    if (!problem.isEmpty()) {
        report(QStringLiteral("%1：%2").arg(versionDocument, problem));
        return;
    }
    if (!document.isArray()) {
        report(QStringLiteral("%1：不是 JSON 数组，程序会显示空的版本列表").arg(versionDocument));
        return;
    }
    const QJsonArray versions = document.array();
    if (versions.isEmpty()) {
        report(QStringLiteral("%1：没有任何版本").arg(versionDocument));
        return;
    }

    // Maps a name to the position, counted from 1, of the first version that bears it.
    QHash<QString, int> firstWithName;
    for (int index = 0; index < versions.size(); ++index) {
        const QJsonValue element = versions.at(index);
        const int position = index + 1;
        if (!element.isObject()) {
            report(QStringLiteral("%1：第 %2 个版本不是 JSON 对象")
                       .arg(versionDocument)
                       .arg(position));
            // The skipped element still counts, so later positions match their place in the array.
            continue;
        }
        const QJsonObject object = element.toObject();
        // toString() gives an empty string for a missing or non-string name, so the label can be
        // built before strings reports on the key.
        const QString name = object.value(QLatin1String("name")).toString();
        QString where = QStringLiteral("%1：第 %2 个版本").arg(versionDocument).arg(position);
        if (!name.isEmpty())
            where += QStringLiteral("（%1）").arg(quoted(name));

        const QHash<QString, QString> values = strings(
            object,
            { QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("url"),
              QStringLiteral("price"), QStringLiteral("prePrice"), QStringLiteral("diffPrice") },
            where);
        for (const QString &key : { QStringLiteral("name"), QStringLiteral("url") }) {
            if (values.contains(key) && values.value(key).isEmpty())
                report(QStringLiteral("%1：\"%2\" 为空").arg(where, key));
        }
        // Only the form of the download link is checked; nothing is fetched from it.
        if (!values.value(QStringLiteral("url")).isEmpty())
            checkLink(where, QStringLiteral("url"), values.value(QStringLiteral("url")));

        if (!name.isEmpty()) {
            if (firstWithName.contains(name)) {
                report(QStringLiteral("%1：与第 %2 个版本同名")
                           .arg(where)
                           .arg(firstWithName.value(name)));
            } else {
                // Kept for the first bearer only: if versions 1, 3 and 4 share a name, 3 and 4 are
                // each reported against 1.
                firstWithName.insert(name, position);
            }
        }
    }
}

QHash<QString, QString> ServiceCheck::strings(const QJsonObject &object, const QStringList &keys,
                                              const QString &where)
{
    QHash<QString, QString> values;
    for (const QString &key : keys) {
        const QJsonValue value = object.value(key);
        // JSON null is not undefined, so "url": null is reported as a non-string, not as missing;
        // an empty string is stored and left to the caller to judge.
        if (value.isUndefined())
            report(QStringLiteral("%1：缺少 \"%2\"").arg(where, key));
        else if (!value.isString())
            report(QStringLiteral("%1：\"%2\" 不是字符串").arg(where, key));
        else
            values.insert(key, value.toString());
    }
    return values;
}

void ServiceCheck::checkLink(const QString &where, const QString &key, const QString &link)
{
    if (!isWebLink(link)) {
        report(
            QStringLiteral("%1：\"%2\" 不是 http 或 https 链接：%3").arg(where, key, quoted(link)));
    }
}

void ServiceCheck::report(const QString &finding)
{
    // Each finding raises the count that run tests, so a single call is enough to make the exit
    // status 1.
    ++m_findings;
    m_out << finding << '\n';
}
