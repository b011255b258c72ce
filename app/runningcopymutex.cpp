#include "app/runningcopymutex.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <iterator>
#endif

QString RunningCopyMutex::name()
{
#ifdef Q_OS_WIN
    // The user's name keeps the mutexes of two users apart where they share a
    // session (Local\ is per session); user names hold no backslash.
    wchar_t user[257] = {};
    DWORD length = DWORD(std::size(user));
    if (!GetUserNameW(user, &length))
        return QString();
    return QStringLiteral("Local\\" VELMORA_RUNNING_MUTEX "-") + QString::fromWCharArray(user);
#else
    return QString();
#endif
}

RunningCopyMutex::RunningCopyMutex()
{
#ifdef Q_OS_WIN
    const QString mutexName = name();
    if (!mutexName.isEmpty())
        m_handle = CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(mutexName.utf16()));
#endif
}

RunningCopyMutex::~RunningCopyMutex()
{
    release();
}

void RunningCopyMutex::release()
{
#ifdef Q_OS_WIN
    if (void *handle = m_handle.exchange(nullptr))
        CloseHandle(handle);
#endif
}

bool RunningCopyMutex::isHeld() const
{
    return m_handle != nullptr;
}
