/*
 * Drives the version chooser and the clickable label with simulated mouse and key events, then
 * checks signal counts, the open list's geometry and the pixels drawn in it. Tests of the box
 * build a ComboFixture, which puts a fresh box in a shown window; the list is then opened by
 * click, key or direct call, all of which end in the same sizing step of CustomComboBox. Where the
 * drawn text matters, inkOfRow grabs a row and measures its dark pixels. The label tests show no
 * window and count signals only.
 */
#include "widgets/clickablelineedit.h"
#include "widgets/customcombobox.h"
#include "widgets/customlabel.h"

#include "programlook.h"

#include <QAbstractItemView>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

// addColumn and QFETCH pass table values through QVariant, which needs these types known to the
// meta-type system.
Q_DECLARE_METATYPE(Qt::MouseButton)
Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// A shown window holding one combo box, as the version page does.
struct ComboFixture
{
    ComboFixture(const QStringList &entries)
    {
        auto *layout = new QVBoxLayout(&window);
        combo = new CustomComboBox(&window);
        combo->setFixedSize(190, 30);
        layout->addWidget(combo);
        for (const QString &entry : entries)
            combo->addItem(entry);
        window.show();
        // A failed QVERIFY would only return from the constructor and let the test go on with an
        // unexposed window, so the run is aborted instead.
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("combo box window never showed");
    }

    QWidget window;
    // A child of window, so it is deleted together with the fixture.
    CustomComboBox *combo = nullptr;
};

bool listIsOpen(const CustomComboBox *combo)
{
    // The view sits inside the popup's own container window, so it counts as visible only while
    // that popup is up.
    return combo->view()->isVisible();
}

// Where a row's text is drawn in the open list: the box of its dark pixels,
// in the row's own coordinates.
QRect inkOfRow(QAbstractItemView *list, int row)
{
    // visualRect answers in viewport coordinates, hence the grab from the viewport. The image
    // starts at the row's corner, so (0, 0) below is the row's top left.
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    const QImage image = list->viewport()->grab(rect).toImage();
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Uniting with the empty rectangle yields the pixel itself, so the box grows from the
            // first dark pixel found. Dark pixels at x = 30 and x = 69 give left 30, right 69 and
            // width 40; a row without any gives width 0.
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

} // namespace

// Qt Test runs the private slots as tests. One ending in _data fills the table for the test it is
// named after, which then runs once per row with a new fixture or label.
class TestCustomWidgets : public QObject
{
    Q_OBJECT

private slots:
    void comboFace();
    void clickOnTextOpensList_data();
    void clickOnTextOpensList();
    void anyButtonReleasedOnComboOpensList();
    void listShowsEveryEntryWithoutScrolling();
    void listEntriesUseTheSheetsTextSize();
    void emptyComboOpensNothing();
    void listStaysOnTheScreen_data();
    void listStaysOnTheScreen();
    void keyboardOpensTheListAsAClickDoes_data();
    void keyboardOpensTheListAsAClickDoes();
    void labelReportsLeftPress();
    void labelActsOnSpaceAndEnter_data();
    void labelActsOnSpaceAndEnter();
};

void TestCustomWidgets::comboFace()
{
    ComboFixture fixture({ QStringLiteral("基础版") });
    CustomComboBox *combo = fixture.combo;

    QCOMPARE(combo->view()->objectName(), QStringLiteral("versionItemListView"));
    QCOMPARE(combo->view()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(combo->isEditable());
    auto *face = qobject_cast<ClickableLineEdit *>(combo->lineEdit());
    QVERIFY(face);
    QVERIFY(face->isReadOnly());
    QCOMPARE(face->alignment(), Qt::AlignCenter);
    QCOMPARE(face->text(), QStringLiteral("基础版"));

    // Typing and dragging change nothing.
    QTest::keyClicks(face, QStringLiteral("xyz"));
    // The face swallows the press, so the move has no starting point to select from. The left
    // release still emits clicked, which opens the list.
    QTest::mousePress(face, Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseMove(face, QPoint(150, 10));
    QTest::mouseRelease(face, Qt::LeftButton, {}, QPoint(150, 10));
    QCOMPARE(face->text(), QStringLiteral("基础版"));
    QCOMPARE(face->selectedText(), QString());

    // Nor does tabbing to it select the text.
    fixture.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
    // Setting focus on a widget that already has it sends no focus event, so the focus is dropped
    // first to make the Tab arrival a real one.
    combo->clearFocus();
    combo->setFocus(Qt::TabFocusReason);
    QVERIFY(combo->hasFocus());
    QCOMPARE(face->selectedText(), QString());
}

void TestCustomWidgets::clickOnTextOpensList_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("opens");

    QTest::newRow("left") << Qt::LeftButton << true;
    QTest::newRow("right") << Qt::RightButton << false;
    QTest::newRow("middle") << Qt::MiddleButton << false;
}

void TestCustomWidgets::clickOnTextOpensList()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, opens);

    ComboFixture fixture({ QStringLiteral("A"), QStringLiteral("B") });
    auto *face = qobject_cast<ClickableLineEdit *>(fixture.combo->lineEdit());
    // The spy watches the face's signal while listIsOpen checks its effect, so a lost connection
    // between face and box is told apart from a missing signal.
    QSignalSpy clicked(face, &ClickableLineEdit::clicked);

    QTest::mouseClick(face, button);
    QCOMPARE(clicked.count(), opens ? 1 : 0);
    QCOMPARE(listIsOpen(fixture.combo), opens);
}

