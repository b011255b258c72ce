#pragma once

#include <QByteArray>
#include <QString>

// Signs test data as `minisign -S` does, with libsodium: the demo's key
// (demo/signing/demo.key) or a fresh key pair of its own, so tests can sign
// the copies they change and make signatures by another key. Its output is
// the real format, byte for byte what minisign writes for the same key,
// file and trusted comment.
//
// The demo's key pair and its signed files are also readable as resources
// under ":/demo/" (":/demo/velmora/public/product.json.minisig" …), exactly
// as minisign signed them.
class MinisignSigner
{
public:
    enum class Key {
        Demo, // the demo key pair, demo/signing/
        Fresh, // a new key pair with a new key id
    };
    enum class Algorithm {
        Prehashed, // "ED", minisign's default
        Legacy, // "Ed", minisign -l
    };

    explicit MinisignSigner(Key key = Key::Demo);

    // The public key as minisign.pub's second line ("RW…").
    QString publicKey() const;

    // What the trusted comment says besides the file's name.
    struct Fields
    {
        Fields()
            : timestamp(-1)
            , expires(0)
        { }

        qint64 timestamp; // -1: now
        QString product; // null: the build's product id; empty: no product field
        qint64 expires; // 0: no expiry
    };

    // The ".minisig" minisign writes for the file under the name fileName
    // with the trusted comment of scripts/sign-service.sh
    // ("timestamp:…<TAB>file:fileName<TAB>product:…[<TAB>expires:…]", then
    // "<TAB>hashed" when prehashed).
    QByteArray sign(const QByteArray &file, const QString &fileName, const Fields &fields = {},
                    Algorithm algorithm = Algorithm::Prehashed) const;
    // The same with a trusted comment of one's own (minisign -t).
    QByteArray signWithComment(const QByteArray &file, const QByteArray &trustedComment,
                               Algorithm algorithm = Algorithm::Prehashed) const;
    // That trusted comment.
    static QByteArray trustedComment(const QString &fileName, const Fields &fields = {},
                                     Algorithm algorithm = Algorithm::Prehashed);

    // What minisign's default signature signs: the file's BLAKE2b-512 hash.
    static QByteArray prehash(const QByteArray &file);

    // A file of the demo as it lies in demo/ ("velmora/public/product.json",
    // "signing/demo.pub"); qFatal when there is none.
    static QByteArray demoFile(const QString &path);

private:
    Q_DISABLE_COPY_MOVE(MinisignSigner)

    QByteArray m_keyId; // 8 bytes, little-endian as minisign stores it
    QByteArray m_secretKey; // libsodium's 64-byte Ed25519 secret key
    QByteArray m_publicKey; // 32 bytes
};
