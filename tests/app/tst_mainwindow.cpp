/*
 * Drives the whole main window the way a user does, by mouse, keyboard and accessibility
 * interface, against a local server that supplies the version list. Tests make their own window,
 * move it between version page and download page, and read the outcome from the page layout, the
 * clipboard, the recorded browser links, the debug log and the server's request lines. Replaced
 * pages are deleted only later, and lists arrive only while events run, so the order of routing,
 * waiting and checking matters throughout.
 */
#include "app/mainwindow.h"
#include "app/toolarea.h"
#include "pages/orderpage.h"
#include "pages/versionpage.h"
#include "widgets/accessiblefactory.h"
#include "widgets/customcombobox.h"
#include "widgets/customlabel.h"

#include "httpfixtureserver.h"
#include "linkrecorder.h"
#include "logcapture.h"
#include "programlook.h"
#include "toasts.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace {

// The adjacent literals join into one JSON array. The order counts: "基础版" gets index 0, which the
// combo box shows at first, and "专业版" index 1, which tests choose on purpose.
const QByteArray twoVersions = R"([{"id":"v1","name":"基础版","url":"http://dl.test/basic.exe"},)"
                               R"({"id":"v2","name":"专业版","url":"http://dl.test/pro.exe"}])";

// The two customer-service links differ so that a test can tell which one a control used.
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
    // Reads the layout rather than searching for page widgets: a replaced page has left the layout
    // at once but stays alive until its deferred deletion, so a search could still find it.
    QLayout *layout = window.findChild<QFrame *>(QStringLiteral("leftStage"))->layout();
    for (int i = 0; i < layout->count(); ++i)
        pages.append(layout->itemAt(i)->widget());
    return pages;
}

} // namespace

// Server, toasts and application style sheet outlive a test's window, so init() and cleanup()
// renew or clear them around each test.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Installed before any widget is asked for its accessible interface, because Qt keeps the
    // interface it created first and would go on using it.
    void initTestCase() { AccessibleFactory::install(); }
    void init();
    void cleanup();
    void widgetTree();
    void startsWithOneVersionPageAndNoRouteLine();
    void chosenVersionLeadsToItsDownloadPage();
    void twoRoutesInARowLeaveOnePage();
    void routeVersionPageFetchesAnew();
    void toolAreaKeepsItsLinks();
    void wayBackToTheVersionList_data();
    void wayBackToTheVersionList();
    void tabFollowsTheEye();
    void wholeRoadByKeys();
    void focusIsVisible();
    void screenReadersHearNamesAndRoles();

private:
    // The main window shown and active, as the user has it, with the look.
    void showActive(MainWindow &window);
    // The widgets Tab visits from the focused one until it comes back.
    QStringList tabCycle(Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Replaced for each test, so requestLines() counts that test's requests alone.
    QScopedPointer<HttpFixtureServer> m_server;
};

void TestMainWindow::init()
{
    // The answers must be in place before a test creates its window, whose version page asks for
    // the list as soon as the event loop runs.
    m_server.reset(new HttpFixtureServer);
    m_server->setResponse(QStringLiteral("/velmora/public/version_list.json"), 200, twoVersions);
    m_server->serveTheProgram();
}

void TestMainWindow::cleanup()
{
    // Toasts and the style sheet belong to the application, not to the window. Left behind, they
    // would change what the next test counts or grabs; cleanup() runs after a failed test as well.
    Toasts::discardAll();
    qApp->setStyleSheet(QString());
}

