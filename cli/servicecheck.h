#pragma once

#include "net/signingkey.h"

#include <QString>
#include <QStringList>

class QTextStream;
class QUrl;

// A vendor's check of the web service the helper is configured for. Without
// opening a window it fetches the product description, the version list and
// both pictures with the same client, settings, document readers and picture
// loader as the program, and writes one line per problem a user would meet,
// then a summary line.
//
// With a signing key it also fetches each file's signature, says for each
// file whether it verifies (a failure is a problem: the program would refuse
// the file), and warns of every download or customer-service link that is
// plain http: the signature vouches for the link, not for what a download
// over it brings.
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

    void checkProduct();
    void checkPicture(const QString &key, const QString &address);
    void checkVersions();
    // With a key: whether the file fetched from url verifies; says so.
    // context, when not empty, starts the line (which picture it is).
    void checkSignature(const QString &context, const QUrl &url, const QByteArray &file);
    void warnOfPlainHttp(const QString &where, const QString &key, const QString &link);
    void report(const QString &finding);
    void reportAll(const QString &document, const QStringList &findings);
    void say(const QString &line);

    QTextStream &m_out;
    SigningKey m_signingKey;
    int m_findings = 0;
    int m_warnings = 0;
    int m_signaturesVerified = 0;
};
