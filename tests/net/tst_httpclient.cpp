#include "net/httpclient.h"
#include "net/requesterror.h"
#include "net/servicedocuments.h"
#include "net/servicesettings.h"

#include "httpfixtureserver.h"
#include "logcapture.h"
#include "testdata.h"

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
    QString address; // of a RequestError
    QString reason; // of a RequestError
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
    } catch (const RequestError &error) {
        outcome.exception = QString::fromUtf8(error.what());
        outcome.address = error.address();
        outcome.reason = error.reason();
    } catch (const std::runtime_error &error) {
        outcome.exception = QString::fromUtf8(error.what());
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
    void nonWebAddressesAreNeverRead_data();
    void nonWebAddressesAreNeverRead();
    void quittingDuringASlowReplyFails();
    void settingsAreReadOnce();
    void redirectIsNotFollowed();
    void systemProxyIsUsed();
    void conversionSeesOnlyWholeReplies_data();
    void conversionSeesOnlyWholeReplies();
    void serviceRequestTargets();
    void serviceDocumentsAreRead();
    void everyRequestHasItsOwnConnection();
    void eventsRunWhileWaiting();
    void failureSaysWhereAndWhy();
    void passwordIsNeverShown_data();
    void passwordIsNeverShown();
    void bodyLimits_data();
    void bodyLimits();
    void stalledServiceTimesOut();
    void drippingServiceHitsTheTotalLimit();
    void slowButSteadyServiceIsWaitedFor();
    void pendingRequestsCanBeAborted();
    void productDescriptionMustBeAnObject_data();
    void productDescriptionMustBeAnObject();

private:
    // The fixture server's service, with the given time limit.
    void useSettings(int timeoutSeconds);

    QScopedPointer<HttpFixtureServer> m_server;
};

void TestHttpClient::init()
{
    m_server.reset(new HttpFixtureServer);
    useSettings(ServiceSettings::compiledIn().timeoutSeconds);
}

void TestHttpClient::useSettings(int timeoutSeconds)
{
    ServiceSettings settings = ServiceSettings::compiledIn();
    settings.baseUrl = m_server->baseUrl() + QStringLiteral("/velmora");
    settings.timeoutSeconds = timeoutSeconds;
    HTTPClient::instance().setSettings(settings);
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

void TestHttpClient::nonWebAddressesAreNeverRead_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QString>("address"); // "FILE": a local file with JSON in it
    QTest::addColumn<QString>("reason");

    QTest::newRow("local file") << Variant::Bytes << "FILE"
                                << QStringLiteral("地址的协议 file 不是 http 或 https");
    QTest::newRow("local file as JSON")
        << Variant::Json << "FILE" << QStringLiteral("地址的协议 file 不是 http 或 https");
    QTest::newRow("data") << Variant::Bytes << "data:image/png;base64,iVBORw0KGgo="
                          << QStringLiteral("地址的协议 data 不是 http 或 https");
    QTest::newRow("resource") << Variant::Bytes << "qrc:/velmora_ss.css"
                              << QStringLiteral("地址的协议 qrc 不是 http 或 https");
}

void TestHttpClient::nonWebAddressesAreNeverRead()
{
    QFETCH(Variant, variant);
    QFETCH(QString, address);
    QFETCH(QString, reason);

    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(R"({"name":"local"})");
    file.close();
    if (address == QLatin1String("FILE"))
        address = QUrl::fromLocalFile(file.fileName()).toString();

    const Outcome outcome = fetch(variant, address);
    QCOMPARE(outcome.exception,
             variant == Variant::Bytes ? QStringLiteral("request server error")
                                       : QStringLiteral("请求服务器失败"));
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(outcome.body, QByteArray());
    QCOMPARE(outcome.log, QStringList { QStringLiteral("Error:  \"%1\"").arg(reason) });
}

