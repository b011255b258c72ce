#pragma once

#include "net/signingkey.h"

#include <QString>

// What the program needs to know of its web service, read and checked once
// at start and handed to the client (HTTPClient::setSettings): the base
// address every service path is appended to, the id of the one product this
// helper serves, the network time limit in seconds, and the vendor's key
// that signs the service's files (none: nothing is checked).
struct ServiceSettings
{
    QString baseUrl;
    QString productId;
    int timeoutSeconds = 0;
    SigningKey signingKey;

    // The values this build was configured with (the CMake cache variables
    // VELMORA_DEFAULT_BASE_URL, VELMORA_PRODUCT_ID,
    // VELMORA_DEFAULT_NETWORK_TIMEOUT and VELMORA_SIGNING_KEY), unchecked: a
    // compiled-in key that does not read gives no key here.
    static ServiceSettings compiledIn();

    // The compiled-in values, replaced by the environment variables
    // VELMORA_BASE_URL, VELMORA_NETWORK_TIMEOUT and VELMORA_SIGNING_KEY where
    // they are set and not empty. Throws std::runtime_error with a message for the user when a
    // value is unusable, the compiled-in address included: a bad setting is
    // reported, never silently replaced.
    static ServiceSettings fromEnvironment();

    // The signing key alone as fromEnvironment() reads it: the build's key
    // or VELMORA_SIGNING_KEY's, none when neither is set. Throws alike.
    static SigningKey signingKeyFromEnvironment();
};
