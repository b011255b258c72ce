#include "postedevents.h"

#include <QObject>
#include <QTest>

namespace PostedEvents {

bool delivered(int timeoutMs)
{
    // Posted events of one thread are delivered in order, so the marker runs
    // only after everything posted before it.
    bool ran = false;
    QObject context;
    QMetaObject::invokeMethod(
        &context, [&ran] { ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&ran] { return ran; }, timeoutMs);
}

} // namespace PostedEvents
