#include "net/weblink.h"

#include "linkrecorder.h"

#include <QtTest>

Q_DECLARE_METATYPE(WebLinkResult)

class TestWebLink : public QObject
{
    Q_OBJECT

private slots:
    void onlyWebLinksAreOpened_data();
    void onlyWebLinksAreOpened();
    void refusedLinkIsReported();
};

void TestWebLink::onlyWebLinksAreOpened_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<WebLinkResult>("result");

    QTest::newRow("http") << "http://example.test/download/v2.exe" << WebLinkResult::Opened;
    QTest::newRow("https") << "https://example.test/service?id=88" << WebLinkResult::Opened;
    QTest::newRow("empty") << "" << WebLinkResult::NotAWebLink;
    QTest::newRow("local file") << "file:///usr/bin/xterm" << WebLinkResult::NotAWebLink;
    QTest::newRow("bare path") << "/usr/bin/xterm" << WebLinkResult::NotAWebLink;
    QTest::newRow("custom scheme") << "velmora://install?silent=1" << WebLinkResult::NotAWebLink;
    QTest::newRow("mail") << "mailto:service@example.test" << WebLinkResult::NotAWebLink;
    QTest::newRow("script") << "javascript:alert(1)" << WebLinkResult::NotAWebLink;
    QTest::newRow("no host") << "http:relative/path" << WebLinkResult::NotAWebLink;
    // What stands before an "@" is a user name or a password, not the host.
    QTest::newRow("user name that looks like a host")
        << "http://download.velmora.example@evil.example/setup.exe" << WebLinkResult::NotAWebLink;
    QTest::newRow("user name and password")
        << "https://user:secret@dl.test/v2.exe" << WebLinkResult::NotAWebLink;
    QTest::newRow("password alone") << "http://:secret@dl.test/" << WebLinkResult::NotAWebLink;
    QTest::newRow("empty user name") << "http://@evil.example/" << WebLinkResult::NotAWebLink;
    QTest::newRow("backslash before the @")
        << "http://dl.test\\@evil.example/setup.exe" << WebLinkResult::NotAWebLink;
    QTest::newRow("@ in the path")
        << "http://dl.test/files/@latest/setup.exe" << WebLinkResult::Opened;
    QTest::newRow("@ in the query") << "https://dl.test/get?mail=a@b.test" << WebLinkResult::Opened;
}

void TestWebLink::onlyWebLinksAreOpened()
{
    QFETCH(QString, link);
    QFETCH(WebLinkResult, result);

    LinkRecorder recorder;
    QCOMPARE(isWebLink(link), result == WebLinkResult::Opened);
    QCOMPARE(openWebLink(link), result);
    if (result == WebLinkResult::Opened)
        QCOMPARE(recorder.links(), QList<QUrl> { QUrl(link) });
    else
        QCOMPARE(recorder.links(), QList<QUrl>());
}

void TestWebLink::refusedLinkIsReported()
{
    LinkRecorder noBrowser(LinkRecorder::Behaviour::Refuse);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
    QCOMPARE(openWebLink(QStringLiteral("https://example.test/v2.exe")), WebLinkResult::NotOpened);
}

QTEST_MAIN(TestWebLink)
#include "tst_weblink.moc"
