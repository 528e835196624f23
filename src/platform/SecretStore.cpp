#include "platform/SecretStore.h"

#include "platform/PlatformLogging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QWaitCondition>
#include <QDeadlineTimer>

#include <qt6keychain/keychain.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

namespace {

// How long a Secret Service call may take before it counts as not answering.
// Long enough for a keyring that has to wake up, short enough not to freeze
// the start of the program when no service is there.
constexpr int kKeychainTimeoutMs = 4000;
constexpr int kProbeTimeoutMs = 2500;

const char kProbeKey[] = "orbelpos.probe";
const char kMarkerFile[] = "secret-backend";

bool g_forceFile = false;
// The Secret Service answered at this start but refused to keep anything (a
// locked keyring): what it holds cannot be read now, so an item missing from
// the file store may well be in it.
std::atomic<bool> g_keyringLockedAtStart{false};
QMutex g_fileMutex; // one writer of the secrets file at a time in this process

bool forcedByEnvironment()
{
    return qEnvironmentVariable("ORBELPOS_SECRET_STORE").compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
}

bool ensurePrivateFolder(const QString& folder, QString* error)
{
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("No se pudo crear la carpeta de secretos %1.").arg(folder);
        return false;
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return true;
}

// The file holds the vault key next to the access token: whoever can read
// it can open the sealed databases. A file or folder loosened since it was
// written (a copy from a backup, a chmod by hand) is tightened again.
void keepOwnerOnly(const QString& folder, const QString& file)
{
    struct stat info {};
    const QByteArray folderPath = QFile::encodeName(folder);
    if (::stat(folderPath.constData(), &info) == 0 && (info.st_mode & 0077) != 0)
        ::chmod(folderPath.constData(), 0700);
    const QByteArray filePath = QFile::encodeName(file);
    if (::stat(filePath.constData(), &info) == 0 && (info.st_mode & 0077) != 0) {
        qCWarning(lcPlatform) << "secret file store: others could read" << file << "- made owner-only again";
        ::chmod(filePath.constData(), 0600);
    }
}

QString markerPath()
{
    return SecretStore::fileStoreFolder() + QLatin1Char('/') + QLatin1String(kMarkerFile);
}

// Set once a Secret Service has answered here: from then on it may hold the
// program's secrets, whatever the backend marker says (a kill between a move
// and the marker, an older marker), and a start at which it does not answer
// cannot tell what it holds.
QString keyringUsedPath()
{
    return SecretStore::fileStoreFolder() + QStringLiteral("/secret-keyring-used");
}

bool keyringUsedHere()
{
    return QFileInfo::exists(keyringUsedPath());
}

void rememberKeyringUsed()
{
    if (keyringUsedHere())
        return;
    QString ignored;
    if (!ensurePrivateFolder(SecretStore::fileStoreFolder(), &ignored))
        return;
    QSaveFile flag(keyringUsedPath());
    if (flag.open(QIODevice::WriteOnly)) {
        flag.write("1\n");
        flag.commit();
    }
}

void rememberBackend(SecretStore::Backend backend)
{
    QString ignored;
    if (!ensurePrivateFolder(SecretStore::fileStoreFolder(), &ignored))
        return;
    QSaveFile marker(markerPath());
    if (marker.open(QIODevice::WriteOnly)) {
        marker.write(backend == SecretStore::Backend::File ? "file\n" : "secret-service\n");
        marker.commit();
    }
}

} // namespace

QString SecretStore::defaultService()
{
    return QStringLiteral("com.orbelpos.OrbelPos.credentials");
}

void SecretStore::setForceFileStore(bool force)
{
    g_forceFile = force;
}

QString SecretStore::fileStoreFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/OrbelPos");
}

QString SecretStore::fileStorePath() const
{
    return fileStoreFolder() + QStringLiteral("/secrets.json");
}

SecretStore::SecretStore(const QString& service, Backend backend)
    : m_service(service)
    , m_backend(backend)
{
}

SecretStore& SecretStore::shared()
{
    static SecretStore* instance = new SecretStore(defaultService(), backendAtStart());
    return *instance;
}

