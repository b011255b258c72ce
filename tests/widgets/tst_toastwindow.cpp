#include "widgets/toastwindow.h"

#include "toasts.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QtTest>

class TestToastWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { Toasts::discardAll(); }
    void windowAndLabel();
    void timelineOfTwoIndependentToasts();
    void centresOverTheActiveWindow();
    void staysPutWithoutActiveWindow();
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
    QFile sheet(QStringLiteral("://velmora_ss.css"));
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

void TestToastWindow::windowAndLabel()
{
    const QString longText(120, QChar(0x957F)); // far wider than the main window
    ToastWindow toast(longText);

    QCOMPARE(toast.windowFlags() & ~Qt::Window,
             (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
              | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)
                 & ~Qt::Window);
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

void TestToastWindow::timelineOfTwoIndependentToasts()
{
    QElapsedTimer clock;
    clock.start();
    showToastMessage(QStringLiteral("第一条"));
    QCOMPARE(Toasts::texts(), QStringList { QStringLiteral("第一条") });
    const QPointer<ToastWindow> first = Toasts::alive().first();
    QVERIFY(first->isVisible());
    QVERIFY(first->windowOpacity() < 0.2); // fades in from nothing

    QTest::qWait(1000);
    QCOMPARE(first->windowOpacity(), 1.0);
    showToastMessage(QStringLiteral("第二条"));
    QCOMPARE(Toasts::alive().size(), 2);
    QPointer<ToastWindow> second;
    for (ToastWindow *toast : Toasts::alive())
        if (toast != first)
            second = toast;
    QVERIFY(second);

    // The first fades out from 3 s and is gone soon after 4 s; the second is
    // untouched. The 3 s timer is a coarse one, which may fire up to 5 % early.
    QTRY_VERIFY_WITH_TIMEOUT(first && first->windowOpacity() < 1.0, 3000);
    QVERIFY(clock.elapsed() >= 2850);
    QCOMPARE(second->windowOpacity(), 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 2000);
    QVERIFY(clock.elapsed() >= 3850);
    QVERIFY(second);
    QVERIFY(second->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), 2500);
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

    // It follows the window the next time it paints.
    window.move(300, 200);
    toast->repaint();
    QCOMPARE(toast->pos(), centredOver(window, *toast));
}

void TestToastWindow::staysPutWithoutActiveWindow()
{
    QCOMPARE(QApplication::activeWindow(), nullptr);
    auto *toast = new ToastWindow(QStringLiteral("后台"));
    const QPointer<ToastWindow> guard(toast);
    toast->move(13, 17);
    toast->showToast();
    QVERIFY(QTest::qWaitForWindowExposed(toast));
    toast->repaint();
    QCOMPARE(toast->pos(), QPoint(13, 17));
    delete toast;
}

void TestToastWindow::anchoredToastWaitsForItsWindow()
{
    // A failure raised while the program starts, before its window is shown.
    QCOMPARE(QApplication::activeWindow(), nullptr);
    QWidget window;
    window.setGeometry(150, 90, 900, 600);
    auto *page = new QWidget(&window);

    showToastMessage(QStringLiteral("获取版本列表失败"), page);
    const QPointer<ToastWindow> toast = Toasts::alive().value(0);
    QVERIFY(toast);
    QTest::qWait(50);
    QVERIFY(!toast->isVisible());

    window.show();
    QTRY_VERIFY(toast->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(toast));
    toast->repaint();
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
