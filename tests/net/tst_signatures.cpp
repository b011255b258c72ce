#include "net/minisignsignature.h"
#include "net/servicesettings.h"
#include "net/signaturepolicy.h"
#include "net/signingkey.h"
#include "net/trustedcomment.h"
#include "net/webaddress.h"

#include "minisigner.h"

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The demo key's id, as `minisign -G` printed it into demo/signing/demo.pub.
const QString demoKeyId = QStringLiteral("99E6CC0386AC4575");

QList<QByteArray> linesOf(const QByteArray &signature)
{
    QByteArray text = signature;
    text.chop(1); // the final newline
    return text.split('\n');
}

QByteArray joined(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + '\n';
    return text;
}

// The signature with the bytes of its 74-byte blob (line 2) changed.
template<typename Change>
QByteArray withBlob(const QByteArray &signature, Change change)
{
    QList<QByteArray> lines = linesOf(signature);
    QByteArray blob = QByteArray::fromBase64(lines.at(1));
    change(blob);
    lines[1] = blob.toBase64();
    return joined(lines);
}

QByteArray withLine(const QByteArray &signature, int index, const QByteArray &line)
{
    QList<QByteArray> lines = linesOf(signature);
    lines[index] = line;
    return joined(lines);
}

// A policy with the demo key for the build's product, the clock at now, and
// no record.
std::shared_ptr<SignaturePolicy> demoPolicy(qint64 now = QDateTime::currentSecsSinceEpoch(),
                                            bool legacySignatures = false, int maxAgeDays = 0)
{
    ServiceSettings settings = ServiceSettings::compiledIn();
    settings.signingKey = SigningKey::fromText(MinisignSigner().publicKey());
    settings.legacySignatures = legacySignatures;
    settings.signatureMaxAgeDays = maxAgeDays;
    return SignaturePolicy::create(settings, nullptr, [now] { return now; });
}

// What the policy says of file, fetched as fileName with signature: the first
// refusal, empty when the file counts.
QString verdict(const SignaturePolicy &policy, const QByteArray &file, const QByteArray &signature,
                const QString &fileName = QStringLiteral("product.json"),
                SignaturePolicy::FileKind kind = SignaturePolicy::FileKind::ServiceDocument)
{
    SignaturePolicy::FileCheck check =
        policy.check(QUrl(QStringLiteral("http://h.test/public/") + fileName), kind);
    const QString problem = check.judgeSignature(signature);
    return problem.isEmpty() ? check.judgeFile(file) : problem;
}

