#include "app/mainwindow.h"
#include "app/toolarea.h"
#include "pages/orderpage.h"
#include "pages/versionpage.h"
#include "widgets/customcombobox.h"
#include "widgets/customlabel.h"

#include "httpfixtureserver.h"
#include "linkrecorder.h"
#include "logcapture.h"
#include "toasts.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace {

const QByteArray twoVersions = R"([{"id":"v1","name":"基础版","url":"http://dl.test/basic.exe"},)"
                               R"({"id":"v2","name":"专业版","url":"http://dl.test/pro.exe"}])";

ProductInfo product()
{
    ProductInfo info;
    info.name = QStringLiteral("威尔莫拉");
    info.customServiceUrl = QStringLiteral("http://cs.test/1");
    info.customServiceUrl2 = QStringLiteral("http://cs.test/2");
    return info;
}

VersionItem item(const QString &name)
{
    VersionItem version;
    version.name = name;
    version.url = QStringLiteral("http://dl.test/") + name;
    return version;
}

// The pages in the window's page area, in layout order.
QList<QWidget *> pagesIn(MainWindow &window)
{
    QList<QWidget *> pages;
    QLayout *layout = window.findChild<QFrame *>(QStringLiteral("leftStage"))->layout();
    for (int i = 0; i < layout->count(); ++i)
        pages.append(layout->itemAt(i)->widget());
    return pages;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void widgetTree();
    void startsWithOneVersionPageAndNoRouteLine();
    void chosenVersionLeadsToItsDownloadPage();
    void twoRoutesInARowLeaveOnePage();
    void routeVersionPageFetchesAnew();
    void toolAreaKeepsItsLinks();
    void closeSignalCanVetoClosing();

private:
    QScopedPointer<HttpFixtureServer> m_server;
};

void TestMainWindow::init()
{
    m_server.reset(new HttpFixtureServer);
    m_server->setResponse(QStringLiteral("/velmora/public/version_list.json"), 200, twoVersions);
    qputenv("VELMORA_BASE_URL", (m_server->baseUrl() + QStringLiteral("/velmora")).toUtf8());
}

void TestMainWindow::cleanup()
{
    Toasts::discardAll();
}

void TestMainWindow::widgetTree()
{
    MainWindow window(product());
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("MainWindow"));
    QCOMPARE(window.size(), QSize(800, 600));
    QCOMPARE(window.centralWidget()->objectName(), QStringLiteral("centralwidget"));
    QVERIFY(window.findChild<QFrame *>(QStringLiteral("mainLeftContentQFrame")));
    QCOMPARE(window.getProductInfo().customServiceUrl, QStringLiteral("http://cs.test/1"));

    // Page area two thirds, tool column one third.
    window.setFixedSize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int pageAreaWidth =
        window.findChild<QFrame *>(QStringLiteral("mainLeftContentQFrame"))->width();
    const int toolColumnWidth = window.findChild<ToolArea *>()->parentWidget()->width();
    QVERIFY2(qAbs(pageAreaWidth - 2 * toolColumnWidth) <= 20,
             qPrintable(QStringLiteral("%1 vs %2").arg(pageAreaWidth).arg(toolColumnWidth)));
}

void TestMainWindow::startsWithOneVersionPageAndNoRouteLine()
{
    LogCapture log;
    MainWindow window(product());
    const QList<QWidget *> pages = pagesIn(window);
    QCOMPARE(pages.size(), 1);
    QVERIFY(qobject_cast<VersionPage *>(pages.first()));
    QCOMPARE(window.findChildren<VersionPage *>().size(), 1);
    QTRY_COMPARE(window.findChild<CustomComboBox *>()->count(), 2);
    QCOMPARE(log.debugLines(), QStringList());
}

