/*
 * Drives outbox rows through AppDatabase's status calls and reads ob_spool and ob_ticket back with
 * plain SQL to see what each call stored. A sale and its outbox row share a uuid, and through it a
 * status change of the row also reaches the sale. The tests cover queueing a uuid again, the path
 * from queued to acked, failed, rejected or discarded, and the release of rows left in sending.
 */
#include "store/AppDatabase.h"

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The defaults are what spool() returns when no row has the uuid: id 0 and an empty status.
struct SpoolRow
{
    qint64 id = 0;
    QString status;
    qint64 attempts = 0;
    QString lastError; // "NULL" for NULL
    QString createdAt;
    QString kind;
    QString payload;
};

SpoolRow spool(const QString& uuid)
{
    SpoolRow row;
    AppDatabase::shared().store()->query(
        QStringLiteral("SELECT id,status,attempts,last_error,created_at,kind,payload FROM ob_spool WHERE uuid=?"), {uuid},
        [&](const SQLiteRow& r) {
            // Filled by position, so the SELECT list and the fields of SpoolRow have to keep the
            // same order.
            row = {r.int64(0), r.text(1), r.int64(2), r.isNull(3) ? QStringLiteral("NULL") : r.text(3), r.text(4), r.text(5), r.text(6)};
        });
    return row;
}

// Returns status, last error, server id and invoice number in that order, with the text NULL for a
// missing value. Without a matching sale the list is empty, so taking [0] needs the sale to exist.
QStringList ticket(const QString& uuid)
{
    QStringList row;
    AppDatabase::shared().store()->query(
        QStringLiteral("SELECT status, IFNULL(last_error,'NULL'), IFNULL(server_id,'NULL'), IFNULL(invoice_no,'NULL') FROM ob_ticket WHERE uuid=?"),
        {uuid}, [&](const SQLiteRow& r) { row = {r.text(0), r.text(1), r.text(2), r.text(3)}; });
    return row;
}

// Writes both halves of a queued sale, the ticket and its outbox row, under one uuid.
void addSale(const QString& uuid)
{
    AppDatabase::shared().store()->run(
        QStringLiteral("INSERT INTO ob_ticket(uuid,invoice_no,total,status,created_at) VALUES(?,'L-1',10,'queued','t')"), {uuid});
    AppDatabase::shared().enqueueOutbox(uuid, QStringLiteral("sell"), QStringLiteral("{\"sells\":[{}]}"));
}

} // namespace

TEST(Outbox, EnqueueAgainKeepsIdAndCreationTime)
{
    AppDatabase& db = AppDatabase::shared();
    db.enqueueOutbox(QStringLiteral("a"), QStringLiteral("sell"), QStringLiteral("{\"v\":1}"));
    const SpoolRow first = spool(QStringLiteral("a"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(first.createdAt).hasMatch())
        << first.createdAt.toStdString();
    // Leaves an attempt, an error and a final status on the row, so that queueing it again has
    // something to reset.
    db.markOutboxFailed(first.id, QStringLiteral("a"), QStringLiteral("boom"), true);
    db.markOutboxAcked(QStringLiteral("a"), std::nullopt, std::nullopt);
    // Moves the creation time far back; two calls within the same second would otherwise store
    // equal times and hide an overwrite.
    db.store()->run(QStringLiteral("UPDATE ob_spool SET created_at='2020-01-01T00:00:00Z' WHERE uuid='a'"));

    db.enqueueOutbox(QStringLiteral("a"), QStringLiteral("sell_update"), QStringLiteral("{\"v\":2}"));
    const SpoolRow again = spool(QStringLiteral("a"));
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.createdAt, QStringLiteral("2020-01-01T00:00:00Z"));
    EXPECT_EQ(again.kind, QStringLiteral("sell_update"));
    EXPECT_EQ(again.payload, QStringLiteral("{\"v\":2}"));
    EXPECT_EQ(again.status, QStringLiteral("queued"));
    EXPECT_EQ(again.attempts, 0);
    EXPECT_EQ(again.lastError, QStringLiteral("NULL"));
}

