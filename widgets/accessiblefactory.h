#pragma once

// Screen readers meet the program's own widgets as what they are to the
// user: the version chooser by its name, the clickable labels as buttons
// named by their text, a toast as an alert carrying its message. Installed
// once, at start; installing it again does nothing.
namespace AccessibleFactory {

void install();

} // namespace AccessibleFactory
