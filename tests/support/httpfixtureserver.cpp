#include "httpfixtureserver.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

HttpFixtureServer::HttpFixtureServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpFixtureServer::acceptConnection);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("HttpFixtureServer: cannot listen on 127.0.0.1");
}

HttpFixtureServer::~HttpFixtureServer() = default;

QString HttpFixtureServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

QString HttpFixtureServer::url(const QString &path) const
{
    return baseUrl() + path;
}

void HttpFixtureServer::setResponse(const QString &path, const Response &response)
{
    m_responses.insert(path, response);
}

void HttpFixtureServer::setResponse(const QString &path, int status, const QByteArray &body,
                                    const QByteArray &contentType)
{
    Response response;
    response.status = status;
    response.body = body;
    response.headers.append({ "Content-Type", contentType });
    setResponse(path, response);
}

void HttpFixtureServer::acceptConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connectionCount;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // Only request heads matter: every request here is a GET.
            QByteArray buffered = socket->property("buffer").toByteArray() + socket->readAll();
            int end = buffered.indexOf("\r\n\r\n");
            while (end >= 0) {
                const QByteArray head = buffered.left(end);
                buffered.remove(0, end + 4);
                answer(socket, head.split('\r').first());
                end = buffered.indexOf("\r\n\r\n");
            }
            socket->setProperty("buffer", buffered);
        });
    }
}

void HttpFixtureServer::answer(QTcpSocket *socket, const QByteArray &requestLine)
{
    m_requestLines.append(QString::fromLatin1(requestLine));

    const QList<QByteArray> parts = requestLine.split(' ');
    const QByteArray target = parts.value(1);
    const QString path = QString::fromLatin1(target.split('?').first());

    Response response;
    response.status = 404;
    response.body = "<html><body>not found</body></html>";
    response = m_responses.value(path, response);

    auto send = [socket, response] {
        if (response.dropConnection) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
            + reasonPhrase(response.status) + "\r\n";
        for (const auto &header : response.headers)
            head += header.first + ": " + header.second + "\r\n";
        if (response.status != 204)
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += response.keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        socket->write(head);
        if (response.status != 204)
            socket->write(response.body);
        if (!response.keepAlive)
            socket->disconnectFromHost();
    };

    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, socket, send);
    else
        send();
}
