#include "net/minisignsignature.h"

#include <QList>

namespace {

const QByteArray untrustedPrefix = QByteArrayLiteral("untrusted comment: ");
const QByteArray trustedPrefix = QByteArrayLiteral("trusted comment: ");
constexpr int algorithmBytes = 2;
constexpr int blobBytes =
    algorithmBytes + MinisignSignature::keyIdBytes + MinisignSignature::signatureBytes;

// Two bytes as they would read, or in hex when they are not printable.
QString shown(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (c < 0x21 || c > 0x7e)
            return QStringLiteral("0x") + QString::fromLatin1(bytes.toHex());
    }
    return QStringLiteral("“%1”").arg(QString::fromLatin1(bytes));
}

} // namespace

QByteArray MinisignSignature::strictBase64(const QByteArray &text, int bytes)
{
    if (text.size() != (bytes + 2) / 3 * 4)
        return QByteArray();
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding again must give the very same text: no other alphabet, no
    // missing or misplaced padding, no stray bits in the last character.
    if (!decoded || decoded.decoded.size() != bytes || decoded.decoded.toBase64() != text)
        return QByteArray();
    return decoded.decoded;
}

MinisignSignature MinisignSignature::parse(const QByteArray &text)
{
    MinisignSignature result;
    const auto refuse = [&result](const QString &problem) {
        result.m_problem = problem;
        return result;
    };

    if (text.isEmpty())
        return refuse(QStringLiteral("签名为空"));
    if (text.size() > maxBytes) {
        return refuse(
            QStringLiteral("签名有 %1 字节，超过 %2 字节的上限").arg(text.size()).arg(maxBytes));
    }
    if (text.contains('\0') || text.contains('\r'))
        return refuse(QStringLiteral("不是 minisign 签名：含有空字符或回车符"));

    QByteArray body = text;
    if (body.endsWith('\n'))
        body.chop(1);
    const QList<QByteArray> lines = body.split('\n');
    if (!lines.first().startsWith(untrustedPrefix)) {
        return refuse(QStringLiteral("不是 minisign 签名：第 1 行应以“%1”开头")
                          .arg(QString::fromLatin1(untrustedPrefix)));
    }
    if (lines.size() != 4) {
        return refuse(
            QStringLiteral("不是 minisign 签名：应为 4 行，实际有 %1 行").arg(lines.size()));
    }

    const QByteArray blob = strictBase64(lines.at(1), blobBytes);
    if (blob.isNull()) {
        return refuse(
            QStringLiteral("不是 minisign 签名：第 2 行应为 %1 字节的 base64").arg(blobBytes));
    }
    const QByteArray algorithm = blob.left(algorithmBytes);
    if (algorithm == "Ed") {
        result.m_algorithm = Algorithm::Legacy;
    } else if (algorithm == "ED") {
        result.m_algorithm = Algorithm::Prehashed;
    } else {
        return refuse(
            QStringLiteral("签名算法 %1 不受支持（应为“Ed”或“ED”）").arg(shown(algorithm)));
    }

    if (!lines.at(2).startsWith(trustedPrefix)) {
        return refuse(QStringLiteral("不是 minisign 签名：第 3 行应以“%1”开头")
                          .arg(QString::fromLatin1(trustedPrefix)));
    }
    const QByteArray globalSignature = strictBase64(lines.at(3), signatureBytes);
    if (globalSignature.isNull()) {
        return refuse(
            QStringLiteral("不是 minisign 签名：第 4 行应为 %1 字节的 base64").arg(signatureBytes));
    }

    result.m_keyId = blob.mid(algorithmBytes, keyIdBytes);
    result.m_signature = blob.mid(algorithmBytes + keyIdBytes);
    result.m_trustedComment = lines.at(2).mid(trustedPrefix.size());
    result.m_globalSignature = globalSignature;
    return result;
}

QString MinisignSignature::signedFileName() const
{
    static const QByteArray field = QByteArrayLiteral("file:");
    for (const QByteArray &part : m_trustedComment.split('\t')) {
        if (part.startsWith(field))
            return QString::fromUtf8(part.mid(field.size()));
    }
    return QString();
}
