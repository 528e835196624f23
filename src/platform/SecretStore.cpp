#include "platform/SecretStore.h"

#include "platform/PlatformLogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <sys/stat.h>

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
    const QString markerPath = fileStoreFolder() + QLatin1Char('/') + QLatin1String(kMarkerFile);
    const auto remember = [&markerPath](Backend b) {
        QString ignored;
        if (!ensurePrivateFolder(fileStoreFolder(), &ignored))
            return;
        QSaveFile marker(markerPath);
        if (marker.open(QIODevice::WriteOnly)) {
            marker.write(b == Backend::File ? "file\n" : "secret-service\n");
            marker.commit();
        }
    };
    QFile marker(markerPath);
    if (marker.open(QIODevice::ReadOnly) && marker.readAll().trimmed() == "secret-service")
        return Backend::SecretService;

    // The file store is where the secrets went while no Secret Service
    // answered (a keyring still unlocking at login): it is asked again at
    // every start, and takes them over as soon as it answers.
    bool answers = false;
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        SecretStore probe(defaultService(), Backend::SecretService);
        QString error;
        answers = probe.takesWrites(&error);
        if (!answers)
            qCInfo(lcPlatform) << "Secret Service not usable, using the file store:" << error;
    }
    const Backend backend = answers && moveFileItemsToKeychain() ? Backend::SecretService : Backend::File;
    remember(backend);
    return backend;
}

bool SecretStore::takesWrites(QString* error) const
{
    // Answering is not enough: a locked keyring whose password prompt nobody
    // answers says "nothing there" to a read, then refuses every write, and
    // the token and the vault key would be kept nowhere.
    const QString key = QLatin1String(kProbeKey);
    const ReadResult before = readKeychain(key);
    if (before.failed()) {
        *error = before.error;
        return false;
    }
    const QByteArray mark = QByteArrayLiteral("orbelpos");
    if (!writeKeychain(key, &mark, error))
        return false;
    const ReadResult back = readKeychain(key);
    if (!back.found() || back.data != mark) {
        *error = back.failed() ? back.error : QStringLiteral("El llavero del sistema no devolvió lo guardado.");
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
bool loadDocument(const QString& path, QJsonObject* doc, QString* error)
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
    QJsonObject doc;
    if (!loadDocument(fileStorePath(), &doc, &result.error))
        return result;
    const QJsonValue services = doc.value(m_service);
    if (!services.isUndefined() && !services.isObject()) {
        result.error = QStringLiteral("El archivo de secretos está dañado.");
        return result;
    }
    const QJsonValue item = services.toObject().value(key);
    if (item.isUndefined()) {
        result.status = ReadResult::Status::NotFound;
        return result;
    }
    if (!item.isString()) {
        result.error = QStringLiteral("El archivo de secretos está dañado.");
        return result;
    }
    const auto decoded = QByteArray::fromBase64Encoding(item.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        result.error = QStringLiteral("El archivo de secretos está dañado.");
        return result;
    }
    result.status = ReadResult::Status::Found;
    result.data = *decoded;
    return result;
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
    for (auto it = items.begin(); it != items.end(); ++it) {
        const auto decoded = QByteArray::fromBase64Encoding(it.value().toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!it.value().isString() || !decoded) {
            qCWarning(lcPlatform) << "secret file store kept: item" << it.key() << "unreadable";
            return false;
        }
        // Written, then read back: the file lets go of nothing the keyring
        // does not give back byte for byte.
        if (!keyring.writeKeychain(it.key(), &*decoded, &error)) {
            qCWarning(lcPlatform) << "secret file store kept:" << error;
            return false;
        }
        const ReadResult back = keyring.readKeychain(it.key());
        if (!back.found() || back.data != *decoded) {
            qCWarning(lcPlatform) << "secret file store kept: item" << it.key() << "not read back from the keyring";
            return false;
        }
    }
    if (!doc.contains(service))
        return true;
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

// Runs one QtKeychain job to its end, or until the timeout. A job that does
// not finish in time is left to delete itself when (if ever) it ends.
template <typename Job>
bool runJob(Job* job, int timeoutMs)
{
    if (!QCoreApplication::instance()) {
        delete job;
        return false;
    }
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->setAutoDelete(false);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        return false;
    }
    return true;
}

} // namespace

SecretStore::ReadResult SecretStore::readKeychain(const QString& key) const
{
    ReadResult result;
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    if (!runJob(job, key == QLatin1String(kProbeKey) ? kProbeTimeoutMs : kKeychainTimeoutMs)) {
        result.error = QStringLiteral("El llavero del sistema no respondió.");
        return result;
    }
    switch (job->error()) {
    case QKeychain::NoError:
        result.status = ReadResult::Status::Found;
        result.data = job->binaryData();
        break;
    case QKeychain::EntryNotFound:
        result.status = ReadResult::Status::NotFound;
        break;
    default:
        result.error = job->errorString().isEmpty() ? QStringLiteral("El llavero del sistema rechazó la lectura.")
                                                    : job->errorString();
        break;
    }
    delete job;
    return result;
}

bool SecretStore::writeKeychain(const QString& key, const QByteArray* value, QString* error) const
{
    QKeychain::Job* job = nullptr;
    if (value) {
        auto* write = new QKeychain::WritePasswordJob(m_service);
        write->setKey(key);
        write->setBinaryData(*value);
        job = write;
    } else {
        auto* del = new QKeychain::DeletePasswordJob(m_service);
        del->setKey(key);
        job = del;
    }
    if (!runJob(job, kKeychainTimeoutMs)) {
        if (error)
            *error = QStringLiteral("El llavero del sistema no respondió.");
        return false;
    }
    const QKeychain::Error code = job->error();
    const QString text = job->errorString();
    delete job;
    if (code == QKeychain::NoError || (!value && code == QKeychain::EntryNotFound))
        return true;
    if (error)
        *error = text.isEmpty() ? QStringLiteral("El llavero del sistema rechazó el cambio.") : text;
    return false;
}

} // namespace platform
