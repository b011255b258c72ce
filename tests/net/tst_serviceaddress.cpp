#include "net/serviceaddress.h"

#include <QtTest>

class TestServiceAddress : public QObject
{
    Q_OBJECT

private slots:
    void normalised_data();
    void normalised();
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

QTEST_GUILESS_MAIN(TestServiceAddress)
#include "tst_serviceaddress.moc"
