#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "NetworkAccess.h"
#include "WriteOutcome.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QDateTime;
class QNetworkRequest;
class QObject;

// The shared REST client of the business system's API. The caller passes
// the bearer token on every call; the one thing remembered between calls (and
// runs) is which writes may have arrived (see Repeat). Paths are relative to
// the API prefix ("sell", "contactapi", "sell/12").
//
// Every call returns the reply's top-level object (a top-level array comes
// wrapped under "data"; an empty 2xx body gives an empty object) or throws:
// AuthError for HTTP errors (401 also emits the session-invalid notice;
// 429 and 503 give server("busy:<status>")), NetworkError for transport
// failures, ReplyFormatError for a 2xx body that is not JSON, FileReadError
// for an unreadable upload file. An AuthError from a reply carries its HTTP
// status and "Retry-After".
class APIClient
{
public:
    using Query = QMap<QString, QString>;

    // A write whose repeat would store its record twice (a create, a
    // payment, a message sent). `key` names the record (what it is and its
    // name, number or key); `lookUp`, for a record that can be found, reads
    // the server and gives the record back when it is there (and throws when
    // it cannot tell). After a try that may have arrived, the next write
    // with the same key first looks, or without `lookUp` is held once so
    // that the user looks on the web before pressing again.
    //
    // A create told from others only by how it looks (a purchase: a
    // supplier's goods of a day) also reads, with `before`, what the server
    // held before each send; that is kept with the mark and handed to
    // `lookUp`, so that a match is only a record that was not there before.
    // Its absence proves nothing while the first request may still be under
    // way at the server (`settleAfter` from when it left): the press is held.
    struct Found
    {
        // The earlier write's record, when it is on the server.
        std::optional<QJsonObject> record;
        // Not found, but not absent either: what the user compares on the
        // web before pressing again sends it (held once).
        QString compare;
        // Found, but the write asked now differs from the one that went (a
        // form changed since, typed again after a restart): nothing is sent
        // and every such press is held with these words; the mark stays.
        QString differs;
    };
    struct Repeat
    {
        QString key;
        std::function<QCoro::Task<Found>(QString token, QJsonObject before)> lookUp;
        std::function<QCoro::Task<QJsonObject>(QString token)> before;
        std::chrono::seconds settleAfter{0};
    };

    struct Page
    {
        QList<QJsonObject> items;
        int lastPage = 1;
        int currentPage = 1;
        // The number of records the server said the whole list holds, when
        // it said: a list whose total moves between pages has shifted them.
        std::optional<std::int64_t> total;
        // Whether the reply said how the list is paged (its last page, its
        // total or its page size). Without it `lastPage` is a guess, and a
        // reader that concludes a record is absent reads on to an empty page.
        bool pagingStated = false;
        // The server's clock when it answered (its Date header), when the
        // reply carried one; invalid otherwise. Only pageFromBody() reads it.
        QDateTime serverTime;
    };

    static APIClient& shared();

