#include "net/servicesettings.h"

#include "logcapture.h"

#include <QtTest>

#include <stdexcept>

class TestServiceSettings : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void compiledInIsWhatTheBuildWasConfiguredWith();
    void fromEnvironment_data();
    void fromEnvironment();
};

void TestServiceSettings::cleanup()
{
    qunsetenv("VELMORA_BASE_URL");
    qunsetenv("VELMORA_NETWORK_TIMEOUT");
    qunsetenv("VELMORA_SIGNING_KEY");
}

void TestServiceSettings::compiledInIsWhatTheBuildWasConfiguredWith()
{
    // The build's cache, as ctest hands it to this test: plain text, never
    // through the generated header and C's string escapes that the program's
    // values went through, so a value they change (a "\x41" in an address), a
    // default hard-coded in place of the setting, or two settings mixed up,
    // shows. The vendor stage configures values other than the defaults.
    const QString configuredBase = qEnvironmentVariable("CONFIGURED_BASE_URL");
    const QString configuredProduct = qEnvironmentVariable("CONFIGURED_PRODUCT_ID");
    const QString configuredTimeout = qEnvironmentVariable("CONFIGURED_TIMEOUT");
    const QString configuredSigningKey = qEnvironmentVariable("CONFIGURED_SIGNING_KEY");
    QVERIFY2(!configuredBase.isEmpty() && !configuredProduct.isEmpty()
                 && !configuredTimeout.isEmpty(),
             "no CONFIGURED_* settings: run this suite with ctest, which passes the build's");

    const ServiceSettings settings = ServiceSettings::compiledIn();
    QCOMPARE(settings.baseUrl, configuredBase);
    QCOMPARE(settings.productId, configuredProduct);
    QCOMPARE(QString::number(settings.timeoutSeconds), configuredTimeout);
    QCOMPARE(settings.signingKey.text(), configuredSigningKey);
}

