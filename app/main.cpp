#include "app/exitdeadline.h"
#include "app/runningcopymutex.h"
#include "app/startup.h"
#include "cli/commandline.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // For as long as the program runs, whatever it was started for.
    RunningCopyMutex runningCopy;
    // Around the application object, whose destructor may wait for threads
    // nothing can interrupt (Qt's host-name lookups).
    ExitDeadline exitDeadline(runningCopy);
    // Names the program's application-data folder (the signing record's),
    // whatever the executable is called; the organization stays empty.
    QCoreApplication::setApplicationName(QStringLiteral("velmora-helper"));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    if (CommandLine::wantsConsole(arguments)) {
        QCoreApplication app(argc, argv);
        Startup::useChineseTexts();
        const int status = CommandLine::runInConsole(QCoreApplication::arguments());
        exitDeadline.arm(status);
        return status;
    }

    Startup::setApplicationAttributes();
    QApplication app(argc, argv);
    // What is left once Qt has taken its own options.
    if (!CommandLine::acceptsWindowArguments(QCoreApplication::arguments()))
        return 2;
    return Startup::run(Startup::connectingWindowDelayMs, &exitDeadline);
}
