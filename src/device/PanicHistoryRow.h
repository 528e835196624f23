#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One saved panic analysis as a history card shows it. Built from one entry
// of the server's history; an entry without a readable "id" gives no row.
// Pure value; any thread.
struct PanicHistoryRow {
    qint64 id = 0;
    QString created;
    QString customer;
    QString model;
    QString chip;
    qint64 matches = 0;
    QString file;
    qint64 jobId = 0;
    QString jobLabel;
    bool isMac = false;

    static std::optional<PanicHistoryRow> from(const QJsonObject& entry);
    // Whether customer, model, chip, file or job label holds `needle`
    // (already trimmed, not empty), case-insensitively.
    bool matchesQuery(const QString& needle) const;
    // The rows of `history` in server order (entries without an id skipped).
    static QList<PanicHistoryRow> rows(const QList<QJsonObject>& history);
    // The rows that match the trimmed query; all of them when it is blank.
    static QList<PanicHistoryRow> filter(const QList<PanicHistoryRow>& rows, const QString& query);
};