// A moment as the user's clock shows it.
QString local(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

Q_DECLARE_METATYPE(MinisignSigner::Algorithm)
Q_DECLARE_METATYPE(SignaturePolicy::FileKind)

// The vendor's signatures: the strict reader of minisign's format, the key,
// what a signature must say for the file it comes with, what each kind of
// bad signature is refused with, and where a signature lies.
class TestSignatures : public QObject
{
    Q_OBJECT

private slots:
    void verify_data();
    void verify();
    void lineEndsAsMinisignReadsThem_data();
    void lineEndsAsMinisignReadsThem();
    void trustedComment_data();
    void trustedComment();
    void freshness_data();
    void freshness();
    void legacySignatures_data();
    void legacySignatures();
    void productDescription_data();
    void productDescription();
    void demoFilesAsMinisignSignedThem_data();
    void demoFilesAsMinisignSignedThem();
    void minisignAcceptsTheTestSignatures_data();
    void minisignAcceptsTheTestSignatures();
    void key_data();
    void key();
    void noKeyRefusesEverything();
    void signatureAddress_data();
    void signatureAddress();
};

void TestSignatures::verify_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QString>("problem"); // for "product.json"; empty: the file counts

    const MinisignSigner demo;
    const MinisignSigner other(MinisignSigner::Key::Fresh);
    const QString name = QStringLiteral("product.json");
    const QByteArray file = MinisignSigner::demoFile(QStringLiteral("velmora/public/product.json"));
    const QByteArray signature = demo.sign(file, name);
    QByteArray changedFile = file;
    changedFile.replace("http://127.0.0.1:8088/velmora/service/index.html",
                        "http://127.0.0.1:8088/velmora/service/fraud.html");
    const QString badComment =
        QStringLiteral("product.json 的签名不能用公钥 %1 验证：可信注释被改动过，或签名是用另一个"
                       "密钥做的")
            .arg(demoKeyId);

    QTest::newRow("prehashed ED") << file << signature << QString();
    QTest::newRow("no final newline") << file << signature.left(signature.size() - 1) << QString();
    QTest::newRow("empty file, signed")
        << QByteArray() << demo.sign(QByteArray(), name) << QString();

    QTest::newRow("empty") << file << QByteArray()
                           << QStringLiteral("product.json 没有签名（签名文件为空）");
    // A trusted comment may be long, but a signature file stays within the
    // limit: one byte more is refused unread.
    const int firstLine = linesOf(signature).at(0).size();
    const QByteArray padded = withLine(
        signature, 0,
        QByteArray("untrusted comment: ")
            .leftJustified(MinisignSignature::maxBytes + 1 - signature.size() + firstLine, 'x'));
    QTest::newRow("at the size limit") << file << padded.left(padded.size() - 1) << QString();
    QTest::newRow("one byte past the size limit")
        << file << padded
        << QStringLiteral("product.json 的签名无效：签名有 4097 字节，超过 4096 字节的上限");
    QTest::newRow("huge") << file << QByteArray(1024 * 1024, 'A')
                          << QStringLiteral(
                                 "product.json 的签名无效：签名有 1048576 字节，超过 4096 "
                                 "字节的上限");
    QTest::newRow("HTML page")
        << file
        << QByteArray("<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
                      "<body><h1>Not Found</h1></body>\n</html>\n")
        << QStringLiteral(
               "product.json 的签名无效：不是 minisign 签名：第 1 行应以“untrusted comment: ”开头");
    // Cut short on the way or in an upload: said so, not as a malformed file.
    QTest::newRow("cut short after two lines")
        << file << joined(linesOf(signature).mid(0, 2))
        << QStringLiteral("product.json 的签名无效：签名不完整：只有 2 行，应为 4 行（可能在上传或"
                          "传输时被截断）");
    QTest::newRow("last line cut short")
        << file << signature.left(signature.size() - 6)
        << QStringLiteral("product.json 的签名无效：签名不完整：第 4 行只有 83 个字符，应为 88 个"
                          "（可能在上传或传输时被截断）");
    QTest::newRow("text after the fourth line")
        << file << signature + "untrusted comment: again\n"
        << QStringLiteral("product.json 的签名无效：不是 minisign 签名：应为 4 行，实际有 5 行");
    QTest::newRow("NUL byte") << file << QByteArray(signature).append('\0')
                              << QStringLiteral(
                                     "product.json 的签名无效：不是 minisign 签名：含有空字符");
    // The global signature's last character carries four unused bits; base64
    // with them set decodes to the same bytes but is not what minisign writes.
    QByteArray strayBits = linesOf(signature).at(3);
    const int last = strayBits.size() - 3;
    const QByteArray alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    strayBits[last] = alphabet.at(alphabet.indexOf(strayBits.at(last)) | 0x0f);
    QTest::newRow("base64 with stray bits")
        << file << withLine(signature, 3, strayBits)
        << QStringLiteral(
               "product.json 的签名无效：不是 minisign 签名：第 4 行应为 64 字节的 base64");
    QTest::newRow("trusted comment line missing its prefix")
        << file << withLine(signature, 2, "timestamp:1\tfile:product.json\thashed")
        << QStringLiteral(
               "product.json 的签名无效：不是 minisign 签名：第 3 行应以“trusted comment: ”开头");
    QTest::newRow("other algorithm")
        << file << withBlob(signature, [](QByteArray &blob) { blob[1] = 'C'; })
        << QStringLiteral("product.json 的签名无效：签名算法 “EC” 不受支持（应为“Ed”或“ED”）");
    QTest::newRow("unprintable algorithm")
        << file << withBlob(signature, [](QByteArray &blob) { blob[0] = '\x01'; })
        << QStringLiteral("product.json 的签名无效：签名算法 0x0144 不受支持（应为“Ed”或“ED”）");

    QTest::newRow("another key")
        << file << other.sign(file, name)
        << QStringLiteral("product.json 是用另一个密钥签名的（签名的密钥 ID 为 %1，应为 %2）")
               .arg(SigningKey::fromText(other.publicKey()).keyId(), demoKeyId);
    // Another key that claims the vendor's key id is caught as soon as the
    // signature is there, by the global signature.
    const QByteArray demoKeyIdBytes = QByteArray::fromBase64(demo.publicKey().toLatin1()).mid(2, 8);
    QTest::newRow("another key with the vendor's key id")
        << file
        << withBlob(other.sign(file, name),
                    [&](QByteArray &blob) { blob.replace(2, 8, demoKeyIdBytes); })
        << badComment;
    QTest::newRow("changed file") << changedFile << signature
                                  << QStringLiteral("product.json 与签名不符：文件被改动过");
    QTest::newRow("one byte appended") << file
            + '\n' << signature << QStringLiteral("product.json 与签名不符：文件被改动过");
    QTest::newRow("changed trusted comment")
        << file
        << withLine(signature, 2,
                    QByteArray(linesOf(signature).at(2)).replace("timestamp:", "timestamp:9"))
        << badComment;
    QTest::newRow("trusted comment renamed to this file")
        << file
        << withLine(demo.sign(file, QStringLiteral("version_list.json")), 2,
                    "trusted comment: " + MinisignSigner::trustedComment(name))
        << badComment;
    QTest::newRow("valid, but for another file")
        << file << demo.sign(file, QStringLiteral("version_list.json"))
        << QStringLiteral(
               "product.json 的签名是为另一个文件签的（可信注释中为“file:version_list.json”）");
    QTest::newRow("valid, but for a file of a similar name")
        << file << demo.sign(file, QStringLiteral("product.json.bak"))
        << QStringLiteral(
               "product.json 的签名是为另一个文件签的（可信注释中为“file:product.json.bak”）");
    QTest::newRow("valid, but naming no file")
        << file << demo.signWithComment(file, "signed by the vendor")
        << QStringLiteral("product.json 的签名没有注明文件名（可信注释中没有“file:”）：signed by "
                          "the vendor");
}

