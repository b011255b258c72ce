#include "app/commandline.h"
#include "app/startup.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    if (!CommandLine::wantsWindow(arguments)) {
        QCoreApplication app(argc, argv);
        Startup::useChineseTexts();
        return CommandLine::runInConsole(arguments);
    }

    Startup::setApplicationAttributes();
    QApplication app(argc, argv);
    return Startup::run();
}
