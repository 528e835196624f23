#include "NetworkAccess.h"

#include "BackendLogging.h"
#include "NetworkError.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace NetworkAccess {
namespace {

std::atomic<int> g_idleTimeoutOverride{-1};
std::atomic<int> g_totalDeadlineOverride{-1};
QMutex g_languageMutex;
QByteArray g_acceptLanguage;
thread_local int t_requestsUnderWay = 0;
std::atomic<qsizetype> g_largestBodyOnAppThread{0};

// Counts one request from its sending to the end of send(), however it ends.
using UnderWay = RequestUnderWay;

// Request attributes set by markCarriesSecret, setTotalDeadline and limitReply.
constexpr auto kCarriesSecret = QNetworkRequest::Attribute(QNetworkRequest::User + 17);
constexpr auto kTotalDeadline = QNetworkRequest::Attribute(QNetworkRequest::User + 18);
constexpr auto kReplyLimit = QNetworkRequest::Attribute(QNetworkRequest::User + 19);

int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

NetworkError::Kind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return NetworkError::Kind::connectionRefused;
    case QNetworkReply::HostNotFoundError:
        return NetworkError::Kind::hostNotFound;
    case QNetworkReply::TimeoutError:
        return NetworkError::Kind::timedOut;
    case QNetworkReply::RemoteHostClosedError:
        return NetworkError::Kind::connectionClosed;
    case QNetworkReply::SslHandshakeFailedError:
        return NetworkError::Kind::secureConnectionFailed;
    case QNetworkReply::OperationCanceledError:
        return NetworkError::Kind::cancelled;
    default:
        return NetworkError::Kind::other;
    }
}

// The body of a write (POST, PUT, DELETE, upload): read once and never
// rewound. The network layer resends a request by itself when a kept-alive
// connection closes before the reply; a write the server may have stored
// must not go twice behind the caller's back (a comment added twice, a
// photo's DELETE answered 404), so the rewind it needs fails and the request
// ends with an error the caller can read (the reply was lost). An empty body
// (a DELETE) has nothing to rewind: it is only ever asked to send again.
class OnceOnlyBody : public QIODevice
{
public:
    OnceOnlyBody(QByteArray data, QObject* parent)
        : QIODevice(parent)
        , m_data(std::move(data))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return m_data.size(); }
    bool seek(qint64 offset) override
    {
        if (m_data.isEmpty() || (m_at != 0 && offset != m_at) || !QIODevice::seek(offset))
            return false;
        m_at = offset;
        return true;
    }
    bool reset() override { return seek(0); }

protected:
    qint64 readData(char* out, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_data.size() - m_at);
        if (n <= 0)
            return -1;
        std::memcpy(out, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_at = 0;
};

