#include "widgets/clickablelineedit.h"
#include "widgets/customcombobox.h"
#include "widgets/customlabel.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

Q_DECLARE_METATYPE(Qt::MouseButton)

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
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("combo box window never showed");
    }

    QWidget window;
    CustomComboBox *combo = nullptr;
};

bool listIsOpen(const CustomComboBox *combo)
{
    return combo->view()->isVisible();
}

} // namespace

class TestCustomWidgets : public QObject
{
    Q_OBJECT

private slots:
    void comboFace();
    void clickOnTextOpensList_data();
    void clickOnTextOpensList();
    void anyButtonReleasedOnComboOpensList();
    void listShowsEveryEntryWithoutScrolling();
    void emptyComboOpensNothing();
    void labelReportsLeftPress();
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
    QTest::mousePress(face, Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseMove(face, QPoint(150, 10));
    QTest::mouseRelease(face, Qt::LeftButton, {}, QPoint(150, 10));
    QCOMPARE(face->text(), QStringLiteral("基础版"));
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
    QSignalSpy clicked(face, &ClickableLineEdit::clicked);

    QTest::mouseClick(face, button);
    QCOMPARE(clicked.count(), opens ? 1 : 0);
    QCOMPARE(listIsOpen(fixture.combo), opens);
}

void TestCustomWidgets::anyButtonReleasedOnComboOpensList()
{
    ComboFixture fixture({ QStringLiteral("A") });
    const QPoint arrow(fixture.combo->width() - 5, fixture.combo->height() / 2);
    QTest::mouseRelease(fixture.combo, Qt::MiddleButton, {}, arrow);
    QVERIFY(listIsOpen(fixture.combo));
}

void TestCustomWidgets::listShowsEveryEntryWithoutScrolling()
{
    ComboFixture fixture({ QStringLiteral("基础版"), QStringLiteral("专业版 2024 长期支持版本"),
                           QStringLiteral("旗舰版") });
    CustomComboBox *combo = fixture.combo;
    combo->showPopupMe();
    QVERIFY(listIsOpen(combo));

    QAbstractItemView *list = combo->view();
    const int widest = list->sizeHintForColumn(0);
    int allRows = 0;
    for (int row = 0; row < 3; ++row)
        allRows += list->sizeHintForRow(row);

    QCOMPARE(list->minimumWidth(), widest + 40);
    QCOMPARE(list->minimumHeight(), allRows);
    QVERIFY(list->width() >= widest + 40);
    QVERIFY(list->viewport()->height() >= allRows);
    QVERIFY(!list->verticalScrollBar()->isVisible());
    QCOMPARE(fixture.window.focusWidget(), combo);
}

void TestCustomWidgets::emptyComboOpensNothing()
{
    ComboFixture fixture({});
    CustomComboBox *combo = fixture.combo;
    combo->view()->setMinimumSize(500, 500); // left over from an earlier opening

    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    QVERIFY(!listIsOpen(combo));
    QCOMPARE(combo->view()->minimumWidth(), 40);
    QCOMPARE(combo->view()->minimumHeight(), 0);
    QCOMPARE(fixture.window.focusWidget(), combo);
}

void TestCustomWidgets::labelReportsLeftPress()
{
    CustomLabel label;
    label.setText(QStringLiteral("点击我"));
    label.resize(200, 40);
    QSignalSpy click(&label, &CustomLabel::click);

    QTest::mousePress(&label, Qt::LeftButton);
    QCOMPARE(click.count(), 1); // on the press, not the release
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(500, 500));
    QCOMPARE(click.count(), 1);

    QTest::mouseClick(&label, Qt::RightButton);
    QTest::mouseClick(&label, Qt::MiddleButton);
    QCOMPARE(click.count(), 1);
}

QTEST_MAIN(TestCustomWidgets)
#include "tst_customwidgets.moc"
