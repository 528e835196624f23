#pragma once

#include "repair/RepairVM.h"
#include "support/FakeBackend.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>

namespace repairtest {

// A signed-in account against FakeBackend: the account's database active
// with no job sheets or outbox rows, the sync engine online and kept from
// syncing on its own, and one RepairVM.
class RepairFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

public:
    static const QString token;
    static void setOnline(bool online);

    // A server job sheet created `minute` minutes after 2025-03-01 08:00.
    static QJsonObject job(qint64 id, int minute = 0);
    // Stores `count` job sheets with ids from `firstId`, one per minute.
    static void storeMany(int count, qint64 firstId = 1);

protected:
    // Serves the paged list of `count` job sheets (ids from 1) and empty metadata.
    void serveJobs(int count);

    int count(const QString& sql, const QVariantList& binds = {}) const;
    QString text(const QString& sql, const QVariantList& binds = {}) const;
    void run(const QString& sql, const QVariantList& binds = {}) const;

    orbel::test::FakeBackend server;
    std::unique_ptr<RepairVM> vm;
};

} // namespace repairtest