void TestMainWindow::widgetTree()
{
    MainWindow window(product());
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.centralWidget()->objectName(), QStringLiteral("centralwidget"));
    QVERIFY(window.findChild<QFrame *>(QStringLiteral("mainLeftContentQFrame")));
    QCOMPARE(window.getProductInfo().customServiceUrl, QStringLiteral("http://cs.test/1"));

    // Shown at 900 x 600, and no resizing changes that.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(900, 600));
    window.resize(1200, 800);
    QCOMPARE(window.size(), QSize(900, 600));

    // Page area two thirds, tool column one third.
    const int pageAreaWidth =
        window.findChild<QFrame *>(QStringLiteral("mainLeftContentQFrame"))->width();
    const int toolColumnWidth = window.findChild<ToolArea *>()->parentWidget()->width();
    // Twice the tool column should equal the page area, give or take 20 pixels for margins and
    // spacing: 590 against 300 differs by 10 and passes.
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
    // Searches the whole window, so a second page outside the layout would be noticed too.
    QCOMPARE(window.findChildren<VersionPage *>().size(), 1);
    // The page fetches from the event loop, hence the wait. The log is compared only afterwards,
    // so it covers the loading as well.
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
    // Index 0 is current by default. Choosing the other entry shows that the user's choice, not
    // the first item, reaches the download page.
    combo->setCurrentIndex(1);

    // A QPointer turns null when its widget is destroyed, which lets the checks below tell a
    // hidden page from a deleted one.
    const QPointer<QWidget> versionPage = pagesIn(window).first();
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("continueButton")),
                      Qt::LeftButton);

    // The click runs the route to its end before it returns, so no wait is needed here.
    const QList<QWidget *> pages = pagesIn(window);
    QCOMPARE(pages.size(), 1);
    auto *orderPage = qobject_cast<OrderPage *>(pages.first());
    QVERIFY(orderPage);
    QCOMPARE(orderPage->findChild<QLabel *>(QStringLiteral("orderProductNameLabel"))->text(),
             QStringLiteral("专业版"));
    // The page copies the product's customer-service link.
    QTest::mousePress(
        orderPage->findChild<CustomLabel *>(QStringLiteral("orderProductNameLabel_3")),
        Qt::LeftButton);
    // The press alone was enough: these labels act on it without waiting for the release.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://cs.test/1"));
    QCOMPARE(log.debugLines(), QStringList { QStringLiteral("route order page") });

    // The version page is still there until control returns to the event loop.
    QVERIFY(versionPage);
    QVERIFY(!versionPage->isVisible());
    // Sends the pending deletions by hand, so the next line can check at once and no other posted
    // events are delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(versionPage.isNull());

    // The download page's copy line carries the chosen version's link.
    QTest::mousePress(
        orderPage->findChild<CustomLabel *>(QStringLiteral("orderProductNameLabel_4")),
        Qt::LeftButton);
    // The version page and its combo box are gone by now, so the link has to come from the
    // download page's own copy of the item.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://dl.test/pro.exe"));
}

void TestMainWindow::twoRoutesInARowLeaveOnePage()
{
    MainWindow window(product());
    window.routeOrderPage(item(QStringLiteral("first")));
    const QPointer<QWidget> firstOrderPage = pagesIn(window).first();
    // No events are processed between the two routes, so the first download page still exists when
    // the second replaces it.
    window.routeOrderPage(item(QStringLiteral("second")));

    const QList<QWidget *> pages = pagesIn(window);
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.first()->findChild<QLabel *>(QStringLiteral("orderProductNameLabel"))->text(),
             QStringLiteral("second"));
    // Being alive here shows that the deletion is deferred. A page may be replaced from within its
    // own signal, where an immediate deletion would destroy the object still executing.
    QVERIFY(firstOrderPage);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(firstOrderPage.isNull());
    QCOMPARE(window.findChildren<OrderPage *>().size(), 1);
    QCOMPARE(window.findChildren<VersionPage *>().size(), 0);
}

void TestMainWindow::routeVersionPageFetchesAnew()
{
    MainWindow window(product());
    // The first page must have sent its request before it is left. Otherwise it could go without
    // asking, and the total of 2 below would not be reached.
    QTRY_COMPARE(m_server->requestLines().size(), 1);
    window.routeOrderPage(item(QStringLiteral("x")));

    // Capturing starts only now, which keeps the "route order page" line out of the comparison.
    LogCapture log;
    window.routeVersionPage();
    QCOMPARE(log.debugLines(), QStringList { QStringLiteral("route version page") });
    auto *page = qobject_cast<VersionPage *>(pagesIn(window).first());
    QVERIFY(page);
    QTRY_COMPARE(page->findChild<CustomComboBox *>()->count(), 2);
    // One request per version page: the new page neither reuses the first list nor asks twice.
    QCOMPARE(m_server->requestLines().size(), 2);
    QCOMPARE(window.findChildren<OrderPage *>().size(), 0);
}

