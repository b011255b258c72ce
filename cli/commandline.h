#pragma once

#include <QStringList>

// The program's command line. The console options (--help, --version,
// --check) are looked for before any application object exists, so that they
// work without a display. Everything else is left to QApplication first:
// whatever it does not take for itself (-platform, -style, -reverse, -title
// and the rest of Qt's options) is refused.
namespace CommandLine {

// Whether the arguments (argv[0] first) ask for one of the console options.
bool wantsConsole(const QStringList &arguments);

// Does what the arguments ask for, in the console; needs a QCoreApplication.
// Returns the exit status: 0 done; for --check, 1 when the service has
// problems; 2 for a command line that cannot be understood.
int runInConsole(const QStringList &arguments);

// Whether nothing is left of the arguments (argv[0] first) once QApplication
// has taken its own; otherwise says so on stderr. The program then ends with
// status 2.
bool acceptsWindowArguments(const QStringList &arguments);

} // namespace CommandLine
