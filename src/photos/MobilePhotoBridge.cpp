/*
 * Runs a small upload server on its own thread, publishes the URL a phone can send photos to, and
 * records what arrives as queued attachment rows. start() hands a session to the server; the
 * server's signals come back to this object, which alone holds the published state. Received files
 * are already on disk when they get here: their rows are written on a worker, the list is reloaded
 * and then the phone is answered. Files picked on the computer go through the same row insert
 * without the server. A generation number ties listener answers to the start() that asked for
 * them.
 */
#include "MobilePhotoBridge.h"
#include "ui/L10n.h"

#include "PhotoBridgeHttp.h"
#include "PhotoBridgeServer_p.h"
#include "PhotoFileStore.h"

#include "store/AppDatabase.h"
#include "core/FreshStart.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "sync/PhotoUploader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

Q_LOGGING_CATEGORY(lcPhotoBridge, "orbelpos.photos.bridge")

namespace {

MobilePhotoBridge::FilePicker& filePicker()
{
    // One picker for the whole process, empty until setFilePicker() is called;
    // chooseFromComputer() opens the normal dialog while it is empty.
    static MobilePhotoBridge::FilePicker picker;
    return picker;
}

// 128 bits from the system's secure source as 32 upper-case hex digits.
QString freshToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    // Padding to eight digits keeps the length fixed: 0x1f becomes 0000001f, where unpadded it
    // would add only two digits.
    for (quint32 w : words)
        token += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return token.toUpper();
}

// Matches by prefix, so docker0 and br-1a2b are refused while br0 passes, because the listed
// prefix includes the dash.
bool containerInterface(const QString& name)
{
    for (const char* prefix : {"docker", "veth", "br-", "virbr", "lxcbr", "lxdbr", "cni", "podman", "vboxnet", "vmnet"}) {
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

} // namespace

MobilePhotoBridge& MobilePhotoBridge::shared()
{
    // Never deleted: its thread is ended when the application quits.
    static MobilePhotoBridge* bridge = [] {
        auto* b = new MobilePhotoBridge;
        // Both quit hooks may run in one shutdown; the first ends the thread and the second
        // returns at the isRunning() test in endThread().
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, b, [b] { b->endThread(); });
        // Programs that never run the event loop's quit (tests) end it with the application.
        qAddPostRoutine([] { shared().endThread(); });
        // A fresh start after a quit (tests) finds the bridge serving again.
        FreshStart::add([] { shared().startThread(); });
        return b;
    }();
    return *bridge;
}

MobilePhotoBridge::MobilePhotoBridge(QObject* parent)
    : QObject(parent)
    , m_addressProvider(&MobilePhotoBridge::localIPv4)
{
    // The server lives on another thread, so its signals arrive queued and their arguments are
    // copied through the meta-type system.
    qRegisterMetaType<PhotoBridgeUpload>();
    qRegisterMetaType<PhotoBridgeServer::Session>();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("MobilePhotoBridge"));
    startThread();
}

void MobilePhotoBridge::startThread()
{
    if (m_thread->isRunning())
        return;
    // Created without a parent, since Qt does not move an object that has one to another thread.
    // The connections are made before the thread starts, so no early signal is missed.
    m_server = new PhotoBridgeServer;
    m_server->moveToThread(m_thread);
    // Deletes the server as its own thread finishes, so no other code here may delete it.
    connect(m_thread, &QThread::finished, m_server, &QObject::deleteLater);
    connect(m_server, &PhotoBridgeServer::listening, this, &MobilePhotoBridge::onListening);
    connect(m_server, &PhotoBridgeServer::listenFailed, this, &MobilePhotoBridge::onListenFailed);
    connect(m_server, &PhotoBridgeServer::activity, this, &MobilePhotoBridge::setActivity);
    connect(m_server, &PhotoBridgeServer::received, this, &MobilePhotoBridge::onReceived);
    m_thread->start();
}

