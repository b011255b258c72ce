#pragma once

class QString;

// Opens a link from the web service in the user's default browser. Only
// absolute http and https links are handed to the system: the service's
// documents are not trusted to launch local files or other schemes' handlers.
// Returns whether the link was handed on and the system accepted it.
bool openWebLink(const QString &link);
