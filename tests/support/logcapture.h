#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the debug lines written while it exists (one capture at a time),
// from any thread. Warnings and worse still reach the previous handler.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();

    QStringList debugLines() const;

private:
    Q_DISABLE_COPY_MOVE(LogCapture)

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QtMessageHandler m_previous = nullptr;
    QStringList m_debugLines;
};
