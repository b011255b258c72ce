#pragma once

#include <QByteArray>
#include <QString>

// A detached signature in minisign's format (a ".minisig" file), read
// strictly. The file is four lines and nothing after them but line ends:
//
//   untrusted comment: <anything, not signed>
//   <base64 of 74 bytes: the algorithm "Ed" or "ED", the 8-byte key id, the
//    64-byte Ed25519 signature>
//   trusted comment: <text covered by the global signature>
//   <base64 of the 64-byte global signature over the signature and the
//    trusted comment>
//
// Line ends are read as `minisign -V` reads them: a line ends at "\n", any
// "\r" at its end is not part of it (a file saved with Windows line ends, or
// uploaded in ASCII mode), the last line end may be missing and empty lines
// may follow the fourth line. A "\r" anywhere else, a NUL byte, a blank
// before the signature and anything else after it are refused.
//
// Base64 must be canonical and of exactly these lengths. Reading checks the
// form only; SignaturePolicy judges what the signature says.
class MinisignSignature
{
public:
    // A signature file is a few hundred bytes; more is refused unread.
    static constexpr int maxBytes = 4 * 1024;

    enum class Algorithm {
        Legacy, // "Ed": the Ed25519 signature is over the file itself
        Prehashed, // "ED": over the file's BLAKE2b-512 hash (minisign's default)
    };

    static constexpr int keyIdBytes = 8;
    static constexpr int signatureBytes = 64;

    // Reads text; a signature that is not valid says why (problem()).
    static MinisignSignature parse(const QByteArray &text);

    bool isValid() const { return m_problem.isEmpty(); }
    // Why the text is no minisign signature, in Chinese, without the file's
    // name; empty when it is one.
    const QString &problem() const { return m_problem; }

    Algorithm algorithm() const { return m_algorithm; }
    // The key id as stored in the file (little-endian, as minisign keeps it).
    const QByteArray &keyId() const { return m_keyId; }
    const QByteArray &signature() const { return m_signature; }
    // What follows "trusted comment: ", as signed.
    const QByteArray &trustedComment() const { return m_trustedComment; }
    const QByteArray &globalSignature() const { return m_globalSignature; }

    // bytes bytes from their canonical base64 (padding included, nothing
    // else); a null array when text is anything else.
    static QByteArray strictBase64(const QByteArray &text, int bytes);

private:
    MinisignSignature() = default;

    QString m_problem;
    Algorithm m_algorithm = Algorithm::Prehashed;
    QByteArray m_keyId;
    QByteArray m_signature;
    QByteArray m_trustedComment;
    QByteArray m_globalSignature;
};
