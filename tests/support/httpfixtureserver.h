#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTcpServer>

// A tiny HTTP/1.1 server on 127.0.0.1 for tests. It answers each path with a
// canned response (any status, headers, body, delay, or a dropped
// connection), records every request line and counts connections. It runs in
// the test's own thread, served by whatever event loop is running.
class HttpFixtureServer : public QObject
{
    Q_OBJECT

public:
    struct Response
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
        bool dropConnection = false; // close without answering
        bool keepAlive = false; // leave the connection open for more requests
    };

    explicit HttpFixtureServer(QObject *parent = nullptr);
    ~HttpFixtureServer() override;

    // The server's base address, e.g. "http://127.0.0.1:41234".
    QString baseUrl() const;
    QString url(const QString &path) const;

    // Answers requests whose path (the target without its query) is path.
    // Paths without a response get 404.
    void setResponse(const QString &path, const Response &response);
    void setResponse(const QString &path, int status, const QByteArray &body,
                     const QByteArray &contentType = "application/json");

    QStringList requestLines() const { return m_requestLines; }
    int connectionCount() const { return m_connectionCount; }

private:
    Q_DISABLE_COPY_MOVE(HttpFixtureServer)

    void acceptConnection();
    void answer(class QTcpSocket *socket, const QByteArray &requestLine);

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    QStringList m_requestLines;
    int m_connectionCount = 0;
};
Q_DECLARE_METATYPE(HttpFixtureServer::Response)