void TestSignatures::verify()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, signature);
    QFETCH(QString, problem);

    QCOMPARE(verdict(*demoPolicy(), file, signature), problem);
}

void TestSignatures::lineEndsAsMinisignReadsThem_data()
{
    // The line ends of a signature as an editor, a Windows checkout or an
    // ASCII-mode upload leave them; minisign -V itself is the measure.
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<bool>("accepted");

    const QByteArray file = "[]\n";
    const QByteArray signature = MinisignSigner().sign(file, QStringLiteral("version_list.json"));
    const QByteArray windows = QByteArray(signature).replace("\n", "\r\n");

    QTest::newRow("as minisign writes it") << signature << true;
    QTest::newRow("Windows line ends") << windows << true;
    QTest::newRow("Windows line ends, no final line end") << windows.chopped(2) << true;
    QTest::newRow("blank lines after it") << signature + "\n\n" << true;
    QTest::newRow("Windows blank lines after it") << windows + "\r\n\r\n" << true;
    QTest::newRow("two carriage returns at a line's end")
        << QByteArray(signature).replace("hashed\n", "hashed\r\r\n") << true;
    QTest::newRow("carriage return at the very end") << signature.chopped(1) + "\r" << true;
    QTest::newRow("old Mac line ends") << QByteArray(signature).replace("\n", "\r") << false;
    QTest::newRow("blank line before it") << "\n" + signature << false;
    QTest::newRow("blank line inside it")
        << QByteArray(signature).replace("\ntrusted comment: ", "\n\ntrusted comment: ") << false;
    QTest::newRow("carriage return inside a line")
        << QByteArray(signature).replace("\tfile:", "\r\tfile:") << false;
    QTest::newRow("carriage return before a line")
        << QByteArray(signature).replace("\ntrusted comment: ", "\n\rtrusted comment: ") << false;
    QTest::newRow("blank at a line's end")
        << QByteArray(signature).replace("hashed\n", "hashed \n") << false;
}

void TestSignatures::lineEndsAsMinisignReadsThem()
{
    QFETCH(QByteArray, signature);
    QFETCH(bool, accepted);
    const QByteArray file = "[]\n";
    const QString problem =
        verdict(*demoPolicy(), file, signature, QStringLiteral("version_list.json"));
    QVERIFY2(problem.isEmpty() == accepted, qPrintable(problem));

#ifndef Q_OS_WIN // minisign runs on the build machine, not under Wine
    const QString minisign = QStandardPaths::findExecutable(QStringLiteral("minisign"));
    if (minisign.isEmpty())
        QSKIP("minisign is not installed (scripts/install-deps.sh test)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("version_list.json"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    out.close();
    QFile signatureFile(path + QStringLiteral(".minisig"));
    QVERIFY(signatureFile.open(QIODevice::WriteOnly)
            && signatureFile.write(signature) == signature.size());
    signatureFile.close();
    QProcess process;
    process.start(minisign,
                  { QStringLiteral("-V"), QStringLiteral("-q"), QStringLiteral("-P"),
                    MinisignSigner().publicKey(), QStringLiteral("-m"), path });
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode() == 0, accepted);
#endif
}

