#include "cli/servicecheck.h"
#include "net/servicesettings.h"
#include "net/signingrecord.h"

#include "craftedpictures.h"
#include "httpfixtureserver.h"
#include "minisigner.h"
#include "testdata.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QTextStream>
#include <QtTest>

namespace {

const QString productPath = QStringLiteral("/velmora/public/product.json");
const QString versionListPath = QStringLiteral("/velmora/public/version_list.json");

// When the vendor signed the files of the signature rows, and when the
// signatures that expire do.
constexpr qint64 signedAt = 1797439285;
constexpr qint64 expiresAt = signedAt + 7 * 24 * 60 * 60;

// A moment as the user's clock shows it.
QString local(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The lines a table row expects, with %1 the fixture server, %2 the product
// id, %3 the other key's id, %4 the signing time and %5 the expiry filled in.
QStringList filledIn(const QStringList &lines, const QString &server,
                     const QString &otherKeyId = QString())
{
    QStringList result;
    for (const QString &line : lines) {
        result.append(QString(line)
                          .replace(QStringLiteral("%1"), server)
                          .replace(QStringLiteral("%2"), ServiceSettings::compiledIn().productId)
                          .replace(QStringLiteral("%3"), otherKeyId)
                          .replace(QStringLiteral("%4"), local(signedAt))
                          .replace(QStringLiteral("%5"), local(expiresAt)));
    }
    return result;
}

// A healthy product description; %1 is the fixture server.
QJsonObject healthyProduct()
{
    return QJsonObject {
        { QStringLiteral("id"), ServiceSettings::compiledIn().productId },
        { QStringLiteral("icon"), QStringLiteral("%1/img/icon.png") },
        { QStringLiteral("name"), QStringLiteral("威尔莫拉") },
        { QStringLiteral("backgroundImage"), QStringLiteral("%1/img/bg.png") },
        { QStringLiteral("serviceContent"), QStringLiteral("工作日在线") },
        { QStringLiteral("installContent"), QStringLiteral("双击安装") },
        { QStringLiteral("customServiceUrl"), QStringLiteral("https://cs.test/1") },
        { QStringLiteral("customServiceUrl2"), QString() },
    };
}

QJsonObject version(const QString &id, const QString &name, const QString &url)
{
    return QJsonObject { { QStringLiteral("id"), id },
                         { QStringLiteral("name"), name },
                         { QStringLiteral("url"), url },
                         { QStringLiteral("price"), QStringLiteral("9.90") },
                         { QStringLiteral("prePrice"), QString() },
                         { QStringLiteral("diffPrice"), QString() } };
}

QJsonArray healthyVersions()
{
    return QJsonArray { version(QStringLiteral("1"), QStringLiteral("基础版"),
                                QStringLiteral("http://dl.test/basic.exe")),
                        version(QStringLiteral("2"), QStringLiteral("专业版"),
                                QStringLiteral("https://dl.test/pro.exe")) };
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson();
}

QByteArray json(const QJsonArray &array)
{
    return QJsonDocument(array).toJson();
}

} // namespace

class TestServiceCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void findings_data();
    void findings();
    void unusableSettingIsAFinding_data();
    void unusableSettingIsAFinding();
    void signatures_data();
    void signatures();
    void passwordInTheBaseIsNeverShown();

private:
    QScopedPointer<HttpFixtureServer> m_server;
};

void TestServiceCheck::initTestCase()
{
    // The user's record of accepted signatures, where the check reads it: in
    // Qt's test folders, not the user's own.
    QStandardPaths::setTestModeEnabled(true);
}

void TestServiceCheck::init()
{
    QFile::remove(SigningRecord::defaultPath(ServiceSettings::compiledIn().productId));
    qunsetenv("VELMORA_SIGNING_KEY");
    m_server.reset(new HttpFixtureServer);
    qputenv("VELMORA_BASE_URL", (m_server->baseUrl() + QStringLiteral("/velmora")).toUtf8());
    qunsetenv("VELMORA_NETWORK_TIMEOUT");
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    m_server->setResponse(QStringLiteral("/img/icon.png"), 200, TestData::png(picture),
                          "image/png");
    m_server->setResponse(QStringLiteral("/img/bg.png"), 200, TestData::png(picture), "image/png");
    m_server->setResponse(QStringLiteral("/img/bomb.png"), 200,
                          TestData::pngDeclaring(30000, 30000), "image/png");
    m_server->setResponse(
        QStringLiteral("/img/bomb.ico"), 200,
        CraftedPictures::ico({ { QSize(16, 16), TestData::pngDeclaring(46000, 46000) } }),
        "image/x-icon");
    m_server->setResponse(
        QStringLiteral("/img/scans.jpg"), 200,
        CraftedPictures::withRepeatedLastScan(CraftedPictures::jpeg(QSize(64, 48), true), 200),
        "image/jpeg");
    HttpFixtureServer::Response huge;
    huge.streamBytes = 64 * 1024 * 1024;
    m_server->setResponse(QStringLiteral("/img/huge.png"), huge);
}