void TestHttpClient::quittingDuringASlowReplyFails()
{
    // Closing the window quits the application, which in Qt 5 ends every
    // event loop, the request's own too, while the reply is still arriving.
    HttpFixtureServer::Response dripping;
    dripping.body = QByteArray(100, 'x');
    dripping.dripIntervalMs = 50;
    m_server->setResponse(QStringLiteral("/drip"), dripping);

    Outcome outcome;
    bool bytesArrived = false;
    QTimer::singleShot(
        0, this, [&] { outcome = fetch(Variant::Bytes, m_server->url(QStringLiteral("/drip"))); });
    // Quit once some of the body has arrived, well before all of it can have.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!bytesArrived && m_server->bodyBytesSent() >= 4) {
            bytesArrived = true;
            QCoreApplication::quit();
        }
    });
    poll.start(10);
    QCoreApplication::exec();

    QVERIFY(bytesArrived);
    QVERIFY(m_server->bodyBytesSent() < 100);
    QCOMPARE(outcome.exception, QStringLiteral("request server error"));
    QCOMPARE(outcome.reason, QStringLiteral("请求在回复完成前被中断"));
    QCOMPARE(outcome.body, QByteArray());
}

void TestHttpClient::settingsAreReadOnce()
{
    // What the environment says once the program runs changes nothing, and
    // a bad value there breaks nothing.
    qputenv("VELMORA_BASE_URL", "not an address");
    qputenv("VELMORA_NETWORK_TIMEOUT", "soon");
    m_server->setResponse(QStringLiteral("/velmora/public/version_list.json"), 200, "[{}]");
    const QString productId = HTTPClient::instance().settings().productId;
    QCOMPARE(HTTPClient::instance().GetVersionListByProductId(productId).size(), 1);
    QCOMPARE(m_server->requestLines(),
             QStringList { QStringLiteral("GET /velmora/public/version_list.json?id=%1 HTTP/1.1")
                               .arg(productId) });
    qunsetenv("VELMORA_BASE_URL");
    qunsetenv("VELMORA_NETWORK_TIMEOUT");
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

void TestHttpClient::systemProxyIsUsed()
{
#ifdef Q_OS_WIN
    QSKIP("Windows takes its proxy from the Internet Options, not from http_proxy");
#else
    // The system's proxy here is the one the environment names; the service's
    // host is then never looked up, only the proxy is asked.
    m_server->setResponse(QStringLiteral("http://service.invalid/public/product.json"), 200,
                          R"({"name":"through the proxy"})");
    qputenv("http_proxy", m_server->baseUrl().toUtf8());
    const Outcome outcome =
        fetch(Variant::Json, QStringLiteral("http://service.invalid/public/product.json"));
    qunsetenv("http_proxy");
    QCOMPARE(outcome.exception, QString());
    QCOMPARE(outcome.body, QByteArray(R"({"name":"through the proxy"})"));
    QCOMPARE(
        m_server->requestLines(),
        QStringList { QStringLiteral("GET http://service.invalid/public/product.json HTTP/1.1") });
#endif
}

void TestHttpClient::conversionSeesOnlyWholeReplies_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<HttpFixtureServer::Response>("response");
    QTest::addColumn<bool>("converted");

    HttpFixtureServer::Response whole;
    whole.body = R"({"name":"威尔莫拉"})";
    HttpFixtureServer::Response gzipped = whole;
    gzipped.body = TestData::gzip(whole.body);
    gzipped.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    HttpFixtureServer::Response missing = whole;
    missing.status = 404;
    HttpFixtureServer::Response cut = whole;
    cut.body.append(QByteArray(4096, ' '));
    cut.streamBytes = -1; // never ends, so the body limit cuts it
    cut.declareLength = false;

    for (Variant variant : { Variant::Bytes, Variant::Json }) {
        const char *kind = variant == Variant::Bytes ? "bytes" : "json";
        QTest::addRow("%s: whole", kind) << variant << whole << true;
        QTest::addRow("%s: gzipped", kind) << variant << gzipped << true;
        QTest::addRow("%s: 404 with a body", kind) << variant << missing << false;
        QTest::addRow("%s: cut off by the limit", kind) << variant << cut << false;
    }
}

