#include "store/AppDatabase.h"

#include "StoreTestSupport.h"
#include "core/SQLiteError.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "platform/SecretStore.h"
#include "store/LocalVault.h"
#include "store/SQLiteStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

using namespace storetest;

namespace {

const QUrl kServer(QStringLiteral("https://Tienda.Example.com"));

QString fileFor(const QString& scope)
{
    return QStringLiteral("orbelpos-") + AppDatabase::scopeHash(scope) + QStringLiteral(".sqlite");
}

QString activeFile()
{
    return AppDatabase::shared().store()->filename();
}

bool onlySealed(const QString& name)
{
    return !QFileInfo::exists(pathOf(name)) && !QFileInfo::exists(pathOf(name + QStringLiteral("-wal")))
        && QFileInfo::exists(pathOf(name + QStringLiteral(".sealed")));
}

} // namespace

TEST(AccountScope, ScopeIdsAndHashes)
{
    const QUrl url(QStringLiteral("https://Shop.Example.COM:8443/zuradudir"));
    const QString base = AppDatabase::baseScope(url, QStringLiteral(" Ana.Perez\n"));
    EXPECT_EQ(base, QStringLiteral("shop.example.com:8443|ana.perez"));
    EXPECT_EQ(AppDatabase::scopeID(base, 7), QStringLiteral("shop.example.com:8443|ana.perez|business:7"));
    EXPECT_EQ(AppDatabase::scopeID(base, std::nullopt), base);
    EXPECT_EQ(AppDatabase::baseScope(QUrl(QStringLiteral("Some/Path")), QStringLiteral("u")), QStringLiteral("some/path|u"));
    EXPECT_TRUE(AppDatabase::baseScope(url, QStringLiteral("  ")).isEmpty());

    // Published FNV-1a 64 vectors; no leading zeros.
    EXPECT_EQ(AppDatabase::scopeHash(QString()), QStringLiteral("cbf29ce484222325"));
    EXPECT_EQ(AppDatabase::scopeHash(QStringLiteral("a")), QStringLiteral("af63dc4c8601ec8c"));
    EXPECT_EQ(AppDatabase::scopeHash(QStringLiteral("foobar")), QStringLiteral("85944171f73967e8"));
    for (int i = 0; i < 200; ++i) {
        const QString h = AppDatabase::scopeHash(QString::number(i));
        EXPECT_FALSE(h.startsWith(QLatin1Char('0'))) << h.toStdString();
    }
}

