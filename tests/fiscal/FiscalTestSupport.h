#pragma once

#include "fiscal/FiscalIssuer.h"
#include "store/FiscalQueueRow.h"
#include "support/FakeBackend.h"

#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <optional>

namespace fiscaltest {

// A signed-in account against the fake server: its database active, a bearer
// token stored, electronic invoicing on, the issuer polling every few
// milliseconds. The shared issuer starts each test as in a new program
// (core/FreshStart.h).
class FiscalFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A stored row; `updatedAt` (ISO text) orders rows when given.
    static FiscalQueueRow row(const QString& uuid, qint64 serverId, const QString& status,
                              const QString& label = QString());
    void store(const FiscalQueueRow& row, const std::optional<QString>& updatedAt = std::nullopt);
    std::optional<FiscalQueueRow> stored(const QString& uuid) const;
    int rowCount() const;

    static void setToken(const QString& token);
    static void setOnline(bool online);
    static void setFiscalEnabled(bool enabled);

    // Serves "sell/<id>/fiscal-status" with `replies` in turn (the last one repeats).
    void serveStatuses(qint64 saleId, const QList<orbel::test::FakeBackend::Reply>& replies);
    int statusRequests(qint64 saleId) const;
    int refreshRequests(qint64 saleId) const;

    static orbel::test::FakeBackend::Reply status(const QJsonObject& data);

    orbel::test::FakeBackend server;
    FiscalIssuer* issuer = nullptr;
};

} // namespace fiscaltest
