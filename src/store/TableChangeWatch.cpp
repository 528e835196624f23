#include "store/TableChangeWatch_p.h"

#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"

#include <QSet>

namespace {

// Rows whose keys the log keeps; past them a write only marks the table
// (a download of the whole catalogue costs no more than before).
constexpr int kLoggedRows = 2000;

} // namespace

TableChangeWatch::TableChangeWatch(const QString& table, const QString& key, const QStringList& columns)
{
    // (A trigger's statements name their tables unqualified.) `changed`
    // counts the logged keys; past kLoggedRows the triggers stop
    // logging and the table counts as changed throughout.
    const QString flag = table + QStringLiteral("_watch");
    const QString log = table + QStringLiteral("_watch_keys");
    const QString when = QStringLiteral(" WHEN (SELECT changed FROM %1)<=%2 BEGIN").arg(flag).arg(kLoggedRows);
    const auto logKeys = [&](const QStringList& rows) {
        QString body = QStringLiteral(" UPDATE %1 SET changed=changed+%2;").arg(flag).arg(rows.size());
        for (const QString& row : rows)
            body += QStringLiteral(" INSERT INTO %1(key) VALUES(%2.%3);").arg(log, row, key);
        return body + QStringLiteral(" END;");
    };
    m_setUp = QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1(changed INTEGER NOT NULL);"
                             "CREATE TEMP TABLE IF NOT EXISTS %2(seq INTEGER PRIMARY KEY, key INTEGER);"
                             "INSERT INTO temp.%1(changed) SELECT %3 WHERE NOT EXISTS (SELECT 1 FROM temp.%1);")
                  .arg(flag, log)
                  .arg(kLoggedRows + 1)
              + QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1_ai AFTER INSERT ON main.%2").arg(flag, table) + when
              + logKeys({QStringLiteral("new")})
              + QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1_ad AFTER DELETE ON main.%2").arg(flag, table) + when
              + logKeys({QStringLiteral("old")})
              + QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1_au AFTER UPDATE OF %3 ON main.%2")
                    .arg(flag, table, columns.join(QLatin1Char(',')))
              + when + logKeys({QStringLiteral("old"), QStringLiteral("new")});
    m_check = QStringLiteral("SELECT changed, (SELECT COUNT(*) FROM temp.sqlite_master WHERE type='trigger'"
                             " AND name IN ('%1_ai','%1_ad','%1_au')) FROM temp.%1")
                  .arg(flag);
    m_clear = QStringLiteral("DELETE FROM temp.%2; UPDATE temp.%1 SET changed=0;").arg(flag, log);
    m_readLog = QStringLiteral("SELECT seq, key FROM temp.%1 ORDER BY seq").arg(log);
    m_forgetLog = QStringLiteral("DELETE FROM temp.%1 WHERE seq<=?").arg(log);
    m_forgetCount = QStringLiteral("UPDATE temp.%1 SET changed=MAX(changed-?,0)").arg(flag);
}

bool TableChangeWatch::unchanged(SQLiteStore& db) const
{
    bool unchanged = false;
    try {
        db.query(m_check, {}, [&](const SQLiteRow& row) { unchanged = row.int64(0) == 0 && row.int64(1) == 3; });
    } catch (const SQLiteError&) {
        // No watch on this connection yet: its table is not there.
        return false;
    }
    return unchanged;
}

void TableChangeWatch::arm(SQLiteStore& db) const
{
    db.exec(m_setUp);
    db.exec(m_clear);
}

std::optional<TableChangeWatch::Logged> TableChangeWatch::logged(SQLiteStore& db) const
{
    qint64 changed = kLoggedRows + 1;
    qint64 triggers = 0;
    Logged read;
    try {
        db.query(m_check, {}, [&](const SQLiteRow& row) {
            changed = row.int64(0);
            triggers = row.int64(1);
        });
        if (triggers != 3 || changed > kLoggedRows)
            return std::nullopt;
        QSet<qint64> seen;
        db.query(m_readLog, {}, [&](const SQLiteRow& row) {
            read.upTo = row.int64(0);
            ++read.entries;
            const qint64 key = row.int64(1);
            if (!seen.contains(key)) {
                seen.insert(key);
                read.keys << key;
            }
        });
    } catch (const SQLiteError&) {
        return std::nullopt;
    }
    // A count that disagrees with the log (it cannot, short of a fault)
    // is no log to trust.
    if (read.entries != changed)
        return std::nullopt;
    return read;
}

void TableChangeWatch::forget(SQLiteStore& db, const Logged& read) const
{
    db.run(m_forgetLog, {read.upTo});
    db.run(m_forgetCount, {read.entries});
}
