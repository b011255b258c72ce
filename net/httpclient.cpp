#include "net/httpclient.h"

#include "net/contentdecoder.h"
#include "net/minisignsignature.h"
#include "net/networktimeout.h"
#include "net/requesterror.h"
#include "net/requestgroup.h"
#include "net/servicedocuments.h"
#include "net/signingrecord.h"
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

// A request in flight, so that it can be aborted from outside its wait: by
// the client, or by the request group it joined.
struct HTTPClient::PendingRequest final : RequestGroup::Member
{
    QNetworkReply *reply = nullptr;
    QString abortReason;

    // The first reason given is the one reported. In the reply's thread only.
    void abort(const QString &reason)
    {
        if (abortReason.isEmpty())
            abortReason = reason;
        if (reply->isRunning())
            reply->abort(); // finishes the reply at once, which ends the wait
    }

    // From any thread: a reply is aborted in its own. Another thread's
    // request takes the abort in through its event loop, where it still
    // waits; should the reply be gone by then, so is the call.
    void cancel(const QString &reason) override
    {
        if (reply->thread() == QThread::currentThread()) {
            abort(reason);
            return;
        }
        QMetaObject::invokeMethod(
            reply, [this, reason] { abort(reason); }, Qt::QueuedConnection);
    }
};

HTTPClient::HTTPClient()
    : m_settings(ServiceSettings::compiledIn())
{
    m_signaturePolicy = SignaturePolicy::create(
        m_settings,
        std::make_shared<SigningRecord>(SigningRecord::defaultPath(m_settings.productId),
                                        m_settings.productId));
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
    // The record is only a path until a signature is judged.
    auto policy = SignaturePolicy::create(
        settings,
        std::make_shared<SigningRecord>(SigningRecord::defaultPath(settings.productId),
                                        settings.productId));
    const QMutexLocker lock(&m_settingsMutex);
    m_settings = settings;
    m_signaturePolicy = std::move(policy);
}

ServiceSettings HTTPClient::settings() const
{
    const QMutexLocker lock(&m_settingsMutex);
    return m_settings;
}

void HTTPClient::setSignaturePolicy(std::shared_ptr<const SignaturePolicy> policy)
{
    const QMutexLocker lock(&m_settingsMutex);
    m_signaturePolicy = std::move(policy);
}

std::shared_ptr<const SignaturePolicy> HTTPClient::signaturePolicy() const
{
    const QMutexLocker lock(&m_settingsMutex);
    return m_signaturePolicy;
}

