/*
 * Builds the error, moving the address and reason into its fields.
 */
#include "net/requesterror.h"

RequestError::RequestError(const char *message, QString address, QString reason)
    : std::runtime_error(message)
    , m_address(std::move(address))
    , m_reason(std::move(reason))
{ }
