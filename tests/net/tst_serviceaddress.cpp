#include "net/serviceaddress.h"

#include "logcapture.h"

#include <QtTest>

#include <stdexcept>

class TestServiceAddress : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv("VELMORA_BASE_URL"); }
    void normalised_data();
    void normalised();
    void defaultWhenUnsetOrEmpty();
    void environmentReplacesDefault();
    void invalidEnvironmentIsRefused();
    void productIdIsCompiledIn() { QCOMPARE(ServiceAddress::productId(), QStringLiteral("88")); }
};

void TestServiceAddress::normalised_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("expected");

    QTest::newRow("http with path") << "http://127.0.0.1:8088/velmora"
                                    << "http://127.0.0.1:8088/velmora";
    QTest::newRow("trailing slash dropped") << "http://example.test/velmora/"
                                            << "http://example.test/velmora";
    QTest::newRow("https host only") << "https://example.test"
                                     << "https://example.test";
    QTest::newRow("no scheme") << "example.test/velmora"
                               << "";
    QTest::newRow("file scheme") << "file:///etc/velmora"
                                 << "";
    QTest::newRow("ftp scheme") << "ftp://example.test/velmora"
                                << "";
    QTest::newRow("no host") << "http:///velmora"
                             << "";
    QTest::newRow("not a URL") << "http://exa mple.test"
                               << "";
    // The service paths are appended as text: they would land in the query.
    QTest::newRow("query") << "http://example.test/velmora?lang=zh"
                           << "";
    QTest::newRow("empty query") << "http://example.test/velmora?"
                                 << "";
    QTest::newRow("fragment") << "http://example.test/velmora#top"
                              << "";
}

void TestServiceAddress::normalised()
{
    QFETCH(QString, candidate);
    QFETCH(QString, expected);
    QCOMPARE(ServiceAddress::normalised(candidate), expected);
}

void TestServiceAddress::defaultWhenUnsetOrEmpty()
{
    qunsetenv("VELMORA_BASE_URL");
    QCOMPARE(ServiceAddress::baseUrl(), ServiceAddress::compiledDefault());
    qputenv("VELMORA_BASE_URL", "");
    QCOMPARE(ServiceAddress::baseUrl(), ServiceAddress::compiledDefault());
    QVERIFY(!ServiceAddress::normalised(ServiceAddress::compiledDefault()).isEmpty());
}

void TestServiceAddress::environmentReplacesDefault()
{
    qputenv("VELMORA_BASE_URL", "http://127.0.0.1:9/other/");
    QCOMPARE(ServiceAddress::baseUrl(), QStringLiteral("http://127.0.0.1:9/other"));
}

void TestServiceAddress::invalidEnvironmentIsRefused()
{
    qputenv("VELMORA_BASE_URL", "127.0.0.1:8088/velmora");
    LogCapture capture;
    QString message;
    try {
        ServiceAddress::baseUrl();
    } catch (const std::runtime_error &error) {
        message = QString::fromUtf8(error.what());
    }
    QVERIFY2(message.contains(QLatin1String("VELMORA_BASE_URL"))
                 && message.contains(QLatin1String("127.0.0.1:8088/velmora")),
             qPrintable(message));
    QCOMPARE(capture.debugLines(), QStringList { message });
}

QTEST_GUILESS_MAIN(TestServiceAddress)
#include "tst_serviceaddress.moc"