void TestHttpClient::conversionSeesOnlyWholeReplies()
{
    // The caller's conversion gets the decoded body of a reply that arrived
    // whole, and its result is what the call returns; a failed reply never
    // reaches it, not even in part.
    QFETCH(Variant, variant);
    QFETCH(HttpFixtureServer::Response, response);
    QFETCH(bool, converted);

    m_server->setResponse(QStringLiteral("/doc"), response);
    const QNetworkRequest request { QUrl(m_server->url(QStringLiteral("/doc"))) };
    QStringList seen;
    QString result;
    try {
        if (variant == Variant::Bytes) {
            result = HTTPClient::instance().GetBytes<QString>(request, [&seen](QByteArray body) {
                seen.append(QString::fromUtf8(body));
                return QStringLiteral("converted");
            });
        } else {
            result = HTTPClient::instance().GetJson<QString>(
                request, [&seen](const QJsonDocument &document) {
                    seen.append(document.object().value(QStringLiteral("name")).toString());
                    return QStringLiteral("converted");
                });
        }
    } catch (const std::runtime_error &) {
        result = QStringLiteral("failed");
    }

    if (!converted) {
        QCOMPARE(seen, QStringList());
        QCOMPARE(result, QStringLiteral("failed"));
        return;
    }
    QCOMPARE(result, QStringLiteral("converted"));
    QCOMPARE(seen,
             QStringList { variant == Variant::Bytes ? QStringLiteral(R"({"name":"威尔莫拉"})")
                                                     : QStringLiteral("威尔莫拉") });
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

void TestHttpClient::failureSaysWhereAndWhy()
{
    m_server->setResponse(QStringLiteral("/missing"), 404, "gone");
    Outcome outcome = fetch(Variant::Json, m_server->url(QStringLiteral("/missing")));
    QCOMPARE(outcome.address, m_server->url(QStringLiteral("/missing")));
    QCOMPARE(outcome.reason, QStringLiteral("HTTP 状态 404（Not Found）"));
    // The log keeps Qt's own words.
    QVERIFY2(outcome.log.value(0).contains(QLatin1String("server replied: Not Found")),
             qPrintable(outcome.log.value(0)));

    m_server->setResponse(QStringLiteral("/empty"), 204, QByteArray());
    outcome = fetch(Variant::Bytes, m_server->url(QStringLiteral("/empty")));
    QCOMPARE(outcome.exception, QStringLiteral("请求失败!"));
    QCOMPARE(outcome.address, m_server->url(QStringLiteral("/empty")));
    QCOMPARE(outcome.reason, QStringLiteral("HTTP 状态 204"));
}

void TestHttpClient::passwordIsNeverShown_data()
{
    QTest::addColumn<int>("status"); // 0: nothing listens
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("exception");

    QTest::newRow("HTTP error") << 404 << QByteArray("gone") << QStringLiteral("请求服务器失败");
    QTest::newRow("no answer") << 0 << QByteArray() << QStringLiteral("请求服务器失败");
    QTest::newRow("not 200") << 204 << QByteArray() << QStringLiteral("请求失败!");
    QTest::newRow("no product description")
        << 200 << QByteArray("<html></html>")
        << QString::fromUtf8(ServiceDocuments::noProductDescription);
}

void TestHttpClient::passwordIsNeverShown()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, exception);

    // A service behind a password, in the base address as the settings give it.
    const int port = status == 0 ? closedPort() : QUrl(m_server->baseUrl()).port();
    m_server->setResponse(QStringLiteral("/velmora/public/product.json"), status, body);
    ServiceSettings settings = HTTPClient::instance().settings();
    settings.baseUrl =
        QStringLiteral("http://velmora:p%40ss-secret@127.0.0.1:%1/velmora").arg(port);
    HTTPClient::instance().setSettings(settings);

    LogCapture log;
    QString thrown;
    QString address;
    QString reason;
    try {
        HTTPClient::instance().GetProductById(settings.productId);
    } catch (const RequestError &error) {
        thrown = QString::fromUtf8(error.what());
        address = error.address();
        reason = error.reason();
    }
    QCOMPARE(thrown, exception);
    // The error box's address: the user name stays, the password goes.
    QCOMPARE(address,
             QStringLiteral("http://velmora@127.0.0.1:%1/velmora/public/product.json?id=%2")
                 .arg(port)
                 .arg(settings.productId));
    QVERIFY2(!reason.contains(QLatin1String("secret")), qPrintable(reason));
    const QString logged = log.debugLines().join(QLatin1Char('\n'));
    QVERIFY2(!logged.contains(QLatin1String("secret")), qPrintable(logged));
    // Qt's own words name the address, without the password.
    if (status == 404)
        QVERIFY2(logged.contains(QLatin1String("http://velmora@127.0.0.1")), qPrintable(logged));
}

