#pragma once

#include "pos/CounterController.h"
#include "support/CounterShop.h"
#include "support/FakeBackend.h"

#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

class ManualSyncClock;

namespace postest {

// A signed-in account against the fake server's counter routes: the
// account's database active, a bearer token stored, the sync engine online
// and kept from syncing on its own, sounds and printouts recorded instead of
// played and printed, and a controller whose Yappy waits take no time.
class CounterFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static const QString token;

    // bootstrap() and the remote refresh, waited for.
    // `timeoutMs`: how long the first download may take (a catalogue of
    // megabytes takes longer under the sanitizers).
    void bootstrapOnline(int timeoutMs = 5000);
    // A controller seeded from the local store only (no server calls).
    void seedLocal();
    static void setOnline(bool online);
    static void setFiscalEnabled(bool enabled);
    static void grantAll();

    // Rows of the local tables.
    int count(const QString& sql, const QVariantList& binds = {}) const;
    QString text(const QString& sql, const QVariantList& binds = {}) const;
    double real(const QString& sql, const QVariantList& binds = {}) const;
    double stockOf(qint64 variationId) const;

    // Writes a catalogue row the way a full download does.
    static void storeItem(qint64 productId, qint64 variationId, const QString& name, double price, double qty,
                          bool tracks = true);
    // The catalogue tile of a product the shop serves, from the store.
    POSProductItem tile(qint64 variationId) const;

    orbel::test::FakeBackend server;
    std::unique_ptr<orbel::test::CounterShop> shop;
    std::unique_ptr<CounterController> pos;
    std::shared_ptr<ManualSyncClock> clock;
    QStringList sounds;
    struct PrintJob {
        QString html;
        QString title;
        int role = 0;
    };
    QList<PrintJob> printed;
    QStringList syncs;
};

} // namespace postest
