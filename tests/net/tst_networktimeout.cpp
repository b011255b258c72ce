#include "net/networktimeout.h"

#include "logcapture.h"

#include <QtTest>

#include <stdexcept>

class TestNetworkTimeout : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv("VELMORA_NETWORK_TIMEOUT"); }
    void parsed_data();
    void parsed();
    void defaultWhenUnsetOrEmpty();
    void environmentReplacesDefault();
    void invalidEnvironmentIsRefused();
};

void TestNetworkTimeout::parsed_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<int>("expected"); // 0: refused

    QTest::newRow("one second") << "1" << 1;
    QTest::newRow("ninety") << "90" << 90;
    QTest::newRow("leading zero") << "030" << 30;
    QTest::newRow("a day") << "86400" << 86400;
    QTest::newRow("more than a day") << "86401" << 0;
    QTest::newRow("far too large") << "99999999999999" << 0;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-5" << 0;
    QTest::newRow("plus sign") << "+5" << 0;
    QTest::newRow("fraction") << "1.5" << 0;
    QTest::newRow("unit") << "30s" << 0;
    QTest::newRow("blanks") << " 5" << 0;
    QTest::newRow("word") << "abc" << 0;
}

void TestNetworkTimeout::parsed()
{
    QFETCH(QString, candidate);
    QFETCH(int, expected);
    QCOMPARE(NetworkTimeout::parsed(candidate), expected);
}

void TestNetworkTimeout::defaultWhenUnsetOrEmpty()
{
    QCOMPARE(NetworkTimeout::compiledDefault(), 30);
    qunsetenv("VELMORA_NETWORK_TIMEOUT");
    QCOMPARE(NetworkTimeout::seconds(), 30);
    qputenv("VELMORA_NETWORK_TIMEOUT", "");
    QCOMPARE(NetworkTimeout::seconds(), 30);
}

void TestNetworkTimeout::environmentReplacesDefault()
{
    qputenv("VELMORA_NETWORK_TIMEOUT", "7");
    QCOMPARE(NetworkTimeout::seconds(), 7);
}

void TestNetworkTimeout::invalidEnvironmentIsRefused()
{
    qputenv("VELMORA_NETWORK_TIMEOUT", "1.5");
    LogCapture capture;
    QString message;
    try {
        NetworkTimeout::seconds();
    } catch (const std::runtime_error &error) {
        message = QString::fromUtf8(error.what());
    }
    QCOMPARE(message,
             QStringLiteral("网络超时设置无效：VELMORA_NETWORK_TIMEOUT=\"1.5\"，"
                            "应为 1 到 86400 之间的整数（秒）。"));
    QCOMPARE(capture.debugLines(), QStringList { message });
}

QTEST_GUILESS_MAIN(TestNetworkTimeout)
#include "tst_networktimeout.moc"