void TestServiceCheck::findings_data()
{
    QTest::addColumn<QByteArray>("product"); // %1: the fixture server
    QTest::addColumn<QByteArray>("versions");
    QTest::addColumn<QStringList>("lines"); // %1: the fixture server, %2: the product id
    QTest::addColumn<int>("status");

    const QString summaryOk = QStringLiteral("检查完成：没有发现问题（%1/velmora，产品 %2）。");
    const auto summary = [](int findings) {
        return QStringLiteral("检查完成：发现 %1 个问题（%2/velmora，产品 %3）。")
            .arg(findings)
            .arg(QStringLiteral("%1"), QStringLiteral("%2"));
    };

    QTest::newRow("healthy service")
        << json(healthyProduct()) << json(healthyVersions()) << QStringList { summaryOk } << 0;

    // The broken copy of the README: a file: link, a missing key, a picture
    // that does not decode; a script link, a nameless and a repeated version,
    // and a link with a user name that looks like a host.
    QJsonObject broken = healthyProduct();
    broken.insert(QStringLiteral("customServiceUrl"), QStringLiteral("file:///etc/passwd"));
    broken.remove(QStringLiteral("installContent"));
    broken.insert(QStringLiteral("icon"), QStringLiteral("%1/velmora/public/version_list.json"));
    QJsonArray brokenVersions = healthyVersions();
    brokenVersions.append(version(QStringLiteral("3"), QStringLiteral("旗舰版"),
                                  QStringLiteral("javascript:alert(1)")));
    brokenVersions.append(
        version(QStringLiteral("4"), QString(), QStringLiteral("http://dl.test/4")));
    brokenVersions.append(
        version(QStringLiteral("5"), QStringLiteral("基础版"), QStringLiteral("http://dl.test/5")));
    brokenVersions.append(version(QStringLiteral("6"), QStringLiteral("企业版"),
                                  QStringLiteral("http://dl.velmora.example@evil.example/6.exe")));
    QTest::newRow("broken copy")
        << json(broken) << json(brokenVersions)
        << QStringList { QStringLiteral("product.json：缺少 \"installContent\""),
                         QStringLiteral("product.json：\"customServiceUrl\" 不是 http 或 https "
                                        "链接：“file:///etc/passwd”"),
                         QStringLiteral("product.json：\"icon\" 的图片无法解码（不是 PNG、JPEG、"
                                        "GIF、BMP、ICO 或 CUR 图片）：%1/velmora/public/"
                                        "version_list.json"),
                         QStringLiteral("version_list.json：第 3 个版本（“旗舰版”）：\"url\" 不是 "
                                        "http 或 https 链接：“javascript:alert(1)”"),
                         QStringLiteral("version_list.json：第 4 个版本：\"name\" 为空"),
                         QStringLiteral(
                             "version_list.json：第 5 个版本（“基础版”）：与第 1 个版本同名"),
                         QStringLiteral("version_list.json：第 6 个版本（“企业版”）：\"url\" "
                                        "链接在主机名前带有用户名或密码，程序不会打开或复制："
                                        "“http://dl.velmora.example@evil.example/6.exe”"),
                         summary(7) }
        << 1;

    // Hosts that may pass for others are warned of; the service is still
    // usable, so the status stays 0.
    QJsonObject foreignHosts = healthyProduct();
    foreignHosts.insert(QStringLiteral("customServiceUrl"),
                        QStringLiteral("https://客服.中国/chat"));
    foreignHosts.insert(QStringLiteral("customServiceUrl2"),
                        QStringLiteral("https://velm\u03BFra.test/cs"));
    const QJsonArray foreignVersions {
        version(QStringLiteral("1"), QStringLiteral("基础版"),
                QStringLiteral("https://\u0430pple.com/basic.exe")),
        version(QStringLiteral("2"), QStringLiteral("专业版"),
                QStringLiteral("https://xn--80ak6aa92e.com/pro.exe")),
        version(QStringLiteral("3"), QStringLiteral("旗舰版"),
                QStringLiteral("https://dl.test/ultimate.exe")),
    };
    const QString confirm = QStringLiteral("，可能被看成另一个网站，请确认：");
    QTest::newRow("hosts beyond ASCII")
        << json(foreignHosts) << json(foreignVersions)
        << QStringList { QStringLiteral(
                             "警告：product.json：\"customServiceUrl\" 的主机名 客服.中国 "
                             "不全是 ASCII 字符")
                             + confirm + QStringLiteral("https://xn--ubtq9x.xn--fiqs8s/chat"),
                         QStringLiteral("警告：product.json：\"customServiceUrl2\" 的主机名 "
                                        "velm\u03BFra.test 混用了多种文字")
                             + confirm + QStringLiteral("https://xn--velmra-l0e.test/cs"),
                         QStringLiteral("警告：version_list.json：第 1 个版本（“基础版”）：\"url\" "
                                        "的主机名 \u0430pple.com 混用了多种文字")
                             + confirm + QStringLiteral("https://xn--pple-43d.com/basic.exe"),
                         QStringLiteral("警告：version_list.json：第 2 个版本（“专业版”）：\"url\" "
                                        "的主机名 xn--80ak6aa92e.com 不全是 ASCII 字符")
                             + confirm + QStringLiteral("https://xn--80ak6aa92e.com/pro.exe"),
                         QStringLiteral(
                             "检查完成：没有发现问题，4 条警告（%1/velmora，产品 %2）。") }
        << 0;

    // Links that read otherwise than they lead are refused, and printed with
    // the hidden characters spelled out rather than obeyed.
    QJsonObject hiddenCharacters = healthyProduct();
    hiddenCharacters.insert(QStringLiteral("customServiceUrl"),
                            QStringLiteral("https://cs\u200B.test/1"));
    const QJsonArray hiddenInVersions {
        version(QStringLiteral("1"), QStringLiteral("基础版"),
                QStringLiteral("http://dl.test/basic.exe\nhttp://evil.test/")),
        version(QStringLiteral("2"), QStringLiteral("专业版"),
                QStringLiteral("https://dl.test/pro%E2%80%AEexe.txt")),
        version(QStringLiteral("3"), QStringLiteral("旗舰版"),
                QStringLiteral("javascript:alert(1)\u202E")),
    };
    const QString hidden = QStringLiteral("链接含有控制字符或不可见的格式字符");
    const QString notUsed = QStringLiteral("，程序不会打开或复制：");
    QTest::newRow("hidden characters in links")
        << json(hiddenCharacters) << json(hiddenInVersions)
        << QStringList { QStringLiteral("product.json：\"customServiceUrl\" ") + hidden
                             + QStringLiteral(" U+200B") + notUsed
                             + QStringLiteral("“https://cs<U+200B>.test/1”"),
                         QStringLiteral("version_list.json：第 1 个版本（“基础版”）：\"url\" ")
                             + hidden + QStringLiteral(" U+000A") + notUsed
                             + QStringLiteral(
                                 "“http://dl.test/basic.exe<U+000A>http://evil.test/”"),
                         QStringLiteral("version_list.json：第 2 个版本（“专业版”）：\"url\" "
                                        "链接含有经百分号编码的控制字符或不可见的格式字符 U+202E")
                             + notUsed + QStringLiteral("“https://dl.test/pro%E2%80%AEexe.txt”"),
                         QStringLiteral("version_list.json：第 3 个版本（“旗舰版”）：\"url\" ")
                             + hidden + QStringLiteral(" U+202E") + notUsed
                             + QStringLiteral("“javascript:alert(1)<U+202E>”"),
                         summary(4) }
        << 1;

    QJsonObject wrongTypes = healthyProduct();
    wrongTypes.insert(QStringLiteral("name"), 42);
    wrongTypes.insert(QStringLiteral("customServiceUrl"), QString());
    QJsonArray oddVersions { QStringLiteral("专业版"),
                             QJsonObject { { QStringLiteral("id"), 7 },
                                           { QStringLiteral("name"), QStringLiteral("七") } } };
    QTest::newRow("wrong types and empty values")
        << json(wrongTypes) << json(oddVersions)
        << QStringList { QStringLiteral("product.json：\"name\" 不是字符串"),
                         QStringLiteral("product.json：\"customServiceUrl\" 为空"),
                         QStringLiteral("version_list.json：第 1 个版本不是 JSON 对象"),
                         QStringLiteral(
                             "version_list.json：第 2 个版本（“七”）：\"id\" 不是字符串"),
                         QStringLiteral("version_list.json：第 2 个版本（“七”）：缺少 \"url\""),
                         QStringLiteral("version_list.json：第 2 个版本（“七”）：缺少 \"price\""),
                         QStringLiteral(
                             "version_list.json：第 2 个版本（“七”）：缺少 \"prePrice\""),
                         QStringLiteral(
                             "version_list.json：第 2 个版本（“七”）：缺少 \"diffPrice\""),
                         summary(8) }
        << 1;

    QJsonObject oversized = healthyProduct();
    oversized.insert(QStringLiteral("icon"), QStringLiteral("%1/img/bomb.png"));
    oversized.insert(QStringLiteral("backgroundImage"), QStringLiteral("%1/img/huge.png"));
    QTest::newRow("pictures past the limits")
        << json(oversized) << json(QJsonArray())
        << QStringList { QStringLiteral("product.json：\"icon\" 的图片超出上限，不会解码（图片尺寸 "
                                        "30000 × 30000 像素超过上限（每边 16384 像素，共 16777216 "
                                        "像素））：%1/img/bomb.png"),
                         QStringLiteral(
                             "product.json：\"backgroundImage\" 的图片无法获取（回复声明的长度 "
                             "67108864 字节超过 16 MiB 的上限）：%1/img/huge.png"),
                         QStringLiteral("version_list.json：没有任何版本"), summary(3) }
        << 1;

    QJsonObject costly = healthyProduct();
    costly.insert(QStringLiteral("icon"), QStringLiteral("%1/img/bomb.ico"));
    costly.insert(QStringLiteral("backgroundImage"), QStringLiteral("%1/img/scans.jpg"));
    QTest::newRow("pictures whose decoding passes the limits")
        << json(costly) << json(healthyVersions())
        << QStringList { QStringLiteral("product.json：\"icon\" 的图片超出上限，不会解码（ICO 第 1 "
                                        "个图标中的 PNG 尺寸 46000 × 46000 像素超过上限（每边 "
                                        "16384 像素，共 16777216 像素））：%1/img/bomb.ico"),
                         QStringLiteral("product.json：\"backgroundImage\" "
                                        "的图片超出上限，不会解码（JPEG 的扫描超过 100 "
                                        "个，解码的工作量超过上限）：%1/img/scans.jpg"),
                         summary(2) }
        << 1;

    QTest::newRow("web page and an object")
        << QByteArray("<html><body>Welcome</body></html>")
        << QByteArray(R"({"error":"no such product"})")
        << QStringList { QStringLiteral(
                             "product.json：不是 JSON 对象，程序会报告“服务器没有返回产品信息”"),
                         QStringLiteral(
                             "version_list.json：不是 JSON 数组，程序会显示空的版本列表"),
                         summary(2) }
        << 1;

    QTest::newRow("documents that cannot be fetched")
        << QByteArray() << QByteArray()
        << QStringList { QStringLiteral("product.json：无法获取（HTTP 状态 "
                                        "204）：%1/velmora/public/product.json?id=%2"),
                         QStringLiteral("version_list.json：无法获取（HTTP 状态 "
                                        "204）：%1/velmora/public/version_list.json?id=%2"),
                         summary(2) }
        << 1;
}

