#pragma once

#include "reports/ReportsController.h"
#include "support/FakeBackend.h"

#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace reportstest {

// A signed-in account against FakeBackend with its real database (a fresh
// file per test, no stored sales or snapshots), online, and one controller.
class ReportsFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static const QString token;
    static void setOnline(bool online);
    // A stored sale (ob_ticket) with the representative in its record.
    static void storeSale(const QString& uuid, double total, const QString& createdAt,
                          const QJsonValue& agentName = QJsonValue(), const QString& status = QStringLiteral("synced"));
    static APIReport report(const QString& id);
    // A small columnar reply whose single row names `label`.
    static QJsonObject reply(const QString& label, double amount = 10);

    orbel::test::FakeBackend server;
    std::unique_ptr<ReportsController> vm;
};

} // namespace reportstest
