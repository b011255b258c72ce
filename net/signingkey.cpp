/*
 * Reads a minisign public key from text and verifies signatures with it through libsodium. The
 * trusted comment and the file are verified separately, each against its own signature. A null key
 * or a library that cannot start makes both verifications answer false, so neither can pass by
 * default.
 */
#include "net/signingkey.h"

#include "net/minisignsignature.h"

#include <sodium.h>

#include <algorithm>

// libsodium takes keys and signatures as bare pointers and reads a fixed number of bytes, so these
// sizes must agree with its own.
static_assert(SigningKey::publicKeyBytes == crypto_sign_PUBLICKEYBYTES, "an Ed25519 public key");
static_assert(MinisignSignature::signatureBytes == crypto_sign_BYTES, "an Ed25519 signature");
static_assert(crypto_generichash_BYTES_MAX >= 64, "BLAKE2b-512");

namespace {

constexpr int algorithmBytes = 2;
// minisign's prehash: BLAKE2b-512 of the file.
constexpr int prehashBytes = 64;

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

// Only the message's length is passed on: signature and publicKey must already have their full
// size. libsodium returns 0 for a valid signature.
bool verifies(const QByteArray &signature, const QByteArray &message, const QByteArray &publicKey)
{
    return crypto_sign_verify_detached(bytes(signature), bytes(message),
                                       static_cast<unsigned long long>(message.size()),
                                       bytes(publicKey))
        == 0;
}

} // namespace

const char *const SigningKey::environmentVariable = "VELMORA_SIGNING_KEY";

SigningKey SigningKey::fromText(const QString &text, QString *problem)
{
    constexpr int keyBytes = algorithmBytes + keyIdBytes + publicKeyBytes;
    const QString trimmed = text.trimmed();
    const QByteArray decoded = MinisignSignature::strictBase64(trimmed.toLatin1(), keyBytes);
    QString why;
    if (trimmed.isEmpty()) {
        why = QStringLiteral("公钥为空");
    } else if (decoded.isNull()) {
        // Base64 turns each started group of 3 bytes into 4 characters: for 42 bytes, 44 / 3 = 14
        // groups, 56 characters.
        why = QStringLiteral("应为 minisign 公钥（minisign.pub 的第二行）：%1 个 base64 字符")
                  .arg((keyBytes + 2) / 3 * 4);
    } else if (!decoded.startsWith("Ed")) {
        // The bytes "Ed" encode to base64 text that begins with "RW", which is what the user sees.
        why = QStringLiteral("不是 minisign 的 Ed25519 公钥（应以“RW”开头）");
    }
    // Written on success too, as an empty text, so no older message remains.
    if (problem)
        *problem = why;
    if (!why.isEmpty())
        return SigningKey();

    SigningKey key;
    key.m_text = trimmed;
    key.m_keyId = decoded.mid(algorithmBytes, keyIdBytes);
    key.m_publicKey = decoded.mid(algorithmBytes + keyIdBytes);
    return key;
}

QString SigningKey::keyId() const
{
    return isNull() ? QString() : keyIdText(m_keyId);
}

// The id is stored lowest byte first and shown highest first: bytes 01 02 03 would read "030201".
QString SigningKey::keyIdText(const QByteArray &stored)
{
    QByteArray bigEndian = stored;
    std::reverse(bigEndian.begin(), bigEndian.end());
    return QString::fromLatin1(bigEndian.toHex().toUpper());
}

bool SigningKey::isUsable()
{
    // libsodium picks its implementations once, before its first use.
    static const bool ready = sodium_init() >= 0;
    // The first result is kept, so a failed start is not tried again.
    return ready;
}

bool SigningKey::hasKeyIdOf(const MinisignSignature &signature) const
{
    return !isNull() && signature.keyId() == m_keyId;
}

bool SigningKey::verifiesTrustedComment(const MinisignSignature &signature) const
{
    // The signed message is the file's signature followed by the comment, so a comment moved over
    // from another signature does not verify.
    return !isNull() && isUsable()
        && verifies(signature.globalSignature(), signature.signature() + signature.trustedComment(),
                    m_publicKey);
}

bool SigningKey::verifiesFile(const MinisignSignature &signature, const QByteArray &file) const
{
    if (isNull() || !isUsable())
        return false;
    // A legacy signature covers the file itself, the default one its 64-byte hash, made without a
    // key.
    if (signature.algorithm() == MinisignSignature::Algorithm::Legacy)
        return verifies(signature.signature(), file, m_publicKey);
    QByteArray hash(prehashBytes, '\0');
    crypto_generichash(reinterpret_cast<unsigned char *>(hash.data()), prehashBytes, bytes(file),
                       static_cast<unsigned long long>(file.size()), nullptr, 0);
    return verifies(signature.signature(), hash, m_publicKey);
}
