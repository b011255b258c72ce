#include "net/httpclient.h"
#include "net/requesterror.h"
#include "net/requestgroup.h"
#include "net/servicesettings.h"

#include "httpfixtureserver.h"
#include "logcapture.h"

#include <QtTest>

#include <atomic>

namespace {

// What one request of a group ended with.
struct Outcome
{
    std::atomic<bool> ended { false };
    QString reason; // empty when it succeeded
};

void get(const QString &address, Outcome *outcome)
{
    try {
        HTTPClient::instance().GetBytes<QByteArray>(QNetworkRequest(QUrl(address)),
                                                    [](QByteArray body) { return body; });
    } catch (const RequestError &error) {
        outcome->reason = error.reason();
    }
    outcome->ended = true;
}

} // namespace

// The requests run on the group's threads while this thread keeps the fixture
// server answering, so every wait here spins the event loop.
class TestRequestGroup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cancellingReachesEveryRequest_data();
    void cancellingReachesEveryRequest();
    void otherRequestsGoOn();
    void doneComesInTheContextsThreadWhileItLives();
    void handsBackWhatTheWorkReturnedOrThrew();

private:
    QScopedPointer<HttpFixtureServer> m_server;
};

void TestRequestGroup::init()
{
    m_server.reset(new HttpFixtureServer);
    ServiceSettings settings = ServiceSettings::compiledIn();
    settings.timeoutSeconds = 30; // far beyond every wait below
    HTTPClient::instance().setSettings(settings);
    HttpFixtureServer::Response stalled;
    stalled.stall = true;
    m_server->setResponse(QStringLiteral("/stalled"), stalled);
}

void TestRequestGroup::cancellingReachesEveryRequest_data()
{
    // When the group is cancelled: before its threads start, as they start
    // (their requests on the way out), or once the service has them all.
    QTest::addColumn<QString>("when");
    QTest::newRow("before they start") << QStringLiteral("before");
    QTest::newRow("as they start") << QStringLiteral("starting");
    QTest::newRow("while they wait") << QStringLiteral("waiting");
}

void TestRequestGroup::cancellingReachesEveryRequest()
{
    QFETCH(QString, when);
    constexpr int requests = 4;
    Outcome outcomes[requests];
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    {
        RequestGroup group;
        if (when == QLatin1String("before"))
            group.cancel(QStringLiteral("用户取消了连接"));
        for (Outcome &outcome : outcomes) {
            const QString address = m_server->url(QStringLiteral("/stalled"));
            group.run([address, &outcome] { get(address, &outcome); }, this, [](const auto &) {});
        }
        if (when == QLatin1String("waiting"))
            QTRY_COMPARE(m_server->requestLines().size(), requests);
        if (when != QLatin1String("before"))
            group.cancel(QStringLiteral("用户取消了连接"));
        for (const Outcome &outcome : outcomes)
            QTRY_VERIFY_WITH_TIMEOUT(outcome.ended, 5000);
    }
    // Not a wait for the time limit.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    for (const Outcome &outcome : outcomes)
        QCOMPARE(outcome.reason, QStringLiteral("用户取消了连接"));
    // A request of a group cancelled before it started never went out.
    if (when == QLatin1String("before"))
        QCOMPARE(m_server->requestLines(), QStringList());
    // Later cancels keep the first reason.
    QCOMPARE(log.debugLines().size(), requests);
}

void TestRequestGroup::otherRequestsGoOn()
{
    m_server->setResponse(QStringLiteral("/slow"), [] {
        HttpFixtureServer::Response slow;
        slow.body = "ok";
        slow.delayMs = 300;
        return slow;
    }());
    Outcome cancelledOne;
    Outcome otherGroupsOne;
    RequestGroup cancelled;
    RequestGroup other;
    const QString stalled = m_server->url(QStringLiteral("/stalled"));
    const QString slow = m_server->url(QStringLiteral("/slow"));
    cancelled.run([stalled, &cancelledOne] { get(stalled, &cancelledOne); }, this,
                  [](const auto &) {});
    other.run([slow, &otherGroupsOne] { get(slow, &otherGroupsOne); }, this, [](const auto &) {});
    QTRY_COMPARE(m_server->requestLines().size(), 2);
    cancelled.cancel(QStringLiteral("x"));
    QTRY_VERIFY(cancelledOne.ended);
    QTRY_VERIFY(otherGroupsOne.ended);
    QCOMPARE(cancelledOne.reason, QStringLiteral("x"));
    QCOMPARE(otherGroupsOne.reason, QString());
    QCOMPARE(other.cancelReason(), QString());
}

void TestRequestGroup::doneComesInTheContextsThreadWhileItLives()
{
    RequestGroup group;
    QThread *doneIn = nullptr;
    QObject context;
    group.run([] {}, &context,
              [&doneIn](const std::shared_future<void> &) { doneIn = QThread::currentThread(); });
    QTRY_COMPARE(doneIn, QThread::currentThread());

    // A context gone before the work ends hears nothing of it.
    bool heard = false;
    {
        QObject shortLived;
        QSemaphore release;
        group.run([&release] { release.acquire(); }, &shortLived,
                  [&heard](const std::shared_future<void> &) { heard = true; });
        release.release();
        group.wait();
    }
    QCoreApplication::processEvents();
    QVERIFY(!heard);
}

void TestRequestGroup::handsBackWhatTheWorkReturnedOrThrew()
{
    m_server->setResponse(QStringLiteral("/body"), 200, "the body");
    const auto fetch = [](const QString &address) {
        return [address] {
            return HTTPClient::instance().GetBytes<QByteArray>(
                QNetworkRequest(QUrl(address)), [](QByteArray body) { return body; });
        };
    };
    RequestGroup group;
    std::shared_future<QByteArray> fetched;
    std::shared_future<QByteArray> failed;
    LogCapture log;
    group.run(fetch(m_server->url(QStringLiteral("/body"))), this,
              [&fetched](const std::shared_future<QByteArray> &outcome) { fetched = outcome; });
    group.run(fetch(m_server->url(QStringLiteral("/missing"))), this,
              [&failed](const std::shared_future<QByteArray> &outcome) { failed = outcome; });
    QTRY_VERIFY(fetched.valid() && failed.valid());

    QCOMPARE(fetched.get(), QByteArray("the body"));
    try {
        failed.get();
        QFAIL("a failed request came back as a value");
    } catch (const RequestError &error) {
        QCOMPARE(error.reason(), QStringLiteral("HTTP 状态 404（Not Found）"));
    }
}

QTEST_MAIN(TestRequestGroup)
#include "tst_requestgroup.moc"
