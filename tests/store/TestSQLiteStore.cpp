/*
 * Checks how the SQLite store runs scripts, single statements, queries and batches, what becomes
 * of statements it reuses, and what is left on disk once it goes away. Statement behaviour is
 * tested in memory; closing and sealing use named files, looked up through storetest::pathOf.
 * Values are read back through the store with scalarText, while expectSQLiteError turns a thrown
 * error into a value to inspect. Checks for a sealed file need the last shared pointer released
 * first, since that closes and seals.
 */
#include "store/SQLiteStore.h"

#include "StoreTestSupport.h"
#include "core/SQLiteError.h"

#include <QDateTime>
#include <QFileInfo>

#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Each row overwrites the value, so the last one wins, and a query without rows gives a null
// QString.
QString scalarText(SQLiteStore& store, const QString& sql)
{
    QString value;
    store.query(sql, {}, [&](const SQLiteRow& row) { value = row.text(0); });
    return value;
}

// Returns the caught error by value so the caller can check its kind or message; other exception
// types pass through. When nothing is thrown the failure is already recorded, and the placeholder
// error only lets the caller's expression finish, even if its kind happens to match.
template <typename F>
SQLiteError expectSQLiteError(F&& f)
{
    try {
        f();
    } catch (const SQLiteError& e) {
        return e;
    }
    ADD_FAILURE() << "no SQLiteError thrown";
    return SQLiteError::exec(QString());
}

} // namespace

TEST(SQLiteStore, StatementRulesAndBinds)
{
    auto store = SQLiteStore::inMemory();
    store->exec(QStringLiteral("CREATE TABLE t(a, b)"));

    int calls = 0;
    EXPECT_EQ(store->query(QStringLiteral("SELECT a FROM t"), {}, [&](const SQLiteRow&) { ++calls; }), 0);
    EXPECT_EQ(calls, 0);

    // A statement that yields a row is not a "run", although it ran.
    EXPECT_EQ(expectSQLiteError([&] { store->run(QStringLiteral("SELECT 1")); }).kind(), SQLiteError::Kind::exec);
    // SQLite compiles empty text or a lone comment to no statement at all, so there is nothing to
    // step; both calls must throw rather than report zero rows.
    expectSQLiteError([&] { store->run(QString()); });
    expectSQLiteError([&] { store->query(QStringLiteral("-- only a comment"), {}, {}); });

    // Text up to the first NUL, booleans as 1/0, other kinds as their text,
    // extra binds ignored, null as NULL.
    const QDateTime when(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC);
    // The explicit length 5 keeps the NUL and "cd" in the QString, so it is the bind that cuts the
    // text to "ab". The 99 has no third placeholder to go to.
    store->run(QStringLiteral("INSERT INTO t(a,b) VALUES(?,?)"), {QString::fromUtf8("ab\0cd", 5), true, 99});
    store->run(QStringLiteral("INSERT INTO t(a,b) VALUES(?,?)"), {when, false});
    store->run(QStringLiteral("INSERT INTO t(a,b) VALUES(?,?)"), {QVariant(), qint64(1) << 40});

    QList<QStringList> rows;
    // typeof shows the storage class, which the value alone hides: a boolean bound as the text '1'
    // would still read back as 1.
    const qint64 count = store->query(QStringLiteral("SELECT a, typeof(a), b, typeof(b) FROM t ORDER BY rowid"), {},
                                      [&](const SQLiteRow& row) {
                                          rows.append({row.isNull(0) ? QStringLiteral("NULL") : row.text(0), row.text(1),
                                                       QString::number(row.int64(2)), row.text(3)});
                                      });
    EXPECT_EQ(count, 3);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (QStringList{"ab", "text", "1", "integer"}));
    EXPECT_EQ(rows[1], (QStringList{"2025-03-01T14:05:09Z", "text", "0", "integer"}));
    EXPECT_EQ(rows[2], (QStringList{"NULL", "null", QString::number(qint64(1) << 40), "integer"}));
}

TEST(SQLiteStore, ScriptStopsAtTheFailingStatement)
{
    auto store = SQLiteStore::inMemory();
    const SQLiteError error = expectSQLiteError([&] {
        store->exec(QStringLiteral("CREATE TABLE a(x); CREATE TABLE b(x); INSERT INTO missing VALUES(1); CREATE TABLE c(x);"));
    });
    EXPECT_TRUE(error.message().contains(QStringLiteral("missing"))) << error.message().toStdString();
    // Tables a and b survive the error, so a script is not undone as a whole; c comes after the
    // failing INSERT and is never created.
    EXPECT_EQ(scalarText(*store, QStringLiteral("SELECT group_concat(name) FROM sqlite_master")), QStringLiteral("a,b"));
}

