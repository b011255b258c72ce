/*
 * Pins down which texts NetworkTimeout::parsed takes as a number of seconds, one table row per
 * text.
 */
#include "net/networktimeout.h"

#include <QtTest>

class TestNetworkTimeout : public QObject
{
    Q_OBJECT

private slots:
    void parsed_data();
    void parsed();
};

void TestNetworkTimeout::parsed_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<int>("expected"); // 0: refused

    QTest::newRow("one second") << "1" << 1;
    QTest::newRow("ninety") << "90" << 90;
    // Read as decimal: taken as octal it would give 24.
    QTest::newRow("leading zero") << "030" << 30;
    QTest::newRow("a day") << "86400" << 86400;
    // 86400 is still accepted, so this is the first value past the upper limit.
    QTest::newRow("more than a day") << "86401" << 0;
    QTest::newRow("far too large") << "99999999999999" << 0;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-5" << 0;
    // QString::toInt alone would accept this sign, and the leading blank below.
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

QTEST_GUILESS_MAIN(TestNetworkTimeout)
#include "tst_networktimeout.moc"
