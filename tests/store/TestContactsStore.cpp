#include "TypedStoreFixtures.h"
#include "StoreTestSupport.h"

#include "store/LocalContact.h"
#include "store/SQLiteStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

using namespace typedtest;

namespace {

QString sideFile()
{
    return SQLiteStore::storeDirectory() + "/orbelpos-party.json";
}

LocalContact person(qint64 id, const QString& name, const QString& type = "customer", double due = 0,
                    bool isDefault = false)
{
    return LocalContact{id, name, type, QStringLiteral("60%1").arg(id), due, 0, isDefault};
}

QList<qint64> ids(const QList<LocalContact>& list)
{
    QList<qint64> out;
    for (const LocalContact& c : list)
        out << c.id;
    return out;
}

void breakTable()
{
    run("DROP TABLE ob_party");
    run("CREATE TABLE ob_party(id INTEGER PRIMARY KEY)");
}

} // namespace

TEST(ContactsStore, SideFileEveryFortiethContactAndOnFlush)
{
    QFile::remove(sideFile());
    for (int i = 1; i <= 39; ++i)
        db().upsertContact(person(i, QStringLiteral("C%1").arg(i)), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(sideFile()));
    db().upsertContact(person(40, "C40", "walk_in", 0, true), std::nullopt);
    ASSERT_TRUE(QFileInfo::exists(sideFile()));
    // Customers and their debts: owner-only, like the rest of the data folder.
    EXPECT_EQ(storetest::modeOf(sideFile()), 0600);
    QFile file(sideFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray array = QJsonDocument::fromJson(file.readAll()).array();
    EXPECT_EQ(array.size(), 40);
    const QJsonObject first = array.first().toObject();
    EXPECT_EQ(first.keys(), QStringList({"id", "is_default", "mobile", "name", "purchase_due", "sell_due", "type"}));
    EXPECT_EQ(db().cachedDefaultCustomerID(), 40);
}

TEST(ContactsStore, SideFileLoadSkipsUnreadableIds)
{
    // The side file of the start-up database is read when the store object is
    // built; write it before the first use.
    QDir().mkpath(QFileInfo(sideFile()).absolutePath());
    QFile file(sideFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"([{"id":"12","name":"Doce"},{"name":"sin id"},{"id":"12a","name":"malo"},
                  {"id":5,"name":"Cinco","type":"supplier","is_default":1,"sell_due":"2.5"}])");
    file.close();

    breakTable(); // so that only the cache can answer
    const std::optional<LocalContact> twelve = db().contact(12);
    ASSERT_TRUE(twelve);
    EXPECT_EQ(twelve->type, "customer");
    EXPECT_EQ(db().contact(5), (LocalContact{5, "Cinco", "supplier", "", 2.5, 0, true}));
    EXPECT_EQ(db().contacts("", 100).size(), 2);
}

