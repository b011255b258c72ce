#include "logcapture.h"

namespace {
LogCapture *active = nullptr;
}

LogCapture::LogCapture()
{
    Q_ASSERT(!active);
    active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    active = nullptr;
}

QStringList LogCapture::debugLines() const
{
    const QMutexLocker lock(&m_mutex);
    return m_debugLines;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!active)
        return;
    if (type == QtDebugMsg && qstrcmp(context.category, "default") == 0) {
        const QMutexLocker lock(&active->m_mutex);
        active->m_debugLines.append(message);
        return;
    }
    if (active->m_previous)
        active->m_previous(type, context, message);
}
