#pragma once

#include <QString>

// Links from the web service are handed to the system only when they are
// absolute http or https links with a host (see WebAddress), and nothing
// stands before the host: the service's documents are not trusted to launch
// local files or other schemes' handlers, nor to dress one host up as another
// ("http://download.velmora.example@evil.example/setup.exe" leads to
// evil.example).
//
// Nor may a link hold a character that is not there to be seen: a control
// character (C0, DEL, C1), a format character (the bidi embeddings,
// overrides, isolates and marks, the zero-width spaces and joiners, U+FEFF,
// the soft hyphen, the tag characters), a line or paragraph separator or an
// unpaired surrogate, whether written out or percent-encoded. Such a link
// shows one thing and leads to another: a right-to-left override turns
// "setup\u202Eexe.txt" into "setuptxt.exe" on screen, a newline ends the
// text a pasted command shows, a zero-width space in the host vanishes on
// the way to the browser. No vendor's download or customer-service link
// needs one.
bool isWebLink(const QString &link);

// Why the link is not handed to the system, for the log and the vendor's
// check; empty when it is.
QString webLinkProblem(const QString &link);

// The one form of a web link the user gets, whether the browser opens it or
// the clipboard takes it: fully percent-encoded, a host beyond ASCII in its
// "xn--" form, as Qt hands a link to the system. Empty when the link is not
// a web link.
QString normalisedWebLink(const QString &link);

// The text with each character a link may not hold written as "<U+202E>",
// so that printing it shows where they are instead of obeying them.
QString visibleLinkText(const QString &text);

// How a web link's host is spelled, for the vendor's check: a host beyond
// ASCII may pass for another ("xn--vlmora-3of.example" reads
// "velmora.example", its "е" a Cyrillic letter).
struct WebLinkHost
{
    enum class Spelling {
        Ascii, // letters, digits, "-" and "." only, no "xn--" label
        NotAscii, // beyond ASCII, each label in one script or in a usual
                  // mixture (Latin with Han and Japanese, Bopomofo or Hangul)
        MixedScripts, // a label that mixes scripts otherwise
    };
    Spelling spelling = Spelling::Ascii;
    QString unicode; // the host as it reads, "xn--" labels decoded where Qt can
    QString link; // the normalised link, as the browser gets it
};

// Empty (Ascii, no link) when the link is not a web link.
WebLinkHost webLinkHost(const QString &link);

enum class WebLinkResult {
    Opened, // the system took the link
    NotAWebLink, // not a web link (see isWebLink): nothing was tried
    NotOpened, // the system refused it, e.g. no browser to launch
};

// Opens a web link, in its normalised form, in the user's default browser.
WebLinkResult openWebLink(const QString &link);