// A due the server did not give is kept missing (NaN) in the table, the
// side file (null) and the memory cache, never as 0; it may be owed, so the
// debtors' lists keep it after the known debts.
TEST(ContactsStore, MissingDuesStayMissingAndAmongTheDebtors)
{
    QDir().mkpath(QFileInfo(sideFile()).absolutePath());
    QFile file(sideFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"([{"id":9,"name":"Nueve","type":"customer","sell_due":null,"purchase_due":3}])");
    file.close();

    const double nan = std::numeric_limits<double>::quiet_NaN();
    db().upsertContact(LocalContact{1, "Ana", "customer", "", 40, 0, false}, std::nullopt);
    db().upsertContact(LocalContact{2, "Beto", "customer", "", nan, 0, false}, std::nullopt);
    db().upsertContact(LocalContact{3, "Carla", "customer", "", 0, nan, false}, std::nullopt);
    db().upsertContact(LocalContact{4, "Dora", "customer", "", 0, 0, false}, std::nullopt);
    db().upsertContact(LocalContact{5, "Elsa", "customer", "", nan, 15, false}, std::nullopt);

    using Sort = AppDatabase::ContactListSort;
    const QList<LocalContact> byName = db().contactsPage("", {}, "", Sort::name, false, 50);
    ASSERT_EQ(ids(byName), QList<qint64>({1, 2, 3, 4, 5}));
    EXPECT_EQ(byName.at(1), (LocalContact{2, "Beto", "customer", "", nan, 0, false}));
    EXPECT_EQ(byName.at(2), (LocalContact{3, "Carla", "customer", "", 0, nan, false}));
    EXPECT_EQ(byName.at(4), (LocalContact{5, "Elsa", "customer", "", nan, 15, false}));
    EXPECT_EQ(ids(db().contactsPage("", {}, "", Sort::debt, false, 50)), QList<qint64>({1, 5, 2, 3}));
    EXPECT_EQ(ids(db().contactsPage("", {}, "", Sort::name, true, 50)), QList<qint64>({1, 2, 3, 5}));
    EXPECT_EQ(db().contactsCount("", {}, "", true), 4);
    // The counter's list without a search: debtors (and maybe-debtors) first.
    EXPECT_EQ(ids(db().contacts("", 3)), QList<qint64>({1, 2, 3}));

    db().flushContactsCache();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QHash<qint64, QJsonObject> written;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array())
        written.insert(value.toObject().value("id").toInteger(), value.toObject());
    file.close();
    EXPECT_TRUE(written.value(2).value("sell_due").isNull());
    EXPECT_EQ(written.value(5).value("purchase_due").toDouble(), 15);

    // The table fails: the memory cache (from the side file) answers, with
    // the same missing dues and the same debtors.
    breakTable();
    EXPECT_EQ(db().contact(9), (LocalContact{9, "Nueve", "customer", "", nan, 3, false}));
    QList<qint64> debtors = ids(db().contactsPage("", {}, "", Sort::debt, true, 50));
    ASSERT_EQ(debtors.size(), 5);
    EXPECT_EQ(debtors.mid(0, 3), QList<qint64>({1, 5, 9}));
    std::sort(debtors.begin() + 3, debtors.end()); // equal known debts: no order among them
    EXPECT_EQ(debtors.mid(3), QList<qint64>({2, 3}));
}

TEST(ContactsStore, SideFileReadLazilyLosesNothing)
{
    // A contact only the side file knows (written while the table failed).
    QDir().mkpath(QFileInfo(sideFile()).absolutePath());
    QFile file(sideFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"([{"id":7,"name":"Siete","type":"customer"}])");
    file.close();

    // A write while the file may still be being read in the background
    // starts from the file's contacts, so the next flush keeps them.
    db().upsertContact(person(8, "Ocho"), std::nullopt);
    db().flushContactsCache();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<qint64> stored;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array())
        stored << value.toObject().value("id").toInteger();
    file.close();
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, QList<qint64>({7, 8}));
    // The table answers for its own rows, the file for the others.
    EXPECT_EQ(db().contact(8)->name, "Ocho");
    EXPECT_EQ(db().contact(7)->name, "Siete");
    EXPECT_FALSE(db().contact(9));
    EXPECT_EQ(ids(db().contacts("Siete", 10)), QList<qint64>({7}));
}

TEST(ContactsStore, SearchTableThenCache)
{
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    db().upsertContact(person(1, "beto"), std::nullopt);
    db().upsertContact(person(2, "Ana", "customer", 5), std::nullopt);
    db().upsertContact(person(3, "Cliente general", "customer", 0, true), std::nullopt);
    db().upsertContact(person(4, "Zoe"), std::nullopt);

    // Empty text: walk-in customer, debtors, the rest by name.
    EXPECT_EQ(ids(db().contacts("", 10)), QList<qint64>({3, 2, 1, 4}));
    EXPECT_EQ(ids(db().contacts("e", 10)), QList<qint64>({3, 1, 4}));
    // The table finds nothing with the blanks; the cache is searched trimmed.
    EXPECT_EQ(ids(db().contacts(" zoe ", 10)), QList<qint64>({4}));
    // Only blanks: no name holds them, so the whole cache in name order.
    EXPECT_EQ(ids(db().contacts("   ", 2)), QList<qint64>({2, 1}));

    // Storing a walk-in customer clears the flag of the others in the table only.
    db().upsertContact(person(5, "Mostrador", "walk_in", 0, true), std::nullopt);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party WHERE is_default=1"), 1);
    EXPECT_TRUE(db().contact(3)->isDefault);
    EXPECT_EQ(db().defaultCustomer()->id, 5);
}