void TestCustomWidgets::anyButtonReleasedOnComboOpensList()
{
    ComboFixture fixture({ QStringLiteral("A") });
    // With the box fixed at 190 by 30 this is (185, 15), close to the right edge.
    const QPoint arrow(fixture.combo->width() - 5, fixture.combo->height() / 2);
    // A release with no press before it, sent to the box itself and not to its face. The box
    // ignores which button it was, unlike the face, which answers the left one alone.
    QTest::mouseRelease(fixture.combo, Qt::MiddleButton, {}, arrow);
    QVERIFY(listIsOpen(fixture.combo));
}

void TestCustomWidgets::listShowsEveryEntryWithoutScrolling()
{
    // Declared before the fixture, so it is destroyed after the widgets are gone.
    const ProgramLook look;
    const QStringList entries = { QStringLiteral("基础版"),
                                  QStringLiteral("专业版 2024 长期支持版本"),
                                  QStringLiteral("旗舰版") };
    ComboFixture fixture(entries);
    CustomComboBox *combo = fixture.combo;
    combo->showPopupMe();
    QVERIFY(listIsOpen(combo));
    // showPopupMe gives the box the focus before it opens the popup. focusWidget() reports the
    // focus inside this window, whatever the popup does with the keyboard.
    QCOMPARE(fixture.window.focusWidget(), combo);

    // Every version is there at once, none scrolled away, none cut short:
    // each row lies inside the list and shows its whole name.
    QAbstractItemView *list = combo->view();
    QVERIFY(!list->verticalScrollBar()->isVisible());
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    const QFontMetrics metrics(list->font());
    for (int row = 0; row < entries.size(); ++row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QVERIFY2(list->viewport()->rect().contains(rect), qPrintable(entries.at(row)));
        const QRect ink = inkOfRow(list, row);
        // An elided name would draw narrower than its full tight width, so nearly equal widths
        // show that nothing was cut. The two pixels of slack allow for smoothed edges lighter than
        // inkOfRow's threshold.
        const int whole = metrics.tightBoundingRect(entries.at(row)).width();
        QVERIFY2(qAbs(ink.width() - whole) <= 2,
                 qPrintable(QStringLiteral("%1: %2 px drawn of %3")
                                .arg(entries.at(row))
                                .arg(ink.width())
                                .arg(whole)));
        // Centred, with room on both sides.
        QVERIFY2(qAbs(ink.left() - (rect.width() - ink.right() - 1)) <= 4,
                 qPrintable(entries.at(row)));
        // Ink touching the left edge could mean clipped text even where the margins match. In a
        // row 100 wide, ink from 30 to 69 leaves 30 on the left and 100 - 69 - 1 = 30 on the
        // right.
        QVERIFY(ink.left() > 0);
    }
}

void TestCustomWidgets::listEntriesUseTheSheetsTextSize()
{
    // The sheet sizes the list's text at 14 px, whatever size the box's own
    // text has; the entries are drawn at that size.
    const ProgramLook look;
    // Ten full-width characters magnify a wrong size: one pixel more per character adds about ten
    // to the width, well past the tolerance of three.
    const QString name = QStringLiteral("版本版本版本版本版本");
    ComboFixture fixture({ name, QStringLiteral("旗舰版") });
    fixture.combo->showPopupMe();
    QAbstractItemView *list = fixture.combo->view();
    QVERIFY(listIsOpen(fixture.combo));

    // Family and weight come from the list, but the size is forced to 14, so the expectation does
    // not depend on the size the list reports.
    QFont expected = list->font();
    expected.setPixelSize(14);
    const QRect shouldBe = QFontMetrics(expected).tightBoundingRect(name);
    const QRect ink = inkOfRow(list, 0);
    QVERIFY2(qAbs(ink.width() - shouldBe.width()) <= 3
                 && qAbs(ink.height() - shouldBe.height()) <= 2,
             qPrintable(QStringLiteral("drawn %1x%2, 14 px text is %3x%4")
                            .arg(ink.width())
                            .arg(ink.height())
                            .arg(shouldBe.width())
                            .arg(shouldBe.height())));
}

