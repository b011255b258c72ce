#pragma once

#include <QList>
#include <QStringList>

class ToastWindow;

namespace Toasts {

// The toast windows alive now, oldest first as Qt lists them.
QList<ToastWindow *> alive();

// The texts of the toasts alive now.
QStringList texts();

// Deletes every toast, so that one test's notices do not leak into the next.
void discardAll();

} // namespace Toasts
