#include "net/servicesettings.h"
#include "pages/versionpage.h"
#include "widgets/customcombobox.h"
#include "widgets/toastwindow.h"

#include "httpfixtureserver.h"
#include "postedevents.h"
#include "toasts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace {
const QString versionListPath = QStringLiteral("/velmora/public/version_list.json");

const QByteArray threeVersions =
    R"([{"id":"v1","name":"基础版","url":"http://dl.test/basic.exe","price":"0"},)"
    R"({"id":"v2","name":"专业版","url":"http://dl.test/pro-a.exe","price":9.9},)"
    R"({"id":"v3","name":"专业版","url":"http://dl.test/pro-b.exe"}])";

CustomComboBox *comboOf(VersionPage &page)
{
    return page.findChild<CustomComboBox *>(QStringLiteral("versionListComboBox"));
}

QPushButton *buttonOf(VersionPage &page)
{
    return page.findChild<QPushButton *>(QStringLiteral("continueButton"));
}

QPushButton *reloadOf(VersionPage &page)
{
    return page.findChild<QPushButton *>(QStringLiteral("reloadVersionListButton"));
}
} // namespace

class TestVersionPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void form();
    void fillsInListOrder();
    void fetchWaitsForTheEventLoop();
    void unusableListsStayEmptyQuietly_data();
    void unusableListsStayEmptyQuietly();
    void failedRequestRaisesOneToast_data();
    void failedRequestRaisesOneToast();
    void reloadAfterAFailure_data();
    void reloadAfterAFailure();
    void continueWithoutVersionAsksForOne();
    void continueSendsTheChosenVersion();
    void pageDeletedDuringItsFetch();
    void awaitsTheListFromElsewhere_data();
    void awaitsTheListFromElsewhere();

private:
    QScopedPointer<HttpFixtureServer> m_server;
};

void TestVersionPage::init()
{
    m_server.reset(new HttpFixtureServer);
    m_server->serveTheProgram();
}

void TestVersionPage::cleanup()
{
    Toasts::discardAll();
}

void TestVersionPage::form()
{
    VersionPage page;
    QCOMPARE(page.objectName(), QStringLiteral("versionPage"));
    QCOMPARE(page.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(page.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(comboOf(page)->minimumSize(), QSize(190, 30));
    QCOMPARE(comboOf(page)->maximumSize(), QSize(190, 30));
    QCOMPARE(buttonOf(page)->text(), QStringLiteral("下一步"));
    QCOMPARE(buttonOf(page)->minimumSize(), QSize(170, 70));
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("versionLabel"))->text(),
             QStringLiteral("选择版本："));
}

void TestVersionPage::fillsInListOrder()
{
    m_server->setResponse(versionListPath, 200, threeVersions);
    VersionPage page;
    CustomComboBox *combo = comboOf(page);
    QTRY_COMPARE(combo->count(), 3);

    QCOMPARE(m_server->requestLines(),
             QStringList { QStringLiteral("GET /velmora/public/version_list.json?id=%1 HTTP/1.1")
                               .arg(ServiceSettings::compiledIn().productId) });
    QCOMPARE(combo->itemText(0), QStringLiteral("基础版"));
    QCOMPARE(combo->itemText(1), QStringLiteral("专业版"));
    QCOMPARE(combo->itemText(2), QStringLiteral("专业版"));
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(combo->lineEdit()->text(), QStringLiteral("基础版"));
    const auto second = combo->itemData(1, Qt::UserRole).value<VersionItem>();
    QCOMPARE(second.id, QStringLiteral("v2"));
    QCOMPARE(second.price, QString()); // a number is not a price text
    QCOMPARE(Toasts::texts(), QStringList());
    QVERIFY(!reloadOf(page)->isVisibleTo(&page));
}

void TestVersionPage::fetchWaitsForTheEventLoop()
{
    m_server->setResponse(versionListPath, 200, threeVersions);
    auto page = std::make_unique<VersionPage>();
    QSignalSpy sent(page.get(), &VersionPage::gotoOrderPage);

    // Pressing at once finds the box still empty.
    QTest::mouseClick(buttonOf(*page), Qt::LeftButton);
    QCOMPARE(sent.count(), 0);
    QCOMPARE(comboOf(*page)->count(), 0);
    QCOMPARE(m_server->connectionCount(), 0);
    QCOMPARE(m_server->requestLines(), QStringList());

    QTRY_COMPARE(comboOf(*page)->count(), 3);
    QCOMPARE(Toasts::texts(), QStringList { QStringLiteral("请选择版本") });

    // A page that is gone before its turn fetches nothing: a page made after
    // it has its list, so the turn is over, and only that one asked.
    auto early = std::make_unique<VersionPage>();
    early.reset();
    VersionPage later;
    QTRY_COMPARE(comboOf(later)->count(), 3);
    QCOMPARE(m_server->requestLines().size(), 2);
}