void TestMainWindow::toolAreaKeepsItsLinks()
{
    LinkRecorder browser;
    MainWindow window(product());

    auto *toolArea = window.findChild<ToolArea *>();
    QTest::mouseClick(toolArea->findChild<QPushButton *>(QStringLiteral("customService")),
                      Qt::LeftButton);
    QTest::mouseClick(toolArea->findChild<QPushButton *>(QStringLiteral("customService2")),
                      Qt::LeftButton);
    // Links are recorded in click order, so two buttons with their links swapped would fail here.
    QCOMPARE(browser.links(),
             (QList<QUrl> { QUrl(QStringLiteral("http://cs.test/1")),
                            QUrl(QStringLiteral("http://cs.test/2")) }));
}

void TestMainWindow::showActive(MainWindow &window)
{
    // Set before the window shows, so that it appears with the program's look from the start.
    qApp->setStyleSheet(ProgramLook::styleSheet());
    window.show();
    window.activateWindow();
    // QApplication::focusWidget() is null until a window of the program is active, and the key
    // tests send their keys to that widget.
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// Returns the starting widget first and does not repeat it at the end: A, B, C and back to A gives
// three names. Without a focused widget the list is empty.
QStringList TestMainWindow::tabCycle(Qt::KeyboardModifiers modifiers)
{
    QStringList names;
    QWidget *start = QApplication::focusWidget();
    if (!start)
        return names;
    QWidget *current = start;
    do {
        names.append(current->objectName());
        QTest::keyClick(current, Qt::Key_Tab, modifiers);
        // The limit of 20 names ends a cycle that never returns to its start, such as A, B, C, B,
        // C.
        current = QApplication::focusWidget();
    } while (current && current != start && names.size() < 20);
    return names;
}

void TestMainWindow::wayBackToTheVersionList_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("返回") << false;
    QTest::newRow("Escape") << true;
}

void TestMainWindow::wayBackToTheVersionList()
{
    QFETCH(bool, escape);
    MainWindow window(product());
    showActive(window);
    QTRY_COMPARE(m_server->requestLines().size(), 1);
    window.routeOrderPage(item(QStringLiteral("错选的版本")));
    const QPointer<QWidget> orderPage = pagesIn(window).first();

    // "返回" sits at the top left of the page, above the table.
    auto *back = orderPage->findChild<QPushButton *>(QStringLiteral("backButton"));
    QVERIFY(back);
    QCOMPARE(back->text(), QStringLiteral("返回"));
    // Button and table may sit in different parents, so both positions are converted to the page's
    // coordinates before they are compared.
    const QPoint backAt = back->mapTo(orderPage, QPoint());
    const auto *table = orderPage->findChild<QFrame *>(QStringLiteral("tableAreaFrame"));
    // The button's lower edge may touch the table's top but not pass it: at y 10 and 30 high, the
    // table must start at 40 or below.
    QVERIFY(backAt.y() + back->height() <= table->mapTo(orderPage, QPoint()).y());
    QVERIFY(backAt.x() <= table->mapTo(orderPage, QPoint()).x() + 20);

    LogCapture log;
    // Escape goes to whichever widget has the focus, since the user need not focus "返回" first.
    if (escape)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
        QTest::mouseClick(back, Qt::LeftButton);

    QCOMPARE(log.debugLines(), QStringList { QStringLiteral("route version page") });
    auto *versionPage = qobject_cast<VersionPage *>(pagesIn(window).first());
    QVERIFY(versionPage);
    // A fresh page: the list is loaded anew.
    QTRY_COMPARE(versionPage->findChild<CustomComboBox *>()->count(), 2);
    QCOMPARE(m_server->requestLines().size(), 2);
    // The old page is deleted during event processing, so this waits instead of checking once.
    QTRY_VERIFY(orderPage.isNull());
    QCOMPARE(QApplication::focusWidget(), versionPage->findChild<CustomComboBox *>());
}