void TestServiceCheck::findings()
{
    QFETCH(QByteArray, product);
    QFETCH(QByteArray, versions);
    QFETCH(QStringList, lines);
    QFETCH(int, status);

    const QByteArray base = m_server->baseUrl().toUtf8();
    HttpFixtureServer::Response productResponse;
    productResponse.status = product.isEmpty() ? 204 : 200;
    productResponse.body = QByteArray(product).replace("%1", base);
    m_server->setResponse(productPath, productResponse);
    HttpFixtureServer::Response versionResponse;
    versionResponse.status = versions.isEmpty() ? 204 : 200;
    versionResponse.body = versions;
    m_server->setResponse(versionListPath, versionResponse);

    QString output;
    QTextStream out(&output);
    QCOMPARE(ServiceCheck(out).run(), status);

    QCOMPARE(output.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             filledIn(lines, m_server->baseUrl()));
}

void TestServiceCheck::unusableSettingIsAFinding_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("finding");

    QTest::newRow("timeout") << QByteArray("VELMORA_NETWORK_TIMEOUT") << QByteArray("soon")
                             << QStringLiteral("设置：网络超时设置无效：VELMORA_NETWORK_TIMEOUT="
                                               "\"soon\"，应为 1 到 86400 之间的整数（秒）。");
    QTest::newRow("signing key")
        << QByteArray("VELMORA_SIGNING_KEY") << QByteArray("RWQ-not-a-key")
        << QStringLiteral("设置：签名公钥设置无效：VELMORA_SIGNING_KEY=\"RWQ-not-a-key\"，应为 "
                          "minisign 公钥（minisign.pub 的第二行）：56 个 base64 字符。");
}

