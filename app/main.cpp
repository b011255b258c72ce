#include "app/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Startup::setApplicationAttributes();
    QApplication app(argc, argv);
    return Startup::run();
}
