#pragma once

#include <QByteArray>
#include <QString>

// The vendor's public key for the service's files: the base64 line of a
// minisign public key (minisign.pub's second line, "RW…"), an Ed25519 key
// with minisign's 8-byte key id. A file counts only when its minisign
// signature verifies with this key (problem() says why not). Verification is
// libsodium's; nothing here is hand-made cryptography.
//
// A default-made key is no key: nothing is signed, nothing is checked.
class SigningKey
{
public:
    // The build's key (the CMake cache variable VELMORA_SIGNING_KEY) is
    // replaced by this environment variable where it is set and not empty.
    static const char *const environmentVariable;

    static constexpr int keyIdBytes = 8;
    static constexpr int publicKeyBytes = 32;

    SigningKey() = default;

    // The key written as minisign writes it. Blanks around it are dropped; a
    // text that is no such key gives no key and, in problem, why (Chinese).
    static SigningKey fromText(const QString &text, QString *problem = nullptr);

    bool isNull() const { return m_publicKey.isEmpty(); }
    // The base64 line the key was read from; empty for no key.
    const QString &text() const { return m_text; }
    // The key id as minisign prints it: 16 upper-case hex digits
    // ("6E020CAEBC13BC11"); empty for no key.
    QString keyId() const;

    // Whether file, downloaded under the name fileName ("product.json",
    // WebAddress::signedFileName of its address), is signed with this key: empty when signatureText
    // (the file's ".minisig") is a minisign signature by this key over exactly these bytes, its
    // trusted comment unchanged and naming fileName in its "file:" field.
    // Otherwise a reason for the log and the user, in Chinese, naming the
    // file. A null key verifies nothing, so it refuses everything: ask
    // isNull() first, as without a key no signature is fetched at all.
    QString problem(const QByteArray &file, const QByteArray &signatureText,
                    const QString &fileName) const;

    // The reason for a file whose signature could not be fetched at all
    // (a 404, a time-out, a signature past MinisignSignature::maxBytes):
    // "<fileName> 没有签名：无法获取（<why>）".
    static QString signatureUnavailable(const QString &fileName, const QString &why);

private:
    QString m_text;
    QByteArray m_keyId; // as stored, little-endian
    QByteArray m_publicKey;
};