SecretStore::Backend SecretStore::backendAtStart()
{
    if (g_forceFile || forcedByEnvironment())
        return Backend::File;
    // Once the Secret Service has held the program's secrets it stays the
    // backend: switching because it is slow one day would make the vault key
    // "missing" and every sealed database unreadable.
    QFile marker(markerPath());
    if (marker.open(QIODevice::ReadOnly) && marker.readAll().trimmed() == "secret-service") {
        rememberKeyringUsed();
        return Backend::SecretService;
    }
    return askSecretService();
}

SecretStore::Backend SecretStore::askSecretService()
{
    // The file store is where the secrets went while no Secret Service
    // answered (a keyring still unlocking at login): it is asked again at
    // every start, and takes them over as soon as it answers.
    bool answers = false;
    bool refused = false;
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        SecretStore probe(defaultService(), Backend::SecretService);
        QString error;
        answers = probe.takesWrites(&error, &refused);
        if (!answers)
            qCInfo(lcPlatform) << "Secret Service not usable, using the file store:" << error;
    }
    if (answers)
        rememberKeyringUsed();
    // Whatever the marker says, the keyring may hold the secrets (a kill
    // between their move and the marker's write): while it is locked, or
    // absent where it answered before, an item missing from the file is
    // not taken for lost but for one that cannot be read now.
    g_keyringLockedAtStart = !answers && (refused || keyringUsedHere());
    const Backend backend = answers && moveFileItemsToKeychain() ? Backend::SecretService : Backend::File;
    if (answers && backend == Backend::File)
        g_keyringLockedAtStart = true;
    rememberBackend(backend);
    return backend;
}

void SecretStore::readBackendAgain()
{
    if (g_forceFile || forcedByEnvironment() || m_backend.load() == Backend::SecretService)
        return;
    m_backend = askSecretService();
}

bool SecretStore::keyringLockedAtStart()
{
    return g_keyringLockedAtStart;
}

bool SecretStore::takesWrites(QString* error, bool* refused) const
{
    // Answering is not enough: a locked keyring whose password prompt nobody
    // answers says "nothing there" to a read, then refuses every write, and
    // the token and the vault key would be kept nowhere.
    const QString key = QLatin1String(kProbeKey);
    const ReadResult before = readKeychainAsIs(key);
    if (before.failed()) {
        *error = before.error;
        return false;
    }
    const QByteArray mark = QByteArrayLiteral("orbelpos");
    if (!writeKeychain(key, &mark, error)) {
        if (refused)
            *refused = true;
        return false;
    }
    const ReadResult back = readKeychainAsIs(key);
    if (!back.found() || back.data != mark) {
        *error = back.failed() ? back.error : QStringLiteral("El llavero del sistema no devolvió lo guardado.");
        if (refused)
            *refused = true;
        return false;
    }
    QString ignored;
    writeKeychain(key, nullptr, &ignored);
    return true;
}

QString SecretStore::backendName() const
{
    return m_backend == Backend::SecretService ? QStringLiteral("Llavero del sistema (Secret Service)")
                                               : QStringLiteral("Archivo protegido (solo su usuario)");
}

SecretStore::ReadResult SecretStore::read(const QString& key) const
{
    return m_backend == Backend::File ? readFile(key) : readKeychain(key);
}

bool SecretStore::write(const QString& key, const QByteArray& value, QString* error) const
{
    return m_backend == Backend::File ? writeFile(key, &value, error) : writeKeychain(key, &value, error);
}

bool SecretStore::remove(const QString& key, QString* error) const
{
    return m_backend == Backend::File ? writeFile(key, nullptr, error) : writeKeychain(key, nullptr, error);
}

// ---- file store ----------------------------------------------------------

