#include "PhotoBridgeServer_p.h"

#include "PhotoFileStore.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

using namespace PhotoBridgeHttp;

namespace {
// After an answer the bridge stops sending and reads what the phone still
// sends for this long, so a refused upload gets its answer and not a reset.
constexpr int lingerMs = 2000;
} // namespace

struct PhotoBridgeServer::Connection
{
    enum class State { reading, storing, answering, draining };

    quint64 id = 0;
    QTcpSocket* socket = nullptr;
    RequestReader reader;
    Session session;
    QTimer* idle = nullptr;
    QTimer* total = nullptr;
    State state = State::reading;
    bool peerGone = false;
};

PhotoBridgeServer::PhotoBridgeServer(QObject* parent)
    : QObject(parent)
{
}

PhotoBridgeServer::~PhotoBridgeServer()
{
    qDeleteAll(m_connections);
}

void PhotoBridgeServer::setTimeouts(int idleMs, int totalMs)
{
    m_idleMs = idleMs;
    m_totalMs = totalMs;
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

void PhotoBridgeServer::updateAccepting()
{
    if (!m_server)
        return;
    if (m_connections.size() >= maxConnections) {
        m_server->pauseAccepting();
        return;
    }
    m_server->resumeAccepting();
    if (m_server->hasPendingConnections())
        accept();
}

void PhotoBridgeServer::accept()
{
    while (m_server && m_connections.size() < maxConnections && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        socket->setParent(this);
        // Qt reads no further ahead than one piece; the phone waits for us.
        socket->setReadBufferSize(readChunk);
        auto* c = new Connection;
        c->id = m_nextConnection++;
        c->socket = socket;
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
            if (c->state == Connection::State::reading) {
                readFrom(*c);
                // Reading may have answered and let the connection go.
                c = find();
                if (c && c->state == Connection::State::reading) {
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
            if (c->state == Connection::State::reading)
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
            if (c->state == Connection::State::reading)
                fail(*c, QStringLiteral("tiempo de espera agotado"));
            else if (c->state == Connection::State::draining || c->state == Connection::State::answering)
                finished(c->socket);
        };
        connect(c->idle, &QTimer::timeout, this, timedOut);
        connect(c->total, &QTimer::timeout, this, timedOut);
        c->idle->start(m_idleMs);
        c->total->start(m_totalMs);

        Q_EMIT activity(QStringLiteral("Teléfono conectado"));
        if (socket->bytesAvailable() > 0)
            readFrom(*c);
    }
    updateAccepting();
}

void PhotoBridgeServer::readFrom(Connection& c)
{
    if (c.state == Connection::State::draining) {
        c.socket->readAll();
        return;
    }
    while (c.state == Connection::State::reading && c.socket->bytesAvailable() > 0) {
        const QByteArray bytes = c.socket->read(readChunk);
        const Completion state = c.reader.append(bytes);
        c.idle->start(m_idleMs);
        if (c.reader.size() > maxBuffer || state == Completion::tooLarge) {
            Q_EMIT activity(QStringLiteral("La imagen supera el límite de 48 MB"));
            respond(c, PhotoBridgeHttp::tooLarge());
            return;
        }
        if (state == Completion::badLength) {
            respond(c, lengthUnavailable());
            return;
        }
        if (state == Completion::complete) {
            handle(c);
            return;
        }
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
    c.state = Connection::State::answering;
    c.total->stop();
    if (c.peerGone || c.socket->state() != QAbstractSocket::ConnectedState) {
        finished(c.socket);
        return;
    }
    c.socket->write(responseMessage(answer.status, answer.contentType, answer.body));
    // A peer that never reads the answer is let go after the idle time.
    c.idle->start(m_idleMs);
}

void PhotoBridgeServer::finished(QTcpSocket* socket)
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it.value()->socket != socket)
            continue;
        delete it.value();
        m_connections.erase(it);
        break;
    }
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    updateAccepting();
}
