#pragma once

#include <QString>

// Where the web service lives, and which product it is asked about. The
// address is compiled in (the CMake cache variable VELMORA_DEFAULT_BASE_URL)
// and can be replaced at run time with the environment variable
// VELMORA_BASE_URL; the product id is compiled in (VELMORA_PRODUCT_ID).
namespace ServiceAddress {

// The name of the environment variable that overrides the compiled-in address.
extern const char *const environmentVariable;

QString compiledDefault();

// The candidate without its trailing slashes when it is an absolute http or
// https address with a host and without a query or fragment; an empty string
// otherwise.
QString normalised(const QString &candidate);

// The base address every service request starts with. Throws
// std::runtime_error (with a message for the user) when VELMORA_BASE_URL is
// set to something that is not a usable address: a bad setting is reported,
// never silently replaced by the default.
QString baseUrl();

// The id of the one product this helper serves, as the service knows it.
QString productId();

} // namespace ServiceAddress
