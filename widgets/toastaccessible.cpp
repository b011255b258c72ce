/*
 * Exposes a toast as an alert whose name is read from its label at each query, ignoring any
 * accessible name.
 */
#include "widgets/toastaccessible.h"

#include "widgets/toastwindow.h"

ToastAccessible::ToastAccessible(ToastWindow *toast)
    : QAccessibleWidget(toast, QAccessible::AlertMessage)
{ }

QString ToastAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Name)
        return static_cast<ToastWindow *>(widget())->text();
    return QAccessibleWidget::text(type);
}
