#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QObject;

// The one HTTP transport of the program: a network manager per thread, idle
// time limits, and the redirect rule for the bearer token. Every server call
// (REST client, pairing and sign-in, the session's own checks) goes through
// send().
namespace NetworkAccess {

struct HttpReply
{
    int status = 0;
    QByteArray body;
    // The body of a request marked with keepBodyInPlace() when the network
    // thread could write it in place: `body` is then empty. Read it with
    // bodyBytes().
    QSharedPointer<char> bodyInPlace;
    qint64 bodyInPlaceSize = 0;
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const;
    // The body wherever it is; a body kept in place is copied on the calling
    // thread (a worker, for megabytes). Thread-safe.
    QByteArray bodyBytes() const;
};

// The manager of the calling thread, made on first use; never null.
QNetworkAccessManager* manager();

// Marks a request whose body or address carries a secret other than the
// token (the API password of sign-in and pairing, a pairing id): like the
// token, it never follows a redirect to another origin.
void markCarriesSecret(QNetworkRequest& request);

// Marks a request whose reply may be large: a body of a stated length up to
// `maxBytes` is written by the network thread into one buffer and handed
// over as it is (HttpReply::bodyInPlace), so that receiving it costs the
// main thread no copy of megabytes. Bodies without a stated length, or
// compressed, arrive in `body` as usual.
void keepBodyInPlace(QNetworkRequest& request, qint64 maxBytes);

// What a reply may hold, past which the request ends (NetworkError,
// replyTooLarge) without the rest being read.
// A JSON reply: the largest honest one is a page of 100 products, each with
// its variations, its locations and a description of some kilobytes of
// markup, a few megabytes; a shop's first download of sales pages is of the
// same order. 32 MB leaves ten times that.
constexpr qint64 jsonReplyLimit = 32LL * 1024 * 1024;
// A picture: a shop or product photo as a phone takes it is a few
// megabytes (a 48-megapixel JPEG or HEIC stays under 25 MB).
constexpr qint64 pictureReplyLimit = 40LL * 1024 * 1024;

// The reply limit of a request; jsonReplyLimit when none is set.
void limitReply(QNetworkRequest& request, qint64 maxBytes);
// The whole time a request may take, from sending to the last byte,
// besides the idle limit; defaultTotalDeadlineMs(idle) when none is set.
void setTotalDeadline(QNetworkRequest& request, int milliseconds);
int defaultTotalDeadlineMs(int idleTimeoutMs);

// Holds one reply to a size limit and a total deadline while the frame that
// awaits it lives: the reply is aborted once its stated length or its bytes
// pass `limit`, or once `deadlineMs` has passed. Its connections have the
// watch as their context, so a reply deleted later (which may still signal)
// never reaches the frame once the watch is gone; the frame's other
// connections that write its own state take the watch as context too.
class ReplyWatch : public QObject
{
public:
    ReplyWatch(QNetworkReply* reply, qint64 limit, int deadlineMs);
    bool tooLarge() const { return m_tooLarge; }
    bool deadlinePassed() const { return m_deadlinePassed; }
    // Ends the deadline (the reply has ended).
    void stop() { m_deadline.stop(); }

private:
    QTimer m_deadline;
    bool m_tooLarge = false;
    bool m_deadlinePassed = false;
};

// Sends the request and waits for its reply. `idleTimeoutMs` bounds every
// wait for data; the total deadline bounds the whole transfer. A request that carries an
// "Authorization" header, or is marked as carrying a secret, follows
// redirects only within its own origin (scheme, host and port, so never
// from https to http).
// Throws NetworkError when no HTTP reply arrives (refused, time limit,
// dropped connection, TLS, cancellation, refused redirect) or the reply
// passes its size limit. Any HTTP status
// is returned, never thrown.
// When `cancelWith` is given, its destruction aborts a request still under
// way (NetworkError, cancelled) on the next pass of the event loop, and a
// reply that arrives after it is answered with the same cancellation.
// Called on the application's thread, the request is carried on a network
// thread of its own: the body is received, read and copied there.
QCoro::Task<HttpReply> send(QNetworkRequest request, QByteArray method, QByteArray body, int idleTimeoutMs,
                            const QObject* cancelWith = nullptr);

// The language every request asks the server to answer in
// ("Accept-Language"), as the interface speaks it ("es", "en", "ar").
// Thread-safe; a request that sets the header itself keeps its own.
void setAcceptLanguage(const QByteArray& language);

// Development and test hook: replaces every request's idle time limit.
void setIdleTimeoutOverride(std::optional<int> milliseconds);
// Development and test hook: replaces every request's total deadline.
void setTotalDeadlineOverride(std::optional<int> milliseconds);

// Whether the caller runs on the application's (the window's) thread.
bool onApplicationThread();

// Notes that the calling thread reads, copies or parses `bytes` of a reply
// body. The readers of bodies call it; thread-safe.
void noteBodyWork(qsizetype bytes);
// Test hook: the largest reply body the application's thread read, copied
// or parsed since the last reset (none, for any reply of the server's).
qsizetype largestBodyOnAppThread();
void resetBodyWatch();

// Counts a request in requestsUnderWay() while it lives: send() holds one
// from sending to its end, and a caller that reads the body beside the
// window holds one until it is read, so that a request is under way until
// its caller has its answer.
class RequestUnderWay
{
public:
    RequestUnderWay();
    ~RequestUnderWay();
    RequestUnderWay(const RequestUnderWay&) = delete;
    RequestUnderWay& operator=(const RequestUnderWay&) = delete;
};

// Test hook: the requests of this thread sent and not yet ended. A test
// that leaves one in flight at its end leaves its coroutines suspended for
// good when the program exits.
int requestsUnderWay();

} // namespace NetworkAccess
