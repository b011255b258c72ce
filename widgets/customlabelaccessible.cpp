/*
 * Presents a label as a button whose press action emits the same click signal as the mouse and
 * keyboard do, so one connected slot serves all three.
 */
#include "widgets/customlabelaccessible.h"

#include "widgets/customlabel.h"

CustomLabelAccessible::CustomLabelAccessible(CustomLabel *label)
    : QAccessibleWidget(label, QAccessible::Button)
{ }

QString CustomLabelAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Name && label()->accessibleName().isEmpty())
        return label()->text();
    return QAccessibleWidget::text(type);
}

QStringList CustomLabelAccessible::actionNames() const
{
    // Press comes first; the inherited actions stay listed because doAction passes their names to
    // the base class.
    return QStringList { pressAction() } + QAccessibleWidget::actionNames();
}

void CustomLabelAccessible::doAction(const QString &actionName)
{
    if (actionName == pressAction())
        emit label()->click();
    else
        QAccessibleWidget::doAction(actionName);
}

CustomLabel *CustomLabelAccessible::label() const
{
    return static_cast<CustomLabel *>(widget());
}