    // `cancelWith`: an owner whose destruction aborts the GET still under way
    // (NetworkError, cancelled) on the next pass of the event loop.
    QCoro::Task<QJsonObject> getJSON(QString path, Query query, QString token, const QObject* cancelWith = nullptr);
    // A GET whose 2xx reply is handed back undecoded, a large body kept where
    // the network thread wrote it (for callers that copy and decode large
    // replies off the main thread: HttpReply::bodyBytes()); other statuses
    // throw as getJSON does.
    QCoro::Task<NetworkAccess::HttpReply> getBody(QString path, Query query, QString token,
                                                  const QObject* cancelWith = nullptr);
    QCoro::Task<QJsonObject> postJSON(QString path, QJsonObject body, QString token);
    QCoro::Task<QJsonObject> putJSON(QString path, QJsonObject body, QString token);
    // The same writes read into their outcome (WriteOutcome): they never
    // throw. Screens and the push write through these, so that no caller reads
    // a reply's "success" or a failure's kind itself.
    QCoro::Task<WriteOutcome> post(QString path, QJsonObject body, QString token,
                                   std::optional<Repeat> repeat = std::nullopt);
    // A PUT that adds to the record (a note, an activity, a payment) is as
    // unsafe to repeat as a create: it takes a Repeat as post() does.
    QCoro::Task<WriteOutcome> put(QString path, QJsonObject body, QString token,
                                  std::optional<Repeat> repeat = std::nullopt);
    QCoro::Task<WriteOutcome> remove(QString path, QString token);
    QCoro::Task<WriteOutcome> upload(QString path, QUrl fileURL, std::optional<QString> fileName, QString fieldName,
                                     QString token);
    // The Repeat of a create whose record is found by its name ("name", or a
    // unit's "actual_name") in the list at `listPath` (read with `query`):
    // names match whatever their case and surrounding blanks.
    static Repeat namedRecord(QString listPath, Query query, QString name);
    // The Repeat of a write to `path` that cannot be looked for: held once
    // after a try that may have arrived. `identity` tells records apart (a
    // new contact's mobile); empty: any write to `path`.
    static Repeat askFirst(QString path, QString identity = QString());
    // What became of an earlier write of `repeat` that may have arrived,
    // asked without sending anything (a form changed since it went): found
    // (and settled), absent (settled: nothing pending, or not found once it
    // can no longer be under way), or still unsure with what to compare.
    struct Earlier
    {
        enum class State { found, absent, unsure };
        State state = State::absent;
        std::optional<QJsonObject> record;
        QString compare;
        // unsure because it may still be under way at the server: every
        // press until then is held, whatever the user was told.
        bool stillStoring = false;
    };
    QCoro::Task<Earlier> earlierWrite(Repeat repeat, QString token);
    // The repeat rule alone, for a write that goes another way (queued, or
    // sent by the push): none when a write of `repeat` may go now; else
    // what to give instead, held (with what to tell) or found on the
    // server (accepted, its record under "data"). The same rule as post().
    QCoro::Task<std::optional<WriteOutcome>> heldBeforeSending(Repeat repeat, QString token);
    // The same for a write queued while offline, where the web cannot be
    // checked: the first press after one that may have arrived is held
    // (with what to tell); the next is queued and the push asks the user
    // again before it goes. No request is made. Held here, the user has not
    // looked: a press online after it is still held once.
    std::optional<QString> heldBeforeQueueing(const Repeat& repeat);
    // Marks a write of `repeat` as leaving (may have arrived until settled),
    // on disk before it goes; false when the mark could not be stored, and
    // then it must not go.
    bool markLeaving(const Repeat& repeat, QDateTime left = QDateTime(), QJsonObject before = QJsonObject());
    // The write of `repeat` came to an answer that says what became of it.
    void settleWrite(const Repeat& repeat);
    // Whether a write of `repeat` is marked as one that may have arrived.
    bool mayHaveArrived(const Repeat& repeat);
    // The Repeat of a write known by what it sends (a comment, a status
    // change, an analysis): held once after a try that may have arrived when
    // the same content goes to the same path again; other content goes.
    static Repeat sameBody(QByteArray method, QString path, const QJsonObject& body);
    // The clock of the writes left unsure (UTC); tests give their own.
    void setClock(std::function<QDateTime()> now);
    QDateTime now() const;
    // Forgets every write that may have arrived, here and in the settings.
    void forgetUnsureWrites();
    // Drops what this run holds of the writes that may have arrived; the
    // next write reads them again from this computer's settings, as a new
    // start of the program does. Kept there for a week.
    void readUnsureWrites();
    // One page of a server list; "page" and "per_page" override `extra`.
    QCoro::Task<Page> paged(QString path, int page, int perPage, Query extra, QString token,
                            const QObject* cancelWith = nullptr);
    // paged() in two halves, for a caller that decodes pages off the main
    // thread: the GET (getBody(); other statuses throw here) and the reading
    // of its 2xx body into a page, which throws what paged() throws for that
    // body (thread-safe).
    QCoro::Task<NetworkAccess::HttpReply> pagedBody(QString path, int page, int perPage, Query extra, QString token,
                                                    const QObject* cancelWith = nullptr);
    static Page pageFromBody(const NetworkAccess::HttpReply& reply, int page, int perPage);

