#pragma once

#include <QStringList>

// The program's command line, read before any application object exists: the
// help, the version and the service check work without a display. With no
// option (or only Qt's own window-system options, such as -platform) the
// program opens its window, as it always has.
namespace CommandLine {

// Whether the arguments (argv[0] first) ask for nothing but the window.
bool wantsWindow(const QStringList &arguments);

// Does what the arguments ask for, in the console; needs a QCoreApplication.
// Returns the exit status: 0 done; for --check, 1 when the service has
// problems; 2 for a command line that cannot be understood.
int runInConsole(const QStringList &arguments);

} // namespace CommandLine
