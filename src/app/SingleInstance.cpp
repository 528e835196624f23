#include "SingleInstance.h"

#include "AppLogging.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include <sys/stat.h>

namespace {

const QByteArray kShow = "show\n";
const QByteArray kShown = "shown\n";

// Socket paths are limited to 107 bytes; a long home folder moves the socket
// to the user's runtime folder, under a name derived from the data folder.
constexpr qsizetype kMaxSocketPath = 100;

} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(folder)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::lockPath() const
{
    return m_folder + QStringLiteral("/orbelpos.lock");
}

QString SingleInstance::socketPath() const
{
    const QString beside = m_folder + QStringLiteral("/orbelpos.socket");
    if (QFile::encodeName(beside).size() <= kMaxSocketPath)
        return beside;
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    const QByteArray id = QCryptographicHash::hash(QFile::encodeName(m_folder), QCryptographicHash::Sha256).toHex().left(16);
    return runtime + QStringLiteral("/orbelpos-") + QString::fromLatin1(id) + QStringLiteral(".socket");
}

SingleInstance::Outcome SingleInstance::acquire()
{
    if (!QDir().mkpath(m_folder)) {
        m_error = QStringLiteral("No se pudo crear la carpeta de datos %1.").arg(m_folder);
        return Outcome::failed;
    }
    ::chmod(QFile::encodeName(m_folder).constData(), 0700);

    m_lock = std::make_unique<QLockFile>(lockPath());
    // Held for the whole run: never stale by age, only when its owner is gone.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        const QLockFile::LockError error = m_lock->error();
        m_lock.reset();
        if (error == QLockFile::LockFailedError)
            return Outcome::running;
        m_error = QStringLiteral("No se pudo tomar el bloqueo %1 (¿permisos de la carpeta de datos?).").arg(lockPath());
        return Outcome::failed;
    }
    QFile::setPermissions(lockPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    serve();
    return Outcome::first;
}

void SingleInstance::serve()
{
    // We hold the lock, so a socket file left here is a dead owner's.
    const QString path = socketPath();
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        // Only the raise of this window is lost; the lock still keeps a
        // second program away.
        qCWarning(lcApp) << "no show-yourself socket:" << m_server->errorString();
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    // A peer that sends garbage without a line end is cut off.
                    if (socket->bytesAvailable() > 64)
                        socket->abort();
                    return;
                }
                const QByteArray line = socket->readLine(64);
                if (line == kShow) {
                    qCInfo(lcApp) << "a second start asked to show the window";
                    Q_EMIT showRequested();
                    socket->write(kShown);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::askRunningToShow(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    const QString path = socketPath();
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(int(std::min<qint64>(deadline.remainingTime(), 2000)))) {
            socket.write(kShow);
            socket.waitForBytesWritten(int(std::min<qint64>(deadline.remainingTime(), 2000)));
            QByteArray answer;
            while (!answer.contains('\n') && socket.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 2000))))
                answer += socket.readAll();
            if (answer.startsWith(kShown))
                return true;
        }
        // The owner may still be starting and not listen yet.
        QThread::msleep(100);
    }
    return false;
}
