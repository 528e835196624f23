#pragma once

#include <QString>
#include <QStringList>

class SQLiteStore;

// Notices rows of one table added, removed, or changed in some of their
// columns, through one connection's own temporary table and triggers (every
// writer of a store's file goes through its one connection), so that what
// is read from the table can be kept in memory until it moves. A trigger
// gone with its table counts as a change.
class TableChangeWatch
{
public:
    // `table` in the main schema; an update counts when it names one of
    // `columns`.
    TableChangeWatch(const QString& table, const QStringList& columns);

    // Whether nothing was written to the table since the last arm() on `db`
    // (false when the watch was never set up there). Reads only.
    bool unchanged(SQLiteStore& db) const;
    // Sets the watch up on `db` if needed and clears its mark: a write from
    // now on marks it again. Writes: the caller holds what a write needs.
    // Called before the read the watch guards, so that a write meanwhile is
    // not missed.
    void arm(SQLiteStore& db) const;

private:
    QString m_setUp;
    QString m_check;
    QString m_clear;
};
