#include "PhotoBridgeServer_p.h"

#include "PhotoFileStore.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace PhotoBridgeHttp;

namespace {
// After an answer the bridge stops sending and reads what the phone still
// sends for this long, so a refused upload gets its answer and not a reset.
constexpr int lingerMs = 2000;
// Qt reads no further ahead than this while the header block comes in.
constexpr qint64 headerReadBuffer = 64 * 1024;
} // namespace

struct PhotoBridgeServer::Connection
{
    // headers: reading the header block; waiting: a whole header block with
    // the upload path, waiting for a body place; reading: reading the body.
    enum class State { headers, waiting, reading, storing, answering, draining };

    Connection() = default;
    Q_DISABLE_COPY(Connection)
    ~Connection()
    {
        if (spare >= 0)
            ::close(spare);
    }

    quint64 id = 0;
    QTcpSocket* socket = nullptr;
    // A second descriptor of the same socket: Qt closes its own when the
    // phone half-closes, and the answer still goes out through this one.
    int spare = -1;
    RequestReader reader;
    Session session;
    QTimer* idle = nullptr;
    QTimer* total = nullptr;
    State state = State::headers;
    bool peerGone = false;
    bool targetChecked = false;
};

PhotoBridgeServer::PhotoBridgeServer(QObject* parent)
    : QObject(parent)
{
}

PhotoBridgeServer::~PhotoBridgeServer()
{
    qDeleteAll(m_connections);
}

void PhotoBridgeServer::setTimeouts(int idleMs, int totalMs, int headerMs)
{
    m_idleMs = idleMs;
    m_totalMs = totalMs;
    m_headerMs = headerMs;
}

void PhotoBridgeServer::listen(quint64 generation, const Session& session)
{
    close();
    m_generation = generation;
    m_session = session;
    auto* server = new QTcpServer(this);
    // One waiting connection in Qt's hands; the rest wait in the system's backlog.
    server->setMaxPendingConnections(1);
    connect(server, &QTcpServer::newConnection, this, &PhotoBridgeServer::accept);
    if (!server->listen(QHostAddress::AnyIPv4, 0)) {
        const QString error = server->errorString();
        delete server;
        Q_EMIT listenFailed(generation, error);
        return;
    }
    m_server = server;
    Q_EMIT listening(generation, server->serverPort());
}

void PhotoBridgeServer::close()
{
    // Connections already taken finish with the path they were accepted for.
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
}

int PhotoBridgeServer::bodiesReading() const
{
    int n = 0;
    for (const Connection* c : m_connections)
        n += c->state == Connection::State::reading ? 1 : 0;
    return n;
}

void PhotoBridgeServer::updateAccepting()
{
    if (!m_server)
        return;
    int waiting = 0;
    bool evictable = false;
    for (const Connection* c : std::as_const(m_connections)) {
        if (c->state == Connection::State::headers || c->state == Connection::State::waiting)
            ++waiting;
        evictable = evictable || c->state == Connection::State::headers;
    }
    if (waiting >= maxWaiting && !evictable) {
        m_server->pauseAccepting();
        return;
    }
    m_server->resumeAccepting();
    if (m_server->hasPendingConnections())
        accept();
}

