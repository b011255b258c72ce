/*
 * Builds minisign keys and signatures in memory from libsodium's Ed25519 and BLAKE2b calls. The
 * constructor settles the key id and key pair, either random or parsed from the demo's key file in
 * the resources, and they stay unchanged afterwards. sign() composes a trusted comment and hands
 * it to signWithComment(), which makes both signatures and lays out the text.
 */
#include "minisigner.h"

#include "net/servicesettings.h"

#include <QDateTime>
#include <QFile>
#include <QList>

#include <sodium.h>

// The resources live in this static library: registered on first use.
static void initDemoSigningResources()
{
    // Stays outside any namespace: the macro declares a function that has to be found in the
    // global one.
    Q_INIT_RESOURCE(demosigning);
}

namespace {

unsigned char *bytes(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

QByteArray blake2b(const QByteArray &input, int size)
{
    QByteArray hash(size, '\0');
    // No key is passed, so this is the plain hash; size is its length in bytes, 64 for
    // BLAKE2b-512.
    crypto_generichash(bytes(hash), size_t(size), bytes(input), input.size(), nullptr, 0);
    return hash;
}

QByteArray signedBy(const QByteArray &secretKey, const QByteArray &message)
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(bytes(signature), nullptr, bytes(message), message.size(),
                         bytes(secretKey));
    return signature;
}

} // namespace

MinisignSigner::MinisignSigner(Key key)
{
    if (sodium_init() < 0)
        qFatal("libsodium cannot start");

    if (key == Key::Fresh) {
        m_keyId = QByteArray(8, '\0');
        randombytes_buf(bytes(m_keyId), size_t(m_keyId.size()));
        m_publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
        m_secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');
        crypto_sign_keypair(bytes(m_publicKey), bytes(m_secretKey));
        return;
    }

    // minisign's secret key file without a password (kdf "\0\0"): the
    // algorithms, the scrypt parameters it does not use, the key id, the
    // 64-byte secret key (its second half the public key) and a checksum
    // that minisign -W leaves empty.
    const QList<QByteArray> lines = demoFile(QStringLiteral("signing/demo.key")).split('\n');
    const QByteArray stored = QByteArray::fromBase64(lines.value(1));
    // The exact size makes the fixed offsets below valid: the key id fills bytes 54 to 61, the
    // secret key 62 to 125, and the checksum the last 32. A missing second line decodes to nothing
    // and ends here too.
    if (stored.size() != 158 || !stored.startsWith(QByteArray("Ed\0\0B2", 6)))
        qFatal("demo/signing/demo.key is no minisign secret key without a password");
    m_keyId = stored.mid(54, 8);
    m_secretKey = stored.mid(62, crypto_sign_SECRETKEYBYTES);
    m_publicKey = m_secretKey.mid(crypto_sign_SEEDBYTES);
    // Catches a demo.pub that was replaced without its demo.key, or the reverse.
    if (publicKey().toLatin1() != demoFile(QStringLiteral("signing/demo.pub")).split('\n').value(1))
        qFatal("demo/signing/demo.key and demo.pub are not one key pair");
}

QString MinisignSigner::publicKey() const
{
    // 2 + 8 + 32 bytes make 42, which base64 turns into 56 characters without padding.
    const QByteArray key = QByteArray("Ed") + m_keyId + m_publicKey;
    return QString::fromLatin1(key.toBase64());
}

QByteArray MinisignSigner::sign(const QByteArray &file, const QString &fileName,
                                const Fields &fields, Algorithm algorithm) const
{
    return signWithComment(file, trustedComment(fileName, fields, algorithm), algorithm);
}

// The order of the fields matters because the global signature covers these bytes. Timestamp 5,
// file a.json, an empty product, expiry 9 and Prehashed give timestamp:5, file:a.json, expires:9
// and hashed, with tabs between.
QByteArray MinisignSigner::trustedComment(const QString &fileName, const Fields &fields,
                                          Algorithm algorithm)
{
    const qint64 timestamp =
        fields.timestamp < 0 ? QDateTime::currentSecsSinceEpoch() : fields.timestamp;
    const QString product =
        fields.product.isNull() ? ServiceSettings::compiledIn().productId : fields.product;
    QByteArray comment =
        "timestamp:" + QByteArray::number(timestamp) + "\tfile:" + fileName.toUtf8();
    if (!product.isEmpty())
        comment += "\tproduct:" + product.toUtf8();
    if (fields.expires > 0)
        comment += "\texpires:" + QByteArray::number(fields.expires);
    if (algorithm == Algorithm::Prehashed)
        comment += "\thashed";
    return comment;
}

QByteArray MinisignSigner::signWithComment(const QByteArray &file, const QByteArray &trustedComment,
                                           Algorithm algorithm) const
{
    const bool prehashed = algorithm == Algorithm::Prehashed;
    const QByteArray signature = signedBy(m_secretKey, prehashed ? blake2b(file, 64) : file);
    // The second signature covers the first one's 64 bytes and the trusted comment, so changing
    // either breaks it.
    const QByteArray globalSignature = signedBy(m_secretKey, signature + trustedComment);
    // The algorithm mark must match what was signed, "ED" for the hash and "Ed" for the file
    // itself, since a verifier chooses by it.
    const QByteArray blob = QByteArray(prehashed ? "ED" : "Ed") + m_keyId + signature;
    return "untrusted comment: signature from minisign secret key\n" + blob.toBase64() + '\n'
        + "trusted comment: " + trustedComment + '\n' + globalSignature.toBase64() + '\n';
}

QByteArray MinisignSigner::prehash(const QByteArray &file)
{
    // Static, so it may run before any signer was constructed and has to start libsodium itself.
    if (sodium_init() < 0)
        qFatal("libsodium cannot start");
    return blake2b(file, 64);
}

QByteArray MinisignSigner::demoFile(const QString &path)
{
    initDemoSigningResources();
    QFile file(QStringLiteral(":/demo/") + path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no demo file %s", qPrintable(path));
    return file.readAll();
}
