#pragma once

class QString;

// Links from the web service are handed to the system only when they are
// absolute http or https links with a host: the service's documents are not
// trusted to launch local files or other schemes' handlers.
bool isWebLink(const QString &link);

enum class WebLinkResult {
    Opened, // the system took the link
    NotAWebLink, // empty, or not an http or https link: nothing was tried
    NotOpened, // the system refused it, e.g. no browser to launch
};

// Opens a web link in the user's default browser.
WebLinkResult openWebLink(const QString &link);