void PhotoBridgeServer::accept()
{
    while (m_server && m_server->hasPendingConnections()) {
        // Full: the oldest connection still reading headers makes room.
        Connection* oldest = nullptr;
        int waiting = 0;
        for (Connection* c : std::as_const(m_connections)) {
            if (c->state != Connection::State::headers && c->state != Connection::State::waiting)
                continue;
            ++waiting;
            if (c->state == Connection::State::headers && (!oldest || c->id < oldest->id))
                oldest = c;
        }
        if (waiting >= maxWaiting) {
            if (!oldest)
                break;
            finished(oldest->socket);
            continue;
        }
        QTcpSocket* socket = m_server->nextPendingConnection();
        socket->setParent(this);
        socket->setReadBufferSize(headerReadBuffer);
        auto* c = new Connection;
        c->id = m_nextConnection++;
        c->socket = socket;
        c->spare = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        c->session = m_session;
        c->idle = new QTimer(socket);
        c->idle->setSingleShot(true);
        c->total = new QTimer(socket);
        c->total->setSingleShot(true);
        m_connections.insert(c->id, c);
        const quint64 id = c->id;
        auto find = [this, id]() -> Connection* { return m_connections.value(id); };

        connect(socket, &QTcpSocket::readyRead, this, [this, find] {
            if (Connection* c = find())
                readFrom(*c);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, find] {
            Connection* c = find();
            if (!c)
                return;
            c->peerGone = true;
            if (c->state == Connection::State::headers || c->state == Connection::State::waiting
                || c->state == Connection::State::reading) {
                // What Qt holds is all there is: read it whatever the places.
                // Reading may answer and let the connection go.
                if (c->state == Connection::State::headers)
                    readHeaders(*c);
                c = find();
                if (c && c->state == Connection::State::waiting)
                    c->state = Connection::State::reading;
                if (c && c->state == Connection::State::reading)
                    readBody(*c);
                c = find();
                if (c && (c->state == Connection::State::headers || c->state == Connection::State::reading)) {
                    Q_EMIT activity(QStringLiteral("La carga llegó incompleta"));
                    respond(*c, incompleteUpload());
                }
                c = find();
            }
            if (c && (c->state == Connection::State::draining || c->state == Connection::State::answering))
                finished(c->socket);
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, find](QAbstractSocket::SocketError error) {
            Connection* c = find();
            if (!c || error == QAbstractSocket::RemoteHostClosedError)
                return;
            if (c->state == Connection::State::headers || c->state == Connection::State::waiting
                || c->state == Connection::State::reading)
                fail(*c, c->socket->errorString());
            else if (c->state != Connection::State::storing)
                finished(c->socket);
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, find] {
            Connection* c = find();
            if (!c || c->state != Connection::State::answering || c->socket->bytesToWrite() > 0)
                return;
            // Answer sent: close our side, read the rest away, then let go.
            c->state = Connection::State::draining;
            ::shutdown(int(c->socket->socketDescriptor()), SHUT_WR);
            c->idle->start(lingerMs);
        });
        auto timedOut = [this, find] {
            Connection* c = find();
            if (!c)
                return;
            // A connection that sent nothing (a browser's spare one) just closes:
            // an answer there could be read as the answer to a later request.
            if (c->state == Connection::State::headers && c->reader.size() == 0)
                finished(c->socket);
            else if (c->state == Connection::State::headers || c->state == Connection::State::reading)
                fail(*c, QStringLiteral("tiempo de espera agotado"));
            else if (c->state == Connection::State::draining || c->state == Connection::State::answering)
                finished(c->socket);
        };
        connect(c->idle, &QTimer::timeout, this, timedOut);
        connect(c->total, &QTimer::timeout, this, timedOut);
        // Until its header block is in, a connection gets a short time in all.
        c->idle->start(m_idleMs);
        c->total->start(qMin(m_headerMs, m_totalMs));

        Q_EMIT activity(QStringLiteral("Teléfono conectado"));
        if (socket->bytesAvailable() > 0)
            readFrom(*c);
    }
    updateAccepting();
}

void PhotoBridgeServer::readFrom(Connection& c)
{
    switch (c.state) {
    case Connection::State::draining:
        c.socket->readAll();
        return;
    case Connection::State::headers:
        readHeaders(c);
        return;
    case Connection::State::reading:
        readBody(c);
        return;
    default:
        return; // waiting for a place, or done reading
    }
}

void PhotoBridgeServer::readHeaders(Connection& c)
{
    while (c.state == Connection::State::headers && c.socket->bytesAvailable() > 0) {
        const Completion state = c.reader.append(c.socket->read(readChunk));
        c.idle->start(m_idleMs);
        // Another path is refused as soon as the request line is in, body or not.
        if (!c.targetChecked) {
            if (const auto matches = requestTargetIs(c.reader.buffer(), c.session.expectedPath)) {
                c.targetChecked = true;
                if (!*matches) {
                    Q_EMIT activity(QStringLiteral("Solicitud rechazada"));
                    respond(c, notFound());
                    return;
                }
            }
        }
        if (settle(c, state))
            return;
        if (!c.reader.headersRead()) {
            if (c.reader.size() > maxHeaderBlock) {
                Q_EMIT activity(QStringLiteral("Formato de subida inválido"));
                respond(c, invalidUpload());
                return;
            }
            continue;
        }
        // A whole header block for this upload: its body waits for a place.
        c.state = Connection::State::waiting;
        c.idle->stop();
        c.total->stop();
        admitWaiting();
        return;
    }
}

