#pragma once

#include "net/signingkey.h"

#include <QString>

// What the program needs to know of its web service, read and checked once
// at start and handed to the client (HTTPClient::setSettings): the base
// address every service path is appended to, the id of the one product this
// helper serves, the network time limit in seconds, the vendor's key that
// signs the service's files (none: nothing is checked), and how signatures
// are judged (see SignaturePolicy).
struct ServiceSettings
{
    QString baseUrl;
    QString productId;
    int timeoutSeconds = 0;
    SigningKey signingKey;
    // Days after its signing that a signature is refused; 0: no limit.
    int signatureMaxAgeDays = 0;
    // Whether minisign's legacy signatures ("Ed") count as well as "ED".
    bool legacySignatures = false;

    // The values this build was configured with (the CMake cache variables
    // VELMORA_DEFAULT_BASE_URL, VELMORA_PRODUCT_ID,
    // VELMORA_DEFAULT_NETWORK_TIMEOUT, VELMORA_SIGNING_KEY,
    // VELMORA_SIGNATURE_MAX_AGE_DAYS and VELMORA_LEGACY_SIGNATURES),
    // unchecked: a compiled-in key that does not read gives no key here.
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