TEST(AccountScope, LegacyFileOtherUsersAndBusinesses)
{
    AppDatabase& db = AppDatabase::shared();
    EXPECT_EQ(db.activeScopeID(), QStringLiteral("legacy"));
    EXPECT_EQ(activeFile(), QStringLiteral("orbelpos.sqlite"));
    db.setMeta(QStringLiteral("before"), QStringLiteral("kept"));

    EXPECT_FALSE(db.activateScope(kServer, QStringLiteral(""), std::nullopt));
    EXPECT_FALSE(db.activateScope(kServer, QStringLiteral("   "), 3));
    EXPECT_EQ(db.activeScopeID(), QStringLiteral("legacy"));

    // The first base scope owns orbelpos.sqlite: the open store goes on serving it.
    db.activateScope(kServer, QStringLiteral("Ana"), std::nullopt);
    EXPECT_EQ(db.activeScopeID(), QStringLiteral("tienda.example.com|ana"));
    EXPECT_EQ(QSettings().value(QStringLiteral("orbelpos_legacy_database_scope_v1")).toString(),
              QStringLiteral("tienda.example.com|ana"));
    EXPECT_EQ(activeFile(), QStringLiteral("orbelpos.sqlite"));
    EXPECT_EQ(db.meta(QStringLiteral("before")), QStringLiteral("kept"));
    EXPECT_FALSE(db.activateScope(kServer, QStringLiteral("ana"), std::nullopt));

    // Locations of ana's file name her primary business.
    db.store()->run(QStringLiteral("INSERT INTO ob_desk(id,name,json) VALUES(1,'Centro',?)"),
                    {QStringLiteral("{\"id\":1,\"business_id\":\"12\"}")});

    EXPECT_TRUE(db.activateScope(kServer, QStringLiteral("luis"), std::nullopt));
    EXPECT_EQ(activeFile(), fileFor(QStringLiteral("tienda.example.com|luis")));
    EXPECT_FALSE(db.meta(QStringLiteral("before")).has_value());
    EXPECT_TRUE(onlySealed(QStringLiteral("orbelpos.sqlite")));

    // Business 9 of ana: the short look finds 12, which is not 9.
    EXPECT_TRUE(db.activateScope(kServer, QStringLiteral("ana"), 9));
    const QString anaBase = QStringLiteral("tienda.example.com|ana");
    EXPECT_EQ(QSettings().value(QStringLiteral("orbelpos_primary_business_") + AppDatabase::scopeHash(anaBase)).toLongLong(), 12);
    EXPECT_EQ(activeFile(), fileFor(anaBase + QStringLiteral("|business:9")));
    // The look left no decrypted copy of ana's base file behind.
    EXPECT_TRUE(onlySealed(QStringLiteral("orbelpos.sqlite")));

    // The primary business is the base scope's own file.
    EXPECT_TRUE(db.activateScope(kServer, QStringLiteral("ana"), 12));
    EXPECT_EQ(activeFile(), QStringLiteral("orbelpos.sqlite"));
    EXPECT_EQ(db.meta(QStringLiteral("before")), QStringLiteral("kept"));

    // A stored primary business is used without a look.
    QSettings().setValue(QStringLiteral("orbelpos_primary_business_") + AppDatabase::scopeHash(QStringLiteral("tienda.example.com|luis")), 5);
    EXPECT_TRUE(db.activateScope(kServer, QStringLiteral("luis"), 5));
    EXPECT_EQ(activeFile(), fileFor(QStringLiteral("tienda.example.com|luis")));
    EXPECT_TRUE(db.activateScope(kServer, QStringLiteral("luis"), 9));
    EXPECT_EQ(activeFile(), fileFor(QStringLiteral("tienda.example.com|luis|business:9")));
}

TEST(AccountScope, HolderFinishesOnThePreviousStoreWhichSealsWhenReleased)
{
    AppDatabase& db = AppDatabase::shared();
    db.activateScope(kServer, QStringLiteral("ana"), std::nullopt);
    std::shared_ptr<SQLiteStore> held = db.store();
    db.activateScope(kServer, QStringLiteral("luis"), std::nullopt);

    EXPECT_TRUE(QFileInfo::exists(pathOf(QStringLiteral("orbelpos.sqlite"))));
    held->run(QStringLiteral("INSERT INTO ob_kv(key,value) VALUES('late','ana')"));
    held.reset();
    EXPECT_TRUE(onlySealed(QStringLiteral("orbelpos.sqlite")));

    db.activateScope(kServer, QStringLiteral("ana"), std::nullopt);
    EXPECT_EQ(db.meta(QStringLiteral("late")), QStringLiteral("ana"));
}