void TestServiceCheck::unusableSettingIsAFinding()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(QString, finding);
    qputenv(variable.constData(), value);
    QString output;
    QTextStream out(&output);
    QCOMPARE(ServiceCheck(out).run(), 1);
    qunsetenv(variable.constData());
    QCOMPARE(output.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList { finding, QStringLiteral("检查完成：发现 1 个问题。") }));
    QVERIFY(m_server->requestLines().isEmpty());
}

void TestServiceCheck::signatures_data()
{
    // Each file is served with its signature by the demo key, signed at
    // signedAt for the build's product, except that the file named in
    // "target" is served as "attack" says.
    QTest::addColumn<QString>("target"); // a path on the fixture server; empty: none
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QStringList>("lines"); // see filledIn()
    QTest::addColumn<int>("status");

    const QString key = QStringLiteral("签名公钥：ID 99E6CC0386AC4575，校验每个文件的签名");
    const QString signedAs = QStringLiteral("签名时间 %4，产品 %2，没有到期时间");
    const QString productOk = QStringLiteral("product.json 的签名有效：") + signedAs;
    const QString iconOk =
        QStringLiteral("product.json：\"icon\" 的图片：icon.png 的签名有效：") + signedAs;
    const QString backgroundOk =
        QStringLiteral("product.json：\"backgroundImage\" 的图片：bg.png 的签名有效：") + signedAs;
    const QString versionsOk = QStringLiteral("version_list.json 的签名有效：") + signedAs;
    // healthyVersions() has one plain http download link.
    const QString httpWarning =
        QStringLiteral("警告：version_list.json：第 1 个版本（“基础版”）：\"url\" 是 http "
                       "链接，签名不保护经它传输的内容，请改用 "
                       "https：http://dl.test/basic.exe");
    const QString summaryTail = QStringLiteral("，1 条警告（%1/velmora，产品 %2）。");
    const QString summaryTailWithoutWarnings = QStringLiteral("（%1/velmora，产品 %2）。");
    const QString versionsAddress = QStringLiteral("%1/velmora/public/version_list.json?id=%2");
    const QString productAddress = QStringLiteral("%1/velmora/public/product.json?id=%2");
    const QString allTaken =
        QStringLiteral("检查完成：没有发现问题，4 个文件的签名有效") + summaryTail;
    const QString listRefused =
        QStringLiteral("检查完成：发现 1 个问题，3 个文件的签名有效") + summaryTailWithoutWarnings;

    QTest::newRow("all signed") << QString() << QString()
                                << QStringList { key,        productOk,   iconOk,  backgroundOk,
                                                 versionsOk, httpWarning, allTaken }
                                << 0;
    QTest::newRow("a list that expires")
        << versionListPath << QStringLiteral("expires")
        << QStringList { key,
                         productOk,
                         iconOk,
                         backgroundOk,
                         QStringLiteral(
                             "version_list.json 的签名有效：签名时间 %4，产品 %2，有效至 %5"),
                         httpWarning,
                         allTaken }
        << 0;
    QTest::newRow("an icon signed without a product")
        << QStringLiteral("/img/icon.png") << QStringLiteral("no product")
        << QStringList { key,
                         productOk,
                         QStringLiteral(
                             "product.json：\"icon\" 的图片：icon.png 的签名有效：签名时间 "
                             "%4，未注明产品，没有到期时间"),
                         backgroundOk,
                         versionsOk,
                         httpWarning,
                         allTaken }
        << 0;
    QTest::newRow("a plain http customer-service link")
        << productPath << QStringLiteral("http customer service")
        << QStringList { key,
                         productOk,
                         QStringLiteral("警告：product.json：\"customServiceUrl\" 是 http "
                                        "链接，签名不保护经它传输的内容，请改用 "
                                        "https：http://cs.test/1"),
                         iconOk,
                         backgroundOk,
                         versionsOk,
                         httpWarning,
                         QStringLiteral("检查完成：没有发现问题，4 个文件的签名有效，2 条警告（%1/"
                                        "velmora，产品 %2）。") }
        << 0;
    QTest::newRow("version list without signature")
        << versionListPath << QStringLiteral("no signature")
        << QStringList { key,
                         productOk,
                         iconOk,
                         backgroundOk,
                         QStringLiteral("version_list.json：无法获取（version_list.json "
                                        "的签名无法获取（HTTP 状态 404（Not Found）））：")
                             + versionsAddress,
                         listRefused }
        << 1;
    QTest::newRow("version list changed on the way")
        << versionListPath << QStringLiteral("changed")
        << QStringList { key,
                         productOk,
                         iconOk,
                         backgroundOk,
                         QStringLiteral("version_list.json：无法获取（version_list.json "
                                        "与签名不符：文件被改动过）：")
                             + versionsAddress,
                         listRefused }
        << 1;
    QTest::newRow("version list of another product")
        << versionListPath << QStringLiteral("other product")
        << QStringList { key,
                         productOk,
                         iconOk,
                         backgroundOk,
                         QStringLiteral(
                             "version_list.json：无法获取（version_list.json 的签名是为另一"
                             "个产品签的（可信注释中为“product:99”，应为“product:%2”））：")
                             + versionsAddress,
                         listRefused }
        << 1;
    QTest::newRow("version list older than the user's record")
        << versionListPath << QStringLiteral("older than the record")
        << QStringList { key,
                         productOk,
                         iconOk,
                         backgroundOk,
                         QStringLiteral(
                             "version_list.json：无法获取（version_list.json 是旧文件：它的"
                             "签名时间 %4 早于本机已接受过的 %5（旧文件可能被人重放））：")
                             + versionsAddress,
                         listRefused }
        << 1;
    QTest::newRow("icon signed with another key")
        << QStringLiteral("/img/icon.png") << QStringLiteral("other key")
        << QStringList { key,
                         productOk,
                         QStringLiteral("product.json：\"icon\" 的图片无法获取（icon.png "
                                        "是用另一个密钥签名的（签名的密钥 ID 为 %3，应为 "
                                        "99E6CC0386AC4575））：%1/img/icon.png"),
                         backgroundOk,
                         versionsOk,
                         httpWarning,
                         QStringLiteral("检查完成：发现 1 个问题，3 个文件的签名有效")
                             + summaryTail }
        << 1;
    // A refused description names no pictures: nothing more of it is read.
    QTest::newRow("product signature is a web page")
        << productPath << QStringLiteral("html")
        << QStringList { key,
                         QStringLiteral("product.json：无法获取（product.json 的签名无效：不是 "
                                        "minisign 签名：第 1 行应以“untrusted comment: ”开头）：")
                             + productAddress,
                         versionsOk, httpWarning,
                         QStringLiteral("检查完成：发现 1 个问题，1 个文件的签名有效")
                             + summaryTail }
        << 1;
    QTest::newRow("product served with the version list's signature")
        << productPath << QStringLiteral("other file")
        << QStringList { key,
                         QStringLiteral("product.json：无法获取（product.json "
                                        "的签名是为另一个文件签的（可信注释中为“file:"
                                        "version_list.json”））：")
                             + productAddress,
                         versionsOk, httpWarning,
                         QStringLiteral("检查完成：发现 1 个问题，1 个文件的签名有效")
                             + summaryTail }
        << 1;
    QTest::newRow("a description of another product, signed for this one")
        << productPath << QStringLiteral("describes another product")
        << QStringList { key,
                         productOk,
                         QStringLiteral(
                             "product.json 描述的是另一个产品（\"id\" 为 “99”，应为 “%2”）"),
                         versionsOk,
                         httpWarning,
                         QStringLiteral("检查完成：发现 1 个问题，2 个文件的签名有效")
                             + summaryTail }
        << 1;
}