    // Time limits (idle, in milliseconds).
    static constexpr int readTimeoutMs = 25000;
    static constexpr int writeTimeoutMs = 30000;
    static constexpr int uploadTimeoutMs = 90000;
    // getBody keeps bodies up to this size where the network thread wrote
    // them: any JSON reply the program takes.
    static constexpr qint64 largestBodyInPlace = NetworkAccess::jsonReplyLimit;

    // The reading of a list reply into a page, apart from the request;
    // ReplyFormatError when the reply holds no list (an empty body).
    static Page pageFromReply(const QJsonObject& reply, int page, int perPage);
    // The API address of `path` with `query` percent-encoded; throws the
    // network error when the result is not a valid address.
    static QUrl queryURL(const QString& path, const Query& query);
    // What a 2xx with no body answers: a write taken (a DELETE's or a PUT's
    // 204), or a read that says nothing (ReplyFormatError).
    enum class EmptyBody { unreadable, accepted };
    // Maps an HTTP status and body to the result or the error thrown.
    static QJsonObject mapReply(int status, const QByteArray& body, EmptyBody empty = EmptyBody::unreadable);
    // A "Retry-After" value in whole seconds from `now`: delta seconds or an
    // HTTP date; none when absent or unreadable.
    static std::optional<int> retryAfterSeconds(const QByteArray& value, const QDateTime& now);
    // The content type that an upload announces for a file name.
    static QString contentTypeForFile(const QString& fileName);

private:
    APIClient() = default;
    QCoro::Task<QJsonObject> deleteJSON(QString path, QString token);
    QCoro::Task<WriteOutcome> writeWithRepeat(QByteArray method, QString path, QJsonObject body, QString token,
                                              std::optional<Repeat> repeat);
    // One-part multipart POST of a local file under `fieldName`.
    QCoro::Task<QJsonObject> uploadAttachment(QString path, QUrl fileURL, std::optional<QString> fileName,
                                              QString fieldName, QString token);
    // SHA-256 of the Repeat keys (with the server's address) of writes that
    // may have arrived -> whether the user was already asked; read from and
    // written through to the settings. Main thread only.
    struct Unsure
    {
        bool asked = false;
        // Held once offline, where the web cannot be checked: the next press
        // offline queues it; online it is still held once, as never asked.
        bool heldOffline = false;
        // When its request left, and what the server held before it.
        QDateTime left;
        QJsonObject before;
    };
    QHash<QString, Unsure> m_unsure;
    bool m_unsureRead = false;
    std::function<QDateTime()> m_now;
    static QString unsureEntryName(const QString& key);
    void readUnsureWritesIfNeeded();
    // False when the settings could not store it (nothing changed then).
    bool rememberUnsureWrite(const QString& entry, const Unsure& write);
    static QString entryOf(const Repeat& repeat);
    void settleUnsureWrite(const QString& entry);
    // mapReply() with what it throws kept, to be read on another thread.
    struct ReadReply
    {
        QJsonObject object;
        std::exception_ptr failure;
    };
    static ReadReply readReply(int status, const QByteArray& body, EmptyBody empty);
    // readReply() of a reply's body on a worker (a 401 and an empty body
    // here); throws the cancellation when `cancellable` and `owner` is gone.
    static QCoro::Task<ReadReply> readBeside(NetworkAccess::HttpReply reply, EmptyBody empty, bool cancellable,
                                             QPointer<QObject> owner);
    QCoro::Task<QJsonObject> send(QNetworkRequest request, QByteArray method, QByteArray body, int timeoutMs,
                                  const QObject* cancelWith = nullptr);
    // send() for a write: a transport failure after the request left says
    // the write may have arrived.
    QCoro::Task<QJsonObject> sendWrite(QNetworkRequest request, QByteArray method, QByteArray body, int timeoutMs);
};