void TestSignatures::trustedComment_data()
{
    // The fields of a trusted comment, signed by the vendor, for a file
    // fetched as "version_list.json" (a service document) or "icon.png" (a
    // picture).
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<SignaturePolicy::FileKind>("kind");
    QTest::addColumn<QString>("problem"); // empty: the file counts

    const auto document = SignaturePolicy::FileKind::ServiceDocument;
    const auto picture = SignaturePolicy::FileKind::Download;
    const QString product = ServiceSettings::compiledIn().productId;
    const QByteArray productField = "product:" + product.toUtf8();
    const QByteArray now = QByteArray::number(QDateTime::currentSecsSinceEpoch());
    const QByteArray list = "timestamp:" + now + "\tfile:version_list.json";
    const QByteArray icon = "timestamp:" + now + "\tfile:icon.png";
    const auto otherProduct = [&](const QString &given, const QString &file) {
        return QStringLiteral(
                   "%1 的签名是为另一个产品签的（可信注释中为“product:%2”，应为“product:%3”）")
            .arg(file, given, product);
    };
    const QString listName = QStringLiteral("version_list.json");
    const QString noProduct =
        QStringLiteral(
            "version_list.json 的签名没有注明产品（可信注释中没有“product:”）：供应商须在"
            "可信注释中加上“product:%1”后重新签名")
            .arg(product);
    const auto givenTwice = [](const char *field, const QByteArray &comment) {
        return QStringLiteral("version_list.json 的签名的可信注释中“%1:”出现了 2 次：%2")
            .arg(QLatin1String(field), QString::fromUtf8(comment));
    };

    QTest::newRow("all fields") << list + "\t" + productField + "\thashed" << document << QString();
    QTest::newRow("fields in another order, more fields")
        << "hashed\tsigner:ops\t" + productField + "\t" + list << document << QString();
    QTest::newRow("document without product") << list + "\thashed" << document << noProduct;
    QTest::newRow("picture without product") << icon + "\thashed" << picture << QString();
    QTest::newRow("picture for another product")
        << icon + "\t" + productField + "0" << picture
        << otherProduct(product + QLatin1Char('0'), QStringLiteral("icon.png"));
    QTest::newRow("another product") << list + "\t" + productField + "x" << document
                                     << otherProduct(product + QLatin1Char('x'), listName);
    QTest::newRow("product with a blank") << list + "\tproduct: " + product.toUtf8() << document
                                          << otherProduct(QLatin1Char(' ') + product, listName);
    QTest::newRow("product in full-width digits")
        << list + "\tproduct:" + QStringLiteral("８８").toUtf8() << document
        << otherProduct(QStringLiteral("８８"), listName);
    QTest::newRow("product spelt Product")
        << list + "\tProduct:" + product.toUtf8() << document << noProduct;
    QTest::newRow("empty product")
        << list + "\tproduct:" << document
        << QStringLiteral(
               "version_list.json 的签名注明的产品为空（可信注释中的“product:”后面没有内容）");
    const QByteArray thisFirst = list + "\t" + productField + "\tproduct:99";
    QTest::newRow("product given twice, this one first")
        << thisFirst << document << givenTwice("product", thisFirst);
    const QByteArray thisLast = list + "\tproduct:99\t" + productField;
    QTest::newRow("product given twice, this one last")
        << thisLast << document << givenTwice("product", thisLast);
    const QByteArray fileTwice = "file:other.json\t" + list + "\t" + productField;
    QTest::newRow("file given twice") << fileTwice << document << givenTwice("file", fileTwice);
    QTest::newRow("bare file:")
        << "timestamp:" + now + "\tfile:\t" + productField << document
        << QStringLiteral(
               "version_list.json 的签名注明的文件名为空（可信注释中的“file:”后面没有内容）");
    QTest::newRow("file with a folder")
        << "timestamp:" + now + "\tfile:public/version_list.json\t" + productField << document
        << QStringLiteral("version_list.json 的签名是为另一个文件签的（可信注释中为“file:public/"
                          "version_list.json”）");
    const QByteArray blanks = "timestamp:" + now + " file:version_list.json " + productField;
    QTest::newRow("blanks between fields, not tabs")
        << blanks << document
        << QStringLiteral("version_list.json 的签名没有注明文件名（可信注释中没有“file:”）：%1")
               .arg(QString::fromUtf8(blanks));
    const QByteArray noTimestamp = "file:version_list.json\t" + productField;
    QTest::newRow("no timestamp")
        << noTimestamp << document
        << QStringLiteral(
               "version_list.json 的签名没有注明签名时间（可信注释中没有“timestamp:”）：%1")
               .arg(QString::fromUtf8(noTimestamp));
    const QByteArray timestampTwice = list + "\ttimestamp:99999999999\t" + productField;
    QTest::newRow("timestamp given twice")
        << timestampTwice << document << givenTwice("timestamp", timestampTwice);
    for (const char *bad : { "soon", "-5", "+5", "1e9", "", "9999999999999", "253402300800" }) {
        QTest::addRow("timestamp \"%s\"", bad)
            << "timestamp:" + QByteArray(bad) + "\tfile:version_list.json\t" + productField
            << document
            << QStringLiteral("version_list.json 的签名时间无效（可信注释中为“timestamp:%1”）")
                   .arg(QLatin1String(bad));
    }
    QTest::newRow("expires not a time")
        << list + "\t" + productField + "\texpires:never" << document
        << QStringLiteral("version_list.json 的签名的到期时间无效（可信注释中为“expires:never”）");
}

