/*
 * Gives Qt one factory function that chooses an accessible interface by class name, then confirms
 * the object's real type with a cast before wrapping it.
 */
#include "widgets/accessiblefactory.h"

#include "widgets/customcombobox.h"
#include "widgets/customcomboboxaccessible.h"
#include "widgets/customlabel.h"
#include "widgets/customlabelaccessible.h"
#include "widgets/toastaccessible.h"
#include "widgets/toastwindow.h"

#include <QAccessible>

namespace {

QAccessibleInterface *create(const QString &className, QObject *object)
{
    if (className == QLatin1String("CustomComboBox")) {
        if (auto *combo = qobject_cast<CustomComboBox *>(object))
            return new CustomComboBoxAccessible(combo);
    } else if (className == QLatin1String("CustomLabel")) {
        if (auto *label = qobject_cast<CustomLabel *>(object))
            return new CustomLabelAccessible(label);
    } else if (className == QLatin1String("ToastWindow")) {
        if (auto *toast = qobject_cast<ToastWindow *>(object))
            return new ToastAccessible(toast);
    }
    // Null means this factory has no answer, and Qt goes on to other factories and parent class
    // names.
    return nullptr;
}

} // namespace

namespace AccessibleFactory {

void install()
{
    // A static's initialiser runs once, so repeated calls register nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(&create);
        return true;
    }();
    Q_UNUSED(installed)
}

} // namespace AccessibleFactory
