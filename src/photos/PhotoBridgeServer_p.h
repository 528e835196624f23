#pragma once

#include "PhotoBridgeHttp.h"

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QTimer;

// One received file after the store step on the bridge's thread.
struct PhotoBridgeFile
{
    QString path;
    QString mimeType;
    QString originalName;
};

// A request whose files were written, waiting for its rows on the main thread.
struct PhotoBridgeUpload
{
    quint64 connection = 0;
    PhotoBridgeHttp::Routed::Form form = PhotoBridgeHttp::Routed::Form::none;
    QString sessionID;
    QString entityType;
    QList<PhotoBridgeFile> files;
    QString error; // the system's words when a folder or file could not be written
    bool refusedFormat = false; // a picture in a format the bridge does not take
};
Q_DECLARE_METATYPE(PhotoBridgeUpload)

// The bridge's listener and connections. Lives on the bridge's own thread:
// every slot runs there, every signal is delivered to the main thread.
class PhotoBridgeServer : public QObject
{
    Q_OBJECT
public:
    struct Session
    {
        QByteArray expectedPath;
        QString sessionID;
        QString entityType;
        bool allowsDocuments = false;
    };

    explicit PhotoBridgeServer(QObject* parent = nullptr);
    ~PhotoBridgeServer() override;

    // Requests reading their body at once; each may hold up to 64 MiB.
    static constexpr int maxConnections = 4;
    // Connections still reading their header block, or past it and waiting
    // for a body place. Cheap (a small read buffer each), so many: a few
    // silent or slow peers cannot keep a phone out. When full, the oldest
    // one still reading headers makes room.
    static constexpr int maxWaiting = 128;
    // A header block larger than this is no phone's.
    static constexpr qsizetype maxHeaderBlock = 64 * 1024;

public Q_SLOTS:
    // Replaces any listener by a new one on every IPv4 address, system port.
    void listen(quint64 generation, const PhotoBridgeServer::Session& session);
    void close();
    // The answer to an upload, once its rows are in.
    void answer(quint64 connection, int status, const QByteArray& contentType, const QByteArray& body);
    void setTimeouts(int idleMs, int totalMs, int headerMs);

Q_SIGNALS:
    void listening(quint64 generation, quint16 port);
    void listenFailed(quint64 generation, const QString& error);
    void activity(const QString& text);
    void received(const PhotoBridgeUpload& upload);

private:
    struct Connection;

    void accept();
    void readFrom(Connection& c);
    void readHeaders(Connection& c);
    void readBody(Connection& c);
    // Answers a request whose completion is decided; false while it still reads.
    bool settle(Connection& c, PhotoBridgeHttp::Completion state);
    // Gives free body places to waiting connections, oldest first.
    void admitWaiting();
    int bodiesReading() const;
    void handle(Connection& c);
    void fail(Connection& c, const QString& text);
    void respond(Connection& c, const PhotoBridgeHttp::Answer& answer);
    void finished(QTcpSocket* socket);
    void updateAccepting();

    QPointer<QTcpServer> m_server;
    quint64 m_generation = 0;
    Session m_session;
    quint64 m_nextConnection = 1;
    QHash<quint64, Connection*> m_connections;
    int m_idleMs = 30000;
    int m_totalMs = 5 * 60 * 1000;
    // From the connection to the end of its header block.
    int m_headerMs = 5000;
};

Q_DECLARE_METATYPE(PhotoBridgeServer::Session)
