#include "pages/orderpage.h"
#include "widgets/accessiblefactory.h"
#include "widgets/customlabel.h"

#include "linkrecorder.h"
#include "postedevents.h"
#include "toasts.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

const QString serviceToast = QStringLiteral(
    "已将客服链接复制，请手动打开浏览器，粘贴链接到浏览器地址栏打开哦！【不是搜索栏哦】");
const QString downloadToast = QStringLiteral(
    "已将下载链接复制，请手动打开浏览器，粘贴链接到浏览器地址栏打开哦！【不是搜索栏哦】");
const QString nothingToCopyToast = QStringLiteral("暂无可复制的链接");
const QString nothingToOpenToast = QStringLiteral("暂无可用的链接");
const QString copiedInsteadToast = QStringLiteral(
    "无法打开浏览器，已将链接复制，请手动打开浏览器，粘贴链接到浏览器地址栏打开哦！");

VersionItem version(const QString &name, const QString &url)
{
    VersionItem item;
    item.id = QStringLiteral("v9");
    item.name = name;
    item.url = url;
    return item;
}

template<typename T>
T *child(QObject &page, const char *name)
{
    T *widget = page.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no child %s", name);
    return widget;
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

} // namespace

class TestOrderPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AccessibleFactory::install(); }
    void cleanup();
    void form();
    void nameCell_data();
    void nameCell();
    void downloadButtonOpensOnlyWebLinks_data();
    void downloadButtonOpensOnlyWebLinks();
    void unopenableLinkIsCopiedInstead();
    void copyLines_data();
    void copyLines();
    void clipboardGetsWhatTheBrowserGets_data();
    void clipboardGetsWhatTheBrowserGets();
    void newServiceLinkTakesEffectOnNextClick();
    void unusableLinkKeepsTheClipboard_data();
    void unusableLinkKeepsTheClipboard();
    void noToastForAPageThatIsGone();
    void backButtonAsksToGoBack();
    void mouseClicksLeaveTheFocusAlone();
};

void TestOrderPage::cleanup()
{
    Toasts::discardAll();
}

void TestOrderPage::form()
{
    OrderPage page(version(QStringLiteral("专业版"), QStringLiteral("http://dl.test/p.exe")),
                   QStringLiteral("http://cs.test/"));
    QCOMPARE(page.objectName(), QStringLiteral("OrderPage"));
    QCOMPARE(child<QPushButton>(page, "downLoadButton")->text(), QStringLiteral("开始下载"));
    QCOMPARE(
        child<QLabel>(page, "tip_copy_label")->text(),
        QStringLiteral("<html><head/><body><p>若点击按钮无反应，请手动复制链接到浏览器打开。<br/>"
                       "（复制到地址栏哦，不是搜索栏哈）</p></body></html>"));

    for (const char *name : { "orderProductNameLabel_3", "orderProductNameLabel_4" })
        QCOMPARE(child<CustomLabel>(page, name)->cursor().shape(), Qt::OpenHandCursor);
    QVERIFY(!child<QLabel>(page, "orderProductNameLabel")->testAttribute(Qt::WA_SetCursor));
    QCOMPARE(child<CustomLabel>(page, "orderProductNameLabel_3")->text(),
             QStringLiteral("点击我复制“联系客服”链接"));
    QCOMPARE(child<CustomLabel>(page, "orderProductNameLabel_4")->text(),
             QStringLiteral("点击我复制“下载”链接"));

    // The hint line: an ordinary first half and a red second half, both at the left.
    const QList<QLabel *> hints = child<QFrame>(page, "loadingAreaFrame")->findChildren<QLabel *>();
    QCOMPARE(hints.size(), 2);
    QCOMPARE(hints.at(0)->text(), QStringLiteral("     有问题先联系客服，"));
    QCOMPARE(hints.at(1)->text(), QStringLiteral("随意投诉者，将无法处理您的任何问题。"));
    QCOMPARE(hints.at(1)->palette().color(QPalette::Inactive, QPalette::WindowText),
             QColor(Qt::red));
    QVERIFY(hints.at(0)->palette().color(QPalette::WindowText) != QColor(Qt::red));
}

void TestOrderPage::nameCell_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Chinese name") << QStringLiteral("专业版 2024");
    QTest::newRow("empty name") << QString();
    // Text from the service is never markup: shown, and read out, as it is.
    QTest::newRow("bold markup") << QStringLiteral("<b>x</b>");
    QTest::newRow("picture markup") << QStringLiteral("<img src=\"/dev/zero\">专业版");
}

void TestOrderPage::nameCell()
{
    QFETCH(QString, name);
    OrderPage page(version(name, QString()), QString());
    auto *cell = child<QLabel>(page, "orderProductNameLabel");
    QCOMPARE(cell->text(), name);
    QCOMPARE(QAccessible::queryAccessibleInterface(cell)->text(QAccessible::Name), name);
}

