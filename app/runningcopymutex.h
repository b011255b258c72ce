#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

// Tells the installer and the uninstaller that the program is running: on
// Windows a named mutex, one per product and user, held for as long as this
// object lives. They look for it before they touch any file and ask the user
// to close the program, since Windows keeps the files of a running program in
// place and an install or uninstall would end half done. Elsewhere it does
// nothing.
class RunningCopyMutex
{
public:
    RunningCopyMutex();
    ~RunningCopyMutex();

    // The mutex's name: "Local\<VELMORA_RUNNING_MUTEX>-<user name>", as the
    // installer script builds it too; empty where there is none.
    static QString name();

    bool isHeld() const;

    // Lets go of the mutex now rather than with the object; from any thread.
    void release();

private:
    Q_DISABLE_COPY_MOVE(RunningCopyMutex)

    std::atomic<void *> m_handle { nullptr };
};
