/*
 * Starts a child with its output sent to files in a temporary directory, polls it until it ends or
 * is killed, then reads the files back. run() owns the directory and the Outcome; the start()
 * built for the platform fills in the status and the measurements, and run() adds the output once
 * start() has returned. Between polls the wait goes through QTest::qWait, which keeps the calling
 * thread's events going. Because the output goes to files rather than pipes, a child that writes a
 * lot does not block while nobody reads.
 */
#include "measuredprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

namespace {

#ifdef Q_OS_WIN

// The handle is made inheritable because the child is to use it as its own stdout or stderr; a
// plain handle would mean nothing in the other process.
HANDLE inheritableFile(const QString &path)
{
    SECURITY_ATTRIBUTES inherit {};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    return CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                       GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The command line as the child's C runtime splits it again.
QString commandLine(const QString &program, const QStringList &arguments)
{
    QStringList parts;
    for (const QString &part : QStringList(program) + arguments) {
        parts.append(part.contains(QLatin1Char(' ')) ? QLatin1Char('"') + part + QLatin1Char('"')
                                                     : part);
    }
    return parts.join(QLatin1Char(' '));
}

// Returns false only when the child could not be created. A child killed at the deadline still
// gives true, with finished left false.
bool start(const QString &program, const QStringList &arguments,
           const QProcessEnvironment &environment, const QString &outPath, const QString &errPath,
           MeasuredProcess::Outcome *outcome, int deadlineMs)
{
    HANDLE out = inheritableFile(outPath);
    HANDLE err = inheritableFile(errPath);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // STARTF_USESTDHANDLES replaces all three standard handles together, so stdin has to be passed
    // on explicitly.
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    // Each entry ends in a null and one more null ends the block: A=1 and B=2 become "A=1", null,
    // "B=2", null, null. Windows expects the entries sorted by name without regard to case.
    QString block;
    QStringList keys = environment.keys();
    keys.sort(Qt::CaseInsensitive);
    for (const QString &key : keys)
        block += key + QLatin1Char('=') + environment.value(key) + QChar(0);
    block += QChar(0);
    // Kept in a variable of its own because CreateProcessW may write into the command line it is
    // given.
    QString line = commandLine(QDir::toNativeSeparators(program), arguments);
    PROCESS_INFORMATION process {};
    QElapsedTimer clock;
    clock.start();
    // TRUE lets the child inherit the two file handles, and CREATE_UNICODE_ENVIRONMENT tells
    // Windows that the block is UTF-16 rather than ANSI text.
    const bool started = CreateProcessW(
        nullptr, reinterpret_cast<wchar_t *>(line.data()), nullptr, nullptr, TRUE,
        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr, &startup, &process);
    // The child has its own copies by now. Closing ours before looking at the result covers the
    // failed start too.
    CloseHandle(out);
    CloseHandle(err);
    if (!started)
        return false;
    outcome->started = true;
    // The peak is asked for while the child runs as well as once it has
    // ended: Wine forgets a process's counters when it ends, while Windows
    // keeps them for as long as a handle is open.
    const auto askPeak = [&] {
        PROCESS_MEMORY_COUNTERS memory {};
        memory.cb = sizeof memory;
        if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory))
            outcome->peakKiB = qMax(outcome->peakKiB, qint64(memory.PeakWorkingSetSize / 1024));
    };
    bool killed = false;
    // A timeout of 0 only asks whether the child has ended; a longer one would stop this thread's
    // event loop.
    while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        askPeak();
        if (clock.elapsed() > deadlineMs) {
            TerminateProcess(process.hProcess, 1);
            // TerminateProcess returns before the process is gone; the exit code read below is
            // final only after this wait.
            WaitForSingleObject(process.hProcess, INFINITE);
            killed = true;
            break;
        }
        QTest::qWait(5);
    }
    outcome->elapsedMs = clock.elapsed();
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    outcome->finished = !killed;
    outcome->exitCode = int(code);
    askPeak();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

