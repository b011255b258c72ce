#pragma once

#include <QString>

#include <stdexcept>

// A failed web request. what() is the fixed message the callers show or log;
// the address and the reason are there for the people who must find out what
// went wrong (Qt's error string, the HTTP status, or the limit that was passed).
class RequestError : public std::runtime_error
{
public:
    RequestError(const char *message, QString address, QString reason);

    const QString &address() const { return m_address; }
    const QString &reason() const { return m_reason; }

private:
    QString m_address;
    QString m_reason;
};