struct ReplyDeleter
{
    void operator()(QNetworkReply* reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

} // namespace

QByteArray HttpReply::header(const QByteArray& name) const
{
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return QByteArray();
}

namespace {

QPointer<QNetworkAccessManager> g_mainManager;

// The main thread's manager goes while the application object is still
// whole: its HTTP thread otherwise delivers events during the application's
// own teardown.
void dropMainManager()
{
    delete g_mainManager.data();
}

} // namespace

QNetworkAccessManager* manager()
{
    // One manager per thread: a manager may only be used from its own thread.
    thread_local QPointer<QNetworkAccessManager> perThread;
    if (!perThread) {
        auto* created = new QNetworkAccessManager;
        QThread* thread = QThread::currentThread();
        if (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread()) {
            created->setParent(QCoreApplication::instance());
            g_mainManager = created;
            qAddPostRoutine(&dropMainManager);
        }
        else
            QObject::connect(thread, &QThread::finished, created, &QObject::deleteLater);
        perThread = created;
    }
    return perThread;
}

QByteArray HttpReply::bodyBytes() const
{
    if (bodyInPlace) {
        noteBodyWork(bodyInPlaceSize);
        return QByteArray(bodyInPlace.data(), bodyInPlaceSize);
    }
    noteBodyWork(body.size());
    return body;
}

bool onApplicationThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void noteBodyWork(qsizetype bytes)
{
    if (!onApplicationThread())
        return;
    qsizetype largest = g_largestBodyOnAppThread.load();
    while (bytes > largest && !g_largestBodyOnAppThread.compare_exchange_weak(largest, bytes)) {
    }
}

qsizetype largestBodyOnAppThread()
{
    return g_largestBodyOnAppThread.load();
}

void resetBodyWatch()
{
    g_largestBodyOnAppThread = 0;
}

void keepBodyInPlace(QNetworkRequest& request, qint64 maxBytes)
{
    request.setAttribute(QNetworkRequest::MaximumDownloadBufferSizeAttribute, maxBytes);
}

void limitReply(QNetworkRequest& request, qint64 maxBytes)
{
    request.setAttribute(kReplyLimit, maxBytes);
}

void setTotalDeadline(QNetworkRequest& request, int milliseconds)
{
    request.setAttribute(kTotalDeadline, milliseconds);
}

int defaultTotalDeadlineMs(int idleTimeoutMs)
{
    if (const int override = g_totalDeadlineOverride.load(); override >= 0)
        return override;
    // Room for a slow but moving link; a peer that sends a byte now and then
    // to keep the idle limit at bay still ends.
    return std::max(60000, idleTimeoutMs * 4);
}

void markCarriesSecret(QNetworkRequest& request)
{
    request.setAttribute(kCarriesSecret, true);
}

void setAcceptLanguage(const QByteArray& language)
{
    const QMutexLocker lock(&g_languageMutex);
    g_acceptLanguage = language;
}

void setIdleTimeoutOverride(std::optional<int> milliseconds)
{
    g_idleTimeoutOverride = milliseconds.value_or(-1);
}

void setTotalDeadlineOverride(std::optional<int> milliseconds)
{
    g_totalDeadlineOverride = milliseconds.value_or(-1);
}

RequestUnderWay::RequestUnderWay()
{
    ++t_requestsUnderWay;
}

RequestUnderWay::~RequestUnderWay()
{
    --t_requestsUnderWay;
}

int requestsUnderWay()
{
    return t_requestsUnderWay;
}

ReplyWatch::ReplyWatch(QNetworkReply* reply, qint64 limit, int deadlineMs)
{
    // The stated length is checked as soon as the headers are in, and the
    // bytes are counted as they arrive (a reply may state none), so a
    // hostile reply is dropped before it is held in memory.
    const auto refuseIfTooLarge = [this, reply, limit](qint64 received, qint64 stated) {
        if (m_tooLarge || m_deadlinePassed || (received <= limit && stated <= limit))
            return;
        m_tooLarge = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [reply, refuseIfTooLarge] {
        const QVariant stated = reply->header(QNetworkRequest::ContentLengthHeader);
        refuseIfTooLarge(0, stated.isValid() ? stated.toLongLong() : -1);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, this, refuseIfTooLarge);
    // A peer that trickles bytes keeps an idle limit from ever ending the wait.
    m_deadline.setSingleShot(true);
    QObject::connect(&m_deadline, &QTimer::timeout, this, [this, reply] {
        if (m_tooLarge)
            return;
        m_deadlinePassed = true;
        reply->abort();
    });
    m_deadline.start(deadlineMs);
}

namespace {

// The request itself, on the calling thread's manager.
QCoro::Task<HttpReply> sendHere(QNetworkRequest request, QByteArray method, QByteArray body, int idleTimeoutMs,
                                const QObject* cancelWith)
{
    const QVariant askedDeadline = request.attribute(kTotalDeadline);
    int totalDeadlineMs = askedDeadline.isValid() ? askedDeadline.toInt() : defaultTotalDeadlineMs(idleTimeoutMs);
    const int override = g_idleTimeoutOverride.load();
    if (override >= 0)
        idleTimeoutMs = override;
    const int totalOverride = g_totalDeadlineOverride.load();
    if (totalOverride >= 0)
        totalDeadlineMs = totalOverride;
    const QVariant askedLimit = request.attribute(kReplyLimit);
    const qint64 replyLimit = askedLimit.isValid() ? askedLimit.toLongLong() : jsonReplyLimit;

    const UnderWay underWay;
    if (!request.hasRawHeader("Accept-Language")) {
        // Without it Qt sends the system locale's, which need not be the interface's.
        const QMutexLocker lock(&g_languageMutex);
        request.setRawHeader("Accept-Language", g_acceptLanguage.isEmpty() ? QByteArrayLiteral("es") : g_acceptLanguage);
    }
    const QUrl origin = request.url();
    const bool carriesToken = request.hasRawHeader("Authorization") || request.attribute(kCarriesSecret).toBool();
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    const QVariant inPlaceLimit = request.attribute(QNetworkRequest::MaximumDownloadBufferSizeAttribute);
    const bool keepsBodyInPlace = inPlaceLimit.isValid();
    // The in-place buffer is sized from the stated length before a byte
    // arrives: never larger than the reply may be.
    if (keepsBodyInPlace && inPlaceLimit.toLongLong() > replyLimit)
        request.setAttribute(QNetworkRequest::MaximumDownloadBufferSizeAttribute, replyLimit);

    QNetworkReply* sent = nullptr;
    const bool isWrite = method != "GET" && method != "HEAD" && method != "OPTIONS";
    if (isWrite && request.hasRawHeader("Authorization")) {
        // A write of the signed-in session (a sale, a comment, a photo…).
        auto* once = new OnceOnlyBody(body, nullptr);
        sent = manager()->sendCustomRequest(request, method, once);
        once->setParent(sent);
    } else if (body.isEmpty()) {
        sent = manager()->sendCustomRequest(request, method);
    } else {
        sent = manager()->sendCustomRequest(request, method, body);
    }
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(sent);
    QNetworkReply* raw = reply.get();

    bool timedOut = false;
    bool redirectRefused = false;

    // Idle limit: restarted whenever bytes move in either direction.
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(idleTimeoutMs);
    QObject::connect(&idle, &QTimer::timeout, raw, [&timedOut, raw] {
        timedOut = true;
        raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, &idle, qOverload<>(&QTimer::start));
    QObject::connect(raw, &QNetworkReply::uploadProgress, &idle, qOverload<>(&QTimer::start));
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &idle, qOverload<>(&QTimer::start));
    // Size limit and total deadline.
    ReplyWatch watch(raw, replyLimit, totalDeadlineMs);
    // In the watch's context, as a frame object: the reply is deleted later
    // and may still signal once this frame is gone.
    QObject::connect(raw, &QNetworkReply::redirected, &watch, [&redirectRefused, raw, origin, carriesToken](const QUrl& target) {
        // The bearer token and the sign-in secrets never leave the server's origin.
        if (carriesToken && !sameOrigin(origin, target)) {
            redirectRefused = true;
            raw->abort();
            return;
        }
        Q_EMIT raw->redirectAllowed();
    });
    // Queued: the waiting coroutines then resume after the owner is fully
    // gone, never inside its destructor (where a widget that owns it is
    // already half destroyed).
    if (cancelWith)
        QObject::connect(cancelWith, &QObject::destroyed, raw, [raw] { raw->abort(); }, Qt::QueuedConnection);
    idle.start();

    co_await raw;
    idle.stop();
    watch.stop();

    const QNetworkReply::NetworkError error = raw->error();
    const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);

    if (watch.tooLarge()) {
        qCInfo(lcBackend) << "reply over" << replyLimit << "bytes dropped" << method << origin.path();
        throw NetworkError(NetworkError::Kind::replyTooLarge,
                           QStringLiteral("reply over %1 bytes").arg(replyLimit));
    }
    if (watch.deadlinePassed()) {
        qCInfo(lcBackend) << "request over its" << totalDeadlineMs << "ms deadline" << method << origin.path();
        throw NetworkError(NetworkError::Kind::deadlinePassed,
                           QStringLiteral("no whole reply within %1 ms").arg(totalDeadlineMs));
    }
    if (timedOut)
        throw NetworkError(NetworkError::Kind::timedOut, raw->errorString());
    if (redirectRefused)
        throw NetworkError(NetworkError::Kind::redirectRefused, raw->errorString());
    // Errors below 200 are transport errors: no reply, or a reply cut short.
    const bool transportError = error != QNetworkReply::NoError && int(error) < 200;
    if (transportError || !statusAttribute.isValid()) {
        qCDebug(lcBackend) << "request failed" << method << origin.path() << error << raw->errorString();
        throw NetworkError(error == QNetworkReply::NoError ? NetworkError::Kind::other : kindOf(error), raw->errorString());
    }

    HttpReply result;
    result.status = statusAttribute.toInt();
    // Kept in place when asked for: reading megabytes out of the reply here
    // would copy them, and touch as much fresh memory, on the main thread.
    // (Qt writes small bodies in place on its own; those are read as usual.)
    const QVariant inPlace = keepsBodyInPlace ? raw->attribute(QNetworkRequest::DownloadBufferAttribute) : QVariant();
    if (inPlace.isValid()) {
        result.bodyInPlace = inPlace.value<QSharedPointer<char>>();
        result.bodyInPlaceSize = raw->bytesAvailable();
    }
    if (!result.bodyInPlace) {
        noteBodyWork(raw->bytesAvailable());
        result.body = raw->readAll();
    }
    result.headers = raw->rawHeaderPairs();
    co_return result;
}

// The thread that carries the requests of the application's thread: their
// bodies are received, read and copied there, so a reply of megabytes never
// holds the window. Made on first use, ended with the application.
QThread* g_carrierThread = nullptr;
QObject* g_carrierContext = nullptr;

void endCarrier()
{
    if (!g_carrierThread)
        return;
    g_carrierThread->quit();
    g_carrierThread->wait();
    delete g_carrierContext;
    delete g_carrierThread;
    g_carrierContext = nullptr;
    g_carrierThread = nullptr;
}

QObject* carrier()
{
    if (!g_carrierThread) {
        g_carrierThread = new QThread;
        g_carrierThread->setObjectName(QStringLiteral("orbel-network"));
        g_carrierContext = new QObject;
        g_carrierContext->moveToThread(g_carrierThread);
        g_carrierThread->start();
        qAddPostRoutine(&endCarrier);
    }
    return g_carrierContext;
}

// A request's end as it crosses back: the reply, or what was thrown.
struct Carried
{
    HttpReply reply;
    std::exception_ptr failure;
};

// Runs on the carrier thread. `canceller` lives there and is deleted when
// the caller's owner goes; `cancellable` says whether there was an owner.
QCoro::Task<> carry(std::shared_ptr<QPromise<Carried>> promise, QNetworkRequest request, QByteArray method,
                    QByteArray body, int idleTimeoutMs, QPointer<QObject> canceller, bool cancellable)
{
    Carried carried;
    if (cancellable && !canceller) {
        carried.failure = std::make_exception_ptr(NetworkError::cancelled());
    } else {
        try {
            carried.reply = co_await sendHere(std::move(request), std::move(method), std::move(body), idleTimeoutMs,
                                              canceller.data());
        } catch (...) {
            carried.failure = std::current_exception();
        }
    }
    delete canceller.data();
    promise->addResult(carried);
    promise->finish();
}

} // namespace

QCoro::Task<HttpReply> send(QNetworkRequest request, QByteArray method, QByteArray body, int idleTimeoutMs,
                            const QObject* cancelWith)
{
    if (!onApplicationThread())
        co_return co_await sendHere(std::move(request), std::move(method), std::move(body), idleTimeoutMs, cancelWith);

    const UnderWay underWay;
    const QPointer<QObject> owner(const_cast<QObject*>(cancelWith));
    QObject* context = carrier();
    // The owner's end reaches the carrier as the deletion of a stand-in
    // that lives there; send() aborts the request on it.
    QObject* canceller = nullptr;
    if (cancelWith) {
        canceller = new QObject;
        QObject::connect(cancelWith, &QObject::destroyed, canceller, &QObject::deleteLater);
        canceller->moveToThread(context->thread());
    }
    const QPointer<QObject> cancellerOnCarrier(canceller);
    const bool cancellable = cancelWith != nullptr;
    auto promise = std::make_shared<QPromise<Carried>>();
    QFuture<Carried> carried = promise->future();
    promise->start();
    QMetaObject::invokeMethod(context, [promise, request, method, body, idleTimeoutMs, cancellerOnCarrier, cancellable] {
        carry(promise, request, method, body, idleTimeoutMs, cancellerOnCarrier, cancellable);
    });
    const Carried result = co_await carried;
    // An owner gone while the reply crossed gets the cancellation all the
    // same: its caller must not act on a reply for a screen that is gone.
    if (cancellable && !owner)
        throw NetworkError::cancelled();
    if (result.failure)
        std::rethrow_exception(result.failure);
    co_return result.reply;
}

} // namespace NetworkAccess