void MobilePhotoBridge::endThread()
{
    if (!m_thread->isRunning())
        return;
    // Clears m_listening as well; otherwise a start() for the same session after a restart would
    // take the early return and never reach the new server.
    closeListener();
    m_thread->quit();
    // Blocks until the thread has ended, so the pointer below is cleared only when nothing runs on
    // the server any more.
    m_thread->wait();
    // The server went with its thread.
    m_server = nullptr;
}

MobilePhotoBridge::~MobilePhotoBridge()
{
    // Destroying a QThread that is still running aborts the program, so it is stopped and waited
    // for first.
    if (m_thread->isRunning()) {
        m_thread->quit();
        m_thread->wait();
    }
    delete m_thread;
}

void MobilePhotoBridge::setAddressProvider(AddressProvider provider)
{
    m_addressProvider = std::move(provider);
}

void MobilePhotoBridge::setFilePicker(FilePicker picker)
{
    filePicker() = std::move(picker);
}

void MobilePhotoBridge::setTimeouts(int idleMs, int totalMs, int headerMs)
{
    // Posted to the server's thread, where its timeouts are used. The lambda captures the pointer
    // itself, not `this`, so it does not read m_server from the other thread.
    QMetaObject::invokeMethod(m_server, [server = m_server, idleMs, totalMs, headerMs] {
        server->setTimeouts(idleMs, totalMs, headerMs);
    });
}

// ---- published state -----------------------------------------------------------

void MobilePhotoBridge::setUploadURL(const QUrl& url)
{
    // Emitting only on a real change spares the window redraws when start(), stop() and retry()
    // clear a URL that is already empty.
    if (m_uploadURL == url)
        return;
    m_uploadURL = url;
    Q_EMIT uploadURLChanged();
}

void MobilePhotoBridge::setActivity(const QString& text)
{
    if (m_activity == text)
        return;
    m_activity = text;
    Q_EMIT activityChanged();
}

void MobilePhotoBridge::setError(const std::optional<QString>& text)
{
    if (m_error == text)
        return;
    m_error = text;
    Q_EMIT errorChanged();
}

void MobilePhotoBridge::reload()
{
    // Reads the list again for the active session and emits even if nothing differs, so callers
    // need not work out what changed.
    m_photos = AppDatabase::shared().mobilePhotos(m_activeSession);
    Q_EMIT photosChanged();
}

// ---- session control -------------------------------------------------------------

void MobilePhotoBridge::start(const QString& sessionID, const QString& entityType, bool allowsDocuments)
{
    // Reopening the session that is already being served keeps its token and URL, so a phone that
    // has the page open can go on. The entity type and document flag of the first call stay in
    // force.
    if (sessionID == m_activeSession && m_listening) {
        reload();
        return;
    }
    closeListener();
    setUploadURL({});
    setError(std::nullopt);
    setActivity(QStringLiteral("Preparando red local…"));
    m_activeSession = sessionID;
    m_activeEntityType = entityType;
    m_allowsDocuments = allowsDocuments;
    m_token = freshToken();
    // Means that a listener has been asked for, not that a port is open; that is known only when
    // onListening() runs.
    m_listening = true;
    const quint64 generation = ++m_generation;
    PhotoBridgeServer::Session session{"/upload/" + m_token.toLatin1(), sessionID, entityType, allowsDocuments};
    QMetaObject::invokeMethod(m_server, [server = m_server, generation, session] { server->listen(generation, session); });
    reload();
}

void MobilePhotoBridge::closeListener()
{
    if (!m_listening)
        return;
    m_listening = false;
    // Moves on even when no new listener follows, so an answer already under way cannot publish a
    // URL after stop().
    ++m_generation;
    QMetaObject::invokeMethod(m_server, [server = m_server] { server->close(); });
}