// A search finds the contacts whose name or mobile number holds the text as
// LIKE finds them: letters of any case, accented ones as typed, digits of
// the number, LIKE's own marks as LIKE reads them; a renamed contact by its
// new name only. Pages and counts, by name and by debt.
TEST(ContactsStore, SearchFindsWhatLikeFinds)
{
    const QList<LocalContact> people = {
        {1, "Ana Pérez", "customer", "6512-3344", 0, 0, false},
        {2, "ANA LUISA", "supplier", "", 12.5, 0, false},
        {3, "Mariana Núñez", "both", "6000-6512", 0, 3, false},
        {4, "José_Luis Díaz", "customer", "", 0, 0, false},
        {5, "100% Algodón", "customer", "6999", 4, 0, false},
        {6, "Óscar vega", "customer", "", 0, 0, false},
        {7, "Cliente general", "customer", "", 0, 0, true},
        {8, "Anterior", "customer", "", 0, 0, false},
    };
    for (const LocalContact& c : people)
        db().upsertContact(c, std::nullopt);
    run("UPDATE ob_party SET mobile=NULL WHERE id=6");
    // Renamed: found by the new name, not by the old one.
    db().upsertContact({8, "Renata Ruiz", "customer", "6111", 0, 0, false}, std::nullopt);

    using Sort = AppDatabase::ContactListSort;
    const auto like = [](const QString& search, bool debtors) {
        const QString pattern = QLatin1Char('%') + search + QLatin1Char('%');
        QList<qint64> out;
        for (const QString& id : text(QStringLiteral(
                 "SELECT group_concat(id) FROM (SELECT id FROM ob_party NOT INDEXED WHERE type IN "
                 "('customer','both','supplier') AND (name LIKE ?1 OR mobile LIKE ?1) AND (?2=0 OR sell_due>0.009 "
                 "OR purchase_due>0.009) ORDER BY is_default DESC, name COLLATE NOCASE)"),
                 {pattern, debtors ? 1 : 0}).split(QLatin1Char(','), Qt::SkipEmptyParts))
            out << id.toLongLong();
        return out;
    };
    const auto sorted = [](QList<qint64> list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    for (const QString& search : QStringList{"ana", "ANA", "an", "pérez", "PÉREZ", "perez", "núñez", "NÚÑEZ", "óscar",
                                             "ÓSCAR", "VEGA", "6512", "12-3", "6", "%", "100%", "_", "é_l", "sé",
                                             "renata", "anterior", "zz", "a l", "general"}) {
        SCOPED_TRACE(search.toStdString());
        const QList<qint64> byName = like(search, false);
        EXPECT_EQ(ids(db().contactsPage(search, {}, "", Sort::name, false, 50)), byName);
        EXPECT_EQ(db().contactsCount(search, {}, "", false), byName.size());
        EXPECT_EQ(sorted(ids(db().contactsPage(search, {}, "", Sort::debt, false, 50))), sorted(like(search, true)));
    }
    // The rows the texts were compared with, for the record.
    EXPECT_EQ(ids(db().contactsPage("ana", {}, "", Sort::name, false, 50)), QList<qint64>({2, 1, 3}));
    EXPECT_EQ(ids(db().contactsPage("6512", {}, "", Sort::name, false, 50)), QList<qint64>({1, 3}));
    EXPECT_TRUE(db().contactsPage("PÉREZ", {}, "", Sort::name, false, 50).isEmpty());
    EXPECT_TRUE(db().contactsPage("anterior", {}, "", Sort::name, false, 50).isEmpty());
    EXPECT_EQ(ids(db().contactsPage("_", {}, "", Sort::name, false, 50)).size(), 8);
}

TEST(ContactsStore, PagesFromTableAndFromCache)
{
    db().upsertContact(person(1, "alba", "customer", 0.009), std::nullopt);
    db().upsertContact(person(2, "Andrés", "supplier", 0.0091), std::nullopt);
    db().upsertContact(person(3, "Mostrador", "walk_in"), std::nullopt);
    db().upsertContact(person(4, "Berta", "both", 10), std::nullopt);
    run("INSERT INTO ob_ticket(uuid,contact_id,total,status,created_at) VALUES('a',1,1,'synced','x'),"
        "('b',1,1,'synced','x'),('c',4,1,'synced','x')");

    using Sort = AppDatabase::ContactListSort;
    EXPECT_EQ(ids(db().contactsPage("", {}, "", Sort::name, false, 50)), QList<qint64>({1, 2, 4}));
    EXPECT_EQ(ids(db().contactsPage("", {}, "a", Sort::name, false, 50)), QList<qint64>({1, 2}));
    EXPECT_EQ(ids(db().contactsPage("", {}, "#", Sort::name, false, 50)).size(), 3);
    EXPECT_EQ(ids(db().contactsPage("", {}, "", Sort::debt, false, 50)), QList<qint64>({4, 2}));
    EXPECT_EQ(ids(db().contactsPage("", {"customer"}, "", Sort::name, true, 50)), QList<qint64>());
    // Invoices order is answered from the cache, walk-in included.
    EXPECT_EQ(ids(db().contactsPage("", {}, "", Sort::invoices, false, 2)), QList<qint64>({1, 4}));

    breakTable();
    EXPECT_EQ(ids(db().contactsPage("", {}, "", Sort::debt, false, 50)).size(), 4);
    EXPECT_EQ(ids(db().contactsPage("", {}, "A", Sort::name, false, 50)), QList<qint64>({1, 2}));
}

// The A-Z page: the walk-in customer first whatever its name, then names
// without regard to case, cut at the page size with the walk-in counted in.
TEST(ContactsStore, NamePageLeadsWithTheWalkInCustomer)
{
    db().upsertContact(person(1, "zacarías", "customer", 0, true), std::nullopt);
    db().upsertContact(person(2, "Beto"), std::nullopt);
    db().upsertContact(person(3, "alma", "supplier", 3), std::nullopt);
    db().upsertContact(person(4, "Carla", "both"), std::nullopt);
    db().upsertContact(person(5, "ANA"), std::nullopt);

    using Sort = AppDatabase::ContactListSort;
    struct Case
    {
        const char* what;
        QString search;
        QList<QString> types;
        QString letter;
        int limit;
        QList<qint64> expected;
    };
    const Case cases[] = {
        {"whole list", "", {}, "", 50, {1, 3, 5, 2, 4}},
        {"page of three", "", {}, "", 3, {1, 3, 5}},
        {"page of one", "", {}, "", 1, {1}},
        {"search", "a", {}, "", 50, {1, 3, 5, 4}},
        {"search leaving the walk-in out", "rl", {}, "", 50, {4}},
        {"letter", "", {}, "A", 50, {3, 5}},
        {"suppliers", "", {"supplier", "both"}, "", 50, {3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ids(db().contactsPage(c.search, c.types, c.letter, Sort::name, false, c.limit)), c.expected);
    }
    EXPECT_EQ(ids(db().contactsPage("", {}, "", Sort::debt, false, 50)), QList<qint64>({3}));
}

// A text that more than a thousand contacts hold, whose matches lie late in
// name order among contacts of every type: each page is the one a plain scan
// lists, also once contacts were added, renamed and removed.
TEST(ContactsStore, ManyMatchesLateInNameOrderPageAsAPlainScan)
{
    const QStringList types = {"customer", "supplier", "both", "customer"};
    QList<AppDatabase::DatedContact> rows;
    for (int i = 1; i <= 1500; ++i)
        rows.append({person(i, QStringLiteral("Ana Ruiz %1").arg(i)), std::nullopt});
    for (int i = 1501; i <= 3000; ++i) {
        const QString name = QStringLiteral("%1 %2 %3").arg(i % 3 != 0 ? "Tomás" : "Úrsula", i % 2 != 0 ? "Zeta" : "ZETA");
        rows.append({person(i, name.arg(i), types.at(i % 4)), std::nullopt});
    }
    rows.append({person(9000, "Mostrador zeta", "customer", 0, true), std::nullopt});
    db().upsertContacts(rows);

    using Sort = AppDatabase::ContactListSort;
    const auto scan = [](const QString& search, const QString& typeList, const QString& letter, int limit) {
        QList<qint64> out;
        for (const QString& id :
             text(QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM ob_party NOT INDEXED WHERE type IN (%1)"
                                 " AND (name LIKE ?1 OR mobile LIKE ?1) AND name LIKE ?2"
                                 " ORDER BY is_default DESC, name COLLATE NOCASE LIMIT ?3)")
                      .arg(typeList),
                  {QLatin1Char('%') + search + QLatin1Char('%'), letter + QLatin1Char('%'), limit})
                 .split(QLatin1Char(','), Qt::SkipEmptyParts))
            out << id.toLongLong();
        return out;
    };
    struct Case
    {
        const char* what;
        QString search;
        QList<QString> types;
        QString letter;
        int limit;
    };
    const Case cases[] = {
        {"a page", "zeta", {}, "", 80},
        {"one row", "zeta", {}, "", 1},
        {"a long page", "zeta", {}, "", 700},
        {"suppliers among them", "zeta", {"supplier"}, "", 80},
        {"by letter", "zeta", {}, "T", 80},
        {"two characters", "ta", {}, "", 80},
    };
    const auto check = [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const QString typeList =
                c.types.isEmpty() ? QStringLiteral("'customer','both','supplier'") : "'" + c.types.join("','") + "'";
            const QList<qint64> expected = scan(c.search, typeList, c.letter, c.limit);
            ASSERT_EQ(expected.size(), c.limit);
            EXPECT_EQ(ids(db().contactsPage(c.search, c.types, c.letter, Sort::name, false, c.limit)), expected);
        }
    };
    check();
    db().upsertContact(person(2999, "Abel Zeta", "supplier"), std::nullopt);
    run("DELETE FROM ob_party WHERE id IN (1501,1502,1505)");
    check();
    db().upsertContact(person(3001, "Berta zeta"), std::nullopt);
    check();
}

