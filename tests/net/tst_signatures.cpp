#include "net/minisignsignature.h"
#include "net/signingkey.h"
#include "net/webaddress.h"

#include "minisigner.h"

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

} // namespace

Q_DECLARE_METATYPE(MinisignSigner::Algorithm)

// The vendor's signatures: the strict reader of minisign's format, the key,
// what each kind of bad signature is refused with, and where a signature
// lies.
class TestSignatures : public QObject
{
    Q_OBJECT

private slots:
    void verify_data();
    void verify();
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
    const QByteArray legacy = demo.sign(file, name, MinisignSigner::Algorithm::Legacy);
    QByteArray changedFile = file;
    changedFile.replace("http://127.0.0.1:8088/velmora/service/index.html",
                        "http://127.0.0.1:8088/velmora/service/fraud.html");

    QTest::newRow("prehashed ED") << file << signature << QString();
    QTest::newRow("legacy Ed") << file << legacy << QString();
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
    QTest::newRow("truncated") << file << signature.left(signature.size() / 2)
                               << QStringLiteral(
                                      "product.json 的签名无效：不是 minisign 签名：应为 4 "
                                      "行，实际有 2 行");
    QTest::newRow("last line cut short")
        << file << signature.left(signature.size() - 5)
        << QStringLiteral(
               "product.json 的签名无效：不是 minisign 签名：第 4 行应为 64 字节的 base64");
    QTest::newRow("something after the fourth line")
        << file << signature + "\n"
        << QStringLiteral("product.json 的签名无效：不是 minisign 签名：应为 4 行，实际有 5 行");
    QTest::newRow("Windows line ends")
        << file << QByteArray(signature).replace("\n", "\r\n")
        << QStringLiteral("product.json 的签名无效：不是 minisign 签名：含有空字符或回车符");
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
    // Another key that claims the vendor's key id is caught by the signature.
    const QByteArray demoKeyIdBytes = QByteArray::fromBase64(demo.publicKey().toLatin1()).mid(2, 8);
    QTest::newRow("another key with the vendor's key id")
        << file
        << withBlob(other.sign(file, name),
                    [&](QByteArray &blob) { blob.replace(2, 8, demoKeyIdBytes); })
        << QStringLiteral("product.json 与签名不符：文件被改动过");
    QTest::newRow("changed file") << changedFile << signature
                                  << QStringLiteral("product.json 与签名不符：文件被改动过");
    QTest::newRow("changed file, legacy")
        << changedFile << legacy << QStringLiteral("product.json 与签名不符：文件被改动过");
    QTest::newRow("one byte appended") << file
            + '\n' << signature << QStringLiteral("product.json 与签名不符：文件被改动过");
    // The hash's signature read as one over the file itself.
    QTest::newRow("prehashed signature marked legacy")
        << file << withBlob(signature, [](QByteArray &blob) { blob[1] = 'd'; })
        << QStringLiteral("product.json 与签名不符：文件被改动过");
    QTest::newRow("changed trusted comment")
        << file
        << withLine(signature, 2,
                    QByteArray(linesOf(signature).at(2)).replace("timestamp:", "timestamp:9"))
        << QStringLiteral("product.json 的签名无效：可信注释被改动过");
    QTest::newRow("trusted comment renamed to this file")
        << file
        << withLine(demo.sign(file, QStringLiteral("version_list.json")), 2,
                    "trusted comment: timestamp:1\tfile:product.json\thashed")
        << QStringLiteral("product.json 的签名无效：可信注释被改动过");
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

    const SigningKey key = SigningKey::fromText(MinisignSigner().publicKey());
    QCOMPARE(key.problem(file, signature, QStringLiteral("product.json")), problem);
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
    // The demo's .minisig files, written by the minisign tool, and its key as
    // minisign.pub holds it.
    QFETCH(QString, path);
    QFETCH(QString, name);
    const QByteArray file = MinisignSigner::demoFile(path);
    const QByteArray signature = MinisignSigner::demoFile(path + QStringLiteral(".minisig"));
    const QList<QByteArray> pub =
        MinisignSigner::demoFile(QStringLiteral("signing/demo.pub")).split('\n');
    QCOMPARE(pub.at(0), "untrusted comment: minisign public key " + demoKeyId.toLatin1());

    const SigningKey key = SigningKey::fromText(QString::fromLatin1(pub.at(1)));
    QCOMPARE(key.keyId(), demoKeyId);
    QCOMPARE(MinisignSignature::parse(signature).algorithm(),
             MinisignSignature::Algorithm::Prehashed);
    QCOMPARE(key.problem(file, signature, name), QString());
    // One signed file does not stand in for another.
    const QString otherName = name == QLatin1String("icon.png") ? QStringLiteral("background.png")
                                                                : QStringLiteral("icon.png");
    QCOMPARE(key.problem(file, signature, otherName),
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
    signature.write(signer.sign(file, QStringLiteral("version_list.json"), algorithm));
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
    const QByteArray file = MinisignSigner::demoFile(QStringLiteral("velmora/public/product.json"));
    QCOMPARE(SigningKey().problem(file, MinisignSigner().sign(file, QStringLiteral("product.json")),
                                  QStringLiteral("product.json")),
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