void MobilePhotoBridge::stop(const QString& sessionID)
{
    // A window that closes late may name a session that has since been replaced; it must not shut
    // the newer one's listener. The active session is kept after a stop, so the list can still be
    // reloaded.
    if (sessionID != m_activeSession)
        return;
    closeListener();
    setUploadURL({});
}

void MobilePhotoBridge::retry()
{
    const QString session = m_activeSession;
    const QString entity = m_activeEntityType;
    const bool documents = m_allowsDocuments;
    // Without closing first, start() would see the same session still listening and merely reload
    // the list.
    closeListener();
    setUploadURL({});
    start(session, entity, documents);
}

void MobilePhotoBridge::onListening(quint64 generation, quint16 port)
{
    if (generation != m_generation || port == 0)
        return;
    const std::optional<QString> address = m_addressProvider ? m_addressProvider() : std::nullopt;
    // The listener stays open without a URL; retry() closes it and asks for the address again. An
    // empty provider counts as no address.
    if (!address) {
        setError(QStringLiteral("No se encontró una dirección Wi-Fi local."));
        return;
    }
    // The path must stay the same as the one put in the Session by start(), since the server is
    // given that one to serve.
    setUploadURL(QUrl(QStringLiteral("http://%1:%2/upload/%3").arg(*address).arg(port).arg(m_token)));
    setError(std::nullopt);
    setActivity(L10n::t(QStringLiteral("ph.waiting")));
}

void MobilePhotoBridge::onListenFailed(quint64 generation, const QString& error)
{
    if (generation != m_generation)
        return;
    // Lets a later start() for the same session open a new listener instead of returning early.
    m_listening = false;
    setError(error);
}

// ---- addresses -------------------------------------------------------------------

std::optional<QString> MobilePhotoBridge::chooseIPv4(const QList<InterfaceAddress>& addresses)
{
    // Wi-Fi wins wherever it stands in the list, then the first Ethernet, then the first of the
    // rest. Given eth0, tun0 and wlan0 in that order, wlan0 is chosen; without it, eth0.
    std::optional<QString> ethernet;
    std::optional<QString> other;
    for (const InterfaceAddress& a : addresses) {
        const QHostAddress host(a.ipv4);
        // Text that is not IPv4 fails the protocol test too. Link-local addresses are
        // self-assigned when no address was obtained, so a phone on the normal network could not
        // reach them.
        if (host.protocol() != QAbstractSocket::IPv4Protocol || host.isLoopback() || a.ipv4.startsWith(QLatin1String("169.254."))
            || containerInterface(a.name))
            continue;
        if (a.kind == InterfaceAddress::Kind::wifi)
            return a.ipv4;
        if (a.kind == InterfaceAddress::Kind::ethernet && !ethernet)
            ethernet = a.ipv4;
        else if (!other)
            other = a.ipv4;
    }
    return ethernet ? ethernet : other;
}

std::optional<QString> MobilePhotoBridge::localIPv4()
{
    QList<InterfaceAddress> addresses;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        // A container bridge reported as Ethernet stays `other` and is dropped by name in
        // chooseIPv4(). The name test for "wl" catches wireless cards, such as wlp3s0, that the
        // system reports under a different type.
        InterfaceAddress::Kind kind = InterfaceAddress::Kind::other;
        if (iface.type() == QNetworkInterface::Wifi || iface.name().startsWith(QLatin1String("wl")))
            kind = InterfaceAddress::Kind::wifi;
        else if (iface.type() == QNetworkInterface::Ethernet && !containerInterface(iface.name()))
            kind = InterfaceAddress::Kind::ethernet;
        else if (iface.type() == QNetworkInterface::Virtual)
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                addresses.append({iface.name(), kind, entry.ip().toString()});
        }
    }
    return chooseIPv4(addresses);
}

// ---- received files ---------------------------------------------------------------

