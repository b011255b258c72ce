#include "app/runningcopymutex.h"

#include "httpfixtureserver.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

// Whether some process holds the named mutex.
bool mutexExists(const QString &name)
{
#ifdef Q_OS_WIN
    HANDLE handle = OpenMutexW(SYNCHRONIZE, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
    if (!handle)
        return false;
    CloseHandle(handle);
    return true;
#else
    Q_UNUSED(name)
    return false;
#endif
}

QString helperExecutable()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("velmora-helper.exe"));
}

} // namespace

// The mutex the Windows installer and uninstaller look for before they touch
// the program's files (packaging/windows/NSIS.template.in builds its name the
// same way).
class TestRunningCopyMutex : public QObject
{
    Q_OBJECT

private slots:
    void namedForProductAndUser();
    void heldForTheObjectsLifetime();
    void heldWhileTheProgramRuns();
};

void TestRunningCopyMutex::namedForProductAndUser()
{
#ifdef Q_OS_WIN
    wchar_t user[257] = {};
    DWORD length = 257;
    QVERIFY(GetUserNameW(user, &length));
    QCOMPARE(RunningCopyMutex::name(),
             QStringLiteral("Local\\VelmoraHelper-" CONFIGURED_PRODUCT_ID "-")
                 + QString::fromWCharArray(user));
#else
    QCOMPARE(RunningCopyMutex::name(), QString());
#endif
}

void TestRunningCopyMutex::heldForTheObjectsLifetime()
{
#ifndef Q_OS_WIN
    QSKIP("only Windows has the installer that looks for it");
#endif
    const QString name = RunningCopyMutex::name();
    QVERIFY(!mutexExists(name));
    {
        const RunningCopyMutex running;
        QVERIFY(running.isHeld());
        QVERIFY(mutexExists(name));
    }
    QVERIFY(!mutexExists(name));
    // Let go of before the object goes, as a program that must end at once
    // does.
    {
        RunningCopyMutex running;
        QVERIFY(mutexExists(name));
        running.release();
        QVERIFY(!running.isHeld());
        QVERIFY(!mutexExists(name));
    }
    QVERIFY(!mutexExists(name));
}

// The real program, whatever it is doing (here: waiting for a service that
// never answers), and gone once the program has ended.
void TestRunningCopyMutex::heldWhileTheProgramRuns()
{
#ifndef Q_OS_WIN
    QSKIP("only Windows has the installer that looks for it");
#endif
    HttpFixtureServer server;
    HttpFixtureServer::Response stalled;
    stalled.stall = true;
    server.setResponse(QStringLiteral("/velmora/public/product.json"), stalled);

    const QString name = RunningCopyMutex::name();
    QVERIFY(!mutexExists(name));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_BASE_URL"),
                       server.baseUrl() + QStringLiteral("/velmora"));
    process.setProcessEnvironment(environment);
    process.start(helperExecutable(), QStringList());
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.requestLines().size() == 1, 20000);
    QVERIFY(mutexExists(name));
    process.kill();
    QVERIFY(process.waitForFinished());
    QTRY_VERIFY(!mutexExists(name));
}

QTEST_GUILESS_MAIN(TestRunningCopyMutex)
#include "tst_runningcopymutex.moc"
