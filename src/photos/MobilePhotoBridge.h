#pragma once

#include "store/LocalPhotoUpload.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QThread;
class PhotoBridgeServer;
class SQLiteStore;
struct PhotoBridgeUpload;

// The phone photo bridge: a small HTTP server on this computer's local
// network address that serves the upload page to a phone and files what the
// phone sends as attachment rows of the active capture session. One capture
// session at a time.
//
// Threads: public calls and every property on the main thread. The listener,
// connections, request parsing, decoding and file writes run on the bridge's
// own thread; rows are inserted here, and the phone's answer is sent only
// after its file is written and listed.
class MobilePhotoBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl uploadURL READ uploadURL NOTIFY uploadURLChanged)
    Q_PROPERTY(QString activity READ activity NOTIFY activityChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)

public:
    struct InterfaceAddress
    {
        enum class Kind { wifi, ethernet, other };
        QString name;
        Kind kind = Kind::other;
        QString ipv4;
    };
    using AddressProvider = std::function<std::optional<QString>()>;
    // Asked for the files to store on "Seleccionar en este equipo"; empty for cancel.
    using FilePicker = std::function<QStringList(bool allowsDocuments)>;

    // The program's bridge, made on first use; lives until the program quits.
    static MobilePhotoBridge& shared();

    explicit MobilePhotoBridge(QObject* parent = nullptr);
    ~MobilePhotoBridge() override;

    QUrl uploadURL() const { return m_uploadURL; }
    const QList<LocalPhotoUpload>& photos() const { return m_photos; }
    QString activity() const { return m_activity; }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    QString activeSession() const { return m_activeSession; }
    bool isListening() const { return m_listening; }

    // Opens (or keeps) the server for a capture session.
    void start(const QString& sessionID, const QString& entityType, bool allowsDocuments);
    // Closes the server when `sessionID` is the active session.
    void stop(const QString& sessionID);
    // Closes the server and starts it again for the active session.
    void retry();
    // Removes a stored file and its row, unless the row is already synced.
    void remove(const LocalPhotoUpload& photo);
    // Lets the user pick files on this computer and stores them like phone files.
    QCoro::Task<> chooseFromComputer();

    // The local network address the phone can reach: Wi-Fi, then Ethernet,
    // then any other; never loopback, link-local or a container bridge.
    static std::optional<QString> localIPv4();
    static std::optional<QString> chooseIPv4(const QList<InterfaceAddress>& addresses);
    // Tests serve on 127.0.0.1.
    void setAddressProvider(AddressProvider provider);
    static void setFilePicker(FilePicker picker);
    // Idle and total read limits of one request (30 s and 5 minutes), and
    // the time from the connection to the end of its header block (5 s).
    void setTimeouts(int idleMs, int totalMs, int headerMs = 5000);

Q_SIGNALS:
    void uploadURLChanged();
    void photosChanged();
    void activityChanged();
    void errorChanged();
    // An upload request was answered (its rows are in the list).
    void uploadAnswered(int status);

private:
    void setUploadURL(const QUrl& url);
    void setActivity(const QString& text);
    void setError(const std::optional<QString>& text);
    void reload();
    void closeListener();
    // Starts the bridge's thread with a new server, unless it runs.
    void startThread();
    // Closes the listener and ends the bridge's thread (at quit).
    void endThread();
    void onListening(quint64 generation, quint16 port);
    void onListenFailed(quint64 generation, const QString& error);
    void onReceived(const PhotoBridgeUpload& upload);
    QCoro::Task<> storeReceived(PhotoBridgeUpload upload);
    // Inserts the row of one stored file; safe on any thread.
    static void insertRow(const std::shared_ptr<SQLiteStore>& store, const QString& sessionID,
                          const QString& entityType, const QString& path, const QString& originalName,
                          const QString& mimeType);

    QUrl m_uploadURL;
    QList<LocalPhotoUpload> m_photos;
    std::optional<QString> m_error;
    QString m_activity = QStringLiteral("Esperando al teléfono");
    bool m_listening = false;
    QString m_activeSession;
    QString m_activeEntityType = QStringLiteral("repair");
    bool m_allowsDocuments = false;
    QString m_token;
    quint64 m_generation = 0;
    AddressProvider m_addressProvider;
    QThread* m_thread = nullptr;
    PhotoBridgeServer* m_server = nullptr; // lives on m_thread
};
