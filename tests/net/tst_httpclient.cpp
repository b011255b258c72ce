#include "net/httpclient.h"
#include "net/servicedocuments.h"

#include "httpfixtureserver.h"
#include "logcapture.h"

#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <stdexcept>

namespace {

enum class Variant { Bytes, Json };

struct Outcome
{
    QString exception; // message, or the exception's kind for non-runtime errors
    QByteArray body;
    QStringList log;
};

// Runs one GET through the client the way its callers do, catching what it throws.
Outcome fetch(Variant variant, const QString &address)
{
    Outcome outcome;
    LogCapture capture;
    const QNetworkRequest request { QUrl(address, QUrl::TolerantMode) };
    try {
        if (variant == Variant::Bytes) {
            outcome.body = HTTPClient::instance().GetBytes<QByteArray>(
                request, [](QByteArray body) { return body; });
        } else {
            outcome.body = HTTPClient::instance().GetJson<QByteArray>(
                request, [](const QJsonDocument &document) {
                    return document.toJson(QJsonDocument::Compact);
                });
        }
    } catch (const std::runtime_error &error) {
        outcome.exception = QString::fromUtf8(error.what());
    } catch (const std::bad_function_call &) {
        outcome.exception = QStringLiteral("bad_function_call");
    }
    outcome.log = capture.debugLines();
    return outcome;
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when probe goes
}

} // namespace

Q_DECLARE_METATYPE(Variant)

class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void failures_data();
    void failures();
    void successReturnsTheBody_data();
    void successReturnsTheBody();
    void fileAddressHasNoStatus();
    void redirectIsNotFollowed();
    void emptyConversionThrows();
    void serviceRequestTargets();
    void serviceDocumentsAreRead();
    void everyRequestHasItsOwnConnection();
    void eventsRunWhileWaiting();

private:
    QScopedPointer<HttpFixtureServer> m_server;
};

void TestHttpClient::init()
{
    m_server.reset(new HttpFixtureServer);
    qputenv("VELMORA_BASE_URL", (m_server->baseUrl() + QStringLiteral("/velmora")).toUtf8());
}

void TestHttpClient::failures_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QString>("path"); // empty: see the special rows
    QTest::addColumn<HttpFixtureServer::Response>("response");
    QTest::addColumn<QString>("expectedException");
    QTest::addColumn<bool>("logsError");

    HttpFixtureServer::Response notFound;
    notFound.status = 404;
    notFound.body = "<html>missing</html>";
    HttpFixtureServer::Response serverError;
    serverError.status = 500;
    HttpFixtureServer::Response noContent;
    noContent.status = 204;
    HttpFixtureServer::Response dropped;
    dropped.dropConnection = true;

    for (Variant variant : { Variant::Bytes, Variant::Json }) {
        const bool bytes = variant == Variant::Bytes;
        const QString replyError =
            bytes ? QStringLiteral("request server error") : QStringLiteral("请求服务器失败");
        const char *prefix = bytes ? "bytes" : "json";
        QTest::addRow("%s: 404", prefix) << variant << "/f" << notFound << replyError << true;
        QTest::addRow("%s: 500", prefix) << variant << "/f" << serverError << replyError << true;
        QTest::addRow("%s: dropped connection", prefix)
            << variant << "/f" << dropped << replyError << true;
        QTest::addRow("%s: 204", prefix)
            << variant << "/f" << noContent << QStringLiteral("请求失败!") << false;
        QTest::addRow("%s: connection refused", prefix)
            << variant << "refused" << HttpFixtureServer::Response() << replyError << true;
        QTest::addRow("%s: empty address", prefix)
            << variant << "empty" << HttpFixtureServer::Response() << replyError << true;
    }
}

void TestHttpClient::failures()
{
    QFETCH(Variant, variant);
    QFETCH(QString, path);
    QFETCH(HttpFixtureServer::Response, response);
    QFETCH(QString, expectedException);
    QFETCH(bool, logsError);

    QString address;
    if (path == QLatin1String("refused"))
        address = QStringLiteral("http://127.0.0.1:%1/f").arg(closedPort());
    else if (path == QLatin1String("empty"))
        address = QString();
    else {
        m_server->setResponse(path, response);
        address = m_server->url(path);
    }

    const Outcome outcome = fetch(variant, address);
    QCOMPARE(outcome.exception, expectedException);
    if (logsError) {
        QCOMPARE(outcome.log.size(), 1);
        // Qt's debug stream: the text, a separating space, the quoted error string.
        const QString line = outcome.log.first();
        QVERIFY2(line.startsWith(QLatin1String("Error:  \"")) && line.endsWith(QLatin1Char('"'))
                     && line.size() > 10,
                 qPrintable(line));
        if (response.status == 404)
            QVERIFY2(line.contains(QLatin1String("Not Found")), qPrintable(line));
    } else {
        QCOMPARE(outcome.log, QStringList());
    }
}

void TestHttpClient::successReturnsTheBody_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("bytes: picture bytes unchanged")
        << Variant::Bytes << QByteArray("\x89PNG\r\n\x1a\n\0\1\2", 11)
        << QByteArray("\x89PNG\r\n\x1a\n\0\1\2", 11);
    QTest::newRow("json: document")
        << Variant::Json << QByteArray(R"({ "a" : [1, "b"] })") << QByteArray(R"({"a":[1,"b"]})");
    // Not JSON is no failure: the conversion receives a null document.
    QTest::newRow("json: HTML body with 200")
        << Variant::Json << QByteArray("<html><body>hi</body></html>") << QByteArray();
}

