#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>

class QJsonObject;
class SyncEngine;
struct OutboxRow;

// The outbox stage of a run: sends the queued rows one at a time, oldest
// first, each with the request of its kind; acknowledges, counts a failed try
// or rejects for good. Each row is taken at most once per push, so a row that
// keeps failing cannot hold the push in a loop; rows queued meanwhile are
// sent in the same push. A busy server ends the push after a 6 s pause.
class OutboxPusher
{
public:
    explicit OutboxPusher(SyncEngine& engine);

    QCoro::Task<> push(QString token);

    // A row whose try ends with this many recorded tries (or more) before it
    // turns "failed".
    static constexpr int giveUpThreshold = 8;

private:
    enum class Outcome { next, endRow, endPush };

    QCoro::Task<Outcome> send(OutboxRow row, QString token);
    QCoro::Task<Outcome> sendSale(const OutboxRow& row, const QJsonObject& payload, QString token);
    QCoro::Task<> refreshJobSheet(std::int64_t id, QString token);
    QCoro::Task<Outcome> fail(const OutboxRow& row, std::exception_ptr error);
    void reject(const OutboxRow& row, const QString& text);
    // Units of a variation that the stored sale took off the local stock.
    double ownDeduction(const QString& uuid, std::int64_t variationId) const;
    // Puts back the stock a rejected sale took from the local catalogue.
    void giveStockBack(const QString& uuid);

    SyncEngine& m_e;
};