TEST(SQLiteStore, ClosedStoreThrowsClosed)
{
    auto store = std::make_shared<SQLiteStore>(QStringLiteral("closing.sqlite"), false);
    store->exec(QStringLiteral("CREATE TABLE t(x)"));
    store->close();
    store->close();
    EXPECT_EQ(expectSQLiteError([&] { store->exec(QStringLiteral("SELECT 1")); }).message(), QStringLiteral("closed"));
    EXPECT_EQ(expectSQLiteError([&] { store->run(QStringLiteral("INSERT INTO t VALUES(1)")); }).message(), QStringLiteral("closed"));
    EXPECT_EQ(expectSQLiteError([&] { store->query(QStringLiteral("SELECT x FROM t"), {}, {}); }).message(),
              QStringLiteral("closed"));
    store.reset();
    // Not persisting: the working file stays and no sealed copy appears.
    EXPECT_TRUE(QFileInfo::exists(storetest::pathOf(QStringLiteral("closing.sqlite"))));
    EXPECT_FALSE(QFileInfo::exists(storetest::pathOf(QStringLiteral("closing.sqlite.sealed"))));
}

TEST(SQLiteStore, OpenSharesTheLiveStoreOfAFile)
{
    auto first = SQLiteStore::open(QStringLiteral("shared.sqlite"), true);
    first->exec(QStringLiteral("CREATE TABLE t(x); INSERT INTO t VALUES(7);"));
    auto second = SQLiteStore::open(QStringLiteral("shared.sqlite"), true);
    EXPECT_EQ(first, second);
    // second points to the same object, so dropping first leaves one holder and the database stays
    // open.
    first.reset();
    EXPECT_EQ(scalarText(*second, QStringLiteral("SELECT x FROM t")), QStringLiteral("7"));
    second.reset();
    // Released by its last holder: sealed, no plain copy left.
    EXPECT_FALSE(QFileInfo::exists(storetest::pathOf(QStringLiteral("shared.sqlite"))));
    EXPECT_TRUE(QFileInfo::exists(storetest::pathOf(QStringLiteral("shared.sqlite.sealed"))));

    auto reopened = SQLiteStore::open(QStringLiteral("shared.sqlite"), true);
    EXPECT_EQ(scalarText(*reopened, QStringLiteral("SELECT x FROM t")), QStringLiteral("7"));
}

