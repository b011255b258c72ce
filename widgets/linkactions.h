#pragma once

class QString;
class QWidget;

// What the user's clicks on a link do, with a toast that says what happened.
// Toasts come once the click has been handled, over the window of the widget
// that asked, and never for a widget that is gone by then. A link is handed
// on in its normalised form (see normalisedWebLink), so the clipboard gets
// byte for byte what the browser gets.
namespace LinkActions {

// Opens a web link in the default browser. A link that is not a web link
// (see isWebLink: empty, not http or https, holding a hidden character)
// opens nothing and says there is no usable link; a link the system refuses
// to open (no browser to launch, say) is copied to the clipboard instead,
// with a toast telling the user to paste it into the address bar.
void open(const QString &link, QWidget *source);

// Copies a web link to the clipboard and confirms with the given toast. Any
// other link is not copied, since the user would be told to paste it into a
// browser; the clipboard is kept as it was and a toast says so.
void copy(const QString &link, const QString &confirmation, QWidget *source);

} // namespace LinkActions