void TestOrderPage::downloadButtonOpensOnlyWebLinks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("http") << "http://dl.test/velmora-3.2.exe" << true;
    QTest::newRow("https") << "https://dl.test/velmora-3.2.exe?from=helper" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("local file") << "file:///tmp/setup.sh" << false;
    QTest::newRow("custom scheme") << "velmora://run" << false;
    QTest::newRow("user name that looks like a host")
        << "http://dl.velmora.example@evil.example/setup.exe" << false;
    QTest::newRow("password before the host") << "https://user:secret@dl.test/setup.exe" << false;
    QTest::newRow("right-to-left override") << "http://dl.test/setup\u202Eexe.txt" << false;
    QTest::newRow("newline") << "http://dl.test/setup.exe\nhttp://evil.test/" << false;
}

void TestOrderPage::downloadButtonOpensOnlyWebLinks()
{
    QFETCH(QString, url);
    QFETCH(bool, opened);

    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own text"));
    LinkRecorder browser;
    OrderPage page(version(QStringLiteral("V"), url), QStringLiteral("http://cs.test/"));
    QTest::mouseClick(child<QPushButton>(page, "downLoadButton"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(page, "downLoadButton"), Qt::LeftButton);

    const QList<QUrl> expected = opened ? QList<QUrl> { QUrl(url), QUrl(url) } : QList<QUrl>();
    QCOMPARE(browser.links(), expected);
    // What could not be opened is said, once per click; the clipboard is kept.
    const QStringList toasts =
        opened ? QStringList() : QStringList { nothingToOpenToast, nothingToOpenToast };
    QVERIFY(PostedEvents::delivered());
    QCOMPARE(Toasts::texts(), toasts);
    QCOMPARE(clipboardText(), QStringLiteral("the user's own text"));
}

void TestOrderPage::unopenableLinkIsCopiedInstead()
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    LinkRecorder noBrowser(LinkRecorder::Behaviour::Refuse);
    OrderPage page(
        version(QStringLiteral("V"), QStringLiteral("https://下载.中国/velmora 3.2.exe")),
        QString());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
    QTest::mouseClick(child<QPushButton>(page, "downLoadButton"), Qt::LeftButton);
    // As the browser would have had it.
    QCOMPARE(clipboardText(), QStringLiteral("https://xn--ghq880n.xn--fiqs8s/velmora%203.2.exe"));
    QTRY_COMPARE(Toasts::texts(), QStringList { copiedInsteadToast });
}

void TestOrderPage::copyLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QString>("toast");
    QTest::newRow("customer service")
        << QByteArray("orderProductNameLabel_3") << "http://cs.test/chat?p=88" << serviceToast;
    QTest::newRow("download") << QByteArray("orderProductNameLabel_4")
                              << "http://dl.test/velmora-3.2.exe" << downloadToast;
}

void TestOrderPage::copyLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, copied);
    QFETCH(QString, toast);

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    LinkRecorder browser;
    OrderPage page(version(QStringLiteral("V"), QStringLiteral("http://dl.test/velmora-3.2.exe")),
                   QStringLiteral("http://cs.test/chat?p=88"));
    auto *label = child<CustomLabel>(page, line.constData());

    QTest::mousePress(label, Qt::LeftButton);
    QCOMPARE(clipboardText(), copied);
    QCOMPARE(Toasts::texts(), QStringList()); // raised once the click is handled
    QTRY_COMPARE(Toasts::texts(), QStringList { toast });

    // Every click copies and tells again.
    QTest::mousePress(label, Qt::LeftButton);
    QTest::mousePress(label, Qt::LeftButton);
    QTRY_COMPARE(Toasts::texts().size(), 3);
    QCOMPARE(clipboardText(), copied);
    QCOMPARE(browser.links(), QList<QUrl>()); // copying opens nothing
}

void TestOrderPage::clipboardGetsWhatTheBrowserGets_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("as it is") << "https://dl.test/velmora-3.2.exe?from=helper"
                              << "https://dl.test/velmora-3.2.exe?from=helper";
    QTest::newRow("lookalike host in Cyrillic") << "https://\u0430pple.com/setup.exe"
                                                << "https://xn--pple-43d.com/setup.exe";
    QTest::newRow("Chinese host, path with a space")
        << "https://下载.中国/安装 包.exe"
        << "https://xn--ghq880n.xn--fiqs8s/%E5%AE%89%E8%A3%85%20%E5%8C%85.exe";
    QTest::newRow("full-width host") << "http://ｄｌ．ｔｅｓｔ/setup.exe"
                                     << "http://dl.test/setup.exe";
}