void TestServiceSettings::fromEnvironment_data()
{
    QTest::addColumn<QByteArray>("baseUrl"); // VELMORA_BASE_URL; null: unset
    QTest::addColumn<QByteArray>("timeout"); // VELMORA_NETWORK_TIMEOUT; null: unset
    QTest::addColumn<QByteArray>("signingKey"); // VELMORA_SIGNING_KEY; null: unset
    QTest::addColumn<QString>("expectedBase"); // empty: the compiled-in one
    QTest::addColumn<int>("expectedTimeout"); // 0: the compiled-in one
    QTest::addColumn<QString>("expectedKeyId"); // empty: the compiled-in key, if any
    QTest::addColumn<QString>("refusal"); // the message; empty: accepted

    const QByteArray demoKey = "RWR1RayGA8zmmXYi8v6bW4cYGwfFv28UzV0/7DWt1thqE4IKCJRDvZdH";
    QTest::newRow("unset") << QByteArray() << QByteArray() << QByteArray() << QString() << 0
                           << QString() << QString();
    QTest::newRow("empty") << QByteArray("") << QByteArray("") << QByteArray("") << QString() << 0
                           << QString() << QString();
    QTest::newRow("all replaced") << QByteArray("http://127.0.0.1:9/other/") << QByteArray("7")
                                  << demoKey << "http://127.0.0.1:9/other" << 7
                                  << "99E6CC0386AC4575" << QString();
    QTest::newRow("address without scheme")
        << QByteArray("127.0.0.1:8088/velmora") << QByteArray() << QByteArray() << QString() << 0
        << QString()
        << QStringLiteral("服务地址无效：VELMORA_BASE_URL=\"127.0.0.1:8088/velmora\"，"
                          "应为 http 或 https 开头的完整地址。");
    QTest::newRow("address with a query")
        << QByteArray("http://h.test/v?x=1") << QByteArray() << QByteArray() << QString() << 0
        << QString()
        << QStringLiteral("服务地址无效：VELMORA_BASE_URL=\"http://h.test/v?x=1\"，"
                          "不能带查询参数（?）或片段（#）。");
    // Kept for the requests, but never said.
    QTest::newRow("address with a password")
        << QByteArray("http://user:secret@127.0.0.1:9/other/") << QByteArray() << QByteArray()
        << "http://user:secret@127.0.0.1:9/other" << 0 << QString() << QString();
    QTest::newRow("refused address with a password")
        << QByteArray("http://user:secret@h.test/v?x=1") << QByteArray() << QByteArray()
        << QString() << 0 << QString()
        << QStringLiteral("服务地址无效：VELMORA_BASE_URL=\"http://user@h.test/v?x=1\"，"
                          "不能带查询参数（?）或片段（#）。");
    QTest::newRow("fractional timeout")
        << QByteArray() << QByteArray("1.5") << QByteArray() << QString() << 0 << QString()
        << QStringLiteral("网络超时设置无效：VELMORA_NETWORK_TIMEOUT=\"1.5\"，"
                          "应为 1 到 86400 之间的整数（秒）。");
    QTest::newRow("signing key cut short")
        << QByteArray() << QByteArray() << demoKey.left(40) << QString() << 0 << QString()
        << QStringLiteral("签名公钥设置无效：VELMORA_SIGNING_KEY=\"%1\"，应为 minisign "
                          "公钥（minisign.pub 的第二行）：56 个 base64 字符。")
               .arg(QString::fromLatin1(demoKey.left(40)));
    // A secret key pasted by mistake is not repeated into the log.
    QTest::newRow("secret key instead of the public one")
        << QByteArray() << QByteArray() << QByteArray("RWQAAEIy").leftJustified(212, 'Q')
        << QString() << 0 << QString()
        << QStringLiteral("签名公钥设置无效：VELMORA_SIGNING_KEY=\"RWQAAEIyQQQQQQQQ…（共 212 "
                          "个字符）\"，应为 minisign 公钥（minisign.pub 的第二行）：56 个 base64 "
                          "字符。");
}

void TestServiceSettings::fromEnvironment()
{
    QFETCH(QByteArray, baseUrl);
    QFETCH(QByteArray, timeout);
    QFETCH(QByteArray, signingKey);
    QFETCH(QString, expectedBase);
    QFETCH(int, expectedTimeout);
    QFETCH(QString, expectedKeyId);
    QFETCH(QString, refusal);
    if (!baseUrl.isNull())
        qputenv("VELMORA_BASE_URL", baseUrl);
    if (!timeout.isNull())
        qputenv("VELMORA_NETWORK_TIMEOUT", timeout);
    if (!signingKey.isNull())
        qputenv("VELMORA_SIGNING_KEY", signingKey);

    const ServiceSettings compiledIn = ServiceSettings::compiledIn();
    LogCapture capture;
    ServiceSettings settings;
    QString message;
    try {
        settings = ServiceSettings::fromEnvironment();
    } catch (const std::runtime_error &error) {
        message = QString::fromUtf8(error.what());
    }
    QCOMPARE(message, refusal);
    if (!refusal.isEmpty()) {
        // A bad setting is said, in the log too, and never replaced by the default.
        QCOMPARE(capture.debugLines(), QStringList { refusal });
        return;
    }
    QCOMPARE(settings.baseUrl, expectedBase.isEmpty() ? compiledIn.baseUrl : expectedBase);
    QCOMPARE(settings.timeoutSeconds,
             expectedTimeout == 0 ? compiledIn.timeoutSeconds : expectedTimeout);
    QCOMPARE(settings.productId, compiledIn.productId);
    QCOMPARE(settings.signingKey.keyId(),
             expectedKeyId.isEmpty() ? compiledIn.signingKey.keyId() : expectedKeyId);
}

QTEST_GUILESS_MAIN(TestServiceSettings)
#include "tst_servicesettings.moc"
