#include "net/httpclient.h"

#include "net/serviceaddress.h"
#include "net/servicedocuments.h"

#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <memory>
#include <stdexcept>

HTTPClient &HTTPClient::instance()
{
    static HTTPClient client;
    return client;
}

ProductInfo HTTPClient::GetProductById(QString productId)
{
    return GetJson<ProductInfo>(serviceRequest(QStringLiteral("/public/product.json"), productId),
                                readProductInfo);
}

QList<VersionItem> HTTPClient::GetVersionListByProductId(QString productId)
{
    return GetJson<QList<VersionItem>>(
        serviceRequest(QStringLiteral("/public/version_list.json"), productId), readVersionList);
}

QNetworkRequest HTTPClient::serviceRequest(const QString &path, const QString &productId)
{
    const QString address = ServiceAddress::baseUrl() % path % QStringLiteral("?id=") % productId;
    return QNetworkRequest(QUrl(address, QUrl::TolerantMode));
}

QByteArray HTTPClient::get(const QNetworkRequest &request, const char *errorMessage)
{
    // One manager per request: nothing is shared or cached between calls, and
    // the manager takes its reply with it on every way out.
    const auto manager = std::make_unique<QNetworkAccessManager>();
    QNetworkReply *reply = manager->get(request);

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "Error: " << reply->errorString();
        reply->deleteLater();
        throw std::runtime_error(errorMessage);
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        throw std::runtime_error("请求失败!");

    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}