void TestHttpClient::bodyLimits_data()
{
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<HttpFixtureServer::Response>("response");
    QTest::addColumn<QString>("reason"); // empty: the body arrives whole
    QTest::addColumn<qint64>("maxBytesSent"); // how far the server got at most; 0: any
    QTest::addColumn<QByteArray>("expectedBody"); // when it arrives

    constexpr qint64 mebibyte = 1024 * 1024;
    const auto streamed = [](qint64 bytes, bool declared) {
        HttpFixtureServer::Response response;
        response.streamBytes = bytes;
        response.declareLength = declared;
        return response;
    };
    const auto gzipped = [](const QByteArray &body) {
        HttpFixtureServer::Response response;
        response.body = body;
        response.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
        return response;
    };
    const QString documentLimit = QStringLiteral("回复超过 4 MiB 的上限");
    const QString downloadLimit = QStringLiteral("回复超过 16 MiB 的上限");
    // What the server may have sent beyond what the client had read when it
    // aborted: the connection's socket buffers. On Linux a loopback
    // connection's receive buffer may grow to 32 MiB (net.ipv4.tcp_rmem) when
    // its reader falls behind, as under load, and its send buffer to 4 MiB.
    // The bodies below are much longer than any bound, so that a client that
    // reads on to the end still fails.
    constexpr qint64 inFlight = 40 * mebibyte;
    constexpr qint64 longBody = 256 * mebibyte;

    QTest::newRow("json: declared length over 4 MiB")
        << Variant::Json << streamed(longBody, true)
        << QStringLiteral("回复声明的长度 268435456 字节超过 4 MiB 的上限") << inFlight
        << QByteArray();
    QTest::newRow("json: undeclared body over 4 MiB")
        << Variant::Json << streamed(longBody, false) << documentLimit << 4 * mebibyte + inFlight
        << QByteArray();
    QTest::newRow("json: endless body") << Variant::Json << streamed(-1, false) << documentLimit
                                        << 4 * mebibyte + inFlight << QByteArray();
    QTest::newRow("json: gzip bomb")
        << Variant::Json << gzipped(TestData::gzippedZeros(64 * mebibyte)) << documentLimit
        << qint64(0) << QByteArray();
    // Bodies that decode to nothing while they go on: the bytes received count
    // against the limit as well.
    const auto undecodable = [](const QByteArray &encoding, const QByteArray &start,
                                const QByteArray &repeated, qint64 bytes) {
        HttpFixtureServer::Response response;
        response.body = start;
        response.streamBytes = bytes;
        response.streamPattern = repeated;
        response.declareLength = false;
        response.headers.append(qMakePair(QByteArray("Content-Encoding"), encoding));
        return response;
    };
    const QByteArray emptyStoredBlock("\x00\x00\x00\xff\xff", 5);
    const QByteArray gzipHeader("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    const QByteArray gzipHeaderWithName("\x1f\x8b\x08\x08\x00\x00\x00\x00\x00\xff", 10);
    QTest::newRow("json: empty deflate blocks over 4 MiB")
        << Variant::Json << undecodable("deflate", QByteArray(), emptyStoredBlock, 64 * mebibyte)
        << documentLimit << 4 * mebibyte + inFlight << QByteArray();
    QTest::newRow("json: gzip header, then empty blocks over 4 MiB")
        << Variant::Json << undecodable("gzip", gzipHeader, emptyStoredBlock, 64 * mebibyte)
        << documentLimit << 4 * mebibyte + inFlight << QByteArray();
    QTest::newRow("bytes: empty deflate blocks over 16 MiB")
        << Variant::Bytes << undecodable("deflate", QByteArray(), emptyStoredBlock, 128 * mebibyte)
        << downloadLimit << 16 * mebibyte + inFlight << QByteArray();
    QTest::newRow("json: gzip file name over 4 MiB")
        << Variant::Json << undecodable("gzip", gzipHeaderWithName, "x", 64 * mebibyte)
        << QStringLiteral("回复的 gzip 头部超过 32 KiB，无法解码") << inFlight << QByteArray();
    QTest::newRow("json: gzipped document")
        << Variant::Json << gzipped(TestData::gzip(R"({"name":"威尔莫拉"})")) << QString()
        << qint64(0) << QByteArray(R"({"name":"威尔莫拉"})");
    QTest::newRow("bytes: declared length over 16 MiB")
        << Variant::Bytes << streamed(longBody, true)
        << QStringLiteral("回复声明的长度 268435456 字节超过 16 MiB 的上限") << inFlight
        << QByteArray();
    QTest::newRow("bytes: declared length one byte over 16 MiB")
        << Variant::Bytes << streamed(16 * mebibyte + 1, true)
        << QStringLiteral("回复声明的长度 16777217 字节超过 16 MiB 的上限") << qint64(0)
        << QByteArray();
    QTest::newRow("bytes: undeclared body over 16 MiB")
        << Variant::Bytes << streamed(longBody, false) << downloadLimit << 16 * mebibyte + inFlight
        << QByteArray();
    QTest::newRow("bytes: gzip bomb")
        << Variant::Bytes << gzipped(TestData::gzippedZeros(256 * mebibyte)) << downloadLimit
        << qint64(0) << QByteArray();
    QTest::newRow("bytes: 16 MiB exactly")
        << Variant::Bytes << streamed(16 * mebibyte, false) << QString() << qint64(0)
        << QByteArray(16 * mebibyte, 'x');
    QTest::newRow("bytes: gzip inflating to 16 MiB exactly")
        << Variant::Bytes << gzipped(TestData::gzippedZeros(16 * mebibyte)) << QString()
        << qint64(0) << QByteArray(16 * mebibyte, '\0');

    const QByteArray picture = TestData::gzip(QByteArray(300 * 1024, 'p'));
    QTest::newRow("bytes: corrupt gzip")
        << Variant::Bytes << gzipped(picture.left(20) + QByteArray(200, '\xff'))
        << QStringLiteral("回复的压缩数据有误") << qint64(0) << QByteArray();
    QTest::newRow("bytes: truncated gzip")
        << Variant::Bytes << gzipped(picture.left(picture.size() / 2))
        << QStringLiteral("回复的压缩数据不完整") << qint64(0) << QByteArray();
}

void TestHttpClient::bodyLimits()
{
    QFETCH(Variant, variant);
    QFETCH(HttpFixtureServer::Response, response);
    QFETCH(QString, reason);
    QFETCH(qint64, maxBytesSent);
    QFETCH(QByteArray, expectedBody);

    m_server->setResponse(QStringLiteral("/big"), response);
    const Outcome outcome = fetch(variant, m_server->url(QStringLiteral("/big")));

    if (reason.isEmpty()) {
        QVERIFY2(outcome.exception.isEmpty(), qPrintable(outcome.reason));
        if (variant == Variant::Bytes) {
            QCOMPARE(outcome.body.size(), expectedBody.size());
            QVERIFY(outcome.body == expectedBody);
        } else {
            QCOMPARE(QJsonDocument::fromJson(outcome.body), QJsonDocument::fromJson(expectedBody));
        }
        return;
    }
    QCOMPARE(outcome.exception,
             variant == Variant::Bytes ? QStringLiteral("request server error")
                                       : QStringLiteral("请求服务器失败"));
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(outcome.log, QStringList { QStringLiteral("Error:  \"%1\"").arg(reason) });
    // Aborted as soon as the limit was passed, not once the body was all there.
    if (maxBytesSent > 0)
        QVERIFY2(m_server->bodyBytesSent() <= maxBytesSent,
                 qPrintable(QString::number(m_server->bodyBytesSent())));
}

void TestHttpClient::stalledServiceTimesOut()
{
    useSettings(1);
    HttpFixtureServer::Response stalled;
    stalled.stall = true;
    m_server->setResponse(QStringLiteral("/stalled"), stalled);

    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = fetch(Variant::Json, m_server->url(QStringLiteral("/stalled")));
    QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 3000,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(outcome.exception, QStringLiteral("请求服务器失败"));
    QCOMPARE(outcome.reason, QStringLiteral("超过 1 秒没有收到数据"));
    QCOMPARE(outcome.log, QStringList { QStringLiteral("Error:  \"超过 1 秒没有收到数据\"") });
}

void TestHttpClient::drippingServiceHitsTheTotalLimit()
{
    // A byte every 200 ms never leaves the connection idle for the 1 s limit;
    // the whole request may still last only four times that.
    useSettings(1);
    HttpFixtureServer::Response dripping;
    dripping.body = QByteArray(100, 'x');
    dripping.dripIntervalMs = 200;
    m_server->setResponse(QStringLiteral("/drip"), dripping);

    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = fetch(Variant::Bytes, m_server->url(QStringLiteral("/drip")));
    QVERIFY2(clock.elapsed() >= 3900 && clock.elapsed() < 6000,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(outcome.exception, QStringLiteral("request server error"));
    QCOMPARE(outcome.reason, QStringLiteral("请求超过 4 秒仍未完成"));
}

void TestHttpClient::slowButSteadyServiceIsWaitedFor()
{
    useSettings(1);
    HttpFixtureServer::Response slow;
    slow.body = "[]";
    slow.delayMs = 600;
    m_server->setResponse(QStringLiteral("/slow"), slow);
    HttpFixtureServer::Response dripping;
    dripping.body = "[1,2]";
    dripping.dripIntervalMs = 300;
    m_server->setResponse(QStringLiteral("/drip"), dripping);

    QCOMPARE(fetch(Variant::Json, m_server->url(QStringLiteral("/slow"))).body, QByteArray("[]"));
    QCOMPARE(fetch(Variant::Json, m_server->url(QStringLiteral("/drip"))).body,
             QByteArray("[1,2]"));
}

void TestHttpClient::pendingRequestsCanBeAborted()
{
    HttpFixtureServer::Response stalled;
    stalled.stall = true;
    m_server->setResponse(QStringLiteral("/stalled"), stalled);

    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(100, this, [] {
        HTTPClient::instance().abortPendingRequests(QStringLiteral("用户取消了连接"));
    });
    const Outcome outcome = fetch(Variant::Json, m_server->url(QStringLiteral("/stalled")));
    QVERIFY(clock.elapsed() < 2000);
    QCOMPARE(outcome.exception, QStringLiteral("请求服务器失败"));
    QCOMPARE(outcome.reason, QStringLiteral("用户取消了连接"));

    // Nothing is left to abort once a request is over.
    HTTPClient::instance().abortPendingRequests(QStringLiteral("late"));
    m_server->setResponse(QStringLiteral("/ok"), 200, "{}");
    QCOMPARE(fetch(Variant::Json, m_server->url(QStringLiteral("/ok"))).exception, QString());
}

void TestHttpClient::productDescriptionMustBeAnObject_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason"); // empty: read as a product description

    const QString notJson = QStringLiteral("回复不是 JSON（可能是网页或其他内容）");
    QTest::newRow("web page") << QByteArray("<!DOCTYPE html><html><body>欢迎</body></html>")
                              << notJson;
    QTest::newRow("array") << QByteArray(R"([{"name":"x"}])")
                           << QStringLiteral("回复是 JSON 数组，不是 JSON 对象");
    QTest::newRow("garbage") << QByteArray("\x00\x01garbage", 9) << notJson;
    QTest::newRow("empty body") << QByteArray() << notJson;
    QTest::newRow("string") << QByteArray(R"("name")") << notJson;
    QTest::newRow("empty object") << QByteArray("{}") << QString();
    QTest::newRow("keys of the wrong type") << QByteArray(R"({"name":1,"icon":[]})") << QString();
}

void TestHttpClient::productDescriptionMustBeAnObject()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);

    const QString path = QStringLiteral("/velmora/public/product.json");
    m_server->setResponse(path, 200, body, "text/html");
    LogCapture capture;
    try {
        const ProductInfo product = HTTPClient::instance().GetProductById(QStringLiteral("88"));
        QVERIFY2(reason.isEmpty(), "no failure");
        QCOMPARE(product.name, QString());
    } catch (const RequestError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("服务器没有返回产品信息"));
        QCOMPARE(error.reason(), reason);
        QCOMPARE(error.address(), m_server->url(path) + QStringLiteral("?id=88"));
    }
    QCOMPARE(capture.debugLines(), QStringList());
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
