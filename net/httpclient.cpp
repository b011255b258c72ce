#include "net/httpclient.h"

#include "net/contentdecoder.h"
#include "net/minisignsignature.h"
#include "net/networktimeout.h"
#include "net/requesterror.h"
#include "net/requestgroup.h"
#include "net/servicedocuments.h"
#include "net/webaddress.h"

#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// How much of a reply Qt may buffer before we have read it: the network layer
// stops reading from the socket until we catch up, so an endless or inflating
// body never piles up in memory.
constexpr qint64 readBufferBytes = 256 * 1024;

// A limit as people write it: "4 MiB", "4 KiB".
QString sizeText(qint64 bytes)
{
    if (bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 字节").arg(bytes);
}

} // namespace

// A request in flight, so that it can be aborted from outside its wait.
struct HTTPClient::PendingRequest
{
    QNetworkReply *reply = nullptr;
    const RequestGroup *group = nullptr;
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
    const QMutexLocker lock(&m_settingsMutex);
    m_settings = settings;
}

ServiceSettings HTTPClient::settings() const
{
    const QMutexLocker lock(&m_settingsMutex);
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
    abortWaiting(nullptr, reason);
}

void HTTPClient::abortRequestsOf(const RequestGroup *group, const QString &reason)
{
    abortWaiting(group, reason);
}

void HTTPClient::abortWaiting(const RequestGroup *group, const QString &reason)
{
    // A reply is aborted in its own thread. Another thread's request takes
    // the abort in through its event loop, where it still waits: the reply is
    // gone, and the call with it, once the request has returned.
    QList<PendingRequest *> ownThread;
    {
        const QMutexLocker lock(&m_pendingMutex);
        for (PendingRequest *request : qAsConst(m_pending)) {
            if (group && request->group != group)
                continue;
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
    const QString address = settings().baseUrl % path % QStringLiteral("?id=") % productId;
    return QNetworkRequest(QUrl(address, QUrl::TolerantMode));
}

// One GET in flight: its own manager, both time limits, its body read and
// decoded as it arrives and never much past its limit. It is registered with
// the client while it waits, so that it can be aborted from outside.
class HTTPClient::Transfer
{
public:
    Transfer(HTTPClient &client, const QNetworkRequest &request, qint64 maxBodyBytes,
             int limitSeconds, const RequestGroup *group)
        : m_client(client)
        , m_maxBodyBytes(maxBodyBytes)
        , m_limitSeconds(limitSeconds)
    {
        // Qt aborts the request when no byte has arrived for the limit.
        QNetworkRequest limited(request);
        limited.setTransferTimeout(limitSeconds * 1000);
        // The encodings Qt asks for anyway; set here, they are left to us to
        // undo, so that the body can be limited as it inflates rather than
        // after.
        limited.setRawHeader("Accept-Encoding", "gzip, deflate");

        // One manager per request: nothing is shared or cached between
        // calls, and the manager takes its reply with it on every way out.
        m_manager = std::make_unique<QNetworkAccessManager>();
        m_reply = m_manager->get(limited);
        m_reply->setReadBufferSize(readBufferBytes);
        m_pending.reply = m_reply;
        m_pending.group = group;
        {
            const QMutexLocker lock(&m_client.m_pendingMutex);
            m_client.m_pending.append(&m_pending);
        }

        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_reply, [this] {
            const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
            if (declared.isValid() && declared.toLongLong() > m_maxBodyBytes) {
                m_pending.abort(QStringLiteral("回复声明的长度 %1 字节超过 %2 的上限")
                                    .arg(declared.toLongLong())
                                    .arg(sizeText(m_maxBodyBytes)));
            }
        });
        QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, [this] { readAvailable(); });

        // A service that drips its answer byte by byte never trips Qt's limit.
        m_deadline.setSingleShot(true);
        m_deadline.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_deadline, &QTimer::timeout, m_reply, [this] {
            m_pending.abort(QStringLiteral("请求超过 %1 秒仍未完成")
                                .arg(m_limitSeconds * NetworkTimeout::totalFactor));
        });
        m_deadline.start(limitSeconds * NetworkTimeout::totalFactor * 1000);
    }

    ~Transfer()
    {
        const QMutexLocker lock(&m_client.m_pendingMutex);
        m_client.m_pending.removeOne(&m_pending);
    }

    QNetworkReply *reply() const { return m_reply; }

    // Once the wait has ended: what made the request fail, empty when it
    // brought a whole answer; logged is what the log says of it.
    QString failure(QString *logged)
    {
        m_deadline.stop();
        // The wait can end before the reply does: in Qt 5, quitting the
        // application ends every event loop that runs. What arrived so far is
        // no answer.
        if (!m_reply->isFinished())
            m_pending.abort(QStringLiteral("请求在回复完成前被中断"));
        const QVariant statusAttribute =
            m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (m_reply->error() == QNetworkReply::NoError && statusAttribute.isValid()) {
            readAvailable(); // whatever came together with the end of the reply
            if (!m_decoder->error().isEmpty())
                m_pending.abort(m_decoder->error());
            else if (!m_decoder->isComplete())
                m_pending.abort(QStringLiteral("回复的压缩数据不完整"));
        }

        // What stopped it here, or what Qt reports; for an HTTP error the
        // status says it better than Qt's sentence, which is English and
        // repeats the address. The log keeps Qt's words.
        QString failure = m_pending.abortReason;
        *logged = failure;
        if (failure.isEmpty() && m_reply->error() == QNetworkReply::OperationCanceledError)
            failure = *logged = QStringLiteral("超过 %1 秒没有收到数据").arg(m_limitSeconds);
        if (failure.isEmpty() && m_reply->error() != QNetworkReply::NoError) {
            *logged = WebAddress::withoutPassword(m_reply->errorString(), m_reply->url());
            failure = statusAttribute.isValid()
                ? QStringLiteral("HTTP 状态 %1（%2）")
                      .arg(statusAttribute.toInt())
                      .arg(QString::fromLatin1(
                          m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                              .toByteArray()))
                : *logged;
        }
        return failure;
    }

    QByteArray &body() { return m_body; }

