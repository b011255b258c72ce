#include "logcapture.h"

#include <QMutex>

namespace {

// Messages come from any thread: which capture is active, and its lines, are
// only touched under this lock, so a capture that ends while another thread
// logs is never written to once it is gone.
QBasicMutex activeMutex;
LogCapture *active = nullptr;

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&activeMutex);
    const bool another = active != nullptr;
    active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
    lock.unlock();
    // Outside the lock: a failed assertion logs.
    Q_ASSERT_X(!another, "LogCapture", "one capture at a time");
}

LogCapture::~LogCapture()
{
    const QMutexLocker lock(&activeMutex);
    qInstallMessageHandler(m_previous);
    active = nullptr;
}

QStringList LogCapture::debugLines() const
{
    const QMutexLocker lock(&activeMutex);
    return m_debugLines;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler previous = nullptr;
    {
        const QMutexLocker lock(&activeMutex);
        if (!active)
            return;
        if (type == QtDebugMsg && qstrcmp(context.category, "default") == 0) {
            active->m_debugLines.append(message);
            return;
        }
        previous = active->m_previous;
    }
    // Outside the lock: the previous handler may log again, or end the test.
    if (previous)
        previous(type, context, message);
}