void TestCustomWidgets::emptyComboOpensNothing()
{
    // A box opened once with many long names, then emptied.
    QStringList many;
    for (int i = 1; i <= 12; ++i)
        many.append(QStringLiteral("专业版 %1 长期支持版本").arg(i));
    ComboFixture fixture(many);
    CustomComboBox *combo = fixture.combo;
    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    QVERIFY(listIsOpen(combo));
    // The popup's container window is measured, not the list alone, so the frames around the list
    // count too.
    const QSize full = combo->view()->window()->size();
    combo->hidePopup();
    // The popup may take a moment to disappear, so the check is retried.
    QTRY_VERIFY(!listIsOpen(combo));
    combo->clear();

    // With no rows, showPopupMe still takes the focus and asks for a height of 0, then
    // QComboBox::showPopup returns without opening anything.
    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    QVERIFY(!listIsOpen(combo));
    QCOMPARE(fixture.window.focusWidget(), combo);

    // One short name later, the list is sized for it, not for what it held.
    combo->addItem(QStringLiteral("A"));
    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    QVERIFY(listIsOpen(combo));
    const QSize one = combo->view()->window()->size();
    // showPopupMe stores its size as the list's minimum, and that outlives the popup. A minimum
    // left from twelve rows would break the two-row limit, while a single row with its frames
    // stays under it.
    QVERIFY2(one.height() < 2 * combo->view()->sizeHintForRow(0) && one.width() <= full.width(),
             qPrintable(QStringLiteral("%1x%2 after %3x%4")
                            .arg(one.width())
                            .arg(one.height())
                            .arg(full.width())
                            .arg(full.height())));
}

void TestCustomWidgets::listStaysOnTheScreen_data()
{
    QTest::addColumn<QStringList>("entries");

    QStringList many;
    // Far more rows than a screen can hold, so the height limit and the scroll bar policy come
    // into play.
    for (int i = 1; i <= 3000; ++i)
        many.append(QStringLiteral("版本 %1").arg(i));
    QTest::newRow("3000 versions") << many;

    QStringList long_;
    // Three hundred full-width characters take 3000 px even at 10 px each, so here it is the width
    // that must be limited.
    for (int i = 1; i <= 60; ++i)
        long_.append(QStringLiteral("专业版 %1 ").arg(i) + QString(300, QChar(0x957F)));
    QTest::newRow("60 very long names") << long_;
}

void TestCustomWidgets::listStaysOnTheScreen()
{
    QFETCH(QStringList, entries);
    ComboFixture fixture(entries);
    CustomComboBox *combo = fixture.combo;
    QAbstractItemView *list = combo->view();

    combo->showPopupMe();
    QVERIFY(listIsOpen(combo));
    const QRect available = combo->screen()->availableGeometry();
    // The outer window is what must fit: showPopupMe limits the list, and the frames around it are
    // added on top.
    const QRect popup = list->window()->frameGeometry();
    QVERIFY2(available.contains(popup),
             qPrintable(QStringLiteral("popup %1,%2 %3x%4 on a screen of %5x%6")
                            .arg(popup.x())
                            .arg(popup.y())
                            .arg(popup.width())
                            .arg(popup.height())
                            .arg(available.width())
                            .arg(available.height())));

    // A name wider than the list is elided, not scrolled sideways.
    const QModelIndex first = list->model()->index(0, 0);
    QVERIFY(list->visualRect(first).width() <= list->viewport()->width());

    // The keyboard reaches the last version...
    QTest::keyClick(list, Qt::Key_End);
    const QModelIndex last = list->model()->index(entries.size() - 1, 0);
    QCOMPARE(list->currentIndex(), last);
    // Being current is not enough; the row must also have been scrolled wholly into view.
    QVERIFY(list->viewport()->rect().contains(list->visualRect(last)));

    // ...and so does the mouse wheel, from the top.
    QTest::keyClick(list, Qt::Key_Home);
    // Starting from 0 means that a positive value later can only come from the wheel.
    QCOMPARE(list->verticalScrollBar()->value(), 0);
    // Angles are in eighths of a degree, so -120 is one ordinary 15 degree notch, and the minus
    // sign scrolls down.
    QWheelEvent wheel(QPointF(10, 10), QPointF(list->viewport()->mapToGlobal(QPoint(10, 10))),
                      QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(list->viewport(), &wheel);
    // Sixty rows might all fit on a tall screen and leave nothing to scroll, so only the longer
    // list has to move.
    if (entries.size() > 100)
        QVERIFY(list->verticalScrollBar()->value() > 0);
}

void TestCustomWidgets::keyboardOpensTheListAsAClickDoes_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // F4 and Alt+Down reach the overridden showPopup through QComboBox's key handling; Space is
    // caught earlier, in CustomComboBox::keyPressEvent, and only without modifiers.
    QTest::newRow("F4") << Qt::Key_F4 << Qt::KeyboardModifiers();
    QTest::newRow("Alt+Down") << Qt::Key_Down << Qt::KeyboardModifiers(Qt::AltModifier);
    QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers();
}