void TestHttpClient::successReturnsTheBody()
{
    QFETCH(Variant, variant);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);

    m_server->setResponse(QStringLiteral("/ok"), 200, body);
    const Outcome outcome = fetch(variant, m_server->url(QStringLiteral("/ok")));
    QCOMPARE(outcome.exception, QString());
    QCOMPARE(outcome.body, expected);
    QCOMPARE(outcome.log, QStringList());
}

void TestHttpClient::fileAddressHasNoStatus()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("local content");
    file.close();

    const Outcome outcome = fetch(Variant::Bytes, QUrl::fromLocalFile(file.fileName()).toString());
    QCOMPARE(outcome.exception, QStringLiteral("请求失败!"));
    QCOMPARE(outcome.log, QStringList());
}

void TestHttpClient::redirectIsNotFollowed()
{
    m_server->setResponse(QStringLiteral("/target"), 200, "{}");
    HttpFixtureServer::Response redirect;
    redirect.status = 302;
    redirect.headers.append({ "Location", m_server->url(QStringLiteral("/target")).toUtf8() });
    m_server->setResponse(QStringLiteral("/moved"), redirect);

    const Outcome outcome = fetch(Variant::Json, m_server->url(QStringLiteral("/moved")));
    QCOMPARE(outcome.exception, QStringLiteral("请求失败!"));
    QCOMPARE(outcome.log, QStringList());
    QCOMPARE(m_server->requestLines(), QStringList { QStringLiteral("GET /moved HTTP/1.1") });
}

void TestHttpClient::emptyConversionThrows()
{
    m_server->setResponse(QStringLiteral("/ok"), 200, "{}");
    const QNetworkRequest request { QUrl(m_server->url(QStringLiteral("/ok"))) };
    QVERIFY_EXCEPTION_THROWN(HTTPClient::instance().GetBytes<int>(request, {}),
                             std::bad_function_call);
    QVERIFY_EXCEPTION_THROWN(HTTPClient::instance().GetJson<int>(request, {}),
                             std::bad_function_call);
}

void TestHttpClient::serviceRequestTargets()
{
    m_server->setResponse(QStringLiteral("/velmora/public/product.json"), 200, "{}");
    m_server->setResponse(QStringLiteral("/velmora/public/version_list.json"), 200, "[]");

    HTTPClient::instance().GetProductById(QStringLiteral("88"));
    HTTPClient::instance().GetVersionListByProductId(QStringLiteral("88"));

    QCOMPARE(
        m_server->requestLines(),
        (QStringList { QStringLiteral("GET /velmora/public/product.json?id=88 HTTP/1.1"),
                       QStringLiteral("GET /velmora/public/version_list.json?id=88 HTTP/1.1") }));
}

void TestHttpClient::serviceDocumentsAreRead()
{
    m_server->setResponse(QStringLiteral("/velmora/public/product.json"), 200,
                          R"({"name":"威尔莫拉","customServiceUrl":"http://cs/1"})");
    m_server->setResponse(QStringLiteral("/velmora/public/version_list.json"), 200,
                          R"([{"id":"1","name":"A"},{"id":"2","name":"B"}])");

    const ProductInfo product = HTTPClient::instance().GetProductById(QStringLiteral("88"));
    QCOMPARE(product.name, QStringLiteral("威尔莫拉"));
    QCOMPARE(product.customServiceUrl, QStringLiteral("http://cs/1"));

    const QList<VersionItem> versions =
        HTTPClient::instance().GetVersionListByProductId(QStringLiteral("88"));
    QCOMPARE(versions.size(), 2);
    QCOMPARE(versions.at(1).id, QStringLiteral("2"));

    m_server->setResponse(QStringLiteral("/velmora/public/product.json"), 404, "{}");
    QVERIFY_EXCEPTION_THROWN(HTTPClient::instance().GetProductById(QStringLiteral("88")),
                             std::runtime_error);
}

void TestHttpClient::everyRequestHasItsOwnConnection()
{
    // The server offers to keep connections open; a shared manager would reuse one.
    HttpFixtureServer::Response keepAlive;
    keepAlive.body = "{}";
    keepAlive.keepAlive = true;
    m_server->setResponse(QStringLiteral("/velmora/public/product.json"), keepAlive);

    HTTPClient::instance().GetProductById(QStringLiteral("88"));
    HTTPClient::instance().GetProductById(QStringLiteral("88"));

    QCOMPARE(m_server->requestLines().size(), 2);
    QCOMPARE(m_server->connectionCount(), 2);
}

void TestHttpClient::eventsRunWhileWaiting()
{
    HttpFixtureServer::Response slow;
    slow.body = "done";
    slow.delayMs = 300;
    m_server->setResponse(QStringLiteral("/slow"), slow);

    bool timerRan = false;
    QTimer::singleShot(50, this, [&timerRan] { timerRan = true; });
    const Outcome outcome = fetch(Variant::Bytes, m_server->url(QStringLiteral("/slow")));
    QCOMPARE(outcome.body, QByteArray("done"));
    QVERIFY(timerRan);
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