TEST(SQLiteStore, ReusedStatementsStartClean)
{
    auto store = SQLiteStore::inMemory();
    store->exec(QStringLiteral("CREATE TABLE t(a, b)"));
    // The same text is passed again on purpose: a reused statement still holds its old bindings
    // unless they are cleared, as sqlite3_reset alone keeps them.
    const QString insert = QStringLiteral("INSERT INTO t(a,b) VALUES(?,?)");
    store->run(insert, {1, QStringLiteral("first")});
    // Fewer binds than last time: the missing one is NULL, not the old value.
    store->run(insert, {2});
    EXPECT_EQ(scalarText(*store, QStringLiteral("SELECT IFNULL(b,'NULL') FROM t WHERE a=2")), QStringLiteral("NULL"));

    // A reader that stops the query leaves the statement ready for the next call.
    const QString all = QStringLiteral("SELECT * FROM t ORDER BY a");
    // The callback's own exception must reach the caller unchanged. The next query with this text
    // then has to start at the first row again, giving 2 rows.
    EXPECT_THROW(store->query(all, {}, [](const SQLiteRow&) { throw std::runtime_error("stop"); }), std::runtime_error);
    int columns = 0;
    EXPECT_EQ(store->query(all, {}, [&](const SQLiteRow& row) { columns = row.columnCount(); }), 2);
    EXPECT_EQ(columns, 2);
    // A schema change reaches a statement prepared before it.
    store->exec(QStringLiteral("ALTER TABLE t ADD COLUMN c"));
    // SELECT * is expanded when a statement is prepared, so the same text must be prepared again
    // to report the third column.
    store->query(all, {}, [&](const SQLiteRow& row) { columns = row.columnCount(); });
    EXPECT_EQ(columns, 3);
    // A failed statement does not poison the next run of the same text.
    store->exec(QStringLiteral("CREATE UNIQUE INDEX t_a ON t(a)"));
    expectSQLiteError([&] { store->run(insert, {1, QStringLiteral("again")}); });
    store->run(insert, {3, QStringLiteral("third")});
    EXPECT_EQ(scalarText(*store, QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("3"));

    // Several threads running the same statements at once.
    std::vector<std::thread> threads;
    // Each thread has its own range of keys, 1000 to 1199 for t=0 up to 4000 to 4199 for t=3, so
    // the unique index on a never refuses a row. With the three rows from before that makes 3 + 4
    // * 200 = 803.
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while threads run. An exception
        // leaving this lambda would end the whole process through std::terminate, not just fail
        // the test.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                store->run(QStringLiteral("INSERT INTO t(a,b) VALUES(?,?)"), {1000 * (t + 1) + i, t});
                store->query(QStringLiteral("SELECT COUNT(*) FROM t WHERE b=?"), {t}, {});
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(scalarText(*store, QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("803"));
}

TEST(SQLiteStore, BatchBindsLikeRunAndSkipsOnlyTheFailingRows)
{
    auto store = SQLiteStore::inMemory();
    store->exec(QStringLiteral("CREATE TABLE t(a INTEGER UNIQUE, b, c)"));
    struct Row
    {
        qint64 a;
        QString b;
        // The optional separates two cases: nullopt is bound as NULL, while a null QString()
        // inside it is stored as empty text, seen below as "3|ab|".
        std::optional<QString> c;
    };
    // Longer text after shorter and non-ASCII after ASCII: the binder's
    // reused buffers must never leak one row's bytes into the next.
    const QList<Row> rows = {{1, QStringLiteral("a fairly long first text"), QStringLiteral("x")},
                             {2, QString::fromUtf8("Batería ñandú 🔋"), std::nullopt},
                             {1, QStringLiteral("duplicate key"), QStringLiteral("y")},
                             {3, QString::fromUtf8("ab\0cd", 5), QString()},
                             {4, QStringLiteral("é"), QStringLiteral("plain")}};
    QList<qsizetype> failed;
    QString message;
    const qsizetype ran = store->runBatch(
        QStringLiteral("INSERT INTO t(a,b,c) VALUES(?,?,?)"), rows.size(),
        [&](SQLiteBinder& bind, qsizetype n) {
            bind.int64(1, rows[n].a);
            bind.text(2, rows[n].b);
            bind.optText(3, rows[n].c);
        },
        [&](qsizetype n, const QString& text) {
            failed << n;
            message = text;
        });
    // Row 2 repeats a=1 and fails alone: rows 3 and 4 still run, so 4 of 5 are counted.
    EXPECT_EQ(ran, 4);
    EXPECT_EQ(failed, QList<qsizetype>{2});
    EXPECT_TRUE(message.contains(QStringLiteral("UNIQUE"))) << qPrintable(message);

    QStringList stored;
    store->query(QStringLiteral("SELECT a, b, IFNULL(c,'NULL') FROM t ORDER BY a"), {}, [&](const SQLiteRow& row) {
        stored << QStringLiteral("%1|%2|%3").arg(row.int64(0)).arg(row.text(1), row.text(2));
    });
    EXPECT_EQ(stored, (QStringList{QStringLiteral("1|a fairly long first text|x"),
                                   QString::fromUtf8("2|Batería ñandú 🔋|NULL"), QStringLiteral("3|ab|"),
                                   QStringLiteral("4|é|plain")}));

    // A binder that throws stops the batch and leaves the statement usable.
    EXPECT_THROW(store->runBatch(QStringLiteral("INSERT INTO t(a,b,c) VALUES(?,?,?)"), 2,
                                 [](SQLiteBinder& bind, qsizetype n) {
                                     // Row 0 has already run with b and c left unbound when row 1
                                     // throws, and it stays stored: the list below is 10,11.
                                     if (n == 1)
                                         throw std::runtime_error("stop");
                                     bind.int64(1, 10);
                                 },
                                 {}),
                 std::runtime_error);
    store->run(QStringLiteral("INSERT INTO t(a,b,c) VALUES(?,?,?)"), {11});
    EXPECT_EQ(scalarText(*store, QStringLiteral("SELECT group_concat(a) FROM t WHERE a>=10")), QStringLiteral("10,11"));
    store->close();
    expectSQLiteError([&] { store->runBatch(QStringLiteral("SELECT 1"), 1, [](SQLiteBinder&, qsizetype) {}, {}); });
}

TEST(SQLiteStore, CachedStatementsDoNotKeepTheFileOpen)
{
    // Rows written through reused statements reach the sealed copy: the
    // connection closes (and checkpoints) although statements were cached.
    auto store = SQLiteStore::open(QStringLiteral("cached.sqlite"), true);
    store->exec(QStringLiteral("CREATE TABLE t(x)"));
    for (int i = 0; i < 50; ++i)
        store->run(QStringLiteral("INSERT INTO t VALUES(?)"), {i});
    EXPECT_EQ(scalarText(*store, QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("50"));
    store.reset();
    EXPECT_FALSE(QFileInfo::exists(storetest::pathOf(QStringLiteral("cached.sqlite"))));
    // SQLite removes the write-ahead log when the last connection closes cleanly; a statement left
    // unfinalized would keep the connection open and the log behind.
    EXPECT_FALSE(QFileInfo::exists(storetest::pathOf(QStringLiteral("cached.sqlite-wal"))));

    auto reopened = SQLiteStore::open(QStringLiteral("cached.sqlite"), true);
    EXPECT_EQ(scalarText(*reopened, QStringLiteral("SELECT COUNT(*) FROM t")), QStringLiteral("50"));
    reopened->close();
    EXPECT_EQ(expectSQLiteError([&] { reopened->run(QStringLiteral("INSERT INTO t VALUES(?)"), {1}); }).message(),
              QStringLiteral("closed"));
}
