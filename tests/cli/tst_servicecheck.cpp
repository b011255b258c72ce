#include "cli/servicecheck.h"
#include "net/servicesettings.h"

#include "httpfixtureserver.h"
#include "testdata.h"

#include <QTextStream>
#include <QtTest>

namespace {

const QString productPath = QStringLiteral("/velmora/public/product.json");
const QString versionListPath = QStringLiteral("/velmora/public/version_list.json");

// A healthy product description; %1 is the fixture server.
QJsonObject healthyProduct()
{
    return QJsonObject {
        { QStringLiteral("id"), QStringLiteral("88") },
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
    void init();
    void findings_data();
    void findings();
    void unusableSettingIsAFinding();
    void passwordInTheBaseIsNeverShown();

private:
    QScopedPointer<HttpFixtureServer> m_server;
};

void TestServiceCheck::init()
{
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
                         QStringLiteral("product.json：\"icon\" "
                                        "的图片无法解码（不是可识别的图片）：%1/velmora/public/"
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

    QStringList expected;
    for (const QString &line : lines)
        expected.append(
            QString(line)
                .replace(QStringLiteral("%1"), m_server->baseUrl())
                .replace(QStringLiteral("%2"), ServiceSettings::compiledIn().productId));
    QCOMPARE(output.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
}

void TestServiceCheck::unusableSettingIsAFinding()
{
    qputenv("VELMORA_NETWORK_TIMEOUT", "soon");
    QString output;
    QTextStream out(&output);
    QCOMPARE(ServiceCheck(out).run(), 1);
    QCOMPARE(
        output.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        (QStringList { QStringLiteral("设置：网络超时设置无效：VELMORA_NETWORK_TIMEOUT=\"soon\"，"
                                      "应为 1 到 86400 之间的整数（秒）。"),
                       QStringLiteral("检查完成：发现 1 个问题。") }));
    QVERIFY(m_server->requestLines().isEmpty());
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