void TestVersionPage::unusableListsStayEmptyQuietly_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty array") << QByteArray("[]");
    QTest::newRow("error object") << QByteArray(R"({"code":500,"message":"内部错误"})");
    QTest::newRow("not JSON") << QByteArray("<html>maintenance</html>");
}

void TestVersionPage::unusableListsStayEmptyQuietly()
{
    QFETCH(QByteArray, body);
    m_server->setResponse(versionListPath, 200, body);
    VersionPage page;
    QTRY_COMPARE(m_server->requestLines().size(), 1);
    QVERIFY(PostedEvents::delivered()); // a notice raised by the fetch is out
    QCOMPARE(comboOf(page)->count(), 0);
    QCOMPARE(Toasts::texts(), QStringList());
}

void TestVersionPage::failedRequestRaisesOneToast_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("drop");
    QTest::newRow("404") << 404 << false;
    QTest::newRow("204") << 204 << false;
    QTest::newRow("dropped connection") << 200 << true;
}

void TestVersionPage::failedRequestRaisesOneToast()
{
    QFETCH(int, status);
    QFETCH(bool, drop);
    HttpFixtureServer::Response response;
    response.status = status;
    response.dropConnection = drop;
    m_server->setResponse(versionListPath, response);

    VersionPage page;
    QTRY_COMPARE(Toasts::texts(), QStringList { QStringLiteral("获取版本列表失败") });
    QVERIFY(PostedEvents::delivered());
    QCOMPARE(Toasts::texts().size(), 1);
    QCOMPARE(comboOf(page)->count(), 0);
    // The page never asks again (Qt's network layer itself resends a GET
    // once when the connection drops before an answer).
    QCOMPARE(m_server->requestLines().size(), drop ? 2 : 1);
}

void TestVersionPage::reloadAfterAFailure_data()
{
    QTest::addColumn<int>("secondStatus");
    QTest::addColumn<QByteArray>("secondBody");
    QTest::addColumn<int>("versions");
    QTest::addColumn<bool>("reloadStays");

    QTest::newRow("works the second time") << 200 << threeVersions << 3 << false;
    QTest::newRow("an empty list the second time") << 200 << QByteArray("[]") << 0 << false;
    QTest::newRow("fails again") << 404 << QByteArray() << 0 << true;
}

void TestVersionPage::reloadAfterAFailure()
{
    QFETCH(int, secondStatus);
    QFETCH(QByteArray, secondBody);
    QFETCH(int, versions);
    QFETCH(bool, reloadStays);

    HttpFixtureServer::Response failed;
    failed.status = 500;
    m_server->setResponseOnce(versionListPath, failed);
    m_server->setResponse(versionListPath, secondStatus, secondBody);

    VersionPage page;
    QSignalSpy fetchesEnded(&page, &VersionPage::versionListFinished);
    QPushButton *reload = reloadOf(page);
    QVERIFY(!reload->isVisibleTo(&page)); // not before anything has failed
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_COMPARE(Toasts::texts(), QStringList { QStringLiteral("获取版本列表失败") });
    QTRY_COMPARE(fetchesEnded.count(), 1);
    QVERIFY(reload->isVisible());
    QCOMPARE(reload->text(), QStringLiteral("重新获取版本列表"));
    QCOMPARE(reload->accessibleName(), QStringLiteral("重新获取版本列表"));
    // Nothing asks again unless the user does.
    QTest::qWait(200);
    QCOMPARE(m_server->requestLines().size(), 1);

    // Reached by Tab from the list, pressed with the keyboard.
    QApplication::setActiveWindow(&page);
    QVERIFY(QTest::qWaitForWindowActive(&page));
    comboOf(page)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), reload);
    QTest::keyClick(reload, Qt::Key_Space); // returns once the fetch has ended
    QCOMPARE(fetchesEnded.count(), 2);

    QCOMPARE(m_server->requestLines().size(), 2);
    QCOMPARE(comboOf(page)->count(), versions);
    QCOMPARE(reload->isVisible(), reloadStays);
    QCOMPARE(Toasts::texts().size(), reloadStays ? 2 : 1);
    // The keyboard is not lost with the button: it goes to the list.
    QCOMPARE(QApplication::focusWidget(),
             reloadStays ? static_cast<QWidget *>(reload) : comboOf(page));
}