void TestCustomWidgets::keyboardOpensTheListAsAClickDoes()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    ComboFixture fixture({ QStringLiteral("基础版"), QStringLiteral("专业版 2024 长期支持版本"),
                           QStringLiteral("旗舰版"), QStringLiteral("教育版"),
                           QStringLiteral("企业版"), QStringLiteral("家庭版"),
                           QStringLiteral("学生版"), QStringLiteral("体验版"),
                           QStringLiteral("海外版"), QStringLiteral("绿色版"),
                           QStringLiteral("便携版"), QStringLiteral("测试版") });
    CustomComboBox *combo = fixture.combo;
    QAbstractItemView *list = combo->view();

    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    QVERIFY(listIsOpen(combo));
    const QSize clicked = list->window()->size();
    combo->hidePopup();
    QTRY_VERIFY(!listIsOpen(combo));
    // Without this, a key that bypassed showPopupMe would still find the click's minimum size on
    // the list and pass.
    list->setMinimumSize(0, 0); // nothing left over from the click

    combo->setFocus();
    QTest::keyClick(combo, key, modifiers);
    QVERIFY(listIsOpen(combo));
    QCOMPARE(list->window()->size(), clicked);
    // All twelve at once: more than a plain combo box's ten.
    QVERIFY(!list->verticalScrollBar()->isVisible());

    // The arrows choose and Enter takes the choice.
    QTest::keyClick(list, Qt::Key_Down);
    // The first addItem made row 0 current, and the list opens there: one Down leads to row 1, the
    // second to row 2.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!listIsOpen(combo));
    QCOMPARE(combo->currentIndex(), 2);
}

void TestCustomWidgets::labelReportsLeftPress()
{
    CustomLabel label;
    label.setText(QStringLiteral("点击我"));
    label.resize(200, 40);
    QSignalSpy click(&label, &CustomLabel::click);

    QTest::mousePress(&label, Qt::LeftButton);
    QCOMPARE(click.count(), 1); // on the press, not the release
    // The point lies far outside the 200 by 40 label. A signal tied to the release would show up
    // as a second count.
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(500, 500));
    QCOMPARE(click.count(), 1);

    QTest::mouseClick(&label, Qt::RightButton);
    QTest::mouseClick(&label, Qt::MiddleButton);
    // The spy is never cleared, so a count still at 1 means that neither button added a signal.
    QCOMPARE(click.count(), 1);
}

void TestCustomWidgets::labelActsOnSpaceAndEnter_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("clicks");
    QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers() << true;
    QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers() << true;
    // The keypad key carries a modifier of its own, so a label that accepted only modifier-free
    // keys would fail this row.
    QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << true;
    QTest::newRow("a letter") << Qt::Key_C << Qt::KeyboardModifiers() << false;
    // The same key as in the first row, so it is the Ctrl modifier that must be refused.
    QTest::newRow("Ctrl+Space") << Qt::Key_Space << Qt::KeyboardModifiers(Qt::ControlModifier)
                                << false;
}

void TestCustomWidgets::labelActsOnSpaceAndEnter()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, clicks);

    CustomLabel label;
    label.setText(QStringLiteral("点击我复制“下载”链接"));
    label.setFocusPolicy(Qt::StrongFocus);
    QSignalSpy click(&label, &CustomLabel::click);
    // QTest hands the key straight to the given widget, so the label needs neither a window on
    // screen nor the focus.
    QTest::keyClick(&label, key, modifiers);
    QCOMPARE(click.count(), clicks ? 1 : 0);
}

QTEST_MAIN(TestCustomWidgets)
#include "tst_customwidgets.moc"