void TestOrderPage::clipboardGetsWhatTheBrowserGets()
{
    QFETCH(QString, link);
    QFETCH(QString, normalised);

    LinkRecorder browser;
    OrderPage page(version(QStringLiteral("V"), link), link);
    QTest::mouseClick(child<QPushButton>(page, "downLoadButton"), Qt::LeftButton);
    QCOMPARE(browser.links().size(), 1);
    // What goes to xdg-open (and, as the same text, to ShellExecute).
    QCOMPARE(QString::fromLatin1(browser.links().constFirst().toEncoded()), normalised);

    for (const char *line : { "orderProductNameLabel_4", "orderProductNameLabel_3" }) {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::mousePress(child<CustomLabel>(page, line), Qt::LeftButton);
        QCOMPARE(clipboardText(), normalised);
    }
}

void TestOrderPage::newServiceLinkTakesEffectOnNextClick()
{
    OrderPage page(version(QStringLiteral("V"), QString()), QStringLiteral("http://cs.test/old"));
    page.setCustomServiceUrl(QStringLiteral("http://cs.test/new"));

    QTest::mousePress(child<CustomLabel>(page, "orderProductNameLabel_3"), Qt::LeftButton);
    QCOMPARE(clipboardText(), QStringLiteral("http://cs.test/new"));
}

void TestOrderPage::unusableLinkKeepsTheClipboard_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("link");
    for (const char *line : { "orderProductNameLabel_3", "orderProductNameLabel_4" }) {
        QTest::addRow("%s: empty", line) << QByteArray(line) << QString();
        // Never put on the clipboard with advice to paste it into a browser.
        QTest::addRow("%s: local file", line) << QByteArray(line) << "file:///etc/passwd";
        QTest::addRow("%s: script", line) << QByteArray(line) << "javascript:alert(1)";
        QTest::addRow("%s: user name that looks like a host", line)
            << QByteArray(line) << "http://dl.velmora.example@evil.example/setup.exe";
        QTest::addRow("%s: right-to-left override", line)
            << QByteArray(line) << "http://dl.test/setup\u202Eexe.txt";
        QTest::addRow("%s: newline", line)
            << QByteArray(line) << "http://dl.test/setup.exe\nhttp://evil.test/";
        QTest::addRow("%s: percent-encoded zero-width space", line)
            << QByteArray(line) << "http://dl%E2%80%8B.test/setup.exe";
    }
}

void TestOrderPage::unusableLinkKeepsTheClipboard()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, link);
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own text"));
    OrderPage page(version(QStringLiteral("V"), link), link);

    QTest::mousePress(child<CustomLabel>(page, line.constData()), Qt::LeftButton);
    QTRY_COMPARE(Toasts::texts(), QStringList { nothingToCopyToast });
    QCOMPARE(clipboardText(), QStringLiteral("the user's own text"));
}

void TestOrderPage::noToastForAPageThatIsGone()
{
    auto page = std::make_unique<OrderPage>(
        version(QStringLiteral("V"), QStringLiteral("http://dl.test/x.exe")), QString());
    QTest::mousePress(child<CustomLabel>(*page, "orderProductNameLabel_4"), Qt::LeftButton);
    page.reset();
    // A page still there, pressed after, has its notice: the gone page's
    // turn has passed, without one.
    OrderPage later(version(QStringLiteral("W"), QStringLiteral("http://dl.test/y.exe")),
                    QString());
    QTest::mousePress(child<CustomLabel>(later, "orderProductNameLabel_4"), Qt::LeftButton);
    QTRY_COMPARE(Toasts::texts(), QStringList { downloadToast });
    QCOMPARE(clipboardText(), QStringLiteral("http://dl.test/y.exe"));
}

void TestOrderPage::backButtonAsksToGoBack()
{
    OrderPage page(version(QStringLiteral("V"), QString()), QString());
    QSignalSpy back(&page, &OrderPage::gotoVersionPage);
    auto *button = child<QPushButton>(page, "backButton");
    QCOMPARE(button->text(), QStringLiteral("返回"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(back.count(), 1);
}

void TestOrderPage::mouseClicksLeaveTheFocusAlone()
{
    // Focus frames are for the keyboard: a mouse user's click draws none.
    OrderPage page(version(QStringLiteral("V"), QStringLiteral("http://dl.test/v.exe")), QString());
    page.show();
    page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    auto *download = child<QPushButton>(page, "downLoadButton");
    download->setFocus(Qt::TabFocusReason);
    // Through the window, as the window system delivers them.
    const auto clickOn = [&page](QWidget *widget) {
        QTest::mouseClick(page.windowHandle(), Qt::LeftButton, {},
                          widget->mapTo(&page, widget->rect().center()));
    };
    for (const char *name : { "orderProductNameLabel_3", "orderProductNameLabel_4" }) {
        clickOn(child<CustomLabel>(page, name));
        QCOMPARE(page.focusWidget(), download);
    }
    clickOn(child<QPushButton>(page, "backButton"));
    QCOMPARE(page.focusWidget(), download);
}

QTEST_MAIN(TestOrderPage)
#include "tst_orderpage.moc"