// A page whose name order must be read again while another thread holds the
// write lock (a download writing contacts, which then waits for the
// store's own lock) does not wait for that lock: the page walks its order
// and both go on.
TEST(ContactsStore, ManyMatchesPageBesideAWriterHoldingTheWriteLock)
{
    QList<AppDatabase::DatedContact> rows;
    for (int i = 1; i <= 1200; ++i)
        rows.append({person(i, QStringLiteral("Tomás Zeta %1").arg(i)), std::nullopt});
    db().upsertContacts(rows);
    using Sort = AppDatabase::ContactListSort;
    EXPECT_EQ(ids(db().contactsPage("zeta", {}, "", Sort::name, false, 3)), QList<qint64>({1, 10, 100}));
    // Renamed: the order kept in memory is read again by the next page.
    db().upsertContact(person(1200, "Abel Zeta"), std::nullopt);

    std::atomic<bool> held = false;
    std::thread writer([&held] {
        QMutexLocker transaction(&db().writeTransactionMutex());
        held = true;
        // The page starts meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        db().upsertContact(person(1201, "Carla Zeta"), std::nullopt);
    });
    while (!held)
        std::this_thread::yield();
    const QList<qint64> page = ids(db().contactsPage("zeta", {}, "", Sort::name, false, 3));
    writer.join();
    EXPECT_EQ(page, QList<qint64>({1200, 1, 10}));
    EXPECT_EQ(ids(db().contactsPage("zeta", {}, "", Sort::name, false, 3)), QList<qint64>({1200, 1201, 1}));
}