TEST(AccountScope, FailedActivationNeverKeepsTheOtherAccountsData)
{
    AppDatabase& db = AppDatabase::shared();
    db.activateScope(kServer, QStringLiteral("ana"), std::nullopt);
    db.setMeta(QStringLiteral("owner"), QStringLiteral("ana"));

    // luis's sealed copy cannot be opened (another key, or damage); this
    // computer's key is there, as after any earlier sealing.
    ASSERT_TRUE(platform::SecretStore::shared().write(LocalVault::keyItemName(), QByteArray(32, '\x07')));
    const QString luisFile = fileFor(QStringLiteral("tienda.example.com|luis"));
    writeAll(pathOf(luisFile + QStringLiteral(".sealed")), QByteArray("OPV1") + QByteArray(60, '\x42'));

    EXPECT_FALSE(db.activateScope(kServer, QStringLiteral("luis"), std::nullopt));
    EXPECT_EQ(db.activeScopeID(), QStringLiteral("tienda.example.com|luis"));
    EXPECT_FALSE(db.scopeError().isEmpty());
    EXPECT_TRUE(db.scopeError().startsWith(QStringLiteral("No se pudo abrir la base de datos local")));
    // The reason comes with it, in Spanish.
    EXPECT_TRUE(db.scopeError().contains(QStringLiteral("Motivo: La copia cifrada"))) << db.scopeError().toStdString();
    EXPECT_FALSE(db.meta(QStringLiteral("owner")).has_value());
    // No store at all, not an in-memory one that quit would throw away:
    // every write is refused, and nothing lands outside the account's folder.
    EXPECT_EQ(db.store(), nullptr);
    db.enqueueOutbox(QStringLiteral("u1"), QStringLiteral("sell"), QStringLiteral("{}"));
    EXPECT_EQ(db.pendingOutboxCount(), 0);
    EXPECT_FALSE(db.insertSale(QStringLiteral("s1"), QStringLiteral("APP0001"), 1, std::nullopt, 5,
                               QStringLiteral("{}"), {}));
    db.setMeta(QStringLiteral("owner"), QStringLiteral("luis"));
    for (int i = 0; i < 45; ++i)
        db.upsertContact(LocalContact{100 + i, QStringLiteral("Cliente %1").arg(i), QStringLiteral("customer"), {}, 0, 0, false},
                         std::nullopt);
    db.flushContactsCache();
    db.sealVault();
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("*memory*")}).isEmpty());
    EXPECT_TRUE(QDir(dataDir()).entryList({QStringLiteral("*party*")}).isEmpty());
    // ana's file was sealed and luis's damaged copy is untouched.
    EXPECT_TRUE(onlySealed(QStringLiteral("orbelpos.sqlite")));
    EXPECT_EQ(readAll(pathOf(luisFile + QStringLiteral(".sealed"))).size(), 64);

    // The same scope is tried again once its file can be opened.
    QFile::remove(pathOf(luisFile + QStringLiteral(".sealed")));
    EXPECT_TRUE(db.activateScope(kServer, QStringLiteral("luis"), std::nullopt));
    EXPECT_EQ(activeFile(), luisFile);
    EXPECT_TRUE(db.scopeError().isEmpty());
}

TEST(AccountScope, SealVaultClosesAndSeals)
{
    AppDatabase& db = AppDatabase::shared();
    db.setMeta(QStringLiteral("k"), QStringLiteral("v"));
    db.sealVault();
    EXPECT_FALSE(db.meta(QStringLiteral("k")).has_value());
    try {
        db.store()->run(QStringLiteral("DELETE FROM ob_kv"));
        ADD_FAILURE() << "closed store ran a statement";
    } catch (const SQLiteError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("closed"));
    }
    EXPECT_TRUE(onlySealed(QStringLiteral("orbelpos.sqlite")));
    EXPECT_FALSE(QFileInfo::exists(pathOf(QStringLiteral("orbelpos.sqlite-shm"))));
    EXPECT_EQ(modeOf(pathOf(QStringLiteral("orbelpos.sqlite.sealed"))), 0600);
}