void MobilePhotoBridge::insertRow(const std::shared_ptr<SQLiteStore>& store, const QString& sessionID,
                                  const QString& entityType, const QString& path, const QString& originalName,
                                  const QString& mimeType)
{
    if (!store)
        return;
    try {
        // OR IGNORE makes a row that breaks a uniqueness rule of the table a silent no-op instead
        // of an error.
        store->run(QStringLiteral("INSERT OR IGNORE INTO ob_adjunto(session_id,local_path,status,created_at,entity_type,"
                                  "original_name,mime_type) VALUES(?,?,'queued',?,?,?,?)"),
                   {sessionID, path, QDateTime::currentDateTimeUtc().toString(Qt::ISODate), entityType, originalName,
                    mimeType});
    } catch (const SQLiteError& e) {
        // The file is on disk; the row's absence is logged, as the list shows it.
        qCWarning(lcPhotoBridge) << "attachment row not stored:" << e.message();
    }
}

void MobilePhotoBridge::onReceived(const PhotoBridgeUpload& upload)
{
    // A plain slot cannot await the task. The callback is empty because storeReceived() reports
    // and answers by itself.
    QCoro::connect(storeReceived(upload), this, [] {});
}

// Takes the upload by value: the coroutine outlives the slot call, so a reference to the signal's
// argument would dangle after the first suspension.
QCoro::Task<> MobilePhotoBridge::storeReceived(PhotoBridgeUpload upload)
{
    using Form = PhotoBridgeHttp::Routed::Form;
    // The rows are written on a worker: the store's sync to disk can take
    // tens of milliseconds on a busy disk, and the window would wait it out
    // for every photo. The phone is answered once its rows are stored, in
    // the store that was open when the photo came.
    QPointer<MobilePhotoBridge> self(this);
    const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store();
    // Holds copies of the store and the upload and does not touch `this`, so it can finish even if
    // the bridge is destroyed meanwhile.
    const auto write = [store, upload] {
        for (const PhotoBridgeFile& file : upload.files)
            insertRow(store, upload.sessionID, upload.entityType, file.path, file.originalName, file.mimeType);
    };
    QFuture<void> written = QtConcurrent::run(write);
    co_await written;
    // The bridge may have gone while the coroutine was suspended; no member may be used before
    // this test.
    if (!self)
        co_return;
    if (!upload.error.isEmpty())
        setError(upload.error);
    reload();

    const int count = int(upload.files.size());
    int status = 200;
    QByteArray body;
    // Applies only when nothing was stored. A multipart upload with two good pictures and one
    // refused format has count 2, skips this branch and is answered 200 with a count of 2.
    if (count == 0 && upload.refusedFormat) {
        // A picture in a format the bridge does not take (a drawing, an icon...).
        status = 415;
        setActivity(QStringLiteral("Formato de imagen no admitido"));
        body = PhotoBridgeHttp::countBody(false, 0, QStringLiteral("Formato de imagen no admitido"));
    } else if (upload.form == Form::multipart) {
        if (count > 0) {
            setActivity(QString::number(count) + QStringLiteral(" foto(s) recibida(s)"));
            body = PhotoBridgeHttp::countBody(true, count, QStringLiteral("Fotos recibidas"));
        } else {
            status = 422;
            setActivity(QStringLiteral("Las imágenes no son válidas"));
            body = PhotoBridgeHttp::countBody(false, 0, QStringLiteral("Imágenes no válidas"));
        }
    } else if (count > 0) {
        setActivity(QStringLiteral("Foto recibida"));
        body = PhotoBridgeHttp::countBody(true, 1, QStringLiteral("Foto recibida"));
    } else {
        status = 422;
        setActivity(QStringLiteral("No se pudo guardar la foto"));
        body = PhotoBridgeHttp::countBody(false, 0, QStringLiteral("Imagen no válida"));
    }
    const quint64 connection = upload.connection;
    // The connection belongs to the server's thread, so only its number is carried over and the
    // answer is posted there.
    QMetaObject::invokeMethod(m_server, [server = m_server, connection, status, body] {
        server->answer(connection, status, "application/json", body);
    });
    Q_EMIT uploadAnswered(status);
}