void TestVersionPage::continueWithoutVersionAsksForOne()
{
    m_server->setResponse(versionListPath, 200, "[]");
    VersionPage page;
    QTRY_COMPARE(m_server->requestLines().size(), 1);
    QSignalSpy sent(&page, &VersionPage::gotoOrderPage);

    QTest::mouseClick(buttonOf(page), Qt::LeftButton);
    QTRY_COMPARE(Toasts::texts(), QStringList { QStringLiteral("请选择版本") });
    QCOMPARE(sent.count(), 0);
}

void TestVersionPage::continueSendsTheChosenVersion()
{
    m_server->setResponse(versionListPath, 200, threeVersions);
    VersionPage page;
    QTRY_COMPARE(comboOf(page)->count(), 3);
    QSignalSpy sent(&page, &VersionPage::gotoOrderPage);

    // The first version is current from the start.
    QTest::mouseClick(buttonOf(page), Qt::LeftButton);
    // The second of two same-named versions sends its own id and link.
    comboOf(page)->setCurrentIndex(2);
    QTest::mouseClick(buttonOf(page), Qt::LeftButton);

    QCOMPARE(sent.count(), 2);
    const auto first = sent.at(0).at(0).value<VersionItem>();
    const auto chosen = sent.at(1).at(0).value<VersionItem>();
    QCOMPARE(first.id, QStringLiteral("v1"));
    QCOMPARE(chosen.id, QStringLiteral("v3"));
    QCOMPARE(chosen.name, QStringLiteral("专业版"));
    QCOMPARE(chosen.url, QStringLiteral("http://dl.test/pro-b.exe"));
    QCOMPARE(Toasts::texts(), QStringList());
}

void TestVersionPage::pageDeletedDuringItsFetch()
{
    HttpFixtureServer::Response slow;
    slow.body = threeVersions;
    slow.delayMs = 300;
    m_server->setResponse(versionListPath, slow);

    QPointer<VersionPage> page = new VersionPage;
    // Deleted from inside the request's wait, as a route away would do.
    QTimer::singleShot(100, this, [page] { delete page.data(); });
    QTRY_VERIFY(page.isNull());
    // The whole reply went out and was taken in for a page that is gone.
    QTRY_COMPARE(m_server->bodyBytesSent(), qint64(threeVersions.size()));
    QVERIFY(PostedEvents::delivered());
    QCOMPARE(m_server->requestLines().size(), 1);
}

void TestVersionPage::awaitsTheListFromElsewhere_data()
{
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<int>("versions");
    QTest::newRow("listed") << true << 2;
    QTest::newRow("failed") << false << 0;
}

void TestVersionPage::awaitsTheListFromElsewhere()
{
    QFETCH(bool, fetched);
    QFETCH(int, versions);
    const QList<VersionItem> list = [versions] {
        QList<VersionItem> items;
        for (int i = 0; i < versions; ++i) {
            VersionItem item;
            item.name = QStringLiteral("版本 %1").arg(i + 1);
            items.append(item);
        }
        return items;
    }();

    VersionPage page;
    QSignalSpy ended(&page, &VersionPage::versionListFinished);
    page.awaitVersionList();
    // The page asks for nothing itself, even once control is back in the
    // event loop.
    QTest::qWait(50);
    QVERIFY(PostedEvents::delivered());
    QCOMPARE(m_server->requestLines(), QStringList());

    page.showVersionList(fetched, list);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(comboOf(page)->count(), versions);
    QCOMPARE(reloadOf(page)->isVisibleTo(&page), !fetched);
    // A failure's toast waits for the page's window to show.
    const auto shownToasts = [] {
        int shown = 0;
        for (const ToastWindow *toast : Toasts::alive())
            shown += toast->isVisible() ? 1 : 0;
        return shown;
    };
    QCOMPARE(Toasts::texts().size(), fetched ? 0 : 1);
    QTest::qWait(50);
    QCOMPARE(shownToasts(), 0);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_COMPARE(shownToasts(), fetched ? 0 : 1);
    QCOMPARE(m_server->requestLines(), QStringList());
}

QTEST_MAIN(TestVersionPage)
#include "tst_versionpage.moc"