void TestMainWindow::tabFollowsTheEye()
{
    MainWindow window(product());
    showActive(window);
    QTRY_COMPARE(window.findChild<CustomComboBox *>()->count(), 2);

    // tabCycle() starts from the focused widget, so this also fixes the first name of the list
    // below.
    QCOMPARE(QApplication::focusWidget(), window.findChild<CustomComboBox *>());
    // The reload button is missing from the cycle because it stays hidden after a successful
    // fetch.
    QCOMPARE(tabCycle(),
             (QStringList { QStringLiteral("versionListComboBox"), QStringLiteral("continueButton"),
                            QStringLiteral("customService"), QStringLiteral("customService2") }));

    // The download page comes after the tool area in creation, not on screen.
    window.routeOrderPage(item(QStringLiteral("专业版")));
    auto *page = pagesIn(window).first();
    QCOMPARE(QApplication::focusWidget(),
             page->findChild<QPushButton *>(QStringLiteral("downLoadButton")));
    // The page opens with the focus on the download button. Moving it to "返回" makes the cycle
    // start at the top of the page.
    page->findChild<QPushButton *>(QStringLiteral("backButton"))->setFocus();
    const QStringList forward = { QStringLiteral("backButton"),
                                  QStringLiteral("downLoadButton"),
                                  QStringLiteral("orderProductNameLabel_3"),
                                  QStringLiteral("orderProductNameLabel_4"),
                                  QStringLiteral("customService"),
                                  QStringLiteral("customService2") };
    QCOMPARE(tabCycle(), forward);
    QStringList backward = forward;
    // Both cycles start at the same widget, so only the rest is reversed: A B C D forward is A D C
    // B backward.
    std::reverse(backward.begin() + 1, backward.end());
    QCOMPARE(tabCycle(Qt::ShiftModifier), backward);
}

void TestMainWindow::wholeRoadByKeys()
{
    LinkRecorder browser;
    MainWindow window(product());
    showActive(window);
    auto *combo = window.findChild<CustomComboBox *>();
    QTRY_COMPARE(combo->count(), 2);
    // Asks anew at each call, so every key goes where the user's would. If the focus strays, the
    // keys miss their target and the checks fail.
    const auto focused = [] {
        return QApplication::focusWidget();
    };

    // Open the list with Space, choose the second version, take it with Enter.
    QTest::keyClick(focused(), Qt::Key_Space);
    QTRY_VERIFY(combo->view()->isVisible());
    // Keys go to the popup's list while it is open. Down moves from index 0 to index 1, and Return
    // takes that entry.
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Return);
    QTRY_VERIFY(!combo->view()->isVisible());
    QCOMPARE(combo->currentText(), QStringLiteral("专业版"));

    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focused()->objectName(), QStringLiteral("continueButton"));
    // A QPushButton takes Space anywhere, but Return only when it is a default or auto-default
    // button, so this asks for more than Qt gives outside a dialog.
    QTest::keyClick(focused(), Qt::Key_Return);
    auto *page = qobject_cast<OrderPage *>(pagesIn(window).first());
    QVERIFY(page);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("orderProductNameLabel"))->text(),
             QStringLiteral("专业版"));

    // Enter on "开始下载", Space and Enter on the copy lines.
    QCOMPARE(focused()->objectName(), QStringLiteral("downLoadButton"));
    QTest::keyClick(focused(), Qt::Key_Return);
    QCOMPARE(browser.links(), QList<QUrl> { QUrl(QStringLiteral("http://dl.test/pro.exe")) });
    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focused()->objectName(), QStringLiteral("orderProductNameLabel_3"));
    QTest::keyClick(focused(), Qt::Key_Space);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://cs.test/1"));
    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focused()->objectName(), QStringLiteral("orderProductNameLabel_4"));
    // The number pad's Enter is a key of its own, distinct from Key_Return, and the copy lines
    // must accept it too.
    QTest::keyClick(focused(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://dl.test/pro.exe"));

    // Space on the tool area's button opens customer service.
    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focused()->objectName(), QStringLiteral("customService"));
    QTest::keyClick(focused(), Qt::Key_Space);
    QCOMPARE(browser.links().size(), 2);
    QCOMPARE(browser.links().last(), QUrl(QStringLiteral("http://cs.test/1")));

    // Shift+Tab back to "返回", and Space on it.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(focused(), Qt::Key_Tab, Qt::ShiftModifier);
    // The four steps back from "customService" pass both copy lines and the download button and
    // end here.
    QCOMPARE(focused()->objectName(), QStringLiteral("backButton"));
    QTest::keyClick(focused(), Qt::Key_Space);
    QVERIFY(qobject_cast<VersionPage *>(pagesIn(window).first()));

    // Both copies were confirmed. (Offscreen, a shown toast takes the
    // activation, so they are only let out now.)
    QTRY_COMPARE(Toasts::texts().size(), 2);
}

