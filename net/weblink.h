#pragma once

class QString;

// Links from the web service are handed to the system only when they are
// absolute http or https links with a host (see WebAddress), and nothing
// stands before the host: the service's documents are not trusted to launch
// local files or other schemes' handlers, nor to dress one host up as another
// ("http://download.velmora.example@evil.example/setup.exe" leads to
// evil.example).
bool isWebLink(const QString &link);

// Why the link is not handed to the system, for the log and the vendor's
// check; empty when it is.
QString webLinkProblem(const QString &link);

enum class WebLinkResult {
    Opened, // the system took the link
    NotAWebLink, // not a web link (see isWebLink): nothing was tried
    NotOpened, // the system refused it, e.g. no browser to launch
};

// Opens a web link in the user's default browser.
WebLinkResult openWebLink(const QString &link);
