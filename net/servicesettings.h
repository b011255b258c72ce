#pragma once

#include <QString>

// What the program needs to know of its web service, read and checked once
// at start and handed to the client (HTTPClient::setSettings): the base
// address every service path is appended to, the id of the one product this
// helper serves, and the network time limit in seconds.
struct ServiceSettings
{
    QString baseUrl;
    QString productId;
    int timeoutSeconds = 0;

    // The values this build was configured with (the CMake cache variables
    // VELMORA_DEFAULT_BASE_URL, VELMORA_PRODUCT_ID and
    // VELMORA_DEFAULT_NETWORK_TIMEOUT), unchecked.
    static ServiceSettings compiledIn();

    // The compiled-in values, replaced by the environment variables
    // VELMORA_BASE_URL and VELMORA_NETWORK_TIMEOUT where they are set and not
    // empty. Throws std::runtime_error with a message for the user when a
    // value is unusable, the compiled-in address included: a bad setting is
    // reported, never silently replaced.
    static ServiceSettings fromEnvironment();
};
