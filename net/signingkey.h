#pragma once

#include <QByteArray>
#include <QString>

class MinisignSignature;

// The vendor's public key for the service's files: the base64 line of a
// minisign public key (minisign.pub's second line, "RW…"), an Ed25519 key
// with minisign's 8-byte key id, and the verifications a minisign signature
// needs (what a file's signature must say besides is SignaturePolicy's).
// Verification is libsodium's; nothing here is hand-made cryptography.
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

    // The key id as minisign prints it, of a key id as minisign stores it.
    static QString keyIdText(const QByteArray &stored);

    // Whether the cryptography can be used at all (libsodium started).
    static bool isUsable();

    // Whether signature names this key's id.
    bool hasKeyIdOf(const MinisignSignature &signature) const;
    // Whether the signature's global signature verifies with this key: the
    // signature and its trusted comment are exactly as the key's holder
    // signed them.
    bool verifiesTrustedComment(const MinisignSignature &signature) const;
    // Whether signature verifies file with this key, by the signature's own
    // algorithm (over the file's BLAKE2b-512 hash for "ED", over the file for
    // "Ed").
    bool verifiesFile(const MinisignSignature &signature, const QByteArray &file) const;

private:
    QString m_text;
    QByteArray m_keyId; // as stored, little-endian
    QByteArray m_publicKey;
};