TEST(Outbox, StatusChangesMirrorIntoTheSale)
{
    AppDatabase& db = AppDatabase::shared();
    addSale(QStringLiteral("s1"));
    const qint64 id = spool(QStringLiteral("s1")).id;

    db.markOutboxSending(id);
    EXPECT_EQ(spool(QStringLiteral("s1")).status, QStringLiteral("sending"));

    // The last argument decides whether the failure is final: false puts the row back to queued,
    // true, as in the next call, leaves it failed. Both count an attempt.
    db.markOutboxFailed(id, QStringLiteral("s1"), QStringLiteral("timeout"), false);
    EXPECT_EQ(spool(QStringLiteral("s1")).status, QStringLiteral("queued"));
    EXPECT_EQ(spool(QStringLiteral("s1")).attempts, 1);
    EXPECT_EQ(ticket(QStringLiteral("s1")), (QStringList{"queued", "timeout", "NULL", "L-1"}));

    db.markOutboxFailed(id, QStringLiteral("s1"), QStringLiteral("again"), true);
    EXPECT_EQ(spool(QStringLiteral("s1")).status, QStringLiteral("failed"));
    EXPECT_EQ(ticket(QStringLiteral("s1"))[0], QStringLiteral("failed"));

    db.retryOutbox(QStringLiteral("s1"));
    // The retry clears the error but keeps the count of the two failed sends.
    EXPECT_EQ(spool(QStringLiteral("s1")).attempts, 2);
    EXPECT_EQ(spool(QStringLiteral("s1")).lastError, QStringLiteral("NULL"));
    EXPECT_EQ(ticket(QStringLiteral("s1")), (QStringList{"queued", "NULL", "NULL", "L-1"}));

    // Acked without server id / invoice keeps them; with them stores them.
    db.markOutboxAcked(QStringLiteral("s1"), std::nullopt, QString());
    EXPECT_EQ(ticket(QStringLiteral("s1")), (QStringList{"synced", "NULL", "NULL", "L-1"}));
    db.markOutboxAcked(QStringLiteral("s1"), 512, QStringLiteral("F-0009"));
    EXPECT_EQ(ticket(QStringLiteral("s1")), (QStringList{"synced", "NULL", "512", "F-0009"}));
    EXPECT_EQ(spool(QStringLiteral("s1")).status, QStringLiteral("acked"));

    // Rejected by uuid (id 0), and with an id the uuid still names the sale.
    addSale(QStringLiteral("s2"));
    db.markOutboxRejected(0, QStringLiteral("s2"), QStringLiteral("fuera de inventario"));
    EXPECT_EQ(spool(QStringLiteral("s2")).status, QStringLiteral("rejected"));
    EXPECT_EQ(spool(QStringLiteral("s2")).attempts, 1);
    addSale(QStringLiteral("s3"));
    // Row and sale are found separately: the id picks the outbox row of s3, the uuid picks the
    // sale s2. So s2 receives the error x while the sale s3 stays queued.
    db.markOutboxRejected(spool(QStringLiteral("s3")).id, QStringLiteral("s2"), QStringLiteral("x"));
    EXPECT_EQ(spool(QStringLiteral("s3")).status, QStringLiteral("rejected"));
    EXPECT_EQ(ticket(QStringLiteral("s2")), (QStringList{"rejected", "x", "NULL", "L-1"}));
    EXPECT_EQ(ticket(QStringLiteral("s3"))[0], QStringLiteral("queued"));

    // Discarding closes the outbox row as acked but marks the sale rejected, with the same text on
    // both.
    db.discardOutbox(QStringLiteral("s3"));
    EXPECT_EQ(spool(QStringLiteral("s3")).status, QStringLiteral("acked"));
    EXPECT_EQ(spool(QStringLiteral("s3")).lastError, QStringLiteral("Descartado en este equipo"));
    EXPECT_EQ(ticket(QStringLiteral("s3")), (QStringList{"rejected", "Descartado en este equipo", "NULL", "L-1"}));
}

TEST(Outbox, StuckSendsNextRowAndCount)
{
    AppDatabase& db = AppDatabase::shared();
    // Pairs of attempts and the status expected after the release. Rows start as sending: 2
    // attempts stay untouched, 3 to 19 go back to queued, and from 20 on they end as failed.
    const QList<std::pair<int, QString>> stuck = {{2, "sending"}, {3, "queued"}, {19, "queued"}, {20, "failed"}, {25, "failed"}};
    for (const auto& [attempts, _] : stuck) {
        const QString uuid = QStringLiteral("r%1").arg(attempts);
        db.enqueueOutbox(uuid, QStringLiteral("repair_update"), QStringLiteral("{}"));
        db.store()->run(QStringLiteral("UPDATE ob_spool SET status='sending', attempts=? WHERE uuid=?"), {attempts, uuid});
    }
    db.enqueueOutbox(QStringLiteral("rej"), QStringLiteral("sell"), QStringLiteral("{}"));
    db.markOutboxRejected(0, QStringLiteral("rej"), QStringLiteral("no"));

    EXPECT_EQ(db.nextOutboxRow(), std::nullopt);
    // The five sending rows count as pending; the rejected one does not.
    EXPECT_EQ(db.pendingOutboxCount(), 5);

    db.releaseStuckSending();
    for (const auto& [attempts, expected] : stuck)
        EXPECT_EQ(spool(QStringLiteral("r%1").arg(attempts)).status, expected) << attempts;
    EXPECT_EQ(spool(QStringLiteral("rej")).status, QStringLiteral("rejected"));

    // r3 and r19 are both queued by now, and r3 was added first.
    const std::optional<OutboxRow> next = db.nextOutboxRow();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->uuid, QStringLiteral("r3"));
    EXPECT_EQ(next->attempts, 3);
    EXPECT_EQ(next->kind, QStringLiteral("repair_update"));
}