void TestMainWindow::focusIsVisible()
{
    MainWindow window(product());
    showActive(window);
    QTRY_COMPARE(window.findChild<CustomComboBox *>()->count(), 2);

    // Each control looks different with the keyboard focus than without.
    const auto showsFocus = [&window](const QString &name) {
        auto *control = window.findChild<QWidget *>(name);
        if (!control)
            return false;
        auto *elsewhere = window.findChild<QWidget *>(QStringLiteral("customService2"));
        // The focus has to rest on some other control for the first picture, so "customService2"
        // gives way to "customService" when it is itself under test.
        if (control == elsewhere)
            elsewhere = window.findChild<QWidget *>(QStringLiteral("customService"));
        // Tab is given as the reason on both moves, since a style may draw the focus differently
        // for the keyboard than for the mouse.
        elsewhere->setFocus(Qt::TabFocusReason);
        const QImage without = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        // hasFocus() rules out a picture that changed for another reason while the control refused
        // the focus.
        return control->hasFocus() && control->grab().toImage() != without;
    };
    for (const QString &name :
         { QStringLiteral("versionListComboBox"), QStringLiteral("continueButton"),
           QStringLiteral("customService"), QStringLiteral("customService2") })
        QVERIFY2(showsFocus(name), qPrintable(name));
    window.routeOrderPage(item(QStringLiteral("专业版")));
    for (const QString &name :
         { QStringLiteral("backButton"), QStringLiteral("downLoadButton"),
           QStringLiteral("orderProductNameLabel_3"), QStringLiteral("orderProductNameLabel_4") })
        QVERIFY2(showsFocus(name), qPrintable(name));
}

void TestMainWindow::screenReadersHearNamesAndRoles()
{
    MainWindow window(product());
    showActive(window);
    const auto heard = [&window](const char *name) {
        // A missing widget or interface yields NoRole and no name, so the comparison fails with a
        // readable message instead of crashing on a null pointer.
        auto *widget = window.findChild<QWidget *>(QLatin1String(name));
        QAccessibleInterface *accessible =
            widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
        return accessible ? qMakePair(accessible->role(), accessible->text(QAccessible::Name))
                          : qMakePair(QAccessible::NoRole, QString());
    };
    using Heard = QPair<QAccessible::Role, QString>;
    QCOMPARE(heard("versionListComboBox"),
             Heard(QAccessible::ComboBox, QStringLiteral("选择版本")));
    QCOMPARE(heard("continueButton"), Heard(QAccessible::Button, QStringLiteral("下一步")));
    QCOMPARE(heard("customService"), Heard(QAccessible::Button, QStringLiteral("联系客服")));
    QCOMPARE(heard("customService2"), Heard(QAccessible::Button, QStringLiteral("备用客服")));
    // The version shown is the combo box's text.
    QTRY_COMPARE(window.findChild<CustomComboBox *>()->count(), 2);
    QAccessibleTextInterface *shownVersion =
        QAccessible::queryAccessibleInterface(window.findChild<CustomComboBox *>())
            ->textInterface();
    QVERIFY(shownVersion);
    // Reads the whole text, from 0 to its length. The first version added is the one shown.
    QCOMPARE(shownVersion->text(0, shownVersion->characterCount()), QStringLiteral("基础版"));

    window.routeOrderPage(item(QStringLiteral("专业版")));
    QCOMPARE(heard("backButton"), Heard(QAccessible::Button, QStringLiteral("返回")));
    QCOMPARE(heard("downLoadButton"), Heard(QAccessible::Button, QStringLiteral("开始下载")));
    // The copy lines are labels, but they must announce themselves as buttons, or a listener would
    // not learn that they can be pressed.
    QCOMPARE(heard("orderProductNameLabel_3"),
             Heard(QAccessible::Button, QStringLiteral("点击我复制“联系客服”链接")));
    QCOMPARE(heard("orderProductNameLabel_4"),
             Heard(QAccessible::Button, QStringLiteral("点击我复制“下载”链接")));

    // A screen reader's "press" copies, as a click does.
    QAccessibleInterface *copyLine = QAccessible::queryAccessibleInterface(
        window.findChild<QWidget *>(QStringLiteral("orderProductNameLabel_4")));
    QVERIFY(copyLine->actionInterface());
    // Assistive tools find an action by its name, so the press must be listed as well as work.
    QVERIFY(copyLine->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    copyLine->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The link as the browser would get it.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("http://dl.test/%E4%B8%93%E4%B8%9A%E7%89%88"));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
