#pragma once

class ExitDeadline;

// The program's start-up sequence, kept out of main() so that tests can run it.
namespace Startup {

// Application attributes that must be set before the QApplication exists.
void setApplicationAttributes();

// Makes the program speak Chinese whatever the locale: Chinese number and
// date formats, and Qt's own texts (buttons of message boxes, context menus)
// from Qt's Chinese translation when it is installed. Needs an application
// object; returns whether the translation was found.
bool useChineseTexts();

// How long start-up may take before the window that says the program is
// waiting for the service appears.
constexpr int connectingWindowDelayMs = 500;

// Fits the windows' scale to the screen, reads the settings, applies the style
// sheet, reads the product description, opens the dressed main window and runs
// the event loop. Needs a
// QApplication. Returns the event loop's exit code, or -1 when the settings
// or the product description could not be read. With a deadline, arms it in
// the moment the program's end is decided: start-up gave up, or the event
// loop has returned.
int run(int connectingWindowDelayMs = Startup::connectingWindowDelayMs,
        ExitDeadline *deadline = nullptr);

} // namespace Startup