// The "most invoices" page walks a kept order of the memory cache: every
// change of the cache must show in the next page.
TEST(ContactsStore, InvoicesPageFollowsChangesOfTheCache)
{
    db().upsertContact(person(1, "Uno"), std::nullopt);
    db().upsertContact(person(2, "Dos"), std::nullopt);
    run("INSERT INTO ob_ticket(uuid,contact_id,total,status,created_at) VALUES('a',2,1,'synced','x'),"
        "('b',2,1,'synced','x'),('c',1,1,'synced','x')");
    using Sort = AppDatabase::ContactListSort;
    const auto page = [](const QString& search, int limit = 50) {
        return ids(db().contactsPage(search, {}, "", Sort::invoices, false, limit));
    };
    EXPECT_EQ(page(""), QList<qint64>({2, 1}));
    db().upsertContact(person(3, "Tres"), std::nullopt);
    EXPECT_EQ(page(""), QList<qint64>({2, 1, 3}));
    db().upsertContact(person(1, "Primero"), std::nullopt);
    EXPECT_EQ(page("prim"), QList<qint64>({1}));
    EXPECT_EQ(page("uno"), QList<qint64>());
    // Many more contacts: the cache grows and its storage moves.
    QList<AppDatabase::DatedContact> many;
    for (int i = 100; i < 1100; ++i)
        many.append({person(i, QStringLiteral("Cliente %1").arg(i)), std::nullopt});
    db().upsertContacts(many);
    EXPECT_EQ(page("", 2), QList<qint64>({2, 1}));
    EXPECT_EQ(page("cliente 1099"), QList<qint64>({1099}));
    EXPECT_EQ(page("").size(), 50);
}