void TestSignatures::trustedComment()
{
    QFETCH(QByteArray, comment);
    QFETCH(SignaturePolicy::FileKind, kind);
    QFETCH(QString, problem);

    const QString name = kind == SignaturePolicy::FileKind::ServiceDocument
        ? QStringLiteral("version_list.json")
        : QStringLiteral("icon.png");
    const QByteArray file = "[]\n";
    QCOMPARE(
        verdict(*demoPolicy(), file, MinisignSigner().signWithComment(file, comment), name, kind),
        problem);
}

void TestSignatures::freshness_data()
{
    // A signature's times against the user's clock, which the test moves;
    // with the build's maximum age in days.
    QTest::addColumn<qint64>("signedAt");
    QTest::addColumn<qint64>("expires"); // 0: none
    QTest::addColumn<int>("maxAgeDays"); // 0: none
    QTest::addColumn<qint64>("now");
    // {signed}, {expires} and {now} stand for those times as the user's clock
    // shows them.
    QTest::addColumn<QString>("problem");

    constexpr qint64 day = 24 * 60 * 60;
    constexpr qint64 signedAt = 1797439285;
    const QString expired = QStringLiteral("product.json 的签名已于 {expires} 到期（本机时间现在是 "
                                           "{now}；如果本机时间不对，请先校正）");
    const QString tooOld =
        QStringLiteral("product.json 的签名于 {signed} 签发，已超过 30 天的有效期"
                       "（本机时间现在是 {now}；如果本机时间不对，请先校正）");

    QTest::newRow("no expiry, years later")
        << signedAt << qint64(0) << 0 << signedAt + 3650 * day << QString();
    QTest::newRow("before it expires")
        << signedAt << signedAt + 7 * day << 0 << signedAt + 7 * day << QString();
    QTest::newRow("a second after it expired")
        << signedAt << signedAt + 7 * day << 0 << signedAt + 7 * day + 1 << expired;
    QTest::newRow("expired before it was signed")
        << signedAt << signedAt - 1 << 0 << signedAt << expired;
    QTest::newRow("a clock set a year back keeps it")
        << signedAt << signedAt + 7 * day << 0 << signedAt - 365 * day << QString();
    QTest::newRow("within the maximum age")
        << signedAt << qint64(0) << 30 << signedAt + 30 * day << QString();
    QTest::newRow("past the maximum age")
        << signedAt << qint64(0) << 30 << signedAt + 30 * day + 1 << tooOld;
    QTest::newRow("past the maximum age, before it expires")
        << signedAt << signedAt + 60 * day << 30 << signedAt + 31 * day << tooOld;
    QTest::newRow("expired, within the maximum age")
        << signedAt << signedAt + 7 * day << 30 << signedAt + 8 * day << expired;
}

