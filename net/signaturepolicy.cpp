/*
 * Judges a downloaded file in two stages that share the state of one FileCheck. judgeSignature()
 * matches the key, verifies the trusted comment and only then believes its fields, which
 * commentProblem() compares with the file, the product and the clock; a signature that passes is
 * kept. judgeFile() checks the file's bytes against the kept signature, then updates the signing
 * record and calls the accepted handler. Both return an empty string for success and otherwise a
 * message for the user.
 */
#include "net/signaturepolicy.h"

#include "net/signingrecord.h"
#include "net/trustedcomment.h"
#include "net/webaddress.h"

#include <QDateTime>

namespace {

// The fields of the trusted comment that may be given once only.
const QByteArray fileField = QByteArrayLiteral("file");
const QByteArray timestampField = QByteArrayLiteral("timestamp");
const QByteArray productField = QByteArrayLiteral("product");
const QByteArray expiresField = QByteArrayLiteral("expires");
// minisign's mark of a prehashed signature in its default trusted comment.
const QByteArray hashedWord = QByteArrayLiteral("hashed");

// 64 bits wide so that multiplying by a number of days cannot overflow an int: 30000 days are
// 2592000000 seconds, more than an int of 32 bits holds.
constexpr qint64 secondsPerDay = 24 * 60 * 60;
// 9999-12-31 23:59:59 UTC: a time any clock can show.
constexpr qint64 latestTime = 253402300799;

// A time as minisign writes it, whole seconds in decimal; -1 for anything
// else.
qint64 unixTime(const QByteArray &text)
{
    // Twelve digits are the length of latestTime, and few enough for the conversion below never to
    // overflow.
    if (text.isEmpty() || text.size() > 12)
        return -1;
    // Digits only, as toLongLong() would also take a sign.
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
    }
    // The length alone is not enough: 999999999999 has twelve digits but lies past latestTime, and
    // gives -1.
    const qint64 seconds = text.toLongLong();
    return seconds <= latestTime ? seconds : -1;
}

QString fieldText(const QByteArray &name, const QByteArray &value)
{
    return QStringLiteral("“%1:%2”").arg(QString::fromUtf8(name), QString::fromUtf8(value));
}

// Takes the moment that was compared, so the message shows the very time the refusal rests on.
QString clockHint(qint64 now)
{
    return QStringLiteral("本机时间现在是 %1；如果本机时间不对，请先校正")
        .arg(SignaturePolicy::localTime(now));
}

} // namespace

// Copies what it needs from the settings, so later changes to them have no effect here. An empty
// clock is replaced by the system's, which lets the rest call m_clock without testing it.
SignaturePolicy::SignaturePolicy(const ServiceSettings &settings,
                                 std::shared_ptr<SigningRecord> record, Clock clock)
    : m_key(settings.signingKey)
    , m_productId(settings.productId)
    , m_maxAgeDays(settings.signatureMaxAgeDays)
    , m_legacySignatures(settings.legacySignatures)
    , m_record(std::move(record))
    , m_clock(clock ? std::move(clock) : Clock(&QDateTime::currentSecsSinceEpoch))
{ }

std::shared_ptr<SignaturePolicy> SignaturePolicy::create(const ServiceSettings &settings,
                                                         std::shared_ptr<SigningRecord> record,
                                                         Clock clock)
{
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<SignaturePolicy>(
        new SignaturePolicy(settings, std::move(record), std::move(clock)));
}

SignaturePolicy::FileCheck SignaturePolicy::check(const QUrl &address, FileKind kind) const
{
    return FileCheck(*this, address, kind);
}

QString SignaturePolicy::productDescriptionProblem(const QString &describedId) const
{
    // The comparison is exact, case included. The split below into an empty and a different id
    // only changes the wording.
    if (!requiresSignatures() || describedId == m_productId)
        return QString();
    if (describedId.isEmpty()) {
        return QStringLiteral("product.json 没有注明产品（\"id\" 为空或缺少），应为 “%1”")
            .arg(m_productId);
    }
    return QStringLiteral("product.json 描述的是另一个产品（\"id\" 为 “%1”，应为 “%2”）")
        .arg(describedId, m_productId);
}

void SignaturePolicy::setAcceptedHandler(std::function<void(const Signed &)> handler)
{
    m_accepted = std::move(handler);
}