void PhotoBridgeServer::admitWaiting()
{
    int reading = bodiesReading();
    while (reading < maxConnections) {
        Connection* next = nullptr;
        for (Connection* c : std::as_const(m_connections)) {
            if (c->state == Connection::State::waiting && (!next || c->id < next->id))
                next = c;
        }
        if (!next)
            return;
        ++reading;
        next->state = Connection::State::reading;
        next->socket->setReadBufferSize(readChunk);
        next->idle->start(m_idleMs);
        next->total->start(m_totalMs);
        // Bytes may already be in; a later readyRead brings the rest.
        const quint64 id = next->id;
        QMetaObject::invokeMethod(this, [this, id] {
            if (Connection* c = m_connections.value(id); c && c->state == Connection::State::reading)
                readBody(*c);
        }, Qt::QueuedConnection);
    }
}

void PhotoBridgeServer::readBody(Connection& c)
{
    while (c.state == Connection::State::reading && c.socket->bytesAvailable() > 0) {
        const QByteArray bytes = c.socket->read(readChunk);
        const Completion state = c.reader.append(bytes);
        c.idle->start(m_idleMs);
        const Completion settled = c.reader.size() > maxBuffer ? Completion::tooLarge : state;
        if (settle(c, settled))
            return;
    }
}

bool PhotoBridgeServer::settle(Connection& c, Completion state)
{
    switch (state) {
    case Completion::tooLarge:
        Q_EMIT activity(QStringLiteral("La imagen supera el límite de 48 MB"));
        respond(c, PhotoBridgeHttp::tooLarge());
        return true;
    case Completion::badLength:
        respond(c, lengthUnavailable());
        return true;
    case Completion::complete:
        handle(c);
        return true;
    default:
        return false;
    }
}

void PhotoBridgeServer::fail(Connection& c, const QString& text)
{
    Q_EMIT activity(QStringLiteral("Carga interrumpida: ") + text);
    respond(c, incompleteUpload());
}

void PhotoBridgeServer::handle(Connection& c)
{
    c.state = Connection::State::storing;
    c.idle->stop();
    c.total->stop();
    admitWaiting();
    Routed routed = route(c.reader.takeBuffer(), c.session.expectedPath, c.session.allowsDocuments);
    for (const QString& text : std::as_const(routed.activities))
        Q_EMIT activity(text);
    if (routed.answer) {
        respond(c, *routed.answer);
        return;
    }
    PhotoBridgeUpload upload;
    upload.connection = c.id;
    upload.form = routed.form;
    upload.sessionID = c.session.sessionID;
    upload.entityType = c.session.entityType;
    QString folderError;
    const QString folder = routed.files.isEmpty() ? QString() : PhotoFileStore::sessionFolder(c.session.sessionID, &folderError);
    if (!routed.files.isEmpty() && folder.isEmpty())
        upload.error = folderError;
    for (QByteArray& file : routed.files) {
        if (folder.isEmpty())
            break;
        const PhotoFileStore::Stored stored = PhotoFileStore::store(file, folder, c.session.allowsDocuments);
        file = QByteArray(); // each file's bytes go as soon as it is written
        if (stored.ok)
            upload.files.append({stored.path, stored.mimeType, routed.fileName});
        else if (!stored.error.isEmpty())
            upload.error = stored.error;
        upload.refusedFormat = upload.refusedFormat || stored.refusedFormat;
    }
    Q_EMIT received(upload);
}

void PhotoBridgeServer::answer(quint64 connection, int status, const QByteArray& contentType, const QByteArray& body)
{
    if (Connection* c = m_connections.value(connection))
        respond(*c, Answer{status, contentType, body});
}

void PhotoBridgeServer::respond(Connection& c, const Answer& answer)
{
    const bool wasReading = c.state == Connection::State::reading;
    c.state = Connection::State::answering;
    c.total->stop();
    if (wasReading)
        admitWaiting();
    if (c.peerGone || c.socket->state() != QAbstractSocket::ConnectedState) {
        // The phone closed its sending side; its receiving side may still
        // be open for the answer.
        if (c.spare >= 0) {
            const QByteArray message = responseMessage(answer.status, answer.contentType, answer.body);
            [[maybe_unused]] const ssize_t sent = ::send(c.spare, message.constData(), size_t(message.size()),
                                                         MSG_NOSIGNAL | MSG_DONTWAIT);
            ::shutdown(c.spare, SHUT_WR);
        }
        finished(c.socket);
        return;
    }
    c.socket->write(responseMessage(answer.status, answer.contentType, answer.body));
    // A peer that never reads the answer is let go after the idle time.
    c.idle->start(m_idleMs);
}

void PhotoBridgeServer::finished(QTcpSocket* socket)
{
    bool wasReading = false;
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it.value()->socket != socket)
            continue;
        wasReading = it.value()->state == Connection::State::reading;
        delete it.value();
        m_connections.erase(it);
        break;
    }
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (wasReading)
        admitWaiting();
    updateAccepting();
}