void TestSignatures::freshness()
{
    QFETCH(qint64, signedAt);
    QFETCH(qint64, expires);
    QFETCH(int, maxAgeDays);
    QFETCH(qint64, now);
    QFETCH(QString, problem);

    qint64 clock = signedAt;
    ServiceSettings settings = ServiceSettings::compiledIn();
    settings.signingKey = SigningKey::fromText(MinisignSigner().publicKey());
    settings.signatureMaxAgeDays = maxAgeDays;
    const auto policy = SignaturePolicy::create(settings, nullptr, [&clock] { return clock; });
    const QByteArray file = "{}";
    MinisignSigner::Fields fields;
    fields.timestamp = signedAt;
    fields.expires = expires;
    const QByteArray signature =
        MinisignSigner().sign(file, QStringLiteral("product.json"), fields);

    // Taken when signed, and judged again once the clock has moved.
    if (expires == 0 || expires >= signedAt)
        QCOMPARE(verdict(*policy, file, signature), QString());
    clock = now;
    QCOMPARE(verdict(*policy, file, signature),
             QString(problem)
                 .replace(QLatin1String("{signed}"), local(signedAt))
                 .replace(QLatin1String("{expires}"), local(expires))
                 .replace(QLatin1String("{now}"), local(now)));
}

void TestSignatures::legacySignatures_data()
{
    QTest::addColumn<bool>("allowed"); // the build's VELMORA_LEGACY_SIGNATURES
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QString>("problem");

    const QString legacyRefused = QStringLiteral("version_list.json 的签名是旧式的“Ed”签名，只接受 "
                                                 "minisign 默认的“ED”签名（签名时不要加 -l）");
    const QString relabelled = QStringLiteral(
        "version_list.json 的签名标为旧式的“Ed”，可信注释却注明“hashed”：签名的算法被改过");
    for (const bool allowed : { false, true }) {
        const char *build = allowed ? "legacy allowed" : "default build";
        QTest::addRow("%s: legacy signature", build)
            << allowed << QStringLiteral("legacy") << (allowed ? QString() : legacyRefused);
        // The hash the vendor signed, served as the file, with the signature
        // relabelled: the signature over the hash verifies it as a file.
        QTest::addRow("%s: prehashed relabelled, its hash as the file", build)
            << allowed << QStringLiteral("relabelled") << (allowed ? relabelled : legacyRefused);
    }
}

void TestSignatures::legacySignatures()
{
    QFETCH(bool, allowed);
    QFETCH(QString, attack);
    QFETCH(QString, problem);

    const MinisignSigner vendor;
    const QString name = QStringLiteral("version_list.json");
    const QByteArray list = R"([{"id":"1","url":"https://dl.test/1.exe"}])";
    QByteArray file = list;
    QByteArray signature;
    if (attack == QLatin1String("legacy")) {
        signature = vendor.sign(file, name, {}, MinisignSigner::Algorithm::Legacy);
    } else {
        signature = withBlob(vendor.sign(list, name), [](QByteArray &blob) { blob[1] = 'd'; });
        file = MinisignSigner::prehash(list);
        // Without the check, this is what would count as the list.
        QVERIFY(SigningKey::fromText(vendor.publicKey())
                    .verifiesFile(MinisignSignature::parse(signature), file));
    }
    const auto policy = demoPolicy(QDateTime::currentSecsSinceEpoch(), allowed);
    QCOMPARE(verdict(*policy, file, signature, name), problem);
}

void TestSignatures::productDescription_data()
{
    QTest::addColumn<QString>("id"); // {product}: the build's product id
    QTest::addColumn<QString>("problem");

    QTest::newRow("this product") << QStringLiteral("{product}") << QString();
    QTest::newRow("another product")
        << QStringLiteral("{product}x")
        << QStringLiteral(
               "product.json 描述的是另一个产品（\"id\" 为 “{product}x”，应为 “{product}”）");
    QTest::newRow("no id")
        << QString()
        << QStringLiteral("product.json 没有注明产品（\"id\" 为空或缺少），应为 “{product}”");
}

void TestSignatures::productDescription()
{
    QFETCH(QString, id);
    QFETCH(QString, problem);
    const QString product = ServiceSettings::compiledIn().productId;
    id.replace(QLatin1String("{product}"), product);
    problem.replace(QLatin1String("{product}"), product);
    QCOMPARE(demoPolicy()->productDescriptionProblem(id), problem);
    // Without a key the description is taken as it is.
    QCOMPARE(SignaturePolicy::create(ServiceSettings(), nullptr)->productDescriptionProblem(id),
             QString());
}

void TestSignatures::demoFilesAsMinisignSignedThem_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("product.json") << "velmora/public/product.json"
                                  << "product.json";
    QTest::newRow("version_list.json") << "velmora/public/version_list.json"
                                       << "version_list.json";
    QTest::newRow("icon") << "velmora/images/icon.png"
                          << "icon.png";
    QTest::newRow("background") << "velmora/images/background.png"
                                << "background.png";
}