QString SignaturePolicy::localTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Checks the fields in a fixed order and returns the first problem; signedFile is written only
// when all have passed. The text must already be verified with the key, since everything here
// takes it at its word.
QString SignaturePolicy::commentProblem(const QString &fileName, FileKind kind,
                                        const QByteArray &text, Signed *signedFile) const
{
    const TrustedComment comment(text);
    const QString quotedComment = QString::fromUtf8(text);
    // A field given twice could be read either way: neither is taken.
    for (const QByteArray &name : { fileField, timestampField, productField, expiresField }) {
        const int given = comment.count(name);
        if (given > 1) {
            return QStringLiteral("%1 的签名的可信注释中“%2:”出现了 %3 次：%4")
                .arg(fileName, QString::fromUtf8(name))
                .arg(given)
                .arg(quotedComment);
        }
    }

    const QByteArray signedName = comment.value(fileField);
    // A null value means the field is absent, an empty one that nothing follows its colon; each
    // gets its own message.
    if (signedName.isNull()) {
        return QStringLiteral("%1 的签名没有注明文件名（可信注释中没有“file:”）：%2")
            .arg(fileName, quotedComment);
    }
    if (signedName.isEmpty())
        return QStringLiteral("%1 的签名注明的文件名为空（可信注释中的“file:”后面没有内容）")
            .arg(fileName);
    // Ties the signature to one name: a genuine signature for version_list.json, served beside
    // product.json, fails here.
    if (signedName != fileName.toUtf8()) {
        return QStringLiteral("%1 的签名是为另一个文件签的（可信注释中为“file:%2”）")
            .arg(fileName, QString::fromUtf8(signedName));
    }

    const QByteArray product = comment.value(productField);
    // Only a service document must name its product. A download without one passes, and its
    // Signed::product stays empty.
    if (product.isNull() && kind == FileKind::ServiceDocument) {
        return QStringLiteral(
                   "%1 的签名没有注明产品（可信注释中没有“product:”）：供应商须在可信注释中"
                   "加上“product:%2”后重新签名")
            .arg(fileName, m_productId);
    }
    if (!product.isNull() && product.isEmpty()) {
        return QStringLiteral("%1 的签名注明的产品为空（可信注释中的“product:”后面没有内容）")
            .arg(fileName);
    }
    if (!product.isNull() && product != m_productId.toUtf8()) {
        return QStringLiteral("%1 的签名是为另一个产品签的（可信注释中为%2，应为“product:%3”）")
            .arg(fileName, fieldText(productField, product), m_productId);
    }

    const QByteArray timestampText = comment.value(timestampField);
    if (timestampText.isNull()) {
        return QStringLiteral("%1 的签名没有注明签名时间（可信注释中没有“timestamp:”）：%2")
            .arg(fileName, quotedComment);
    }
    const qint64 signedAt = unixTime(timestampText);
    if (signedAt < 0) {
        return QStringLiteral("%1 的签名时间无效（可信注释中为%2）")
            .arg(fileName, fieldText(timestampField, timestampText));
    }

    // Read once, so that the expiry, the age limit and the messages all use the same moment.
    const qint64 now = m_clock();
    qint64 validUntil = 0;
    const QByteArray expiresText = comment.value(expiresField);
    if (!expiresText.isNull()) {
        const qint64 expires = unixTime(expiresText);
        if (expires < 0) {
            return QStringLiteral("%1 的签名的到期时间无效（可信注释中为%2）")
                .arg(fileName, fieldText(expiresField, expiresText));
        }
        // The last second still counts: with "expires:1000" a clock at 1000 passes and one at 1001
        // is refused.
        if (now > expires) {
            return QStringLiteral("%1 的签名已于 %2 到期（%3）")
                .arg(fileName, localTime(expires), clockHint(now));
        }
        validUntil = expires;
    }
    if (m_maxAgeDays > 0) {
        // Signed at 1000000 with a limit of 30 days, the signature lasts until 1000000 + 2592000 =
        // 3592000.
        const qint64 ageLimit = signedAt + m_maxAgeDays * secondsPerDay;
        if (now > ageLimit) {
            return QStringLiteral("%1 的签名于 %2 签发，已超过 %3 天的有效期（%4）")
                .arg(fileName, localTime(signedAt))
                .arg(m_maxAgeDays)
                .arg(clockHint(now));
        }
        // The earlier end wins: an expiry of 2000000 beats an age limit of 3592000. Zero means no
        // expiry was given and must not enter qMin(), which would choose it.
        validUntil = validUntil > 0 ? qMin(validUntil, ageLimit) : ageLimit;
    }

    signedFile->fileName = fileName;
    signedFile->signedAt = signedAt;
    signedFile->product = QString::fromUtf8(product);
    signedFile->validUntil = validUntil;
    return QString();
}

