#pragma once

#include "net/productinfo.h"
#include "net/versionitem.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QNetworkRequest>
#include <QString>

#include <functional>

// The program's only way to the network: synchronous HTTP GET requests that
// wait in a local event loop, so callers read like sequential code. Every
// failure is thrown as std::runtime_error with a fixed message; a reply that
// reports an error also writes an "Error: " debug line first.
//
// Events keep flowing while a request waits (input, timers, deferred
// deletions), so a caller must be ready for its own object to be gone when
// the call returns.
class HTTPClient
{
public:
    static HTTPClient &instance();

    // Runs the GET and hands the raw body to convert.
    template<typename T>
    T GetBytes(const QNetworkRequest &request, std::function<T(QByteArray)> convert)
    {
        return convert(get(request, "request server error"));
    }

    // Runs the GET and hands the body, read as JSON, to convert. A body that
    // is not JSON arrives as a null document; the conversion decides.
    template<typename T>
    T GetJson(const QNetworkRequest &request, std::function<T(QJsonDocument)> convert)
    {
        const QByteArray body = get(request, "请求服务器失败");
        return convert(QJsonDocument::fromJson(body));
    }

    ProductInfo GetProductById(QString productId);
    QList<VersionItem> GetVersionListByProductId(QString productId);

private:
    HTTPClient() = default;
    ~HTTPClient() = default;
    Q_DISABLE_COPY_MOVE(HTTPClient)

    // The shared GET sequence: returns the body of a 200 reply, throws
    // errorMessage when the reply reports an error and "请求失败!" for any
    // other status.
    static QByteArray get(const QNetworkRequest &request, const char *errorMessage);

    static QNetworkRequest serviceRequest(const QString &path, const QString &productId);
};
