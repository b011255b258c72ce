#pragma once

#include "net/signaturepolicy.h"
#include "net/signingkey.h"

#include <QString>
#include <QStringList>

#include <memory>

class QJsonDocument;
class QTextStream;
class QUrl;

// A vendor's check of the web service the helper is configured for. Without
// opening a window it fetches the product description, the version list and
// both pictures with the same client, settings, document readers and picture
// loader as the program, and writes one line per problem a user would meet,
// then a summary line.
//
// With a signing key the client fetches each file's signature with it, as for
// the program, and judges it by the same policy against the user's record of
// accepted signatures, which the check reads but never writes. The check says
// for each file when it was signed, for which product and until when, or why
// the program would refuse it (a problem: the check then reads no more of
// it), and warns of every download or customer-service link that is plain
// http: the signature vouches for the link, not for what a download over it
// brings.
class ServiceCheck
{
public:
    explicit ServiceCheck(QTextStream &out);
    ~ServiceCheck();

    // Returns the exit status: 0 when nothing is wrong, 1 when something is.
    // Warnings leave it 0.
    int run();

private:
    Q_DISABLE_COPY_MOVE(ServiceCheck)

    // Fetches one of the service's documents as the program does; reports
    // why not and returns false when it cannot.
    bool fetchDocument(const QString &path, const QString &name, QJsonDocument *document);
    void checkProduct();
    void checkPicture(const QString &key, const QString &address);
    void checkVersions();
    // With a key, says what the signature of the file fetched from url said
    // (the client refuses one that does not count). context, when not empty,
    // starts the line.
    void signatureVerified(const QString &context, const QUrl &url);
    void warnOfPlainHttp(const QString &where, const QString &key, const QString &link);
    // Warns of a link whose host is not plain ASCII: it may pass for another
    // host. The link is printed as the browser gets it, the host as it reads.
    void warnOfForeignHost(const QString &where, const QString &key, const QString &link);
    void report(const QString &finding);
    void reportAll(const QString &document, const QStringList &findings);
    void say(const QString &line);

    QTextStream &m_out;
    SigningKey m_signingKey;
    std::shared_ptr<const SignaturePolicy> m_policy;
    // What the last file's signature said, as the policy accepted it.
    SignaturePolicy::Signed m_lastSigned;
    int m_findings = 0;
    int m_warnings = 0;
    int m_signaturesVerified = 0;
};
