#include "app/exitdeadline.h"

#include "app/runningcopymutex.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>
#include <QThread>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

// At once, without running anything more of the program: no destructor, no
// exit handler, no DLL's clean-up, any of which may wait for the very
// threads that hold the program up.
[[noreturn]] void endNow(int exitCode)
{
#ifdef Q_OS_WIN
    TerminateProcess(GetCurrentProcess(), UINT(exitCode));
#endif
    std::_Exit(exitCode);
}

} // namespace

ExitDeadline::ExitDeadline(RunningCopyMutex &runningCopy, int delayMs)
    : m_runningCopy(runningCopy)
    , m_delayMs(delayMs)
{ }

ExitDeadline::~ExitDeadline()
{
    {
        const QMutexLocker lock(&m_mutex);
        m_off = true;
        m_calledOff.wakeAll();
    }
    if (m_thread)
        m_thread->wait();
}

void ExitDeadline::arm(int exitCode)
{
    const QMutexLocker lock(&m_mutex);
    if (m_armed || m_off)
        return;
    m_armed = true;
    m_exitCode = exitCode;
    m_thread.reset(QThread::create([this] { waitThenEnd(); }));
    m_thread->start();
}

void ExitDeadline::waitThenEnd()
{
    QMutexLocker lock(&m_mutex);
    const QDeadlineTimer deadline(m_delayMs, Qt::PreciseTimer);
    while (!m_off && m_calledOff.wait(&m_mutex, deadline)) { }
    if (m_off)
        return;
    qDebug().noquote()
        << QStringLiteral("程序在 %1 毫秒内未能正常退出，不再等待仍在运行的工作").arg(m_delayMs);
    std::fflush(nullptr);
    m_runningCopy.release();
    endNow(m_exitCode);
}
