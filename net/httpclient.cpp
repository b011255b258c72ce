#include "net/httpclient.h"

#include "net/contentdecoder.h"
#include "net/networktimeout.h"
#include "net/requesterror.h"
#include "net/servicedocuments.h"
#include "net/webaddress.h"

#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// How much of a reply Qt may buffer before we have read it: the network layer
// stops reading from the socket until we catch up, so an endless or inflating
// body never piles up in memory.
constexpr qint64 readBufferBytes = 256 * 1024;

QString sizeText(qint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
}

} // namespace

// A request in flight, so that it can be aborted from outside its wait.
struct HTTPClient::PendingRequest
{
    QNetworkReply *reply = nullptr;
    QString abortReason;

    // The first reason given is the one reported.
    void abort(const QString &reason)
    {
        if (abortReason.isEmpty())
            abortReason = reason;
        if (reply->isRunning())
            reply->abort(); // finishes the reply at once, which ends the wait
    }
};

HTTPClient::HTTPClient()
    : m_settings(ServiceSettings::compiledIn())
{
    // Through the proxy the user's system is set to use: on Windows the
    // Internet Options, elsewhere the http_proxy/https_proxy/no_proxy
    // variables.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

HTTPClient &HTTPClient::instance()
{
    static HTTPClient client;
    return client;
}

void HTTPClient::setSettings(const ServiceSettings &settings)
{
    m_settings = settings;
}

const ServiceSettings &HTTPClient::settings() const
{
    return m_settings;
}

ProductInfo HTTPClient::GetProductById(QString productId)
{
    const QNetworkRequest request = serviceRequest(ServiceDocuments::productPath, productId);
    return GetJson<ProductInfo>(request, [&request](const QJsonDocument &document) {
        // A web host's fallback page or a captive portal answers 200 too.
        if (!document.isObject()) {
            throw RequestError(
                ServiceDocuments::noProductDescription, WebAddress::shown(request.url()),
                document.isArray() ? QStringLiteral("回复是 JSON 数组，不是 JSON 对象")
                                   : QStringLiteral("回复不是 JSON（可能是网页或其他内容）"));
        }
        return readProductInfo(document);
    });
}

QList<VersionItem> HTTPClient::GetVersionListByProductId(QString productId)
{
    return GetJson<QList<VersionItem>>(
        serviceRequest(ServiceDocuments::versionListPath, productId),
        [](const QJsonDocument &document) { return readVersionList(document); });
}

void HTTPClient::abortPendingRequests(const QString &reason)
{
    // A reply is aborted in its own thread. Another thread's request takes
    // the abort in through its event loop, where it still waits: the reply is
    // gone, and the call with it, once the request has returned.
    QList<PendingRequest *> ownThread;
    {
        const QMutexLocker lock(&m_pendingMutex);
        for (PendingRequest *request : qAsConst(m_pending)) {
            if (request->reply->thread() == QThread::currentThread()) {
                ownThread.append(request);
            } else {
                QMetaObject::invokeMethod(
                    request->reply, [request, reason] { request->abort(reason); },
                    Qt::QueuedConnection);
            }
        }
    }
    // Aborting ends a wait, and the waiting caller removes its entry.
    for (PendingRequest *request : qAsConst(ownThread))
        request->abort(reason);
}

QNetworkRequest HTTPClient::serviceRequest(const QString &path, const QString &productId) const
{
    const QString address = m_settings.baseUrl % path % QStringLiteral("?id=") % productId;
    return QNetworkRequest(QUrl(address, QUrl::TolerantMode));
}

QByteArray HTTPClient::get(const QNetworkRequest &request, const char *errorMessage,
                           qint64 maxBodyBytes)
{
    const int limitSeconds = m_settings.timeoutSeconds;
    // The address as the error box and the log show it: a password in the
    // base address is never shown.
    const QString address = WebAddress::shown(request.url());

    // Nothing but the web: a file:, data: or qrc: address is never read.
    const QString refused = WebAddress::problem(request.url());
    if (!refused.isEmpty()) {
        qDebug() << "Error: " << refused;
        throw RequestError(errorMessage, address, refused);
    }

    // Qt aborts the request when no byte has arrived for the limit.
    QNetworkRequest limited(request);
    limited.setTransferTimeout(limitSeconds * 1000);
    // The encodings Qt asks for anyway; set here, they are left to us to undo,
    // so that the body can be limited as it inflates rather than after.
    limited.setRawHeader("Accept-Encoding", "gzip, deflate");

    // One manager per request: nothing is shared or cached between calls, and
    // the manager takes its reply with it on every way out.
    const auto manager = std::make_unique<QNetworkAccessManager>();
    QNetworkReply *reply = manager->get(limited);
    reply->setReadBufferSize(readBufferBytes);

    PendingRequest pending;
    pending.reply = reply;
    {
        const QMutexLocker lock(&m_pendingMutex);
        m_pending.append(&pending);
    }
    const auto unregister = qScopeGuard([this, &pending] {
        const QMutexLocker lock(&m_pendingMutex);
        m_pending.removeOne(&pending);
    });

    // The body is read and decoded as it arrives, never much past the limit.
    // Both what arrives and what it decodes to count: a body can decode to
    // nothing for ever.
    QByteArray body;
    qint64 received = 0;
    std::unique_ptr<ContentDecoder> decoder;
    const auto readAvailable = [&] {
        if (!decoder)
            decoder = std::make_unique<ContentDecoder>(reply->rawHeader("Content-Encoding"));
        while (reply->bytesAvailable() > 0 && pending.abortReason.isEmpty()) {
            const QByteArray chunk = reply->read(readBufferBytes);
            received += chunk.size();
            if (!decoder->decode(chunk, &body, maxBodyBytes))
                pending.abort(decoder->error());
            else if (body.size() > maxBodyBytes || received > maxBodyBytes)
                pending.abort(QStringLiteral("回复超过 %1 的上限").arg(sizeText(maxBodyBytes)));
        }
    };

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > maxBodyBytes) {
            pending.abort(QStringLiteral("回复声明的长度 %1 字节超过 %2 的上限")
                              .arg(declared.toLongLong())
                              .arg(sizeText(maxBodyBytes)));
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, readAvailable);

    // A service that drips its answer byte by byte never trips Qt's limit.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        pending.abort(QStringLiteral("请求超过 %1 秒仍未完成")
                          .arg(limitSeconds * NetworkTimeout::totalFactor));
    });
    deadline.start(limitSeconds * NetworkTimeout::totalFactor * 1000);

    if (!reply->isFinished())
        loop.exec();
    deadline.stop();
    // The wait can end before the reply does: in Qt 5, quitting the
    // application ends every event loop that runs. What arrived so far is no
    // answer.
    if (!reply->isFinished())
        pending.abort(QStringLiteral("请求在回复完成前被中断"));
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() == QNetworkReply::NoError && statusAttribute.isValid()) {
        readAvailable(); // whatever came together with the end of the reply
        if (!decoder->error().isEmpty())
            pending.abort(decoder->error());
        else if (!decoder->isComplete())
            pending.abort(QStringLiteral("回复的压缩数据不完整"));
    }

    // Why the request failed: what stopped it here, or what Qt reports; for an
    // HTTP error the status says it better than Qt's sentence, which is
    // English and repeats the address. The log keeps Qt's words.
    QString failure = pending.abortReason;
    QString logged = failure;
    if (failure.isEmpty() && reply->error() == QNetworkReply::OperationCanceledError)
        failure = logged = QStringLiteral("超过 %1 秒没有收到数据").arg(limitSeconds);
    if (failure.isEmpty() && reply->error() != QNetworkReply::NoError) {
        logged = WebAddress::withoutPassword(reply->errorString(), request.url());
        failure = statusAttribute.isValid()
            ? QStringLiteral("HTTP 状态 %1（%2）")
                  .arg(statusAttribute.toInt())
                  .arg(QString::fromLatin1(
                      reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()))
            : logged;
    }
    if (!failure.isEmpty()) {
        qDebug() << "Error: " << logged;
        reply->deleteLater();
        throw RequestError(errorMessage, address, failure);
    }

    const int status = statusAttribute.toInt();
    if (status != 200) {
        throw RequestError("请求失败!", address,
                           statusAttribute.isValid() ? QStringLiteral("HTTP 状态 %1").arg(status)
                                                     : QStringLiteral("回复没有 HTTP 状态"));
    }

    reply->deleteLater();
    return body;
}
