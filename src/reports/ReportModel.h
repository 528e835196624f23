#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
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
    // The server's name of the figure ("net_profit"), lower case, when it
    // has one: the label is in the reader's language.
    QString key;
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

// One series of the trend chart, sampled for a plot `ReportTrend::resolution`
// units wide: the screen scales x to its width and draws these as they are.
struct ReportTrendLine
{
    QString name;
    qsizetype count = 0;     // values in the series (under 2: nothing drawn)
    QList<QPointF> curve;    // the stroked curve, lowest and highest per column
    QList<QPointF> envelope; // the top of each column, for the fill
    QList<QPointF> nodes;    // the values themselves, kept while few enough for dots
};

// The trend chart of a dated table, prepared on the worker with the table so
// that putting a year on screen costs the main thread no sampling.
struct ReportTrend
{
    // Columns the curves are sampled into: at least as many as a plot has
    // pixels on common screens, so scaling down keeps every peak.
    static constexpr double resolution = 1024;
    // Kept for dots: a plot would need 8 px between points to show them.
    static constexpr qsizetype maxNodes = 512;

    QList<ReportTrendLine> lines;
    double maximum = 1;     // the scale: largest |value| of every series, at least 1
    QStringList axisLabels; // first, middle and last row label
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
    // Set on the worker for tables that draw a trend (see ReportVisuals::prepare).
    std::optional<ReportTrend> trend;

    // One column per heading; columns past the kinds list are text.
    QList<ReportColumn> typedColumns() const;
    // The number of the cell at (row, column), or NaN.
    double valueAt(int row, int column) const;
    bool hasData() const { return !columns.isEmpty(); }
};
