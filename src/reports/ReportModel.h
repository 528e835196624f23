#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cmath>
#include <optional>

// The value types that carry the report catalogue and one loaded report from
// the controller through the parsers to the hub's screens. Plain records:
// none does input or output, and all are safe to build on a worker thread.

struct APIReport
{
    QString id;
    QString title;
    QString icon;
    QString endpoint;

    bool operator==(const APIReport&) const = default;
};

enum class ReportCellKind { text, money, quantity, integer };

struct ReportColumn
{
    int id = 0;
    QString title;
    ReportCellKind kind = ReportCellKind::text;
};

struct ReportMetric
{
    QUuid id = QUuid::createUuid();
    QString label;
    double value = 0;
    QString displayValue;
    QString subtitle;
};

struct ReportSection
{
    QString id;
    QString title;
    QList<ReportMetric> metrics;
};

struct ReportBreakdown
{
    QString id;
    QString title;
    QStringList columns;
    QList<QStringList> rows;
};

struct PurchaseSaleComparison
{
    QHash<QString, double> purchase;
    QHash<QString, double> sale;
    QHash<QString, double> overall;
};

struct ReportTable
{
    QStringList columns;
    QList<ReportCellKind> kinds;
    QList<QStringList> rows;
    // The number behind each cell of `rows`, by the same positions (NaN where
    // the cell holds no number): charts read these, never the money texts,
    // whose form depends on the locale.
    QList<QList<double>> values;
    QList<ReportMetric> metrics;
    QList<ReportSection> sections;
    QList<ReportBreakdown> breakdowns;
    std::optional<PurchaseSaleComparison> purchaseSale;

    // One column per heading; columns past the kinds list are text.
    QList<ReportColumn> typedColumns() const;
    // The number of the cell at (row, column), or NaN.
    double valueAt(int row, int column) const;
    bool hasData() const { return !columns.isEmpty(); }
};
