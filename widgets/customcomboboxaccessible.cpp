/*
 * Presents a combo box to assistive tools through two interfaces on one object: a widget with
 * children, state and actions, and a run of read-only text. Answers are taken from the live widget
 * at each call, so no copy of its text or popup state is kept here. The child numbering is shared
 * by childCount, child and indexOfChild, which have to change together.
 */
#include "widgets/customcomboboxaccessible.h"

#include "widgets/customcombobox.h"

#include <QAbstractItemView>
#include <QLineEdit>

CustomComboBoxAccessible::CustomComboBoxAccessible(CustomComboBox *combo)
    : QAccessibleWidget(combo, QAccessible::ComboBox)
{ }

void *CustomComboBoxAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast to the second base adjusts the pointer before it becomes a void pointer; a plain
    // this would give the caller the address of the wrong base.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

int CustomComboBoxAccessible::childCount() const
{
    return combo()->lineEdit() ? 2 : 1;
}

QAccessibleInterface *CustomComboBoxAccessible::child(int index) const
{
    if (index == 0)
        return QAccessible::queryAccessibleInterface(combo()->view());
    if (index == 1 && combo()->lineEdit())
        return QAccessible::queryAccessibleInterface(combo()->lineEdit());
    return nullptr;
}

int CustomComboBoxAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    if (child->object() == combo()->view())
        return 0;
    // The line edit is tested first because a null one would otherwise match a child whose object
    // is null.
    if (combo()->lineEdit() && child->object() == combo()->lineEdit())
        return 1;
    return -1;
}

QString CustomComboBoxAccessible::text(QAccessible::Text type) const
{
    switch (type) {
    case QAccessible::Name:
        // An explicit accessible name wins; without one, Name and Value give the same text.
        if (!combo()->accessibleName().isEmpty())
            return combo()->accessibleName();
        return combo()->currentText();
    case QAccessible::Value:
        return combo()->currentText();
    default:
        return QAccessibleWidget::text(type);
    }
}

QAccessible::State CustomComboBoxAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = combo()->view()->isVisible();
    return state;
}

QStringList CustomComboBoxAccessible::actionNames() const
{
    return QStringList { showMenuAction(), pressAction() };
}

void CustomComboBoxAccessible::doAction(const QString &actionName)
{
    // Both actions toggle on the list's visibility, so either one closes a list that is open.
    if (actionName == showMenuAction() || actionName == pressAction()) {
        if (combo()->view()->isVisible())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }
}

QString CustomComboBoxAccessible::text(int startOffset, int endOffset) const
{
    // The end offset is exclusive while mid takes a length: offsets 2 and 5 of "abcdef" give
    // length 3, so "cde".
    return combo()->currentText().mid(startOffset, endOffset - startOffset);
}

int CustomComboBoxAccessible::characterCount() const
{
    return combo()->currentText().size();
}

// Both outputs are written whatever the index, so the caller reads an empty range.
void CustomComboBoxAccessible::selection(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

int CustomComboBoxAccessible::selectionCount() const
{
    return 0;
}

void CustomComboBoxAccessible::addSelection(int, int) { }

void CustomComboBoxAccessible::removeSelection(int) { }

void CustomComboBoxAccessible::setSelection(int, int, int) { }

int CustomComboBoxAccessible::cursorPosition() const
{
    return 0;
}

void CustomComboBoxAccessible::setCursorPosition(int) { }

QRect CustomComboBoxAccessible::characterRect(int) const
{
    return QRect();
}

int CustomComboBoxAccessible::offsetAtPoint(const QPoint &) const
{
    return -1;
}

void CustomComboBoxAccessible::scrollToSubstring(int, int) { }

QString CustomComboBoxAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = offset;
    *endOffset = offset;
    return QString();
}

CustomComboBox *CustomComboBoxAccessible::combo() const
{
    // The downcast holds because the constructor takes only a CustomComboBox.
    return static_cast<CustomComboBox *>(widget());
}
