#pragma once

#include <QString>

// How long a web request may take. The limit is compiled in (the CMake cache
// variable VELMORA_DEFAULT_NETWORK_TIMEOUT, in seconds) and can be replaced at
// run time with the environment variable VELMORA_NETWORK_TIMEOUT;
// ServiceSettings reads both once.
//
// A request is aborted when no byte has arrived for the limit, and when it has
// lasted totalFactor times the limit in all, so that a service that drips its
// answer cannot hold the program either.
namespace NetworkTimeout {

// The name of the environment variable that overrides the compiled-in limit.
extern const char *const environmentVariable;

// The whole request may last this many times the limit.
constexpr int totalFactor = 4;

// The largest limit accepted, in seconds (a day).
constexpr int maximumSeconds = 24 * 60 * 60;

int compiledDefault();

// The candidate as a number of seconds when it is a whole number from 1 to
// maximumSeconds; 0 otherwise.
int parsed(const QString &candidate);

} // namespace NetworkTimeout