void TestSignatures::demoFilesAsMinisignSignedThem()
{
    // The demo's .minisig files, written by the minisign tool through
    // scripts/sign-service.sh for the demo's product, 88, and its key as
    // minisign.pub holds it.
    QFETCH(QString, path);
    QFETCH(QString, name);
    const QByteArray file = MinisignSigner::demoFile(path);
    const QByteArray signature = MinisignSigner::demoFile(path + QStringLiteral(".minisig"));
    const QList<QByteArray> pub =
        MinisignSigner::demoFile(QStringLiteral("signing/demo.pub")).split('\n');
    QCOMPARE(pub.at(0), "untrusted comment: minisign public key " + demoKeyId.toLatin1());

    ServiceSettings settings;
    settings.signingKey = SigningKey::fromText(QString::fromLatin1(pub.at(1)));
    settings.productId = QStringLiteral("88");
    QCOMPARE(settings.signingKey.keyId(), demoKeyId);
    const auto policy = SignaturePolicy::create(settings, nullptr);
    const auto kind = name.endsWith(QLatin1String(".json"))
        ? SignaturePolicy::FileKind::ServiceDocument
        : SignaturePolicy::FileKind::Download;
    const MinisignSignature parsed = MinisignSignature::parse(signature);
    QCOMPARE(parsed.algorithm(), MinisignSignature::Algorithm::Prehashed);
    QCOMPARE(TrustedComment(parsed.trustedComment()).value("product"), QByteArray("88"));
    QCOMPARE(verdict(*policy, file, signature, name, kind), QString());
    // One signed file does not stand in for another.
    const QString otherName = name == QLatin1String("icon.png") ? QStringLiteral("background.png")
                                                                : QStringLiteral("icon.png");
    QCOMPARE(verdict(*policy, file, signature, otherName, SignaturePolicy::FileKind::Download),
             QStringLiteral("%1 的签名是为另一个文件签的（可信注释中为“file:%2”）")
                 .arg(otherName, name));
}

void TestSignatures::minisignAcceptsTheTestSignatures_data()
{
    QTest::addColumn<MinisignSigner::Algorithm>("algorithm");
    QTest::newRow("prehashed") << MinisignSigner::Algorithm::Prehashed;
    QTest::newRow("legacy") << MinisignSigner::Algorithm::Legacy;
}

void TestSignatures::minisignAcceptsTheTestSignatures()
{
    // What tests sign is what the minisign tool itself verifies.
    QFETCH(MinisignSigner::Algorithm, algorithm);
#ifdef Q_OS_WIN
    QSKIP("minisign runs on the build machine, not under Wine");
#endif
    const QString minisign = QStandardPaths::findExecutable(QStringLiteral("minisign"));
    if (minisign.isEmpty())
        QSKIP("minisign is not installed (scripts/install-deps.sh test)");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray file = "[{\"id\":\"1\",\"url\":\"https://dl.test/a.exe\"}]\n";
    const QString path = dir.filePath(QStringLiteral("version_list.json"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    const MinisignSigner signer(MinisignSigner::Key::Fresh);
    QFile signature(path + QStringLiteral(".minisig"));
    QVERIFY(signature.open(QIODevice::WriteOnly));
    signature.write(signer.sign(file, QStringLiteral("version_list.json"), {}, algorithm));
    signature.close();

    QProcess process;
    process.start(minisign,
                  { QStringLiteral("-V"), QStringLiteral("-P"), signer.publicKey(),
                    QStringLiteral("-m"), path });
    QVERIFY(process.waitForFinished());
    const QString output =
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    QVERIFY2(process.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("Signature and comment signature verified")),
             qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("\tfile:version_list.json")), qPrintable(output));
}