TEST(ContactsStore, BrokenTableServesFromMemory)
{
    breakTable();
    db().upsertContact(person(8, "Ocho"), std::nullopt);
    EXPECT_EQ(db().contact(8)->name, "Ocho");
    EXPECT_EQ(db().contacts("och", 5).size(), 1);
    EXPECT_FALSE(db().contact(9).has_value());
}

TEST(ContactsStore, WalkInCustomerByRank)
{
    db().upsertContact(person(9, "Zeta"), std::nullopt);
    db().upsertContact(person(7, "Luis"), std::nullopt);
    db().upsertContact(person(2, "Prov", "supplier"), std::nullopt);
    EXPECT_EQ(db().defaultCustomer()->id, 7);
    EXPECT_EQ(db().cachedDefaultCustomerID(), 7);
    db().upsertContact(person(12, "Walk-In Customer"), std::nullopt);
    EXPECT_EQ(db().defaultCustomer()->id, 12);
    // A marked customer comes first, whatever its name.
    db().upsertContact(person(20, "Zulema", "customer", 0, true), std::nullopt);
    EXPECT_EQ(db().defaultCustomer()->id, 20);
}

// The lists' totals are kept between keystrokes, and follow every write:
// a row added, a row removed, a row taken off sale or moved out of a filter.
TEST(ContactsStore, KeptTotalsFollowEveryWrite)
{
    db().upsertCatalogItems({item(1, 10, "Funda"), item(1, 11, "Funda · Azul"), item(2, 20, "Cable")}, std::nullopt);
    EXPECT_EQ(db().catalogProductCount(QString()), 2);
    db().upsertCatalogItem(item(3, 30, "Mica"), std::nullopt);
    EXPECT_EQ(db().catalogProductCount(QString()), 3);
    run("UPDATE ob_sku SET not_for_selling=1 WHERE product_id=2");
    EXPECT_EQ(db().catalogProductCount(QString()), 2);
    // A total read while a download's transaction is open holds its rows;
    // rolled back, the total is counted again, though no row count moved.
    const std::shared_ptr<SQLiteStore> store = db().store();
    store->exec("SAVEPOINT kept_totals_test");
    db().upsertCatalogItem(item(4, 40, "Vidrio"), std::nullopt);
    EXPECT_EQ(db().catalogProductCount(QString()), 3);
    store->exec("ROLLBACK TO kept_totals_test; RELEASE kept_totals_test");
    EXPECT_EQ(db().catalogProductCount(QString()), 2);
    run("DELETE FROM ob_sku");
    EXPECT_EQ(db().catalogProductCount(QString()), 0);

    db().upsertContact(person(1, "Ana"), std::nullopt);
    db().upsertContact(person(2, "Beto", "supplier"), std::nullopt);
    EXPECT_EQ(db().contactsCount("", {"customer"}, "", false), 1);
    EXPECT_EQ(db().contactsCount("", {"supplier"}, "", false), 1);
    EXPECT_EQ(db().contactsCount("", {}, "B", false), 1);
    db().upsertContact(person(3, "Berta", "customer", 5), std::nullopt);
    EXPECT_EQ(db().contactsCount("", {"customer"}, "", false), 2);
    EXPECT_EQ(db().contactsCount("", {}, "B", false), 2);
    EXPECT_EQ(db().contactsCount("", {"customer"}, "", true), 1);
    run("UPDATE ob_party SET type='supplier' WHERE id=1");
    EXPECT_EQ(db().contactsCount("", {"customer"}, "", false), 1);
    EXPECT_EQ(db().contactsCount("", {"supplier"}, "", false), 2);
}
