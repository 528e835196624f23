#include "store/TableChangeWatch_p.h"

#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"

TableChangeWatch::TableChangeWatch(const QString& table, const QStringList& columns)
{
    const QString flag = table + QStringLiteral("_watch");
    const QString mark = QStringLiteral(" WHEN (SELECT changed FROM %1)=0 BEGIN UPDATE %1 SET changed=1; END;").arg(flag);
    m_setUp = QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1(changed INTEGER NOT NULL);"
                             "INSERT INTO temp.%1(changed) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM temp.%1);")
                  .arg(flag)
              + QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1_ai AFTER INSERT ON main.%2").arg(flag, table) + mark
              + QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1_ad AFTER DELETE ON main.%2").arg(flag, table) + mark
              + QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1_au AFTER UPDATE OF %3 ON main.%2")
                    .arg(flag, table, columns.join(QLatin1Char(',')))
              + mark;
    m_check = QStringLiteral("SELECT changed, (SELECT COUNT(*) FROM temp.sqlite_master WHERE type='trigger'"
                             " AND name IN ('%1_ai','%1_ad','%1_au')) FROM temp.%1")
                  .arg(flag);
    m_clear = QStringLiteral("UPDATE temp.%1 SET changed=0").arg(flag);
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
    db.run(m_clear);
}
