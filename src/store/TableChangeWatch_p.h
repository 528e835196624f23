#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class SQLiteStore;

// Notices rows of one table added, removed, or changed in some of their
// columns, through one connection's own temporary tables and triggers (every
// writer of a store's file goes through its one connection), so that what
// is read from the table can be kept in memory until it moves. The keys of
// the first rows written are logged too, so a small change can be read
// alone instead of the whole table. A trigger gone with its table counts as
// a change.
class TableChangeWatch
{
public:
    // `table` in the main schema, rows told apart by `key`; an update counts
    // when it names one of `columns`.
    TableChangeWatch(const QString& table, const QString& key, const QStringList& columns);

    // Whether nothing was written to the table since the last arm() on `db`
    // (false when the watch was never set up there). Reads only.
    bool unchanged(SQLiteStore& db) const;
    // Sets the watch up on `db` if needed and clears its mark: a write from
    // now on marks it again. Writes: the caller holds what a write needs.
    // Called before the read the watch guards, so that a write meanwhile is
    // not missed.
    void arm(SQLiteStore& db) const;

    // The keys of the rows written since the last arm() or forget(), each
    // once, and how far the log was read; none when more rows were written
    // than the log keeps (or the watch is not set up): the table is read whole.
    struct Logged
    {
        QList<qint64> keys;
        qint64 upTo = 0;
        qint64 entries = 0;
    };
    std::optional<Logged> logged(SQLiteStore& db) const;
    // Clears what `logged` read (a write since then stays marked). Writes,
    // as arm().
    void forget(SQLiteStore& db, const Logged& read) const;

private:
    QString m_setUp;
    QString m_check;
    QString m_clear;
    QString m_readLog;
    QString m_forgetLog;
    QString m_forgetCount;
};
