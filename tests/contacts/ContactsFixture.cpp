#include "ContactsFixture.h"

#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/QtWait.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTest>
#include <QUuid>

namespace {
// Runs before the test main: no test may wait on, or write into, a desktop keyring.
const bool g_fileSecrets = [] {
    qputenv("ORBELPOS_SECRET_STORE", "file");
    return true;
}();
} // namespace

namespace contactstest {

const QString ContactsFixture::token = QStringLiteral("tok-contacts");

void ContactsFixture::SetUp()
{
    ASSERT_TRUE(server.isListening());
    SyncEngine::shared().setTokenProvider([] { return QString(); });
    QCoreApplication::processEvents();
    QSettings().clear();
    // The first account after a cleared settings file would take the
    // program's original database file, which earlier tests filled.
    QSettings().setValue(QStringLiteral("orbelpos_legacy_database_scope_v1"), QStringLiteral("none|none"));
    POSConnection::save(server.baseUrl(), QStringLiteral("cajero"));
    // An account of its own for every test: its database and the store's
    // memory caches start empty (a port may come back in a later test).
    AppDatabase::shared().activateScope(server.baseUrl(), freshUser(), 1);
    ASSERT_TRUE(AppDatabase::shared().store());
    KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
    QSettings().setValue(QStringLiteral("orbelpos_is_admin"), true);
    setOnline(true);
    shop = std::make_unique<orbel::test::ContactsShop>(server);
    makeController();
}

QString ContactsFixture::freshUser()
{
    return QStringLiteral("cajero-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void ContactsFixture::TearDown()
{
    // Loads still running would ask a server that is about to go.
    if (vm) {
        EXPECT_TRUE(QTest::qWaitFor([this] { return vm->profileLoadsRunning() == 0; }, 20000))
            << "profile loads still running at the end of the test";
    }
    vm.reset();
    session.reset();
    setOnline(true);
}

void ContactsFixture::setOnline(bool online)
{
    SyncEngine::shared().monitor()->deliver(online);
}

void ContactsFixture::makeController()
{
    vm.reset();
    session = std::make_unique<AuthSession>();
    vm = std::make_unique<ContactsController>(*session);
}

void ContactsFixture::grant(const QStringList& rights)
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("orbelpos_is_admin"), false);
        const QJsonDocument names(QJsonArray::fromStringList(rights));
        settings.setValue(QStringLiteral("orbelpos_permissions"), QString::fromUtf8(names.toJson(QJsonDocument::Compact)));
    }
    makeController();
}

void ContactsFixture::signOut()
{
    KeychainHelper::remove(QStringLiteral("orbelpos_access_token"));
    makeController();
}

void ContactsFixture::signIn()
{
    KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
    makeController();
}

LocalContact ContactsFixture::store(qint64 id, const QString& name, const QString& type, double sellDue,
                                    double purchaseDue, const QString& mobile)
{
    LocalContact contact{id, name, type, mobile, sellDue, purchaseDue, false};
    AppDatabase::shared().upsertContacts({{contact, QStringLiteral("2025-01-01 00:00:00")}});
    return contact;
}

void ContactsFixture::storeSale(qint64 id, qint64 contactId, const QString& contactName, double total, double paid,
                                const QString& date)
{
    const QJsonObject sale{{"id", id},
                           {"invoice_no", QStringLiteral("L-%1").arg(id)},
                           {"contact_id", contactId},
                           {"final_total", total},
                           {"total_paid", paid},
                           {"payment_status", paid >= total ? "paid" : paid > 0 ? "partial" : "due"},
                           {"transaction_date", date}};
    AppDatabase::shared().cacheRemoteSale(id, QStringLiteral("L-%1").arg(id), contactName, total, date, sale);
}

void ContactsFixture::settle()
{
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(vm->profileLoadsRunning(), 0, 20000);
}

QList<qint64> ContactsFixture::rowIds() const
{
    QList<qint64> ids;
    for (const LocalContact& row : vm->rows())
        ids << row.id;
    return ids;
}

int ContactsFixture::count(const QString& sql, const QVariantList& binds) const
{
    int n = 0;
    AppDatabase::shared().store()->query(sql, binds, [&n](const SQLiteRow& r) { n = int(r.int64(0)); });
    return n;
}

} // namespace contactstest