ProductInfo HTTPClient::GetProductById(QString productId)
{
    const QNetworkRequest request = serviceRequest(ServiceDocuments::productPath, productId);
    const std::shared_ptr<const SignaturePolicy> policy = signaturePolicy();
    return GetJson<ProductInfo>(request, [&request, &policy](const QJsonDocument &document) {
        // A web host's fallback page or a captive portal answers 200 too.
        if (!document.isObject()) {
            throw RequestError(
                ServiceDocuments::noProductDescription, WebAddress::shown(request.url()),
                document.isArray() ? QStringLiteral("回复是 JSON 数组，不是 JSON 对象")
                                   : QStringLiteral("回复不是 JSON（可能是网页或其他内容）"));
        }
        ProductInfo product = readProductInfo(document);
        const QString otherProduct = policy->productDescriptionProblem(product.id);
        if (!otherProduct.isEmpty()) {
            qDebug() << "Error: " << otherProduct;
            throw RequestError(ServiceDocuments::noProductDescription,
                               WebAddress::shown(request.url()), otherProduct);
        }
        return product;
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
    // Another thread's request is told under the lock, which keeps it alive
    // until then; this thread's are aborted after it, since aborting ends a
    // wait, and the waiting caller removes its entry.
    QList<PendingRequest *> ownThread;
    {
        const QMutexLocker lock(&m_pendingMutex);
        for (PendingRequest *request : qAsConst(m_pending)) {
            if (request->reply->thread() == QThread::currentThread())
                ownThread.append(request);
            else
                request->cancel(reason);
        }
    }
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
// the client, and with its request group if it has one, while it waits, so
// that it can be aborted from outside.
class HTTPClient::Transfer
{
public:
    Transfer(HTTPClient &client, const QNetworkRequest &request, qint64 maxBodyBytes,
             int limitSeconds, RequestGroup *group)
        : m_client(client)
        , m_group(group)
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
        {
            const QMutexLocker lock(&m_client.m_pendingMutex);
            m_client.m_pending.append(&m_pending);
        }
        // A group cancelled meanwhile says so here; one cancelled later
        // aborts the registered request.
        if (m_group) {
            const QString cancelled = m_group->join(&m_pending);
            if (!cancelled.isEmpty())
                m_pending.abort(cancelled);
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
        if (m_group)
            m_group->leave(&m_pending);
        const QMutexLocker lock(&m_client.m_pendingMutex);
        m_client.m_pending.removeOne(&m_pending);
    }

    QNetworkReply *reply() const { return m_reply; }

    // Ends the transfer with reason, at once if it still runs; its failure()
    // is then reason, whatever came of the reply. In the reply's thread.
    void abort(const QString &reason) { m_pending.abort(reason); }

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
            const int status = statusAttribute.toInt();
            if (!statusAttribute.isValid()) {
                failure = *logged;
            } else if (status < 400) {
                // The head said all is well; the body stopped short of it.
                failure = QStringLiteral("回复不完整：收到 %1 字节后连接中断").arg(m_received);
                const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
                if (declared.isValid())
                    failure += QStringLiteral("，应为 %1 字节").arg(declared.toLongLong());
            } else {
                failure = QStringLiteral("HTTP 状态 %1（%2）")
                              .arg(status)
                              .arg(QString::fromLatin1(
                                  m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute)
                                      .toByteArray()));
            }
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
    RequestGroup *const m_group;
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
                           qint64 maxBodyBytes, SignaturePolicy::FileKind kind)
{
    const ServiceSettings settings = this->settings();
    const std::shared_ptr<const SignaturePolicy> policy = signaturePolicy();
    const int limitSeconds = settings.timeoutSeconds;
    // The address as the error box and the log show it: a password in the
    // base address is never shown.
    const QString address = WebAddress::shown(request.url());
    const auto fail = [&](const QString &reason, const QString &logged) {
        qDebug() << "Error: " << logged;
        throw RequestError(errorMessage, address, reason);
    };

    // A request of a cancelled group never goes out.
    RequestGroup *const group = RequestGroup::current();
    const QString cancelled = group ? group->cancelReason() : QString();
    if (!cancelled.isEmpty())
        fail(cancelled, cancelled);

    // Nothing but the web: a file:, data: or qrc: address is never read.
    const QString refused = WebAddress::problem(request.url());
    if (!refused.isEmpty())
        fail(refused, refused);

    Transfer file(*this, request, maxBodyBytes, limitSeconds, group);
    // With the vendor's key set, the file's signature is asked for at the same
    // time, from beside it. The policy judges it as soon as it is there; one
    // it refuses ends the file's transfer.
    std::optional<SignaturePolicy::FileCheck> check;
    std::unique_ptr<Transfer> signature;
    QString signatureProblem;
    if (policy->requiresSignatures()) {
        check = policy->check(request.url(), kind);
        signature = std::make_unique<Transfer>(*this, QNetworkRequest(check->signatureAddress()),
                                               MinisignSignature::maxBytes, limitSeconds, group);
    }

    QEventLoop loop;
    const auto allFinished = [&file, &signature] {
        return file.reply()->isFinished() && (!signature || signature->reply()->isFinished());
    };
    // One of the two ends the other only when the service answered it: when
    // the service cannot be reached, the other fails alike by itself, and Qt
    // warns of a reply aborted with its own failure already on the way.
    const auto answered = [](const Transfer &transfer) {
        return transfer.reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    };
    QObject::connect(file.reply(), &QNetworkReply::finished, &loop, [&] {
        // A file that failed needs no signature.
        if (signature && file.reply()->error() != QNetworkReply::NoError && answered(file))
            signature->reply()->abort();
        if (allFinished())
            loop.quit();
    });
    if (signature) {
        QObject::connect(signature->reply(), &QNetworkReply::finished, &loop, [&] {
            const bool fileFailed =
                file.reply()->isFinished() && file.reply()->error() != QNetworkReply::NoError;
            if (!fileFailed) {
                QString logged;
                const QString failure = signature->failure(&logged);
                const QVariant status =
                    signature->reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (!failure.isEmpty())
                    signatureProblem = check->signatureUnavailable(failure);
                else if (status.toInt() != 200)
                    signatureProblem = check->signatureUnavailable(
                        QStringLiteral("HTTP 状态 %1").arg(status.toInt()));
                else
                    signatureProblem = check->judgeSignature(signature->body());
                if (!signatureProblem.isEmpty() && answered(*signature))
                    file.abort(signatureProblem);
            }
            if (allFinished())
                loop.quit();
        });
    }
    if (!allFinished())
        loop.exec();

    QString logged;
    const QString failure = file.failure(&logged);
    if (!failure.isEmpty())
        fail(failure, logged);

    const QVariant statusAttribute =
        file.reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.toInt();
    if (status != 200) {
        throw RequestError("请求失败!", address,
                           statusAttribute.isValid() ? QStringLiteral("HTTP 状态 %1").arg(status)
                                                     : QStringLiteral("回复没有 HTTP 状态"));
    }
    if (check) {
        // The signature let the file go on; the whole file must match it.
        const QString problem =
            signatureProblem.isEmpty() ? check->judgeFile(file.body()) : signatureProblem;
        if (!problem.isEmpty())
            fail(problem, problem);
    }
    return std::move(file.body());
}
