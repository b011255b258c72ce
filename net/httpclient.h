#pragma once

#include "net/productinfo.h"
#include "net/servicesettings.h"
#include "net/signaturepolicy.h"
#include "net/versionitem.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QMutex>
#include <QNetworkRequest>
#include <QString>

#include <functional>
#include <memory>

// The program's only way to the network: synchronous HTTP GET requests that
// wait in a local event loop, so callers read like sequential code. Every
// failure is thrown as a RequestError (a std::runtime_error with a fixed
// message); a reply that reports an error also writes an "Error: " debug line
// first.
//
// With the vendor's signing key set (ServiceSettings::signingKey), every
// request also fetches the file's minisign signature from beside it, at the
// same time, each with its own manager and limits, and fails unless the
// signature policy lets the file count (SignaturePolicy): a signature it
// refuses ends the file's transfer at once.
//
// Every request goes to a web address (see WebAddress) or fails before
// anything is read. Every request has a time limit (the settings' timeout, see
// NetworkTimeout) and a limit on the size of its body, counted as the body is
// read, after any content decoding. A request that passes either, or whose
// wait is ended before its reply has finished (the application quitting), is
// aborted and fails like any other.
//
// Events keep flowing while a request waits (input, timers, deferred
// deletions), so a caller must be ready for its own object to be gone when
// the call returns.
//
// Requests may be made from any thread that can run an event loop; each waits
// in its own thread. A request made on a thread of a RequestGroup joins that
// group while it waits: once the group is cancelled, it fails at once,
// whenever it starts.
class HTTPClient
{
public:
    // Body limits: the service's JSON documents, and downloads (pictures).
    static constexpr qint64 maxDocumentBytes = 4 * 1024 * 1024;
    static constexpr qint64 maxDownloadBytes = 16 * 1024 * 1024;

    static HTTPClient &instance();

    // The settings every request uses from now on; until they are set, the
    // compiled-in ones. Setting them also sets the signature policy for them,
    // with the system's clock and the program's record
    // (SigningRecord::defaultPath). Both may be called from any thread.
    void setSettings(const ServiceSettings &settings);
    ServiceSettings settings() const;

    // The policy that judges the files' signatures from now on, in place of
    // the one the settings made (another clock or record: the tests, the
    // service check).
    void setSignaturePolicy(std::shared_ptr<const SignaturePolicy> policy);
    std::shared_ptr<const SignaturePolicy> signaturePolicy() const;

    // Runs the GET and hands the raw body (at most maxDownloadBytes) to convert.
    template<typename T>
    T GetBytes(const QNetworkRequest &request, std::function<T(QByteArray)> convert)
    {
        return convert(get(request, "request server error", maxDownloadBytes,
                           SignaturePolicy::FileKind::Download));
    }

    // Runs the GET and hands the body (at most maxDocumentBytes), read as
    // JSON, to convert. A body that is not JSON arrives as a null document;
    // the conversion decides.
    template<typename T>
    T GetJson(const QNetworkRequest &request, std::function<T(QJsonDocument)> convert)
    {
        const QByteArray body = get(request, "请求服务器失败", maxDocumentBytes,
                                    SignaturePolicy::FileKind::ServiceDocument);
        return convert(QJsonDocument::fromJson(body));
    }

    // The product description. A reply that is no JSON object (a web page,
    // an array, garbage) is no product description and fails; so does, with
    // a signing key, one that describes another product
    // (SignaturePolicy::productDescriptionProblem).
    ProductInfo GetProductById(QString productId);
    QList<VersionItem> GetVersionListByProductId(QString productId);

    // Aborts every request still waiting, in whatever thread it waits; each
    // fails with the given reason. Requests of other threads end once their
    // thread has taken the abort in.
    void abortPendingRequests(const QString &reason);

    // The request for one of the service's documents: the base address, the
    // path (ServiceDocuments::productPath) and "?id=" with the product id.
    QNetworkRequest serviceRequest(const QString &path, const QString &productId) const;

private:
    HTTPClient();
    ~HTTPClient() = default;
    Q_DISABLE_COPY_MOVE(HTTPClient)

    struct PendingRequest;
    class Transfer;

    // The shared GET sequence: returns the body of a 200 reply, throws
    // errorMessage when the reply reports an error, passes a limit, is
    // aborted or, with a key, does not count as signed (kind says what the
    // file must carry), and "请求失败!" for any other status.
    QByteArray get(const QNetworkRequest &request, const char *errorMessage, qint64 maxBodyBytes,
                   SignaturePolicy::FileKind kind);

    mutable QMutex m_settingsMutex;
    ServiceSettings m_settings;
    std::shared_ptr<const SignaturePolicy> m_signaturePolicy;
    QMutex m_pendingMutex;
    QList<PendingRequest *> m_pending;
};