void TestServiceCheck::signatures()
{
    QFETCH(QString, target);
    QFETCH(QString, attack);
    QFETCH(QStringList, lines);
    QFETCH(int, status);

    const MinisignSigner demo;
    const MinisignSigner other(MinisignSigner::Key::Fresh);
    qputenv("VELMORA_SIGNING_KEY", demo.publicKey().toLatin1());

    QJsonObject product = healthyProduct();
    if (attack == QLatin1String("http customer service"))
        product.insert(QStringLiteral("customServiceUrl"), QStringLiteral("http://cs.test/1"));
    if (attack == QLatin1String("describes another product"))
        product.insert(QStringLiteral("id"), QStringLiteral("99"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QHash<QString, QByteArray> files {
        { productPath, json(product).replace("%1", m_server->baseUrl().toUtf8()) },
        { versionListPath, json(healthyVersions()) },
        { QStringLiteral("/img/icon.png"), TestData::png(picture) },
        { QStringLiteral("/img/bg.png"), TestData::png(picture) },
    };
    const QString recordPath = SigningRecord::defaultPath(ServiceSettings::compiledIn().productId);
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const QString name = file.key().section(QLatin1Char('/'), -1);
        QByteArray body = file.value();
        MinisignSigner::Fields fields;
        fields.timestamp = signedAt;
        if (file.key() == target) {
            if (attack == QLatin1String("expires"))
                fields.expires = expiresAt;
            else if (attack == QLatin1String("no product"))
                fields.product = QStringLiteral("");
            else if (attack == QLatin1String("other product"))
                fields.product = QStringLiteral("99");
        }
        QByteArray signature = demo.sign(body, name, fields);
        if (file.key() == target) {
            if (attack == QLatin1String("changed"))
                body.replace("http://dl.test/", "http://evil.test/");
            else if (attack == QLatin1String("other key"))
                signature = other.sign(body, name, fields);
            else if (attack == QLatin1String("html"))
                signature = "<html><body>Not found</body></html>";
            else if (attack == QLatin1String("other file"))
                signature = demo.sign(body, QStringLiteral("version_list.json"), fields);
            else if (attack == QLatin1String("older than the record"))
                SigningRecord(recordPath, ServiceSettings::compiledIn().productId)
                    .accept(name, expiresAt);
        }
        m_server->setResponse(file.key(), 200, body);
        if (!(file.key() == target && attack == QLatin1String("no signature")))
            m_server->setResponse(file.key() + QStringLiteral(".minisig"), 200, signature);
    }
    const bool recorded = QFile::exists(recordPath);

    QString output;
    QTextStream out(&output);
    QCOMPARE(ServiceCheck(out).run(), status);

    QCOMPARE(output.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             filledIn(lines, m_server->baseUrl(), SigningKey::fromText(other.publicKey()).keyId()));
    // The check reads the user's record, and never writes it.
    QCOMPARE(QFile::exists(recordPath), recorded);
}

void TestServiceCheck::passwordInTheBaseIsNeverShown()
{
    // A service behind a password; the version list cannot be fetched.
    const QString base = QStringLiteral("http://vendor:secret@127.0.0.1:%1/velmora")
                             .arg(QUrl(m_server->baseUrl()).port());
    qputenv("VELMORA_BASE_URL", base.toUtf8());
    QJsonObject product = healthyProduct();
    product.insert(QStringLiteral("icon"), QString());
    product.insert(QStringLiteral("backgroundImage"), QString());
    m_server->setResponse(productPath, 200, json(product));
    m_server->setResponse(versionListPath, 404, "gone");

    QString output;
    QTextStream out(&output);
    QCOMPARE(ServiceCheck(out).run(), 1);
    const QString shown =
        QStringLiteral("http://vendor@127.0.0.1:%1/velmora").arg(QUrl(m_server->baseUrl()).port());
    const QString productId = ServiceSettings::compiledIn().productId;
    QCOMPARE(
        output.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        (QStringList {
            QStringLiteral("product.json：\"icon\" 为空"),
            QStringLiteral("product.json：\"backgroundImage\" 为空"),
            QStringLiteral("version_list.json：无法获取（HTTP 状态 404（Not Found））："
                           "%1/public/version_list.json?id=%2")
                .arg(shown, productId),
            QStringLiteral("检查完成：发现 3 个问题（%1，产品 %2）。").arg(shown, productId) }));
}

QTEST_GUILESS_MAIN(TestServiceCheck)
#include "tst_servicecheck.moc"