#else

// What is started here is peakrss, so a program that cannot be run still counts as started:
// peakrss then exits with 127 and its message lands in the stderr file.
bool start(const QString &program, const QStringList &arguments,
           const QProcessEnvironment &environment, const QString &outPath, const QString &errPath,
           MeasuredProcess::Outcome *outcome, int deadlineMs)
{
    // The program runs under peakrss, which reports its peak; both in a
    // process group of their own, so that a kill at the deadline ends both.
    const QString report = QFileInfo(outPath).dir().filePath(QStringLiteral("peak"));
    std::vector<QByteArray> argumentBytes { QByteArrayLiteral(VELMORA_PEAK_RSS_EXECUTABLE),
                                            QFile::encodeName(report), QFile::encodeName(program) };
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<QByteArray> environmentBytes;
    for (const QString &entry : environment.toStringList())
        environmentBytes.push_back(entry.toLocal8Bit());
    // The lists point into the byte arrays, which must therefore stay alive and unchanged until
    // posix_spawn has returned. The closing null pointer marks the end of argv and envp.
    const auto pointers = [](std::vector<QByteArray> &bytes) {
        std::vector<char *> list;
        for (QByteArray &item : bytes)
            list.push_back(item.data());
        list.push_back(nullptr);
        return list;
    };
    std::vector<char *> argv = pointers(argumentBytes);
    std::vector<char *> envp = pointers(environmentBytes);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray outName = QFile::encodeName(outPath);
    const QByteArray errName = QFile::encodeName(errPath);
    // Descriptors 1 and 2 are opened in the child before peakrss begins, and the measured program
    // inherits them from it.
    posix_spawn_file_actions_addopen(&actions, 1, outName.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errName.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered after the child's own pid, which is what makes
    // kill(-child) below reach peakrss and the program together.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    QElapsedTimer clock;
    clock.start();
    const int spawned =
        posix_spawn(&child, argv.front(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return false;
    outcome->started = true;

    int status = 0;
    bool killed = false;
    for (;;) {
        // With WNOHANG the call gives 0 while the child runs, so the loop can go on to the
        // deadline and the event loop.
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            break;
        if (ended < 0 && errno != EINTR)
            return true; // reaped by someone else: nothing is known of it
        // The loop goes on after the kill until waitpid has collected the child, so no zombie
        // stays behind and status is filled in; the flag keeps the signal from being sent twice.
        if (!killed && clock.elapsed() > deadlineMs) {
            kill(-child, SIGKILL);
            killed = true;
        }
        QTest::qWait(5);
    }
    outcome->elapsedMs = clock.elapsed();
    outcome->finished = !killed;
    // A program ended by signal 11 shows as 139, since peakrss turns it into 128 + 11. A negative
    // value means that peakrss itself was ended: -9 after the kill at the deadline.
    outcome->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    QFile peak(report);
    // A peakrss killed before it wrote its report leaves no file, and the peak stays 0.
    if (peak.open(QIODevice::ReadOnly))
        outcome->peakKiB = peak.readAll().trimmed().toLongLong();
    return true;
}

#endif

} // namespace

namespace MeasuredProcess {

Outcome run(const QString &program, const QStringList &arguments,
            const QProcessEnvironment &environment, int deadlineMs)
{
    Outcome outcome;
    // Removed with all its files when run() returns, hence the output is copied into the outcome
    // first.
    QTemporaryDir directory;
    const QString outPath = directory.filePath(QStringLiteral("stdout"));
    const QString errPath = directory.filePath(QStringLiteral("stderr"));
    if (!start(program, arguments, environment, outPath, errPath, &outcome, deadlineMs))
        return outcome;
    QFile out(outPath);
    if (out.open(QIODevice::ReadOnly))
        outcome.out = out.readAll();
    QFile err(errPath);
    if (err.open(QIODevice::ReadOnly))
        outcome.err = err.readAll();
    return outcome;
}

} // namespace MeasuredProcess
