#pragma once

#include <QMutex>
#include <QScopedPointer>
#include <QWaitCondition>

class QThread;
class RunningCopyMutex;

// Makes the program keep its word once it has decided to end: the user gave
// up on start-up, a quit came, the check is done. From that moment the
// orderly way out (destructors, Qt's own clean-up) has a short while; should
// it not be through by then, because it waits for a thread nothing can
// interrupt (Qt's host-name lookups, a picture in its decoder), the process
// ends itself with the status decided on: the log gets a line saying so and
// is flushed, and the running-copy mutex is released first.
//
// Lives around the application object, so that its destructor, which calls
// the deadline off, marks the end of the orderly way out.
class ExitDeadline
{
public:
    // How long the orderly way out may take: well within a second.
    static constexpr int defaultDelayMs = 500;

    explicit ExitDeadline(RunningCopyMutex &runningCopy, int delayMs = defaultDelayMs);
    ~ExitDeadline();

    // The program ends with exitCode, from now. The first call counts; from
    // any thread.
    void arm(int exitCode);

private:
    Q_DISABLE_COPY_MOVE(ExitDeadline)

    void waitThenEnd();

    RunningCopyMutex &m_runningCopy;
    const int m_delayMs;
    QMutex m_mutex;
    QWaitCondition m_calledOff;
    bool m_armed = false;
    bool m_off = false;
    int m_exitCode = 0;
    QScopedPointer<QThread> m_thread;
};
