/*
 * Finds toasts by scanning the application's top-level widgets afresh on each call, so nothing is
 * registered or kept; reading the texts and deleting the toasts both start from that scan.
 */
#include "toasts.h"

#include "widgets/toastwindow.h"

#include <QApplication>
#include <QLabel>

namespace Toasts {

QList<ToastWindow *> alive()
{
    QList<ToastWindow *> toasts;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *toast = qobject_cast<ToastWindow *>(widget))
            toasts.append(toast);
    }
    return toasts;
}

QStringList texts()
{
    QStringList result;
    for (ToastWindow *toast : alive()) {
        if (auto *label = toast->findChild<QLabel *>(QStringLiteral("ToastLabel")))
            result.append(label->text());
    }
    return result;
}

void discardAll()
{
    qDeleteAll(alive());
}

} // namespace Toasts
