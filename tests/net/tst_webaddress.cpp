#include "net/webaddress.h"

#include <QtTest>

// The address rule that the web client, the links and the service address
// all ask.
class TestWebAddress : public QObject
{
    Q_OBJECT

private slots:
    void problem_data();
    void problem();
};

void TestWebAddress::problem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem"); // empty: a web address

    QTest::newRow("http") << "http://example.test/i.png" << QString();
    QTest::newRow("https with port and query") << "https://example.test:8443/a?b=c" << QString();
    QTest::newRow("empty") << "" << QStringLiteral("地址为空");
    QTest::newRow("local file") << "file:///etc/passwd"
                                << QStringLiteral("地址的协议 file 不是 http 或 https");
    QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo="
                          << QStringLiteral("地址的协议 data 不是 http 或 https");
    QTest::newRow("resource") << "qrc:/resource/down.png"
                              << QStringLiteral("地址的协议 qrc 不是 http 或 https");
    QTest::newRow("bare path") << "/usr/share/pixmaps/a.png"
                               << QStringLiteral("地址不是 http 或 https 地址");
    QTest::newRow("no host") << "http:relative/path" << QStringLiteral("地址没有主机名");
    // A service behind a password: fetched, though never shown with it (and
    // never opened as a link, see WebLink).
    QTest::newRow("user name and password")
        << "http://user:secret@example.test/velmora" << QString();
}

void TestWebAddress::problem()
{
    QFETCH(QString, text);
    QFETCH(QString, problem);
    QCOMPARE(WebAddress::problem(WebAddress::fromText(text)), problem);
    QCOMPARE(WebAddress::isWebAddress(text), problem.isEmpty());
}

QTEST_GUILESS_MAIN(TestWebAddress)
#include "tst_webaddress.moc"
