#pragma once

#include "support/FakeBackend.h"
#include "support/SalesShop.h"

#include <QString>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>

namespace salestest {

// A signed-in account against the fake server's sales desk: the account's
// database active, a bearer token stored, the sync engine online and kept
// from syncing on its own, printouts recorded instead of printed.
class SalesFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static const QString token;
    static void setOnline(bool online);
    // A sale of this computer not yet delivered; returns its local row id.
    static qint64 storeLocalSale(const QString& uuid, const QString& invoice, const QString& contact, double total);
    static void storeLocation(qint64 id, const QString& name);

    int count(const QString& sql, const QVariantList& binds = {}) const;
    QString text(const QString& sql, const QVariantList& binds = {}) const;

    orbel::test::FakeBackend server;
    std::unique_ptr<orbel::test::SalesShop> shop;
    struct PrintJob {
        QString html;
        QString title;
        int role = 0;
    };
    QList<PrintJob> printed;
};

} // namespace salestest
