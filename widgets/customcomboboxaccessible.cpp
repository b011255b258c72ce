#include "widgets/customcomboboxaccessible.h"

#include "widgets/customcombobox.h"

#include <QAbstractItemView>
#include <QLineEdit>

CustomComboBoxAccessible::CustomComboBoxAccessible(CustomComboBox *combo)
    : QAccessibleWidget(combo, QAccessible::ComboBox)
{ }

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
    if (combo()->lineEdit() && child->object() == combo()->lineEdit())
        return 1;
    return -1;
}

QString CustomComboBoxAccessible::text(QAccessible::Text type) const
{
    switch (type) {
    case QAccessible::Name:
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
    if (actionName == showMenuAction() || actionName == pressAction()) {
        if (combo()->view()->isVisible())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }
}

CustomComboBox *CustomComboBoxAccessible::combo() const
{
    return static_cast<CustomComboBox *>(widget());
}
