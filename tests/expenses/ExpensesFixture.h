#pragma once

#include "expenses/ExpensesController.h"
#include "support/FakeBackend.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>

namespace expensestest {

// A signed-in account against FakeBackend: the account's database active
// (a fresh file per test), the sync engine online and kept from syncing on
// its own, and one controller.
class ExpensesFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static const QString token;
    static void setOnline(bool online);

    // A server expense dated `day` of 2025 ("2025-03-dd 10:00:00").
    static QJsonObject expense(qint64 id, const QString& date, double total = 10,
                               const QString& status = QStringLiteral("due"));
    // Stores `count` synced expenses with ids from `firstId`, one per minute.
    static void storeMany(int count, qint64 firstId = 1);
    // Serves GET "expense" paged: `items` expenses (ids from 1), oldest first.
    void servePages(int items);

    int count(const QString& sql, const QVariantList& binds = {}) const;
    QString text(const QString& sql, const QVariantList& binds = {}) const;
    void run(const QString& sql, const QVariantList& binds = {}) const;
    // A phone upload of expense `serverId` kept at `path` on this computer,
    // and the program's rule for showing one: a local file is read only for
    // the account's own unsent photos (the program's check also keeps them
    // to the photo folder, which the test's files are not in). The rule
    // holds until the test ends.
    void addLocalAttachment(qint64 serverId, const QString& path, const QString& name, const QString& mime) const;

    orbel::test::FakeBackend server;
    std::unique_ptr<ExpensesController> vm;
};

} // namespace expensestest