void TestMainWindow::chosenVersionLeadsToItsDownloadPage()
{
    LogCapture log;
    MainWindow window(product());
    window.show();
    auto *combo = window.findChild<CustomComboBox *>();
    QTRY_COMPARE(combo->count(), 2);
    combo->setCurrentIndex(1);

    const QPointer<QWidget> versionPage = pagesIn(window).first();
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("continueButton")),
                      Qt::LeftButton);

    const QList<QWidget *> pages = pagesIn(window);
    QCOMPARE(pages.size(), 1);
    auto *orderPage = qobject_cast<OrderPage *>(pages.first());
    QVERIFY(orderPage);
    QCOMPARE(orderPage->findChild<QLabel *>(QStringLiteral("orderProductNameLabel"))->text(),
             QStringLiteral("专业版"));
    QCOMPARE(orderPage->getCustomServiceUrl(), QStringLiteral("http://cs.test/1"));
    QCOMPARE(log.debugLines(), QStringList { QStringLiteral("route order page") });

    // The version page is still there until control returns to the event loop.
    QVERIFY(versionPage);
    QVERIFY(!versionPage->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(versionPage.isNull());

    // The download page's copy line carries the chosen version's link.
    QTest::mousePress(
        orderPage->findChild<CustomLabel *>(QStringLiteral("orderProductNameLabel_4")),
        Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://dl.test/pro.exe"));
}

void TestMainWindow::twoRoutesInARowLeaveOnePage()
{
    MainWindow window(product());
    window.routeOrderPage(item(QStringLiteral("first")));
    const QPointer<QWidget> firstOrderPage = pagesIn(window).first();
    window.routeOrderPage(item(QStringLiteral("second")));

    const QList<QWidget *> pages = pagesIn(window);
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.first()->findChild<QLabel *>(QStringLiteral("orderProductNameLabel"))->text(),
             QStringLiteral("second"));
    QVERIFY(firstOrderPage);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(firstOrderPage.isNull());
    QCOMPARE(window.findChildren<OrderPage *>().size(), 1);
    QCOMPARE(window.findChildren<VersionPage *>().size(), 0);
}

void TestMainWindow::routeVersionPageFetchesAnew()
{
    MainWindow window(product());
    QTRY_COMPARE(m_server->requestLines().size(), 1);
    window.routeOrderPage(item(QStringLiteral("x")));

    LogCapture log;
    window.routeVersionPage();
    QCOMPARE(log.debugLines(), QStringList { QStringLiteral("route version page") });
    auto *page = qobject_cast<VersionPage *>(pagesIn(window).first());
    QVERIFY(page);
    QTRY_COMPARE(page->findChild<CustomComboBox *>()->count(), 2);
    QCOMPARE(m_server->requestLines().size(), 2);
    QCOMPARE(window.findChildren<OrderPage *>().size(), 0);
}

void TestMainWindow::toolAreaKeepsItsLinks()
{
    LinkRecorder browser;
    MainWindow window(product());
    ProductInfo changed = product();
    changed.customServiceUrl = QStringLiteral("http://cs.test/changed");
    window.setProductInfo(changed);
    QCOMPARE(window.getProductInfo().customServiceUrl, QStringLiteral("http://cs.test/changed"));

    auto *toolArea = window.findChild<ToolArea *>();
    QTest::mouseClick(toolArea->findChild<QPushButton *>(QStringLiteral("customService")),
                      Qt::LeftButton);
    QTest::mouseClick(toolArea->findChild<QPushButton *>(QStringLiteral("customService2")),
                      Qt::LeftButton);
    QCOMPARE(browser.links(),
             (QList<QUrl> { QUrl(QStringLiteral("http://cs.test/1")),
                            QUrl(QStringLiteral("http://cs.test/2")) }));
}

void TestMainWindow::closeSignalCanVetoClosing()
{
    MainWindow window(product());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    bool veto = true;
    int emitted = 0;
    connect(
        &window, &MainWindow::closeSignal, this,
        [&](QCloseEvent *event) {
            ++emitted;
            if (veto)
                event->ignore();
        },
        Qt::DirectConnection);

    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    veto = false;
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QCOMPARE(emitted, 2);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
