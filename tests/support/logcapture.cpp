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

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!active)
        return;
    if (type == QtDebugMsg && qstrcmp(context.category, "default") == 0) {
        active->m_debugLines.append(message);
        return;
    }
    if (active->m_previous)
        active->m_previous(type, context, message);
}
