/*
 * Asks fprintd over the system bus for a reader, its enrolled fingers and a single verification.
 * evaluate is a coroutine: its setup calls block briefly, then it suspends until VerifyListener
 * emits a result, whether from fprintd or from the timer. The order is Claim, subscribe,
 * VerifyStart, wait, VerifyStop, unsubscribe, Release. Once Claim has succeeded, a failed
 * VerifyStart still goes through Release, so the reader does not stay claimed.
 */
#include "Biometrics.h"

#include "PlatformLogging.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroSignal>

namespace platform {

namespace {

const QString kService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
// The fprintd calls other than the verification itself answer at once; a
// service that takes longer is treated as absent so the screen never hangs.
constexpr int kCallTimeoutMs = 1500;

// The default reader's object path, or empty when fprintd or a reader is missing.
QString defaultDevicePath()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return {};
    QDBusInterface manager(kService, kManagerPath, kManagerInterface, bus);
    if (!manager.isValid())
        return {};
    manager.setTimeout(kCallTimeoutMs);
    const QDBusReply<QDBusObjectPath> reply = manager.call(QStringLiteral("GetDefaultDevice"));
    if (!reply.isValid())
        return {};
    return reply.value().path();
}

// Receives fprintd's VerifyStatus signal and turns its final answer into one signal.
class VerifyListener : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public Q_SLOTS:
    // A status that is neither final nor a match or mismatch is ignored, so the wait goes on:
    // "verify-retry-scan" with done false emits nothing. "verify-match" emits true, and any other
    // status with done true emits false.
    void onStatus(const QString& result, bool done)
    {
        if (done || result == QLatin1String("verify-match") || result == QLatin1String("verify-no-match"))
            Q_EMIT finished(result == QLatin1String("verify-match"));
    }

Q_SIGNALS:
    void finished(bool matched);
};

} // namespace

Biometrics::Biometrics(QObject* parent)
    : QObject(parent)
{
}

Biometrics::~Biometrics() = default;

Biometrics& Biometrics::shared()
{
    static Biometrics* instance = new Biometrics();
    return *instance;
}

bool Biometrics::canEvaluate()
{
    const QString path = defaultDevicePath();
    if (path.isEmpty())
        return false;
    QDBusInterface device(kService, path, kDeviceInterface, QDBusConnection::systemBus());
    device.setTimeout(kCallTimeoutMs);
    // An empty user name means the caller's own account to fprintd.
    const QDBusReply<QStringList> fingers = device.call(QStringLiteral("ListEnrolledFingers"), QString());
    // An error reply, such as a timeout or a user without prints, counts the same as an empty
    // list.
    return fingers.isValid() && !fingers.value().isEmpty();
}

QCoro::Task<bool> Biometrics::evaluate(QString reason)
{
    Q_UNUSED(reason);
    const QString path = defaultDevicePath();
    if (path.isEmpty())
        co_return false;
    QDBusConnection bus = QDBusConnection::systemBus();
    QDBusInterface device(kService, path, kDeviceInterface, bus);
    device.setTimeout(kCallTimeoutMs);
    // fprintd verifies only for the client that holds the claim, so this comes before VerifyStart.
    // Returning on an error here leaves nothing to undo.
    const QDBusMessage claimed = device.call(QStringLiteral("Claim"), QString());
    if (claimed.type() == QDBusMessage::ErrorMessage) {
        qCInfo(lcPlatform) << "fingerprint reader not claimed:" << claimed.errorName();
        co_return false;
    }

    QPointer<VerifyListener> listener = new VerifyListener();
    // Subscribed before VerifyStart, so that a status sent right after the start is not missed.
    bus.connect(kService, path, kDeviceInterface, QStringLiteral("VerifyStatus"), listener.data(),
                SLOT(onStatus(QString, bool)));
    // The timeout wakes the coroutine through the same signal as a real answer, with false. The
    // listener is also the timer's context object, so deleting it after an early answer, say at 5
    // of the 30 seconds, cancels the pending call.
    QTimer::singleShot(verifyTimeoutMs, listener.data(), [listener] {
        if (listener)
            Q_EMIT listener->finished(false);
    });

    bool matched = false;
    const QDBusMessage started = device.call(QStringLiteral("VerifyStart"), QStringLiteral("any"));
    if (started.type() != QDBusMessage::ErrorMessage) {
        matched = co_await qCoro(listener.data(), &VerifyListener::finished);
        // Only a verification that started is stopped, and this comes before Release ends the
        // claim.
        QDBusInterface(kService, path, kDeviceInterface, bus).call(QStringLiteral("VerifyStop"));
    }
    bus.disconnect(kService, path, kDeviceInterface, QStringLiteral("VerifyStatus"), listener.data(),
                   SLOT(onStatus(QString, bool)));
    QDBusInterface(kService, path, kDeviceInterface, bus).call(QStringLiteral("Release"));
    delete listener.data();
    co_return matched;
}

} // namespace platform

#include "Biometrics.moc"
