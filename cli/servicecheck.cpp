#include "cli/servicecheck.h"

#include "net/httpclient.h"
#include "net/picturereader.h"
#include "net/requesterror.h"
#include "net/servicedocuments.h"
#include "net/servicesettings.h"
#include "net/webaddress.h"

#include <QJsonDocument>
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

// Fetches one of the service's documents as JSON; on failure says why.
QJsonDocument fetchDocument(const QString &path, QString *problem)
{
    HTTPClient &client = HTTPClient::instance();
    const QNetworkRequest request = client.serviceRequest(path, client.settings().productId);
    try {
        return client.GetJson<QJsonDocument>(
            request, [](const QJsonDocument &document) { return document; });
    } catch (const std::exception &error) {
        *problem = QStringLiteral("无法获取（%1）：%2")
                       .arg(failure(error), WebAddress::shown(request.url()));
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
    QString where;
    try {
        // The settings are read as the program reads them, and refused alike.
        const ServiceSettings settings = ServiceSettings::fromEnvironment();
        HTTPClient::instance().setSettings(settings);
        where =
            QStringLiteral("%1，产品 %2")
                .arg(WebAddress::shown(WebAddress::fromText(settings.baseUrl)), settings.productId);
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
    const QJsonDocument document = fetchDocument(ServiceDocuments::productPath, &problem);
    if (!problem.isEmpty()) {
        report(QStringLiteral("%1：%2").arg(productDocument, problem));
        return;
    }
    QStringList findings;
    const ProductInfo product = readProductInfo(document, &findings);
    reportAll(productDocument, findings);
    if (!document.isObject())
        return;
    if (WebAddress::isWebAddress(product.icon))
        checkPicture(QStringLiteral("icon"), product.icon);
    if (WebAddress::isWebAddress(product.backgroundImage))
        checkPicture(QStringLiteral("backgroundImage"), product.backgroundImage);
}

void ServiceCheck::checkPicture(const QString &key, const QString &address)
{
    PictureReader::Result picture;
    try {
        picture = PictureReader::download(address);
    } catch (const std::exception &error) {
        report(QStringLiteral("%1：\"%2\" 的图片无法获取（%3）：%4")
                   .arg(productDocument, key, failure(error), address));
        return;
    }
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
    const QJsonDocument document = fetchDocument(ServiceDocuments::versionListPath, &problem);
    if (!problem.isEmpty()) {
        report(QStringLiteral("%1：%2").arg(versionDocument, problem));
        return;
    }
    QStringList findings;
    readVersionList(document, &findings);
    reportAll(versionDocument, findings);
}

void ServiceCheck::report(const QString &finding)
{
    ++m_findings;
    m_out << finding << '\n';
}

void ServiceCheck::reportAll(const QString &document, const QStringList &findings)
{
    for (const QString &finding : findings)
        report(QStringLiteral("%1：%2").arg(document, finding));
}
