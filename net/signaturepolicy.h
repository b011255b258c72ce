#pragma once

#include "net/minisignsignature.h"
#include "net/servicesettings.h"
#include "net/signingkey.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class SigningRecord;

// What a file from the service must carry to count, once the vendor's key is
// set, and the one place that judges it; the web client asks it once per file
// (HTTPClient), the service check asks the same.
//
// Each file needs a minisign signature by the key, fetched from beside it,
// whose trusted comment names, as tab-separated fields:
//   file:<the last part of the file's address>   always;
//   timestamp:<unix time of signing>              always (minisign writes it);
//   product:<the build's product id>              for the two service
//                                                 documents; for a picture,
//                                                 checked where it is given;
//   expires:<unix time>                           optional: refused after it.
// Each of these fields may be given once. Only minisign's default
// signatures ("ED", over the file's BLAKE2b hash) count, unless the build
// allows legacy ones (VELMORA_LEGACY_SIGNATURES). A build setting
// (VELMORA_SIGNATURE_MAX_AGE_DAYS) refuses signatures older than that many
// days. A file signed before the newest signature the program has accepted
// for that file name (SigningRecord) is an old one replayed, and refused.
//
// What the signature says of itself is judged as soon as it arrives, so that
// a bad one ends its file's transfer at once; the file is checked against it
// once complete, and only then is its signing time recorded.
//
// The clock and the record are given, so that tests can move the one and
// share the other.
class SignaturePolicy
{
public:
    // Seconds since 1970.
    using Clock = std::function<qint64()>;

    enum class FileKind {
        ServiceDocument, // product.json, version_list.json: bound to the product
        Download, // a picture: product checked where given
    };

    // What an accepted signature said.
    struct Signed
    {
        QString fileName;
        qint64 signedAt = 0;
        QString product; // empty when the signature names none
        // The end of its validity: its "expires:", or the build's maximum
        // age, whichever comes first; 0 when it has neither.
        qint64 validUntil = 0;
    };

    // One file's signature and the file, judged in turn; it lives no longer
    // than the policy that made it.
    class FileCheck
    {
    public:
        // Where the file's signature lies (WebAddress::signatureAddress).
        QUrl signatureAddress() const;

        // The signature as it arrived: why it does not count, empty when the
        // file may go on. The reason names the file.
        QString judgeSignature(const QByteArray &text);
        // Why a file whose signature could not be fetched (a 404, a
        // time-out, past the size limit) does not count.
        QString signatureUnavailable(const QString &why) const;
        // The whole file, once judgeSignature() let it go on: why it does
        // not count, or empty, and its signing time recorded.
        QString judgeFile(const QByteArray &file);

    private:
        friend class SignaturePolicy;
        FileCheck(const SignaturePolicy &policy, const QUrl &address, FileKind kind);

        const SignaturePolicy *m_policy;
        QUrl m_address;
        QString m_fileName;
        FileKind m_kind;
        std::optional<MinisignSignature> m_signature;
        Signed m_signed;
    };

    // The policy for settings: its key, product id and limits, the system's
    // clock unless told otherwise. Without a key nothing is required.
    static std::shared_ptr<SignaturePolicy> create(const ServiceSettings &settings,
                                                   std::shared_ptr<SigningRecord> record,
                                                   Clock clock = {});

    bool requiresSignatures() const { return !m_key.isNull(); }
    const SigningKey &key() const { return m_key; }
    const QString &productId() const { return m_productId; }
    qint64 now() const { return m_clock(); }

    // The check of one file fetched from address; only when
    // requiresSignatures().
    FileCheck check(const QUrl &address, FileKind kind) const;

    // With a key, product.json must describe this build's product: why the
    // "id" it gives does not, empty when it does or without a key.
    QString productDescriptionProblem(const QString &describedId) const;

    // Called with what each accepted signature said (the service check
    // prints it); set before the policy is handed on.
    void setAcceptedHandler(std::function<void(const Signed &)> handler);

    // A moment as the user's clock shows it, "2026-12-17 10:41:25".
    static QString localTime(qint64 seconds);

private:
    SignaturePolicy(const ServiceSettings &settings, std::shared_ptr<SigningRecord> record,
                    Clock clock);
    Q_DISABLE_COPY_MOVE(SignaturePolicy)

    // Why what the trusted comment says does not do for this file; fills in
    // what was signed.
    QString commentProblem(const QString &fileName, FileKind kind, const QByteArray &comment,
                           Signed *signedFile) const;

    const SigningKey m_key;
    const QString m_productId;
    const int m_maxAgeDays;
    const bool m_legacySignatures;
    const std::shared_ptr<SigningRecord> m_record;
    const Clock m_clock;
    std::function<void(const Signed &)> m_accepted;
};
