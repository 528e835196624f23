#pragma once

#include "PushReplies.h"
#include "backend/APIClient.h"
#include "sync/RecordMatch.h"

#include <QJsonObject>
#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

#include <chrono>
#include <cstdint>
#include <optional>

class SQLiteStore;
class SyncRunContext;
struct OutboxRow;

// The outbox stage of a run: sends the queued rows one at a time, oldest
// first, each with the request of its kind; acknowledges, counts a failed try
// or rejects for good. Each row is taken at most once per push, so a row that
// keeps failing cannot hold the push in a loop; rows queued meanwhile are
// sent in the same push. A busy server ends the push after a 6 s pause.
//
// Every send, the push's and a screen's (sendNow), goes the same way: the row
// is claimed ("sending", so no other sender takes it), marked as leaving
// before its request goes, and its reply or failure is read by
// PushReplies::readReply / readFailure and recorded. A row whose earlier send
// got no answer is looked up on the server before it is posted again (after
// a wait, twice, and posted again once at most), by what any server keeps of
// a sale; when the look-up cannot tell, or finds it nowhere after its re-post,
// the sale waits for the user.
class OutboxPusher
{
public:
    explicit OutboxPusher(SyncRunContext& engine);

    // Sends the rows after id `after`; gives the last id taken, so that a
    // later push of the same run goes on after it, or none when a busy server
    // ended the push (the rest waits for the next sync).
    QCoro::Task<std::optional<qint64>> push(QString token, qint64 after = 0);
    // Sends one row now (the counter's sale). Not taken when another sender
    // holds it or it is done.
    QCoro::Task<PushReplies::Delivery> sendNow(QString uuid, QString token);
    // What kept the last push's rows from the server (no connection, a
    // server fault or a busy server), or none: a run that only pushed tells
    // it as a failed run rather than "ready".
    std::exception_ptr lastFailure() const { return m_lastFailure; }

    // A row whose try ends with this many recorded tries (or more) before it
    // turns "failed".
    static constexpr int giveUpThreshold = 8;
    // A sale sent without an answer is looked for this long after its
    // request left, and again after the second wait; found nowhere, it is
    // posted again once by itself.
    static constexpr std::chrono::minutes firstLookupWait = recordmatch::settleWait;
    static constexpr std::chrono::minutes secondLookupWait{10};
    static constexpr int lookupsBeforeRepost = 2;
    // Whether the next look-up of an unsure sale is due at `now`.
    static bool lookupDue(const OutboxRow& row, const QDateTime& now);
    // The SQL condition on ob_spool for the same, with the binds
    // stampBefore(now, firstLookupWait), stampBefore(now, secondLookupWait).
    static QString dueCondition();
    static QString stampBefore(const QDateTime& now, std::chrono::minutes wait);

private:
    enum class Outcome { next, endRow, endPush };
    // Writes the outcome of a row whose answer came after an account switch
    // into the store it was taken from, by uuid.
    void settleAway(SQLiteStore& home, const OutboxRow& row, const PushReplies::Reading& reading,
                    PushReplies::Delivery& delivery);
    // Reads a queued edit's sale again: `sent` when it is as the edit saw
    // it, `refused` (with what changed) when it changed since, else why it
    // could not be read (the error in `delivery`). An edit made over a copy
    // that listed no payments gets those the sale holds into `payload`.
    QCoro::Task<PushReplies::Reading> checkEditBase(const OutboxRow& row, QJsonObject& payload, QString token,
                                                    PushReplies::Delivery& delivery);
    // The repeat rule of a row whose content a screen also sends: `sent`
    // when it may go (marked as leaving), `unsure` when the same content
    // may be on the server already (left to the user), `failed` when the
    // mark could not be stored. The write found on the server already
    // (a purchase looked for) is handed back in `found` (the reply's shape),
    // and is not sent.
    QCoro::Task<PushReplies::Reading> holdRepeat(const OutboxRow& row, APIClient::Repeat repeat, QString token,
                                                 std::optional<QJsonObject>& found);
    // A look-up of a sale that may be on the server already.
    struct Found {
        enum class Answer { found, notFound, cannotTell } answer = Answer::notFound;
        std::optional<std::int64_t> serverId;
        std::optional<QString> invoice;
        // cannotTell: what the user compares on the web, and with which sale.
        QString compare;
    };

    // Sends a claimed row and records its outcome; `fromPush` adds the push's
    // own steps for a sale (the local stock check, the job sheet refresh and
    // the fiscal queue's notice), which the counter does itself.
    QCoro::Task<PushReplies::Delivery> deliver(OutboxRow row, QString token, bool fromPush);
    // The kind's request; throws what the client throws.
    QCoro::Task<QJsonObject> request(const OutboxRow& row, const QJsonObject& payload, QString token);
    // The kind's effects of a delivered row, then its acknowledgement.
    QCoro::Task<> applySent(const OutboxRow& row, const QJsonObject& payload, PushReplies::Delivery& delivery,
                            QString token, bool fromPush);
    // A row the server holds already (found, or its edit on the sale):
    // taken as sent, in the store it belongs to, without sending it again.
    QCoro::Task<> takeAsSent(const OutboxRow& row, const QJsonObject& payload, PushReplies::Delivery& delivery,
                             QString token, bool fromPush, SQLiteStore* home);
    // Records a send that did not deliver the row.
    void record(const OutboxRow& row, const PushReplies::Reading& reading);
    // Looks for the sale on the server by what it keeps of it; throws when
    // the server cannot be asked.
    QCoro::Task<Found> findSale(QString uuid, QJsonObject payload, QString token);
    QCoro::Task<> refreshJobSheet(std::int64_t id, QString token);
    void reject(const OutboxRow& row, const QString& text);
    // Units of a variation that the stored sale took off the local stock.
    double ownDeduction(const QString& uuid, std::int64_t variationId) const;
    // Puts back the stock a rejected sale took from the local catalogue.
    void giveStockBack(const QString& uuid);

    SyncRunContext& m_e;
    std::exception_ptr m_lastFailure;
};
