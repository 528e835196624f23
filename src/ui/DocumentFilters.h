#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

// The filter state of the sales, purchases and expenses lists. A plain
// value kept in memory by each list controller.
struct DocumentFilters {
    // 0 today, 1 yesterday, 2 this week, 3 this month, 4 all dates, 5 custom.
    int rangeIndex = 4;
    QDateTime dateFrom; // read only for range 5
    QDateTime dateTo;
    QString paymentStatus; // empty: any
    qint64 locationId = 0; // 0: any
    QString shippingStatus;
    QString source;
    QString documentStatus;

    // Range "all dates", custom dates from now minus 30 calendar days to now.
    DocumentFilters();
    DocumentFilters(int rangeIndex, std::optional<QDateTime> dateFrom, QDateTime dateTo, QString paymentStatus,
                    qint64 locationId, QString shippingStatus, QString source, QString documentStatus);

    bool operator==(const DocumentFilters&) const = default;

    // Adds "start_date"/"end_date" ("yyyy-MM-dd", ASCII digits) for the
    // current range, replacing values already there; range 4 (or an unknown
    // range) adds nothing.
    void applyDates(QMap<QString, QString>& query) const;
    // The same against a given moment and first day of the week (tests).
    void applyDates(QMap<QString, QString>& query, const QDateTime& now, Qt::DayOfWeek firstDayOfWeek) const;
    // Number of filters that restrict anything (0 to 6).
    int activeCount() const;
    struct Bounds {
        QString start;
        QString end;
    };
    std::optional<Bounds> dateBounds() const;

    static QString dayText(const QDateTime& moment);
};