SignaturePolicy::FileCheck::FileCheck(const SignaturePolicy &policy, const QUrl &address,
                                      FileKind kind)
    : m_policy(&policy)
    , m_address(address)
    , m_fileName(WebAddress::signedFileName(address))
    , m_kind(kind)
{ }

QUrl SignaturePolicy::FileCheck::signatureAddress() const
{
    return WebAddress::signatureAddress(m_address);
}

QString SignaturePolicy::FileCheck::signatureUnavailable(const QString &why) const
{
    return QStringLiteral("%1 的签名无法获取（%2）").arg(m_fileName, why);
}

// The order matters: the key id is compared before any cryptography, so that a signature by
// another key is named as such, and no field of the trusted comment is used before that comment is
// verified.
QString SignaturePolicy::FileCheck::judgeSignature(const QByteArray &text)
{
    const SigningKey &key = m_policy->m_key;
    if (key.isNull())
        return QStringLiteral("%1 无法校验：没有设置签名公钥").arg(m_fileName);
    if (text.isEmpty())
        return QStringLiteral("%1 没有签名（签名文件为空）").arg(m_fileName);
    const MinisignSignature signature = MinisignSignature::parse(text);
    if (!signature.isValid())
        return QStringLiteral("%1 的签名无效：%2").arg(m_fileName, signature.problem());
    if (!key.hasKeyIdOf(signature)) {
        return QStringLiteral("%1 是用另一个密钥签名的（签名的密钥 ID 为 %2，应为 %3）")
            .arg(m_fileName, SigningKey::keyIdText(signature.keyId()), key.keyId());
    }
    // Tested apart because verifiesTrustedComment() also returns false without libsodium, and the
    // message would then blame the signature.
    if (!SigningKey::isUsable())
        return QStringLiteral("%1 无法校验：libsodium 无法初始化").arg(m_fileName);
    // The key id is only a label: another key may carry it.
    if (!key.verifiesTrustedComment(signature)) {
        return QStringLiteral(
                   "%1 的签名不能用公钥 %2 验证：可信注释被改动过，或签名是用另一个密钥做的")
            .arg(m_fileName, key.keyId());
    }

    const bool hashed = TrustedComment(signature.trustedComment()).hasWord(hashedWord);
    if (signature.algorithm() == MinisignSignature::Algorithm::Legacy) {
        if (!m_policy->m_legacySignatures) {
            return QStringLiteral("%1 的签名是旧式的“Ed”签名，只接受 minisign 默认的“ED”签名"
                                  "（签名时不要加 -l）")
                .arg(m_fileName);
        }
        // The global signature does not cover the algorithm: a prehashed
        // signature relabelled as legacy would verify the 64-byte hash as if
        // it were the file.
        if (hashed) {
            return QStringLiteral(
                       "%1 的签名标为旧式的“Ed”，可信注释却注明“hashed”：签名的算法被改过")
                .arg(m_fileName);
        }
    }

    // Filled locally, so a refused signature leaves m_signed as it was.
    Signed signedFile;
    const QString problem =
        m_policy->commentProblem(m_fileName, m_kind, signature.trustedComment(), &signedFile);
    if (!problem.isEmpty())
        return problem;

    if (m_policy->m_record) {
        const qint64 accepted = m_policy->m_record->newest(m_fileName);
        // An equal time passes, so the same file can be fetched again: with 2000 recorded, 1999 is
        // refused and 2000 goes on.
        if (signedFile.signedAt < accepted) {
            return QStringLiteral("%1 是旧文件：它的签名时间 %2 早于本机已接受过的 %3"
                                  "（旧文件可能被人重放）")
                .arg(m_fileName, localTime(signedFile.signedAt), localTime(accepted));
        }
    }
    // Set only after every check; judgeFile() takes its presence as the proof that the signature
    // passed.
    m_signature = signature;
    m_signed = signedFile;
    return QString();
}

QString SignaturePolicy::FileCheck::judgeFile(const QByteArray &file)
{
    if (!m_signature)
        return QStringLiteral("%1 无法校验：签名还没有通过").arg(m_fileName);
    if (!m_policy->m_key.verifiesFile(*m_signature, file))
        return QStringLiteral("%1 与签名不符：文件被改动过").arg(m_fileName);
    // Must follow the check of the bytes. Recorded earlier, a signature whose file is damaged
    // would already shut out intact files signed before it.
    if (m_policy->m_record)
        m_policy->m_record->accept(m_fileName, m_signed.signedAt);
    if (m_policy->m_accepted)
        m_policy->m_accepted(m_signed);
    return QString();
}