void MobilePhotoBridge::remove(const LocalPhotoUpload& photo)
{
    // The file goes before the row: if the removal fails, the row stays and the photo remains in
    // the list for another try. A file that is already missing, or lies outside the photo folder,
    // does not stop the row from being deleted.
    QFile file(photo.localPath);
    // Only files the bridge stored are ever removed from disk.
    if (file.exists() && PhotoUploader::isInsidePhotoFolder(photo.localPath) && !file.remove()) {
        setError(QStringLiteral("No se pudo eliminar la foto: ") + file.errorString());
        return;
    }
    if (const auto store = AppDatabase::shared().store()) {
        try {
            // Rows already synced are kept.
            store->run(QStringLiteral("DELETE FROM ob_adjunto WHERE id=? AND status!='synced'"), {photo.id});
        } catch (const SQLiteError& e) {
            qCWarning(lcPhotoBridge) << "attachment row not deleted:" << e.message();
        }
    }
    // Must come before the text is chosen, which depends on whether any photo is left.
    reload();
    setActivity(m_photos.isEmpty() ? L10n::t(QStringLiteral("ph.waiting")) : L10n::t(QStringLiteral("ph.deleted")));
}

QCoro::Task<> MobilePhotoBridge::chooseFromComputer()
{
    const bool documents = m_allowsDocuments;
    QStringList paths;
    if (filePicker()) {
        paths = filePicker()(documents);
    } else {
        const QString filter = documents ? QStringLiteral("Fotos y documentos (*.jpg *.jpeg *.png *.webp *.heic *.pdf)")
                                         : QStringLiteral("Fotos (*.jpg *.jpeg *.png *.webp *.heic)");
        paths = QFileDialog::getOpenFileNames(nullptr, QStringLiteral("Seleccionar archivos"), QString(), filter);
    }
    if (paths.isEmpty())
        co_return;
    // Copied before the await, because start() may switch sessions while the worker runs; the
    // files still belong to the session they were picked for.
    const QString session = m_activeSession;
    const QString entity = m_activeEntityType;
    QPointer<MobilePhotoBridge> self(this);
    // Decoding and writing off the main thread; the rows here, in the panel's order.
    struct Result
    {
        QList<PhotoBridgeFile> files;
        QString error;
    };
    auto work = [paths, session, documents]() {
        Result result;
        QString folderError;
        // Without a folder nothing can be stored, so the result carries only the error and no
        // files.
        const QString folder = PhotoFileStore::sessionFolder(session, &folderError);
        if (folder.isEmpty()) {
            result.error = folderError;
            return result;
        }
        for (const QString& path : paths) {
            QFile file(path);
            // The size is tested before reading to avoid loading a huge file, and again on the
            // bytes read, as the file may change in between. A file that is too big or cannot be
            // opened is skipped and the others go on.
            if (file.size() > PhotoBridgeHttp::maxRawFile || !file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            if (bytes.size() > PhotoBridgeHttp::maxRawFile)
                continue;
            const PhotoFileStore::Stored stored = PhotoFileStore::store(bytes, folder, documents);
            // One failure does not undo the rest: if the second of three files fails with an
            // error, two are returned along with that error. With several failures the last text
            // is the one shown.
            if (stored.ok)
                result.files.append({stored.path, stored.mimeType, PhotoBridgeHttp::safeFileName(QFileInfo(path).fileName())});
            else if (!stored.error.isEmpty())
                result.error = stored.error;
        }
        return result;
    };
    const Result result = co_await QtConcurrent::run(work);
    if (!self)
        co_return;
    const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store();
    for (const PhotoBridgeFile& file : result.files)
        insertRow(store, session, entity, file.path, file.originalName, file.mimeType);
    if (!result.error.isEmpty())
        setError(result.error);
    reload();
}
