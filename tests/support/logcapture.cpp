#include "logcapture.h"

namespace {
LogCapture *activeCapture = nullptr;
QtMessageHandler forwardTo = nullptr;
QStringList *activeLines = nullptr;
} // namespace

LogCapture::LogCapture()
{
    Q_ASSERT(!activeCapture);
    activeCapture = this;
    activeLines = &m_debugLines;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
    forwardTo = m_previous;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    activeCapture = nullptr;
    activeLines = nullptr;
    forwardTo = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && activeLines && qstrcmp(context.category, "default") == 0) {
        activeLines->append(message);
        return;
    }
    if (forwardTo)
        forwardTo(type, context, message);
}
