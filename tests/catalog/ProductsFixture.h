#pragma once

#include "catalog/ProductsController.h"
#include "support/CounterShop.h"
#include "support/FakeBackend.h"
#include "support/ProductShop.h"

#include <QStringList>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>

class AuthSession;
class ManualSyncClock;

namespace cattest {

// A signed-in account against the fake shop's product routes: the account's
// database active with two locations and two taxes, a bearer token stored,
// the sync engine online and kept from syncing on its own, every product
// right granted, and a products controller whose search pause takes no time.
class ProductsFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static const QString token;

    static void setOnline(bool online);
    // A fresh session (reading the stored rights) and screen.
    void makeScreen(bool launchCreate = false);
    // Only these rights (the admin flag off), with a fresh session and screen.
    void grant(const QStringList& rights);
    static void grantAll();

    int count(const QString& sql, const QVariantList& binds = {}) const;
    QString text(const QString& sql, const QVariantList& binds = {}) const;
    static void run(const QString& sql, const QVariantList& binds = {});
    // A catalogue row written the way a full download writes it.
    static void storeItem(qint64 productId, qint64 variationId, const QString& name, double price, double qty,
                          bool tracks = true);
    // Selects the list row of a product (the list must hold it).
    void selectProduct(qint64 productId);
    void bootstrap();

    orbel::test::FakeBackend server;
    std::unique_ptr<orbel::test::CounterShop> shop;
    std::unique_ptr<orbel::test::ProductShop> products;
    std::unique_ptr<AuthSession> session;
    std::unique_ptr<ProductsController> screen;
    std::shared_ptr<ManualSyncClock> clock;
    QStringList syncs;
};

} // namespace cattest