TEST(AccountScope, ResetKeepsWhatOnlyThisComputerHas)
{
    AppDatabase& db = AppDatabase::shared();
    auto store = db.store();
    store->exec(QStringLiteral(
        "INSERT INTO ob_ticket(uuid,total,status,created_at) VALUES('s1',10,'synced','t'),('s2',20,'queued','t');"
        "INSERT INTO ob_ticket_line(sale_uuid,name) VALUES('s1','a'),('s2','b');"
        "INSERT INTO ob_gasto(uuid,payload,sync_status) VALUES('g1','{}','synced'),('g2','{}','queued');"
        "INSERT INTO ob_taller(id,payload) VALUES(5,'{}'),(-170,'{}');"
        "INSERT INTO ob_sku(variation_id,product_id,name) VALUES(1,1,'x');"
        "INSERT INTO ob_party(id,name) VALUES(1,'c');"
        "INSERT INTO ob_fe(uuid) VALUES('f1');"));
    db.enqueueOutbox(QStringLiteral("s2"), QStringLiteral("sell"), QStringLiteral("{}"));
    db.setMeta(QStringLiteral("bootstrap_complete"), QStringLiteral("1"));
    db.setMeta(QStringLiteral("cursor"), QStringLiteral("42"));

    db.resetCurrentAccountCache();

    auto ids = [&](const QString& sql) {
        QStringList out;
        store->query(sql, {}, [&](const SQLiteRow& r) { out.append(r.text(0)); });
        return out.join(QLatin1Char(','));
    };
    EXPECT_EQ(ids(QStringLiteral("SELECT uuid FROM ob_ticket")), QStringLiteral("s2"));
    EXPECT_EQ(ids(QStringLiteral("SELECT sale_uuid FROM ob_ticket_line")), QStringLiteral("s2"));
    EXPECT_EQ(ids(QStringLiteral("SELECT uuid FROM ob_gasto")), QStringLiteral("g2"));
    EXPECT_EQ(ids(QStringLiteral("SELECT id FROM ob_taller")), QStringLiteral("-170"));
    EXPECT_EQ(ids(QStringLiteral("SELECT COUNT(*) FROM ob_sku")), QStringLiteral("0"));
    EXPECT_EQ(ids(QStringLiteral("SELECT COUNT(*) FROM ob_party")), QStringLiteral("0"));
    EXPECT_EQ(ids(QStringLiteral("SELECT uuid FROM ob_fe")), QStringLiteral("f1"));
    EXPECT_EQ(ids(QStringLiteral("SELECT uuid FROM ob_spool")), QStringLiteral("s2"));
    for (const char* key : {"bootstrap_complete", "products_full_ok", "contacts_full_ok", "sales_history_complete"})
        EXPECT_EQ(db.meta(QString::fromLatin1(key)), QStringLiteral("0"));
    EXPECT_EQ(db.meta(QStringLiteral("cursor")), QStringLiteral("42"));
}

