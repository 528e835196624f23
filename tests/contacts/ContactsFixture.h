#pragma once

#include "backend/AuthSession.h"
#include "contacts/ContactsController.h"
#include "support/ContactsShop.h"
#include "support/FakeBackend.h"

#include <QJsonObject>
#include <QStringList>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>

namespace contactstest {

// A signed-in account against the fake contacts desk: a fresh account
// database per test (the server's port makes the scope), a bearer token
// stored, the sync engine online and kept from syncing on its own, every
// right granted, and one contacts controller.
class ContactsFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static const QString token;
    static void setOnline(bool online);
    // A user name never used before: activating it opens an empty database.
    static QString freshUser();
    // A fresh session (reading the stored token and rights) and controller.
    void makeController();
    // Only these rights (the admin flag off), with a fresh session and controller.
    void grant(const QStringList& rights);
    void signOut();
    // The token stored again, with a fresh session and controller.
    void signIn();

    // A contact written the way a download writes it.
    static LocalContact store(qint64 id, const QString& name, const QString& type = QStringLiteral("customer"),
                              double sellDue = 0, double purchaseDue = 0, const QString& mobile = QString());
    // A local sale of a contact (cached as the invoice load caches server sales).
    static void storeSale(qint64 id, qint64 contactId, const QString& contactName, double total, double paid,
                          const QString& date);
    // Waits until no profile load runs.
    void settle();
    // The ids of the listed rows.
    QList<qint64> rowIds() const;

    int count(const QString& sql, const QVariantList& binds = {}) const;

    orbel::test::FakeBackend server;
    std::unique_ptr<orbel::test::ContactsShop> shop;
    std::unique_ptr<AuthSession> session;
    std::unique_ptr<ContactsController> vm;
};

} // namespace contactstest
