/*
 * Turns the text of a detached minisign signature into its algorithm, key id, signature, trusted
 * comment and global signature, or into a reason for refusing it. Parsing checks the whole text
 * first, then the lines in order, and stops at the first problem, so a result carries one reason
 * at most. Both base64 lines go through the same strict decoder, whose null result becomes a
 * message naming the line. No cryptographic check happens here.
 */
#include "net/minisignsignature.h"

#include <QList>

namespace {

const QByteArray untrustedPrefix = QByteArrayLiteral("untrusted comment: ");
const QByteArray trustedPrefix = QByteArrayLiteral("trusted comment: ");
constexpr int algorithmBytes = 2;
// 2 + 8 + 64 = 74 bytes, which is 100 characters of base64.
constexpr int blobBytes =
    algorithmBytes + MinisignSignature::keyIdBytes + MinisignSignature::signatureBytes;

// Two bytes as they would read, or in hex when they are not printable.
QString shown(const QByteArray &bytes)
{
    for (const char c : bytes) {
        // Bytes from 0x80 up are caught whether char is signed (negative, so below 0x21) or
        // unsigned (above 0x7e). A space counts as unprintable too: "E " is shown as 0x4520.
        if (c < 0x21 || c > 0x7e)
            return QStringLiteral("0x") + QString::fromLatin1(bytes.toHex());
    }
    return QStringLiteral("“%1”").arg(QString::fromLatin1(bytes));
}

} // namespace

QByteArray MinisignSignature::strictBase64(const QByteArray &text, int bytes)
{
    // Integer division rounds up to whole groups of four characters: 64 bytes need 66 / 3 * 4 =
    // 88. Text of another length is refused before it is decoded.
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
    // Returns a copy of result as filled so far. The key id, signatures and trusted comment are
    // still empty in a refusal, but the algorithm may already be set, so check isValid() before
    // using any field.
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
    if (text.contains('\0'))
        return refuse(QStringLiteral("不是 minisign 签名：含有空字符"));

    // A line ends at "\n"; the "\r" of a Windows line end is not part of it.
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        while (line.endsWith('\r'))
            line.chop(1);
    }
    // Empty lines after the signature, and the missing last line end.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return refuse(QStringLiteral("不是 minisign 签名：只有空行"));
    // Checked before the number of lines, so that some other short text is reported as no
    // signature rather than as one cut short.
    if (!lines.first().startsWith(untrustedPrefix)) {
        return refuse(QStringLiteral("不是 minisign 签名：第 1 行应以“%1”开头")
                          .arg(QString::fromLatin1(untrustedPrefix)));
    }
    if (lines.size() < 4) {
        return refuse(
            QStringLiteral("签名不完整：只有 %1 行，应为 4 行（可能在上传或传输时被截断）")
                .arg(lines.size()));
    }
    if (lines.size() > 4) {
        return refuse(
            QStringLiteral("不是 minisign 签名：应为 4 行，实际有 %1 行").arg(lines.size()));
    }
    // Line ends have lost their "\r" by now, so one found here stands inside a line.
    for (int index = 0; index < lines.size(); ++index) {
        if (lines.at(index).contains('\r')) {
            return refuse(
                QStringLiteral("不是 minisign 签名：第 %1 行中间有回车符").arg(index + 1));
        }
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
    // 88 characters. A shorter line is reported as cut short; a longer or malformed one falls
    // through to the base64 check.
    const int globalSignatureCharacters = (signatureBytes + 2) / 3 * 4;
    if (lines.at(3).size() < globalSignatureCharacters) {
        // The last line is where a signature cut short ends.
        return refuse(QStringLiteral("签名不完整：第 4 行只有 %1 个字符，应为 %2 个"
                                     "（可能在上传或传输时被截断）")
                          .arg(lines.at(3).size())
                          .arg(globalSignatureCharacters));
    }
    const QByteArray globalSignature = strictBase64(lines.at(3), signatureBytes);
    if (globalSignature.isNull()) {
        return refuse(
            QStringLiteral("不是 minisign 签名：第 4 行应为 %1 字节的 base64").arg(signatureBytes));
    }

    // Filled only once every check has passed. The decoded line splits at fixed offsets: algorithm
    // in bytes 0–1, key id in 2–9, signature from 10 to the end.
    result.m_keyId = blob.mid(algorithmBytes, keyIdBytes);
    result.m_signature = blob.mid(algorithmBytes + keyIdBytes);
    result.m_trustedComment = lines.at(2).mid(trustedPrefix.size());
    result.m_globalSignature = globalSignature;
    return result;
}