private:
    Q_DISABLE_COPY_MOVE(Transfer)

    void readAvailable()
    {
        if (!m_decoder)
            m_decoder = std::make_unique<ContentDecoder>(m_reply->rawHeader("Content-Encoding"));
        // Both what arrives and what it decodes to count: a body can decode
        // to nothing for ever.
        while (m_reply->bytesAvailable() > 0 && m_pending.abortReason.isEmpty()) {
            const QByteArray chunk = m_reply->read(readBufferBytes);
            m_received += chunk.size();
            if (!m_decoder->decode(chunk, &m_body, m_maxBodyBytes))
                m_pending.abort(m_decoder->error());
            else if (m_body.size() > m_maxBodyBytes || m_received > m_maxBodyBytes)
                m_pending.abort(QStringLiteral("回复超过 %1 的上限").arg(sizeText(m_maxBodyBytes)));
        }
    }

    HTTPClient &m_client;
    const qint64 m_maxBodyBytes;
    const int m_limitSeconds;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QNetworkReply *m_reply = nullptr;
    PendingRequest m_pending;
    QByteArray m_body;
    qint64 m_received = 0;
    std::unique_ptr<ContentDecoder> m_decoder;
    QTimer m_deadline;
};

QByteArray HTTPClient::get(const QNetworkRequest &request, const char *errorMessage,
                           qint64 maxBodyBytes)
{
    const ServiceSettings settings = this->settings();
    const int limitSeconds = settings.timeoutSeconds;
    // The address as the error box and the log show it: a password in the
    // base address is never shown.
    const QString address = WebAddress::shown(request.url());
    const RequestGroup *group = RequestGroup::current();
    // A request of a cancelled group never goes out.
    const auto failIfCancelled = [&] {
        const QString cancelled = group ? group->cancelReason() : QString();
        if (!cancelled.isEmpty()) {
            qDebug() << "Error: " << cancelled;
            throw RequestError(errorMessage, address, cancelled);
        }
    };
    failIfCancelled();

    // Nothing but the web: a file:, data: or qrc: address is never read.
    const QString refused = WebAddress::problem(request.url());
    if (!refused.isEmpty()) {
        qDebug() << "Error: " << refused;
        throw RequestError(errorMessage, address, refused);
    }

    Transfer file(*this, request, maxBodyBytes, limitSeconds, group);
    // With the vendor's key set, the file's signature is asked for at the same
    // time, from beside it: the file counts only once it verifies.
    const SigningKey key = settings.signingKey;
    std::unique_ptr<Transfer> signature;
    if (!key.isNull()) {
        signature = std::make_unique<Transfer>(
            *this, QNetworkRequest(WebAddress::signatureAddress(request.url())),
            MinisignSignature::maxBytes, limitSeconds, group);
    }
    // Registered first, then checked: a cancellation that came in between
    // is seen here, one that comes later aborts the registered request.
    failIfCancelled();

    QEventLoop loop;
    const auto allFinished = [&file, &signature] {
        return file.reply()->isFinished() && (!signature || signature->reply()->isFinished());
    };
    QObject::connect(file.reply(), &QNetworkReply::finished, &loop, [&] {
        // A file that failed needs no signature.
        if (signature && file.reply()->error() != QNetworkReply::NoError)
            signature->reply()->abort();
        if (allFinished())
            loop.quit();
    });
    if (signature) {
        QObject::connect(signature->reply(), &QNetworkReply::finished, &loop, [&] {
            if (allFinished())
                loop.quit();
        });
    }
    if (!allFinished())
        loop.exec();

    QString logged;
    const QString failure = file.failure(&logged);
    if (!failure.isEmpty()) {
        qDebug() << "Error: " << logged;
        throw RequestError(errorMessage, address, failure);
    }

    const QVariant statusAttribute =
        file.reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.toInt();
    if (status != 200) {
        throw RequestError("请求失败!", address,
                           statusAttribute.isValid() ? QStringLiteral("HTTP 状态 %1").arg(status)
                                                     : QStringLiteral("回复没有 HTTP 状态"));
    }
    if (signature) {
        const QString problem = signatureProblem(*signature, key, file.body(), request.url());
        if (!problem.isEmpty()) {
            qDebug() << "Error: " << problem;
            throw RequestError(errorMessage, address, problem);
        }
    }
    return std::move(file.body());
}

QString HTTPClient::signatureProblem(Transfer &signature, const SigningKey &key,
                                     const QByteArray &file, const QUrl &address)
{
    const QString fileName = WebAddress::signedFileName(address);
    QString logged;
    QString failure = signature.failure(&logged);
    const int status =
        signature.reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (failure.isEmpty() && status != 200)
        failure = QStringLiteral("HTTP 状态 %1").arg(status);
    if (!failure.isEmpty())
        return SigningKey::signatureUnavailable(fileName, failure);
    return key.problem(file, signature.body(), fileName);
}