namespace {

// Reads the whole secrets document. Missing file: an empty document. A file
// that cannot be read or parsed is a failure, never "empty": writing over it
// would throw away the items it holds.
bool loadDocument(const QString& path, QJsonObject* doc, QString* error, bool* damaged = nullptr)
{
    QFile file(path);
    if (!file.exists()) {
        *doc = {};
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("No se pudo leer el archivo de secretos: %1").arg(file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("No se pudo leer el archivo de secretos: %1").arg(file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (!json.isObject()) {
        *error = QStringLiteral("El archivo de secretos está dañado.");
        if (damaged)
            *damaged = true;
        return false;
    }
    *doc = json.object();
    return true;
}

bool saveDocument(const QString& path, const QJsonObject& doc, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("No se pudo guardar el archivo de secretos: %1").arg(file.errorString());
        return false;
    }
    // Owner-only before any byte is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(doc).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        *error = QStringLiteral("No se pudo guardar el archivo de secretos: %1").arg(file.errorString());
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return true;
}

} // namespace

SecretStore::ReadResult SecretStore::readFile(const QString& key) const
{
    QMutexLocker lock(&g_fileMutex);
    keepOwnerOnly(fileStoreFolder(), fileStorePath());
    ReadResult result;
    const auto damaged = [&result] {
        result.status = ReadResult::Status::Damaged;
        result.error = QStringLiteral("El archivo de secretos está dañado.");
        return result;
    };
    QJsonObject doc;
    bool unparsable = false;
    if (!loadDocument(fileStorePath(), &doc, &result.error, &unparsable))
        return unparsable ? damaged() : result;
    const QJsonValue services = doc.value(m_service);
    if (!services.isUndefined() && !services.isObject())
        return damaged();
    const QJsonValue item = services.toObject().value(key);
    if (item.isUndefined() && g_keyringLockedAtStart) {
        result.error = QStringLiteral("El llavero del sistema está bloqueado y puede guardar lo que falta en el archivo.");
        return result;
    }
    if (item.isUndefined()) {
        result.status = ReadResult::Status::NotFound;
        return result;
    }
    if (!item.isString())
        return damaged();
    const auto decoded = QByteArray::fromBase64Encoding(item.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return damaged();
    result.status = ReadResult::Status::Found;
    result.data = *decoded;
    return result;
}

namespace {

// Items kept apart from the store (values that differed when the file's
// items moved into the keyring, a vault key that gave way to the one that
// opens the current copy), in a file of their own beside the secrets file,
// never written over. Called with g_fileMutex held.
bool saveSetAside(const QJsonObject& doc, QString* path, QString* error)
{
    if (!ensurePrivateFolder(SecretStore::fileStoreFolder(), error))
        return false;
    const QString base = SecretStore::fileStoreFolder() + QStringLiteral("/secrets.json.set-aside-")
                         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    if (!saveDocument(aside, doc, error))
        return false;
    *path = aside;
    return true;
}

} // namespace

QList<QByteArray> SecretStore::keptAside(const QString& key) const
{
    QMutexLocker lock(&g_fileMutex);
    QDir folder(fileStoreFolder());
    QStringList names = folder.entryList({QStringLiteral("secrets.json.set-aside-*")}, QDir::Files | QDir::Hidden);
    // Newest first: the stamp in the name sorts by time.
    std::sort(names.begin(), names.end(), std::greater<>());
    QList<QByteArray> values;
    for (const QString& name : std::as_const(names)) {
        QJsonObject doc;
        QString ignored;
        if (!loadDocument(folder.filePath(name), &doc, &ignored))
            continue;
        const auto decoded = QByteArray::fromBase64Encoding(
            doc.value(m_service).toObject().value(key).toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty() && !values.contains(decoded.decoded))
            values << decoded.decoded;
    }
    return values;
}

bool SecretStore::keepAside(const QString& key, const QByteArray& value, QString* error) const
{
    QMutexLocker lock(&g_fileMutex);
    QString aside;
    QString message;
    if (!saveSetAside(QJsonObject{{m_service, QJsonObject{{key, QString::fromLatin1(value.toBase64())}}}}, &aside,
                      &message)) {
        if (error)
            *error = message;
        qCWarning(lcPlatform) << "secret file store: an item could not be kept aside:" << message;
        return false;
    }
    qCInfo(lcPlatform) << "secret file store: item" << key << "kept aside in" << aside;
    return true;
}

bool SecretStore::writeFile(const QString& key, const QByteArray* value, QString* error) const
{
    QMutexLocker lock(&g_fileMutex);
    QString message;
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        qCWarning(lcPlatform) << "secret file store:" << text;
        return false;
    };
    if (!ensurePrivateFolder(fileStoreFolder(), &message))
        return fail(message);
    QJsonObject doc;
    if (!loadDocument(fileStorePath(), &doc, &message))
        return fail(message);
    QJsonObject items = doc.value(m_service).toObject();
    if (value)
        items.insert(key, QString::fromLatin1(value->toBase64()));
    else if (!items.contains(key))
        return true;
    else
        items.remove(key);
    doc.insert(m_service, items);

    if (!saveDocument(fileStorePath(), doc, &message))
        return fail(message);
    return true;
}

bool SecretStore::writeOverDamage(const QString& key, const QByteArray& value, QString* error, QString* setAside) const
{
    if (m_backend != Backend::File)
        return writeKeychain(key, &value, error);
    QMutexLocker lock(&g_fileMutex);
    QJsonObject doc;
    QString message;
    bool unparsable = false;
    if (loadDocument(fileStorePath(), &doc, &message, &unparsable) || !unparsable) {
        lock.unlock();
        return writeFile(key, &value, error);
    }
    const QString aside = fileStorePath() + QStringLiteral(".damaged-")
                          + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QFile::rename(fileStorePath(), aside)) {
        if (error)
            *error = QStringLiteral("No se pudo apartar el archivo de secretos dañado.");
        return false;
    }
    QJsonObject items;
    items.insert(key, QString::fromLatin1(value.toBase64()));
    QJsonObject fresh;
    fresh.insert(m_service, items);
    if (!saveDocument(fileStorePath(), fresh, &message)) {
        QFile::remove(fileStorePath());
        QFile::rename(aside, fileStorePath());
        if (error)
            *error = message;
        return false;
    }
    qCWarning(lcPlatform) << "secret file store: damaged file set aside as" << aside;
    if (setAside)
        *setAside = aside;
    return true;
}

void SecretStore::putBackDamaged(const QString& setAside) const
{
    QMutexLocker lock(&g_fileMutex);
    if (setAside.isEmpty() || !QFileInfo::exists(setAside))
        return;
    QFile::remove(fileStorePath());
    QFile::rename(setAside, fileStorePath());
}

bool SecretStore::moveFileItemsToKeychain()
{
    QMutexLocker lock(&g_fileMutex);
    const QString path = fileStoreFolder() + QStringLiteral("/secrets.json");
    QJsonObject doc;
    QString error;
    if (!loadDocument(path, &doc, &error)) {
        qCWarning(lcPlatform) << "secret file store kept:" << error;
        return false;
    }
    const QString service = defaultService();
    const QJsonObject items = doc.value(service).toObject();
    const SecretStore keyring(service, Backend::SecretService);
    // Items the keyring already holds with other bytes: the keyring's stay
    // (a vault key written over would leave its sealed copies unreadable for
    // good), the file's are kept aside.
    QJsonObject differing;
    for (auto it = items.begin(); it != items.end(); ++it) {
        const auto decoded = QByteArray::fromBase64Encoding(it.value().toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!it.value().isString() || !decoded) {
            qCWarning(lcPlatform) << "secret file store kept: item" << it.key() << "unreadable";
            return false;
        }
        const ReadResult held = keyring.readKeychainAsIs(it.key());
        if (held.failed()) {
            qCWarning(lcPlatform) << "secret file store kept:" << held.error;
            return false;
        }
        if (held.found()) {
            if (held.data != *decoded) {
                qCWarning(lcPlatform) << "the keyring's item" << it.key()
                                      << "is kept; the file's, which differs, is set aside";
                differing.insert(it.key(), it.value());
            }
            continue;
        }
        // Written, then read back: the file lets go of nothing the keyring
        // does not give back byte for byte.
        if (!keyring.writeKeychain(it.key(), &*decoded, &error)) {
            qCWarning(lcPlatform) << "secret file store kept:" << error;
            return false;
        }
        const ReadResult back = keyring.readKeychainAsIs(it.key());
        if (!back.found() || back.data != *decoded) {
            qCWarning(lcPlatform) << "secret file store kept: item" << it.key() << "not read back from the keyring";
            return false;
        }
    }
    if (!doc.contains(service))
        return true;
    if (!differing.isEmpty()) {
        QString aside;
        if (!saveSetAside(QJsonObject{{service, differing}}, &aside, &error)) {
            qCWarning(lcPlatform) << "secret file store kept: its differing items could not be set aside" << error;
            return false;
        }
        qCWarning(lcPlatform) << "secret file store: items differing from the keyring's set aside in" << aside;
    }
    // The marker first: a kill once the file lost its items must find the
    // program pointed at the keyring that holds them.
    rememberBackend(Backend::SecretService);
    doc.remove(service);
    if (doc.isEmpty()) {
        if (!QFile::remove(path)) {
            qCWarning(lcPlatform) << "secret file store: moved, but" << path << "could not be removed";
            return false;
        }
    } else if (!saveDocument(path, doc, &error)) {
        qCWarning(lcPlatform) << "secret file store:" << error;
        return false;
    }
    qCInfo(lcPlatform) << "secrets moved from the file store into the Secret Service";
    return true;
}

// ---- Secret Service --------------------------------------------------------

namespace {

// QtKeychain's jobs, and the queue it runs them through (made by the first
// job), belong to the thread that made them and finish through that thread's
// event loop, with calls it queues to itself. One thread of ours owns every
// job of the process, whichever thread asks: a job made in a pool thread, or
// deleted while a queued call for it was still on its way, crashed the
// program later in its event loop.
//
// The thread ends with the application, before the process's statics are
// destroyed: left running, its event loop could wake while Qt and the keyring
// library tear down what it uses, and the program crashed on its way out,
// after the vault was sealed or while it was sealing. Once it ended, every
// job is refused: the keyring "does not answer".
class KeyringThread
{
public:
    // The thread's object to post jobs to, started on first use; null once
    // the application is gone (or going).
    static QObject* context()
    {
        KeyringThread& self = instance();
        QMutexLocker lock(&self.m_mutex);
        if (self.m_ended || !QCoreApplication::instance())
            return nullptr;
        if (!self.m_thread) {
            self.m_thread = new QThread;
            self.m_thread->setObjectName(QStringLiteral("orbelpos-keyring"));
            self.m_context = new QObject;
            self.m_context->moveToThread(self.m_thread);
            self.m_thread->start();
            qAddPostRoutine(&KeyringThread::end);
        }
        return self.m_context;
    }

private:
    static KeyringThread& instance()
    {
        // Never destroyed: asked for until the very end of the process.
        static auto* self = new KeyringThread;
        return *self;
    }

