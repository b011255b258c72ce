/*
 * Serves canned HTTP responses from a loopback TCP server. Bytes are gathered per socket until a
 * request head is complete; answer() then records the request, picks a response by path and,
 * unless it stalls, adds it to the held ones. answerHeld() releases those whose awaited paths have
 * been requested, and send() writes them, leaving slow or long bodies to drip() and stream(). The
 * work is driven by signals and timers, so the thread's event loop must run. A response has to be
 * set before its request arrives, as it is chosen then.
 */
#include "httpfixtureserver.h"

#include "net/httpclient.h"
#include "net/servicesettings.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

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
    // Port 0 lets the system pick a free port, so servers running side by side don't collide;
    // baseUrl() reads the chosen port back.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("HttpFixtureServer: cannot listen on 127.0.0.1");
}

HttpFixtureServer::~HttpFixtureServer() = default;

void HttpFixtureServer::serveTheProgram(const QString &basePath) const
{
    ServiceSettings settings = ServiceSettings::compiledIn();
    // The other compiled-in settings are kept. They go to the shared HTTPClient instance, so the
    // effect reaches beyond the caller.
    settings.baseUrl = baseUrl() + basePath;
    HTTPClient::instance().setSettings(settings);
}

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

// Responses queue up per path. answer() uses them in the order added, then falls back to the one
// from setResponse(), or to 404.
void HttpFixtureServer::setResponseOnce(const QString &path, const Response &response)
{
    m_onceResponses[path].append(response);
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
            // One read may bring several heads or part of one, so complete heads are answered in
            // turn and the rest is kept on the socket for the next read.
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
    QList<Response> &once = m_onceResponses[path];
    response = once.isEmpty() ? m_responses.value(path, response) : once.takeFirst();
    // Noted before answerHeld() runs, so that this request can release responses waiting for its
    // path, its own included.
    m_requestEvents.append(QStringLiteral("opened ") + path);

    if (response.stall)
        return; // the connection stays open and silent until the client gives up
    // The answer may come after the client has left and the socket was deleted; the pointer is
    // then null and nothing is sent.
    const QPointer<QTcpSocket> alive(socket);
    const auto answerNow = [this, alive, response, path] {
        if (!alive)
            return;
        m_requestEvents.append(QStringLiteral("answered ") + path);
        emit answering(path);
        send(alive, response);
    };
    // The delay counts from the release, not from the request's arrival.
    const auto answerInTime = [alive, response, answerNow] {
        if (response.delayMs > 0 && alive)
            QTimer::singleShot(response.delayMs, alive, answerNow);
        else
            answerNow();
    };
    m_held.append({ response.afterAsked, answerInTime });
    answerHeld();
}

// True for an empty list, so a response that waits for nothing is released at once.
bool HttpFixtureServer::asked(const QStringList &paths) const
{
    for (const QString &path : paths) {
        if (!m_requestEvents.contains(QStringLiteral("opened ") + path))
            return false;
    }
    return true;
}

void HttpFixtureServer::answerHeld()
{
    for (int i = 0; i < m_held.size();) {
        // After a removal the next entry moves into place i, so i stays. The entry leaves the list
        // before its answer runs and can't be answered twice.
        if (asked(m_held.at(i).afterAsked))
            m_held.takeAt(i).answer();
        else
            ++i;
    }
}

void HttpFixtureServer::send(QTcpSocket *socket, const Response &response)
{
    if (response.dropConnection) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    const bool hasBody = response.status != 204;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reasonPhrase(response.status) + "\r\n";
    for (const auto &header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    // An endless stream (negative streamBytes) has no length to declare. Otherwise both parts
    // count: a body of 10 and 1000 streamed bytes give 1010.
    if (hasBody && response.declareLength && response.streamBytes >= 0) {
        head += "Content-Length: " + QByteArray::number(response.body.size() + response.streamBytes)
            + "\r\n";
    }
    head += response.keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    socket->write(head);

    const bool close = !response.keepAlive;
    if (!hasBody) {
        // Queued bytes are still written before the connection closes, so the head isn't cut off.
        if (close)
            socket->disconnectFromHost();
    } else if (response.dripIntervalMs > 0) {
        drip(socket, response.body, response.dripIntervalMs, close);
    } else {
        socket->write(response.body);
        m_bodyBytesSent += response.body.size();
        if (response.streamBytes != 0)
            stream(socket, response.streamBytes, response.streamPattern, close);
        else if (close)
            socket->disconnectFromHost();
    }
}

// Sends one byte per tick and closes a tick after the last: 3 bytes at 100 ms go out at 100, 200
// and 300, and the close comes at 400. The timer is the socket's child and goes with it.
void HttpFixtureServer::drip(QTcpSocket *socket, const QByteArray &bytes, int interval, bool close)
{
    auto *timer = new QTimer(socket);
    auto sent = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, socket, [=] {
        if (*sent < bytes.size()) {
            socket->write(bytes.mid((*sent)++, 1));
            ++m_bodyBytesSent;
            return;
        }
        timer->stop();
        if (close)
            socket->disconnectFromHost();
    });
    timer->start(interval);
}

void HttpFixtureServer::stream(QTcpSocket *socket, qint64 bytes, const QByteArray &pattern,
                               bool close)
{
    // Generated as the client takes it: never more than a little is queued.
    // Each chunk holds the pattern whole, so that it repeats unbroken.
    const QByteArray unit = pattern.isEmpty() ? QByteArray("x") : pattern;
    const QByteArray filler = unit.repeated(qMax(1, 64 * 1024 / unit.size()));
    const qint64 chunk = filler.size();
    const qint64 queued = 4 * chunk;
    // Shared, because the connection holds its own copy of refill and must count down the same
    // number as the call below.
    auto remaining = std::make_shared<qint64>(bytes);
    auto refill = [=] {
        // A negative count is left as it is, so the stream goes on until the client leaves. The
        // check precedes the write, so the queue can reach just under five chunks.
        while (*remaining != 0 && socket->bytesToWrite() < queued) {
            const qint64 size = *remaining < 0 ? chunk : qMin(chunk, *remaining);
            socket->write(filler.constData(), size);
            m_bodyBytesSent += size;
            if (*remaining > 0)
                *remaining -= size;
        }
        if (*remaining == 0 && close)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    refill();
}
