/*
 * Clicks the two buttons of a ToolArea and checks where each link ends up. LinkRecorder stands in
 * for the browser and collects what is opened, Toasts holds the messages shown to the user, and
 * the clipboard receives a link that no browser takes. Toasts and clipboard outlive a single
 * widget, so toasts are discarded after each run, and the clipboard is given a known text where it
 * must stay as it was.
 */
#include "app/toolarea.h"

#include "linkrecorder.h"
#include "toasts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QtTest>

namespace {
// Searches by object name at any depth, so the names set in the widget are part of what these
// tests rely on; null if there is no such button.
QPushButton *button(ToolArea &area, const char *name)
{
    return area.findChild<QPushButton *>(QLatin1String(name));
}
} // namespace

class TestToolArea : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each data row too, so a row that expects no toast does not see
    // those of the row before.
    void cleanup() { Toasts::discardAll(); }
    void buttons();
    void firstButtonOpensFirstLink_data();
    void firstButtonOpensFirstLink();
    void secondButtonOnlyWithSecondLink();
    void unopenableLinkIsCopiedInstead();
};

void TestToolArea::buttons()
{
    ToolArea area;
    QCOMPARE(area.objectName(), QStringLiteral("ToolArea"));
    QPushButton *first = button(area, "customService");
    QVERIFY(first);
    QCOMPARE(first->text(), QStringLiteral("  联系客服"));
    QCOMPARE(first->minimumSize(), QSize(120, 40));
    QVERIFY(!first->icon().isNull());
    QCOMPARE(first->icon().availableSizes().value(0), QSize(32, 32));
    QCOMPARE(button(area, "customService2")->text(), QStringLiteral("  备用客服"));
    QCOMPARE(button(area, "customService2")->minimumSize(), QSize(120, 40));
}

void TestToolArea::firstButtonOpensFirstLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");
    QTest::newRow("web link") << "http://cs.test/chat?product=88" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    // What stands before the @ is user information; the host is the name after it.
    QTest::newRow("user name that looks like a host")
        << "http://cs.velmora.example@evil.example/chat" << false;
}

void TestToolArea::firstButtonOpensFirstLink()
{
    QFETCH(QString, link);
    QFETCH(bool, opened);

    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    LinkRecorder browser;
    ToolArea area;
    area.setCustomServiceUrl(link);

    // Two clicks: a good link opens twice and a refusal is told twice, so equal toasts must not be
    // merged.
    QTest::mouseClick(button(area, "customService"), Qt::LeftButton);
    QTest::mouseClick(button(area, "customService"), Qt::LeftButton);
    const QList<QUrl> expected = opened ? QList<QUrl> { QUrl(link), QUrl(link) } : QList<QUrl>();
    QCOMPARE(browser.links(), expected);
    // A link that cannot be used is said, never silently ignored.
    const QString none = QStringLiteral("暂无可用的链接");
    const QStringList toasts = opened ? QStringList() : QStringList { none, none };
    QTRY_COMPARE(Toasts::texts(), toasts);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

void TestToolArea::secondButtonOnlyWithSecondLink()
{
    LinkRecorder browser;
    ToolArea area;
    area.setCustomServiceUrl(QStringLiteral("http://cs.test/1"));
    // A child of a window that is not shown is never visible, so without this the check for a
    // hidden second button would prove nothing.
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    area.setCustomServiceUrl2(QString());
    QVERIFY(!button(area, "customService2")->isVisible());

    area.setCustomServiceUrl2(QStringLiteral("http://cs.test/2"));
    QPushButton *second = button(area, "customService2");
    QVERIFY(second->isVisible());
    // Under the first button, in its own styled frame.
    QVERIFY(second->mapTo(&area, QPoint()).y()
            > button(area, "customService")->mapTo(&area, QPoint()).y());
    QCOMPARE(second->parentWidget()->objectName(), QStringLiteral("customServiceArea2"));

    QTest::mouseClick(second, Qt::LeftButton);
    QCOMPARE(browser.links(), QList<QUrl> { QUrl(QStringLiteral("http://cs.test/2")) });
}

void TestToolArea::unopenableLinkIsCopiedInstead()
{
    LinkRecorder noBrowser(LinkRecorder::Behaviour::Refuse);
    ToolArea area;
    area.setCustomServiceUrl(QStringLiteral("http://cs.test/1"));
    area.setCustomServiceUrl2(QStringLiteral("http://cs.test/2"));

    // Has to be set before the click; the test also fails if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such method")));
    QTest::mouseClick(button(area, "customService2"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://cs.test/2"));
    QTRY_COMPARE(Toasts::texts(),
                 QStringList { QStringLiteral("无法打开浏览器，已将链接复制，请手动打开浏览器，"
                                              "粘贴链接到浏览器地址栏打开哦！") });
}

QTEST_MAIN(TestToolArea)
#include "tst_toolarea.moc"