    // Run by QCoreApplication's destructor. The jobs' callers all wait for
    // them, so none is left but one whose caller stopped waiting: it ends
    // with the thread, its outcome unread.
    static void end()
    {
        KeyringThread& self = instance();
        QMutexLocker lock(&self.m_mutex);
        self.m_ended = true;
        if (!self.m_thread)
            return;
        QThread* thread = self.m_thread;
        QObject* context = self.m_context;
        QMetaObject::invokeMethod(context, [context] {
            delete context;
            QThread::currentThread()->quit();
        }, Qt::QueuedConnection);
        lock.unlock();
        if (!thread->wait(QDeadlineTimer(kKeychainTimeoutMs))) {
            qCWarning(lcPlatform) << "the keyring thread did not end in time; left running";
            return;
        }
        delete thread;
        lock.relock();
        self.m_thread = nullptr;
        self.m_context = nullptr;
    }

    QMutex m_mutex;
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
    bool m_ended = false;
};

// What a job ended with.
struct JobResult
{
    QKeychain::Error code = QKeychain::NoError;
    QString text;
    QByteArray data; // a read's bytes
};

// Shared by the job, which fills it in on the keyring thread, and its caller,
// who may have stopped waiting by then.
struct JobOutcome
{
    QMutex mutex;
    QWaitCondition done;
    bool finished = false;
    JobResult result;
};

// Runs the job `make` builds (on the keyring thread) to its end, or until the
// timeout; false when it did not end in time. The job deletes itself
// (deleteLater) once it has finished, whether or not anyone still waits.
bool runJob(std::function<QKeychain::Job*()> make, int timeoutMs, JobResult& into)
{
    QObject* keyringThread = KeyringThread::context();
    if (!keyringThread)
        return false;
    auto outcome = std::make_shared<JobOutcome>();
    QMetaObject::invokeMethod(
        keyringThread,
        [outcome, make = std::move(make)] {
            QKeychain::Job* job = make();
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, job, [outcome](QKeychain::Job* ended) {
                QMutexLocker lock(&outcome->mutex);
                outcome->result.code = ended->error();
                outcome->result.text = ended->errorString();
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(ended))
                    outcome->result.data = read->binaryData();
                outcome->finished = true;
                outcome->done.wakeAll();
            });
            job->start();
        },
        Qt::QueuedConnection);
    QMutexLocker lock(&outcome->mutex);
    const QDeadlineTimer deadline(timeoutMs);
    while (!outcome->finished) {
        if (!outcome->done.wait(&outcome->mutex, deadline))
            break;
    }
    if (!outcome->finished)
        return false;
    into = outcome->result;
    return true;
}

} // namespace

