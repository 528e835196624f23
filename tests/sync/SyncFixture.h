#pragma once

#include "support/FakeBackend.h"
#include "sync/SyncClock.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>

class SyncEngine;
class AppDatabase;

// One signed-in account against the fake server: an open account database
// in the test's home, the server address pointing at FakeBackend, a fixed
// clock (10 March 2025, pauses not slept) and an engine whose user holds
// every permission.
class SyncFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Serves a complete, small account: locations, taxes, fiscal settings,
    // products, contacts, expense lists, users, sales, job sheets.
    void serveAccount();
    // Runs one sync to its end.
    void sync(const QString& reason);
    // Waits for the background pass and the ingest queue.
    void settle();

    AppDatabase& db();
    // SQL helpers on the account database.
    qint64 integer(const QString& sql, const QVariantList& binds = {});
    double real(const QString& sql, const QVariantList& binds = {});
    QString text(const QString& sql, const QVariantList& binds = {});
    void run(const QString& sql, const QVariantList& binds = {});
    // Queues an outbox row and returns its id.
    qint64 enqueue(const QString& uuid, const QString& kind, const QJsonObject& payload);
    // The API paths asked for, in order ("GET product?page=1" style without query).
    QStringList requestLog() const;

    static QJsonObject product(qint64 id, const QString& name, qint64 variationId, double qty, bool stock = true);
    static QJsonObject contact(qint64 id, const QString& name);
    static QJsonObject sale(qint64 id, const QString& invoice);

    orbel::test::FakeBackend m_server;
    std::shared_ptr<ManualSyncClock> m_clock;
    std::unique_ptr<SyncEngine> m_engine;
};

// SyncFixture over an account already served and bootstrapped, so that the
// runs of a test are incremental; its requests and pauses start empty.
class BootstrappedSyncFixture : public SyncFixture
{
protected:
    void SetUp() override;
};
