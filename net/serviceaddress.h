#pragma once

#include <QString>

// Where the web service lives. The address is compiled in (the CMake cache
// variable VELMORA_DEFAULT_BASE_URL) and can be replaced at run time with the
// environment variable VELMORA_BASE_URL; ServiceSettings reads both once.
namespace ServiceAddress {

// The name of the environment variable that overrides the compiled-in address.
extern const char *const environmentVariable;

QString compiledDefault();

// The candidate without its trailing slashes when it is a web address (see
// WebAddress) without a query or fragment; an empty string otherwise.
QString normalised(const QString &candidate);

} // namespace ServiceAddress