SecretStore::ReadResult SecretStore::readKeychain(const QString& key) const
{
    ReadResult result = readKeychainAsIs(key);
    if (!result.notFound())
        return result;
    // A locked keyring whose password prompt nobody can answer says "not
    // there" for every item it holds: a missing item counts only from a
    // keyring that takes writes, since a new vault key made on that word
    // would leave every sealed copy unreadable.
    QString error;
    if (!takesWrites(&error)) {
        result.status = ReadResult::Status::Failed;
        result.error = QStringLiteral("El llavero del sistema está bloqueado o no acepta cambios (%1).").arg(error);
    }
    return result;
}

SecretStore::ReadResult SecretStore::readKeychainAsIs(const QString& key) const
{
    ReadResult result;
    const QString service = m_service;
    JobResult outcome;
    const bool ended = runJob(
        [service, key] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(key);
            return job;
        },
        key == QLatin1String(kProbeKey) ? kProbeTimeoutMs : kKeychainTimeoutMs, outcome);
    if (!ended) {
        result.error = QStringLiteral("El llavero del sistema no respondió.");
        return result;
    }
    switch (outcome.code) {
    case QKeychain::NoError:
        result.status = ReadResult::Status::Found;
        result.data = outcome.data;
        break;
    case QKeychain::EntryNotFound:
        result.status = ReadResult::Status::NotFound;
        break;
    default:
        result.error = outcome.text.isEmpty() ? QStringLiteral("El llavero del sistema rechazó la lectura.") : outcome.text;
        break;
    }
    return result;
}

bool SecretStore::writeKeychain(const QString& key, const QByteArray* value, QString* error) const
{
    const QString service = m_service;
    const std::optional<QByteArray> bytes = value ? std::optional<QByteArray>(*value) : std::nullopt;
    JobResult outcome;
    const bool ended = runJob(
        [service, key, bytes]() -> QKeychain::Job* {
            if (bytes) {
                auto* write = new QKeychain::WritePasswordJob(service);
                write->setKey(key);
                write->setBinaryData(*bytes);
                return write;
            }
            auto* del = new QKeychain::DeletePasswordJob(service);
            del->setKey(key);
            return del;
        },
        kKeychainTimeoutMs, outcome);
    if (!ended) {
        if (error)
            *error = QStringLiteral("El llavero del sistema no respondió.");
        return false;
    }
    if (outcome.code == QKeychain::NoError || (!value && outcome.code == QKeychain::EntryNotFound))
        return true;
    if (error)
        *error = outcome.text.isEmpty() ? QStringLiteral("El llavero del sistema rechazó el cambio.") : outcome.text;
    return false;
}

} // namespace platform