// The contacts side file names customers, their phones and debts: it is
// sealed with its database and revealed with it, so while the program runs
// its readers find it and after a clean exit no name is left in clear.
TEST(AccountScope, ContactsSideFileIsSealedWithItsDatabase)
{
    AppDatabase& db = AppDatabase::shared();
    db.activateScope(kServer, QStringLiteral("marta"), std::nullopt);
    const QString side = pathOf(LocalVault::sideFileName(activeFile()));
    const QString name = QStringLiteral("Clienta Reservada");
    for (int i = 0; i < 3; ++i)
        db.upsertContact(LocalContact{500 + i, name + QString::number(i), QStringLiteral("customer"),
                                      QStringLiteral("6000-111%1").arg(i), 12.5, 0, false},
                         std::nullopt);
    db.flushContactsCache();
    ASSERT_TRUE(QFileInfo::exists(side));
    EXPECT_EQ(modeOf(side), 0600);

    const auto nameInClear = [&name] {
        QDirIterator it(dataDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (readAll(path).contains(name.toUtf8()))
                return path;
        }
        return QString();
    };

    // Leaving the account seals its database and the side file.
    db.activateScope(kServer, QStringLiteral("otra"), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(side));
    EXPECT_TRUE(QFileInfo::exists(side + QStringLiteral(".sealed")));
    EXPECT_EQ(nameInClear(), QString());

    // Coming back reveals it as it was, for the contacts cache to read.
    const QByteArray written = readAll(side + QStringLiteral(".sealed"));
    db.activateScope(kServer, QStringLiteral("marta"), std::nullopt);
    ASSERT_TRUE(QFileInfo::exists(side));
    EXPECT_EQ(modeOf(side), 0600);
    EXPECT_TRUE(readAll(side).contains((name + QStringLiteral("1")).toUtf8()));
    EXPECT_FALSE(written.contains(name.toUtf8()));

    // Quit: the folder holds sealed copies only, and no name in clear.
    db.sealVault();
    for (const QFileInfo& entry : QDir(dataDir()).entryInfoList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(entry.fileName().endsWith(QLatin1String(".sealed"))) << entry.fileName().toStdString();
    EXPECT_EQ(nameInClear(), QString());

    // A side file removed while the database was open (a reset) does not
    // come back from an old sealed copy.
    db.activateScope(kServer, QStringLiteral("otra"), std::nullopt);
    db.activateScope(kServer, QStringLiteral("marta"), std::nullopt);
    ASSERT_TRUE(QFileInfo::exists(side));
    db.resetCurrentAccountCache();
    db.activateScope(kServer, QStringLiteral("otra"), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(side + QStringLiteral(".sealed")));
}

// The data folder is removed while the program runs (by hand, a cleaner):
// a sale made after it, and every row before it, are written back when the
// program seals at quit, and the next start opens them, the sale still
// waiting to be sent.
TEST(AccountScope, ADataFolderRemovedWhileOpenIsWrittenBackAtTheSeal)
{
    AppDatabase& db = AppDatabase::shared();
    db.activateScope(kServer, QStringLiteral("ana"), std::nullopt);
    ASSERT_EQ(db.activeScopeID(), QStringLiteral("tienda.example.com|ana"));
    db.setMeta(QStringLiteral("owner"), QStringLiteral("ana"));
    db.upsertContact(LocalContact{7, QStringLiteral("Cliente Siete"), QStringLiteral("customer"), {}, 0, 0, false}, std::nullopt);
    const QString file = activeFile();
    ASSERT_TRUE(QDir(dataDir()).removeRecursively());
    ASSERT_TRUE(db.insertSale(QStringLiteral("s-after"), QStringLiteral("APP0009"), 1, std::nullopt, 5,
                              QStringLiteral("{\"sells\":[]}"), {}));
    ASSERT_EQ(db.pendingOutboxCount(), 1);
    db.sealVault();
    EXPECT_TRUE(onlySealed(file));
    // The contacts' side file is sealed beside it.
    EXPECT_EQ(QDir(dataDir()).entryList({QStringLiteral("*party*.sealed")}, QDir::Files).size(), 1);

    // The next start: another account, then this one again from its sealed copy.
    db.activateScope(kServer, QStringLiteral("luis"), std::nullopt);
    ASSERT_TRUE(db.activateScope(kServer, QStringLiteral("ana"), std::nullopt));
    EXPECT_EQ(activeFile(), file);
    EXPECT_EQ(db.meta(QStringLiteral("owner")), std::optional<QString>(QStringLiteral("ana")));
    EXPECT_EQ(db.pendingOutboxCount(), 1);
}

// A store whose seal is refused when the account switches (its key cannot
// be read then) keeps its plain file only until the next opening can seal
// it, not until the program starts again.
TEST(AccountScope, AStoreLeftPlainAtASwitchIsSealedAtTheNextOpening)
{
    AppDatabase& db = AppDatabase::shared();
    db.activateScope(kServer, QStringLiteral("ana"), std::nullopt);
    const QString anaFile = activeFile();
    db.setMeta(QStringLiteral("owner"), QStringLiteral("ana"));
    db.activateScope(kServer, QStringLiteral("luis"), std::nullopt);
    db.activateScope(kServer, QStringLiteral("ana"), std::nullopt);
    const QString secrets = platform::SecretStore::shared().fileStorePath();
    const QByteArray keyFile = readAll(secrets);
    ASSERT_FALSE(keyFile.isEmpty());

    writeAll(secrets, "{ not json");
    db.activateScope(kServer, QStringLiteral("pedro"), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(pathOf(anaFile)));

    writeAll(secrets, keyFile);
    db.activateScope(kServer, QStringLiteral("luis"), std::nullopt);
    EXPECT_TRUE(onlySealed(anaFile));
    db.activateScope(kServer, QStringLiteral("ana"), std::nullopt);
    EXPECT_EQ(db.meta(QStringLiteral("owner")), std::optional<QString>(QStringLiteral("ana")));
}
