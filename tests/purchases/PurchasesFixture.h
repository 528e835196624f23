#pragma once

#include "purchases/PurchasesController.h"
#include "support/FakeBackend.h"
#include "support/PurchaseShop.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>

namespace purchasestest {

// A signed-in account against FakeBackend playing the purchases desk: the
// account's database active with its purchase-related tables emptied, two
// cached locations with their payment methods, two taxes, a small catalogue,
// the sync engine online and kept from syncing on its own, and one controller.
class PurchasesFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static const QString token;
    static void setOnline(bool online);
    // Stores a sellable catalogue row.
    void storeSku(qint64 variationId, qint64 productId, const QString& name, double qty, double price = 10);
    // A phone file of a capture session, waiting for its purchase.
    void storeUpload(const QString& sessionID);
    // Stores the shop's locations as the sync engine does.
    void storeLocations();

    int count(const QString& sql, const QVariantList& binds = {}) const;
    double real(const QString& sql, const QVariantList& binds = {}) const;
    QString text(const QString& sql, const QVariantList& binds = {}) const;
    void run(const QString& sql, const QVariantList& binds = {}) const;

    orbel::test::FakeBackend server;
    orbel::test::PurchaseShop shop{server};
    std::unique_ptr<PurchasesController> vm;
};

} // namespace purchasestest
