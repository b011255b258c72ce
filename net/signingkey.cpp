#include "net/signingkey.h"

#include "net/minisignsignature.h"

#include <sodium.h>

#include <algorithm>

static_assert(SigningKey::publicKeyBytes == crypto_sign_PUBLICKEYBYTES, "an Ed25519 public key");
static_assert(MinisignSignature::signatureBytes == crypto_sign_BYTES, "an Ed25519 signature");
static_assert(crypto_generichash_BYTES_MAX >= 64, "BLAKE2b-512");

namespace {

constexpr int algorithmBytes = 2;
constexpr int prehashBytes = 64;

// libsodium picks its implementations once, before its first use.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// minisign shows a key id as the little-endian number it stores, in hex.
QString keyIdText(const QByteArray &stored)
{
    QByteArray bigEndian = stored;
    std::reverse(bigEndian.begin(), bigEndian.end());
    return QString::fromLatin1(bigEndian.toHex().toUpper());
}

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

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
        why = QStringLiteral("应为 minisign 公钥（minisign.pub 的第二行）：%1 个 base64 字符")
                  .arg((keyBytes + 2) / 3 * 4);
    } else if (!decoded.startsWith("Ed")) {
        why = QStringLiteral("不是 minisign 的 Ed25519 公钥（应以“RW”开头）");
    }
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

QString SigningKey::problem(const QByteArray &file, const QByteArray &signatureText,
                            const QString &fileName) const
{
    if (isNull())
        return QStringLiteral("%1 无法校验：没有设置签名公钥").arg(fileName);
    if (!sodiumReady())
        return QStringLiteral("%1 无法校验：libsodium 无法初始化").arg(fileName);
    if (signatureText.isEmpty())
        return QStringLiteral("%1 没有签名（签名文件为空）").arg(fileName);

    const MinisignSignature signature = MinisignSignature::parse(signatureText);
    if (!signature.isValid())
        return QStringLiteral("%1 的签名无效：%2").arg(fileName, signature.problem());
    if (signature.keyId() != m_keyId) {
        return QStringLiteral("%1 是用另一个密钥签名的（签名的密钥 ID 为 %2，应为 %3）")
            .arg(fileName, keyIdText(signature.keyId()), keyId());
    }

    QByteArray message = file;
    if (signature.algorithm() == MinisignSignature::Algorithm::Prehashed) {
        message = QByteArray(prehashBytes, '\0');
        crypto_generichash(reinterpret_cast<unsigned char *>(message.data()), prehashBytes,
                           bytes(file), static_cast<unsigned long long>(file.size()), nullptr, 0);
    }
    if (!verifies(signature.signature(), message, m_publicKey))
        return QStringLiteral("%1 与签名不符：文件被改动过").arg(fileName);

    if (!verifies(signature.globalSignature(), signature.signature() + signature.trustedComment(),
                  m_publicKey)) {
        return QStringLiteral("%1 的签名无效：可信注释被改动过").arg(fileName);
    }

    const QString signedName = signature.signedFileName();
    if (signedName.isEmpty()) {
        return QStringLiteral("%1 的签名没有注明文件名（可信注释中没有“file:”）：%2")
            .arg(fileName, QString::fromUtf8(signature.trustedComment()));
    }
    if (signedName != fileName) {
        return QStringLiteral("%1 的签名是为另一个文件签的（可信注释中为“file:%2”）")
            .arg(fileName, signedName);
    }
    return QString();
}

QString SigningKey::signatureUnavailable(const QString &fileName, const QString &why)
{
    return QStringLiteral("%1 没有签名：无法获取（%2）").arg(fileName, why);
}
