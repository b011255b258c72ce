/*
 * Downloads one picture per table row from a local HTTP server and compares what PictureDownload
 * reports with the expected outcome. Each row sets the status and body the server answers with,
 * runs the download through a RequestGroup, and waits for the group's completion callback before
 * reading any result. The request's failure, the decoded picture, the stretched copy and the size
 * refusal are checked separately.
 */
#include "net/httpclient.h"
#include "net/picturedownload.h"
#include "net/requestgroup.h"
#include "net/servicesettings.h"

#include "httpfixtureserver.h"
#include "logcapture.h"
#include "testdata.h"

#include <QtTest>

// The download runs on a thread of its own while this thread keeps the
// fixture server answering, so every wait here spins the event loop.
class TestPictureDownload : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void outcomes_data();
    void outcomes();

private:
    QScopedPointer<HttpFixtureServer> m_server;
};

// QtTest calls this before each data row, so every row gets a fresh server. The settings live in
// the shared HTTPClient instance and must be written again each time, because they hold the
// address of the current server.
void TestPictureDownload::init()
{
    m_server.reset(new HttpFixtureServer);
    ServiceSettings settings = ServiceSettings::compiledIn();
    settings.baseUrl = m_server->baseUrl() + QStringLiteral("/velmora");
    settings.timeoutSeconds = 30; // far beyond every wait below
    HTTPClient::instance().setSettings(settings);
}

void TestPictureDownload::outcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QSize>("stretchTo");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QSize>("decoded"); // empty: not decoded
    QTest::addColumn<QSize>("stretched"); // empty: nothing stretched
    QTest::addColumn<bool>("tooLarge"); // refused for the size its header declares

    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QByteArray png = TestData::png(picture);
    QTest::newRow("as it is") << 200 << png << QSize() << false << QSize(40, 20) << QSize()
                              << false;
    QTest::newRow("stretched") << 200 << png << QSize(90, 60) << false << QSize(40, 20)
                               << QSize(90, 60) << false;
    // The request itself succeeded, so failed stays false although nothing could be decoded.
    QTest::newRow("not a picture") << 200 << QByteArray("<html></html>") << QSize(90, 60) << false
                                   << QSize() << QSize() << false;
    QTest::newRow("picture bomb") << 200 << TestData::pngDeclaring(30000, 30000) << QSize(90, 60)
                                  << false << QSize() << QSize() << true;
    QTest::newRow("404") << 404 << QByteArray() << QSize(90, 60) << true << QSize() << QSize()
                         << false;
}

void TestPictureDownload::outcomes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QSize, stretchTo);
    QFETCH(bool, failed);
    QFETCH(QSize, decoded);
    QFETCH(QSize, stretched);
    QFETCH(bool, tooLarge);

    m_server->setResponse(QStringLiteral("/img/p.png"), status, body);
    // Has to exist before the download starts, or the line logged for a failed request would be
    // missed.
    LogCapture log;
    PictureDownload download(m_server->url(QStringLiteral("/img/p.png")), stretchTo);
    bool finished = false;
    // Declared last and so destroyed first, ahead of the download and the flag that the lambdas
    // below hold by reference.
    RequestGroup group;
    group.run([&download] { download.run(); }, this, [&finished] { finished = true; });
    QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);

    QCOMPARE(download.failed(), failed);
    // A null QImage reports 0 x 0, whereas the table's QSize() is -1 x -1, hence the translation
    // here and in the next line.
    QCOMPARE(download.picture().image.size(), decoded.isEmpty() ? QSize(0, 0) : decoded);
    QCOMPARE(download.stretched().size(), stretched.isEmpty() ? QSize(0, 0) : stretched);
    QCOMPARE(download.picture().tooLarge, tooLarge);
    // A failed request says so in the log, from the download's thread.
    QCOMPARE(log.debugLines().size(), failed ? 1 : 0);
}

QTEST_MAIN(TestPictureDownload)
#include "tst_picturedownload.moc"
