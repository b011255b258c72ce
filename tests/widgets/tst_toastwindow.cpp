#include "widgets/accessiblefactory.h"
#include "widgets/toastwindow.h"

#include "programlook.h"
#include "toasts.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QtTest>

class TestToastWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup()
    {
        Toasts::discardAll();
        ToastWindow::setTimeline(ToastWindow::Timeline());
    }
    void windowAndLabel();
    void opacityFollowsTheTimeline_data();
    void opacityFollowsTheTimeline();
    void goneOnceFadedOut();
    void centresOverTheActiveWindow();
    void staysPutWithoutActiveWindow();
    void anchoredToastWaitsForItsWindow_data();
    void anchoredToastWaitsForItsWindow();
    void anchoredToastGoesWithItsWindow();
    void screenReadersHearAnAlert();
};

namespace {
QPoint centredOver(const QWidget &window, const QWidget &toast)
{
    const QRect frame = window.frameGeometry();
    return QPoint(frame.x() + (frame.width() - toast.width()) / 2,
                  frame.y() + (frame.height() - toast.height()) / 2);
}
} // namespace

void TestToastWindow::initTestCase()
{
    AccessibleFactory::install();
    qApp->setStyleSheet(ProgramLook::styleSheet());
}

void TestToastWindow::windowAndLabel()
{
    const QString longText(120, QChar(0x957F)); // far wider than the main window
    ToastWindow toast(longText);

    QVERIFY(toast.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(!toast.isModal());
    QVERIFY(!toast.isVisible()); // built, not shown

    auto *label = toast.findChild<QLabel *>(QStringLiteral("ToastLabel"));
    QVERIFY(label);
    QCOMPARE(label->text(), longText);
    QVERIFY(!label->wordWrap());
    QCOMPARE(toast.layout()->contentsMargins(), QMargins(10, 10, 10, 10));

    // The look comes from the application style sheet.
    label->ensurePolished();
    QCOMPARE(label->font().pixelSize(), 15);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));

    // One line, neither wrapped nor elided: wider than the 900 px window.
    toast.adjustSize();
    QVERIFY(toast.width() > 900);
    QCOMPARE(toast.width(), label->sizeHint().width() + 20);
}

void TestToastWindow::opacityFollowsTheTimeline_data()
{
    QTest::addColumn<int>("at"); // ms since the toast was raised
    QTest::addColumn<qreal>("opacity");

    // Fading in over 300 ms, fully there until 3 s, fading out by 4 s.
    QTest::newRow("raised") << 0 << 0.0;
    QTest::newRow("fading in") << 150 << 0.5;
    QTest::newRow("faded in") << 300 << 1.0;
    QTest::newRow("staying") << 2999 << 1.0;
    QTest::newRow("fading out") << 3500 << 0.5;
    QTest::newRow("almost gone") << 3900 << 0.1;
}

void TestToastWindow::opacityFollowsTheTimeline()
{
    QFETCH(int, at);
    QFETCH(qreal, opacity);

    showToastMessage(QStringLiteral("第一条"));
    showToastMessage(QStringLiteral("第二条"));
    const QList<ToastWindow *> toasts = Toasts::alive();
    QCOMPARE(toasts.size(), 2);
    // The toast's life is one animation; moving the first one's clock
    // leaves the second one's alone.
    auto *life =
        toasts.at(0)->findChild<QAbstractAnimation *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(life);
    QCOMPARE(life->totalDuration(), 4000);
    life->setCurrentTime(at);
    QVERIFY(qAbs(toasts.at(0)->windowOpacity() - opacity) < 0.01);
    QVERIFY(toasts.at(1)->windowOpacity() < 0.2);
    QVERIFY(toasts.at(0)->isVisible());
}

void TestToastWindow::goneOnceFadedOut()
{
    // A short life, so that the whole of it runs.
    ToastWindow::setTimeline({ 20, 60, 20 });
    showToastMessage(QStringLiteral("很快消失"));
    const QPointer<ToastWindow> toast = Toasts::alive().value(0);
    QVERIFY(toast);
    QVERIFY(toast->isVisible());
    QTRY_VERIFY(toast.isNull());
    ToastWindow::setTimeline(ToastWindow::Timeline());
}

void TestToastWindow::centresOverTheActiveWindow()
{
    QWidget window;
    window.setGeometry(100, 80, 900, 600);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    showToastMessage(QStringLiteral("居中"));
    const QPointer<ToastWindow> toast = Toasts::alive().first();
    QVERIFY(QTest::qWaitForWindowExposed(toast));
    // Centred over the window's frame, title bar included.
    QVERIFY(window.frameGeometry() != window.geometry());
    QTRY_COMPARE_WITH_TIMEOUT(toast->pos(), centredOver(window, *toast), 1000);

    // It follows the window wherever it moves.
    window.move(300, 200);
    QTRY_COMPARE(toast->pos(), centredOver(window, *toast));
    QCOMPARE(toast->pos().x(), 300 + (window.frameGeometry().width() - toast->width()) / 2);
}

void TestToastWindow::staysPutWithoutActiveWindow()
{
    QCOMPARE(QApplication::activeWindow(), nullptr);
    auto *toast = new ToastWindow(QStringLiteral("后台"));
    const QPointer<ToastWindow> guard(toast);
    toast->move(13, 17);
    toast->showToast();
    QVERIFY(QTest::qWaitForWindowExposed(toast));
    QCOMPARE(toast->pos(), QPoint(13, 17));
    delete toast;
}

void TestToastWindow::anchoredToastWaitsForItsWindow_data()
{
    QTest::addColumn<bool>("otherWindowActive");
    QTest::newRow("no window active") << false;
    // Such as the window that says the program is connecting.
    QTest::newRow("another window active") << true;
}

void TestToastWindow::anchoredToastWaitsForItsWindow()
{
    QFETCH(bool, otherWindowActive);
    // A failure raised while the program starts, before its window is shown.
    QCOMPARE(QApplication::activeWindow(), nullptr);
    QWidget other;
    if (otherWindowActive) {
        other.setGeometry(500, 400, 320, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
    QWidget window;
    window.setGeometry(150, 90, 900, 600);
    auto *page = new QWidget(&window);

    showToastMessage(QStringLiteral("获取版本列表失败"), page);
    const QPointer<ToastWindow> toast = Toasts::alive().value(0);
    QVERIFY(toast);
    // The event loop has turned, and the toast still waits.
    bool turned = false;
    QTimer::singleShot(0, this, [&turned] { turned = true; });
    QTRY_VERIFY(turned);
    QVERIFY(!toast->isVisible());

    window.show();
    QTRY_VERIFY(toast->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(toast));
    QCOMPARE(toast->pos(), centredOver(window, *toast));
}

void TestToastWindow::anchoredToastGoesWithItsWindow()
{
    auto *window = new QWidget;
    showToastMessage(QStringLiteral("不会出现"), window);
    const QPointer<ToastWindow> toast = Toasts::alive().value(0);
    QVERIFY(toast);
    delete window;
    QTRY_VERIFY(toast.isNull());
}

void TestToastWindow::screenReadersHearAnAlert()
{
    // The alert event itself needs a live accessibility bridge: the
    // end-to-end run listens for it.
    showToastMessage(QStringLiteral("已将下载链接复制"));
    ToastWindow *toast = Toasts::alive().value(0);
    QVERIFY(toast);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(toast);
    QCOMPARE(accessible->role(), QAccessible::AlertMessage);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("已将下载链接复制"));
}

QTEST_MAIN(TestToastWindow)
#include "tst_toastwindow.moc"