void TestSignatures::key_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keyId"); // empty: refused
    QTest::addColumn<QString>("problem");

    const QString demoPub = QString::fromLatin1(
        MinisignSigner::demoFile(QStringLiteral("signing/demo.pub")).split('\n').at(1));
    const QString wrongLength =
        QStringLiteral("应为 minisign 公钥（minisign.pub 的第二行）：56 个 base64 字符");

    QTest::newRow("minisign.pub's line") << demoPub << demoKeyId << QString();
    QTest::newRow("with blanks around it")
        << QStringLiteral(" %1\n").arg(demoPub) << demoKeyId << QString();
    QTest::newRow("empty") << QString() << QString() << QStringLiteral("公钥为空");
    QTest::newRow("the whole minisign.pub")
        << QString::fromLatin1(MinisignSigner::demoFile(QStringLiteral("signing/demo.pub")))
        << QString() << wrongLength;
    QTest::newRow("the secret key's line") << QString::fromLatin1(
        MinisignSigner::demoFile(QStringLiteral("signing/demo.key")).split('\n').at(1))
                                           << QString() << wrongLength;
    QTest::newRow("a signature's line") << QString::fromLatin1(
        linesOf(MinisignSigner::demoFile(QStringLiteral("velmora/images/icon.png.minisig"))).at(1))
                                        << QString() << wrongLength;
    QTest::newRow("one character short") << demoPub.left(55) << QString() << wrongLength;
    QTest::newRow("not base64") << QString(demoPub).replace(10, 1, QLatin1Char('!')) << QString()
                                << wrongLength;
    QTest::newRow("blank inside") << QString(demoPub).insert(28, QLatin1Char(' ')) << QString()
                                  << wrongLength;
    QTest::newRow("Chinese text") << QStringLiteral("公钥") << QString() << wrongLength;
    QByteArray otherAlgorithm = QByteArray::fromBase64(demoPub.toLatin1());
    otherAlgorithm[1] = 'C';
    QTest::newRow("another algorithm")
        << QString::fromLatin1(otherAlgorithm.toBase64()) << QString()
        << QStringLiteral("不是 minisign 的 Ed25519 公钥（应以“RW”开头）");
}

void TestSignatures::key()
{
    QFETCH(QString, text);
    QFETCH(QString, keyId);
    QFETCH(QString, problem);

    QString why = QStringLiteral("not asked");
    const SigningKey key = SigningKey::fromText(text, &why);
    QCOMPARE(why, problem);
    QCOMPARE(key.isNull(), keyId.isEmpty());
    QCOMPARE(key.keyId(), keyId);
    QCOMPARE(key.text(), keyId.isEmpty() ? QString() : text.trimmed());
}

void TestSignatures::noKeyRefusesEverything()
{
    // Without a key no signature is asked for; should one be judged all the
    // same, it does not count.
    ServiceSettings settings = ServiceSettings::compiledIn();
    settings.signingKey = SigningKey();
    const auto keyless = SignaturePolicy::create(settings, nullptr);
    QVERIFY(!keyless->requiresSignatures());
    const QByteArray file = MinisignSigner::demoFile(QStringLiteral("velmora/public/product.json"));
    QCOMPARE(verdict(*keyless, file, MinisignSigner().sign(file, QStringLiteral("product.json"))),
             QStringLiteral("product.json 无法校验：没有设置签名公钥"));
}

void TestSignatures::signatureAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("document with the product id")
        << "http://127.0.0.1:8088/velmora/public/product.json?id=88"
        << "http://127.0.0.1:8088/velmora/public/product.json.minisig?id=88"
        << "product.json";
    QTest::newRow("picture") << "https://cdn.test/img/background.png"
                             << "https://cdn.test/img/background.png.minisig"
                             << "background.png";
    QTest::newRow("query kept as it was") << "https://cdn.test/icon.png?v=3&sig=a%2Fb%3D"
                                          << "https://cdn.test/icon.png.minisig?v=3&sig=a%2Fb%3D"
                                          << "icon.png";
    QTest::newRow("encoded path") << "http://h.test/a%20b/%E5%9B%BE.png"
                                  << "http://h.test/a%20b/%E5%9B%BE.png.minisig"
                                  << QStringLiteral("图.png");
    QTest::newRow("encoded slash in the name") << "http://h.test/a/b%2Fc.png"
                                               << "http://h.test/a/b%2Fc.png.minisig"
                                               << "b/c.png";
    QTest::newRow("no path") << "http://h.test"
                             << "http://h.test/.minisig"
                             << "";
    QTest::newRow("directory") << "http://h.test/dir/?id=1"
                               << "http://h.test/dir/.minisig?id=1"
                               << "";
}

void TestSignatures::signatureAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, signature);
    QFETCH(QString, fileName);

    const QUrl url = WebAddress::fromText(address);
    const QUrl signatureUrl = WebAddress::signatureAddress(url);
    QVERIFY(signatureUrl.isValid());
    QCOMPARE(signatureUrl.toString(QUrl::FullyEncoded), signature);
    QCOMPARE(signatureUrl.query(QUrl::FullyEncoded), url.query(QUrl::FullyEncoded));
    QCOMPARE(WebAddress::signedFileName(url), fileName);
}

QTEST_GUILESS_MAIN(TestSignatures)
#include "tst_signatures.moc"
