#include "net/weblink.h"

#include "linkrecorder.h"

#include <QtTest>

class TestWebLink : public QObject
{
    Q_OBJECT

private slots:
    void onlyWebLinksAreOpened_data();
    void onlyWebLinksAreOpened();
};

void TestWebLink::onlyWebLinksAreOpened_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");

    QTest::newRow("http") << "http://example.test/download/v2.exe" << true;
    QTest::newRow("https") << "https://example.test/service?id=88" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("local file") << "file:///usr/bin/xterm" << false;
    QTest::newRow("bare path") << "/usr/bin/xterm" << false;
    QTest::newRow("custom scheme") << "velmora://install?silent=1" << false;
    QTest::newRow("mail") << "mailto:service@example.test" << false;
    QTest::newRow("no host") << "http:relative/path" << false;
}

void TestWebLink::onlyWebLinksAreOpened()
{
    QFETCH(QString, link);
    QFETCH(bool, opened);

    LinkRecorder recorder;
    QCOMPARE(openWebLink(link), opened);
    if (opened)
        QCOMPARE(recorder.links(), QList<QUrl> { QUrl(link) });
    else
        QCOMPARE(recorder.links(), QList<QUrl>());
}

QTEST_MAIN(TestWebLink)
#include "tst_weblink.moc"
