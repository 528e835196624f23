#pragma once

#include "ReportModel.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

// What the hub's dashboards, charts and grid derive from a table: pure
// functions, tested as functions, so the widgets only draw.
namespace ReportVisuals {

// ---- palette ------------------------------------------------------------------
QColor reportCanvas(bool dark);
QColor reportCard(bool dark);
QColor reportRaised(bool dark);
QColor reportStroke(bool dark);
QColor sidebarFill(bool dark);
QColor reportInk(bool dark);
// The series colour of a position: the accent, then blue, orange, purple,
// pink, indigo, mint, cyan, repeating every eight.
QColor reportColor(int position);

// ---- metric dashboard ------------------------------------------------------------
struct DashboardFigures
{
    QList<ReportMetric> working;  // the first 16 metrics
    double scale = 1;             // largest |value| of the working list, at least 1
    int salesIndex = -1;          // first label containing "venta"
    int netIndex = -1;            // first net key ("net_profit", "net") or label containing "neta", "net profit"
    std::optional<double> margin; // net / sales × 100 (0 when sales is 0)
    bool negative = false;        // the net figure is below 0
    bool unknown = false;         // the net figure is one the server did not give
    QString headline;             // the net figure; empty without one
};
DashboardFigures dashboardFigures(const QList<ReportMetric>& metrics);
// "· Margen 12.3%"-style line of the result card.
QString resultLine(const DashboardFigures& figures);
// Length of a comparison bar in a track `width` wide: at least 5.
double barWidth(double value, double scale, double width, double minimum = 5);

// ---- trend chart -------------------------------------------------------------------
struct ChartSeries
{
    QString name;
    QList<double> values;
};
// More than 4 rows, a date-like first heading, and a money column.
bool hasTimeSeries(const ReportTable& table);
// One series per money column after the first, from the table's raw numbers;
// columns without a number give none.
QList<ChartSeries> trendSeries(const ReportTable& table);
// The first cell of every non-empty row.
QStringList rowLabels(const ReportTable& table);
// First, middle (3 labels or more) and last label; empty texts when none.
QStringList axisLabels(const QStringList& labels);
// Largest |value| over all series; 1 when that is 1 or less.
double chartMaximum(const QList<ChartSeries>& series);
// The points of a series in a plot `width` wide whose values run from
// `baseline` (0) up `plotHeight` (the maximum); negatives sit on the baseline.
QList<QPointF> seriesPoints(const QList<double>& values, double width, double baseline, double plotHeight,
                            double maximum);
// The flat-tangent curve through `points` (each segment a cubic with both
// control points at the mid x, at the heights of its ends), sampled with
// `perSegment` points per segment.
QList<QPointF> flatTangentCurve(const QList<QPointF>& points, int perSegment);
// At most two points per whole-pixel column (its lowest and highest, in x
// order), plus the series' first and last point, so a long series draws as
// fast as a short one and keeps its peaks.
QList<QPointF> decimate(const QList<QPointF>& points);
// The top of each whole-pixel column of a decimated curve (its first point's
// x, the column's highest y), ending on the curve's last point.
QList<QPointF> columnEnvelope(const QList<QPointF>& curve);
// What a pen `halfWidth` pixels wide covers over a dense curve, as the top
// and bottom edges of one band (both left to right, value units): per pixel
// column the span of the curve's points there and in the columns within the
// half width, widened by it. Filled as one shape it looks like the stroked
// curve; stroking a long zig-zag segment by segment costs the main thread
// far more. `unitsPerPixelX`/`Y`: value units per pixel of the plot.
struct StrokeBand
{
    QList<QPointF> top;
    QList<QPointF> bottom;
};
StrokeBand strokeBand(const QList<QPointF>& curve, double unitsPerPixelX, double unitsPerPixelY, double halfWidth);
// The trend chart of a table: every series sampled at ReportTrend::resolution,
// the scale and the axis labels. Heavy on long tables: built on the worker.
ReportTrend trendOf(const ReportTable& table);
// What the screens need of a table besides its cells, computed where the
// table is made (the controller's worker): the trend of a time series.
void prepare(ReportTable& table);

// ---- donut -------------------------------------------------------------------------
struct Arc
{
    double start = 0; // fractions of the full circle, 0 at the top, clockwise
    double end = 0;
};
QList<Arc> donutArcs(const QList<double>& values);

// ---- grid ---------------------------------------------------------------------------
inline constexpr double minimumTableWidth = 1320;
// The natural width of a column from its title and its first 40 cells.
double columnWidth(const ReportTable& table, const ReportColumn& column);
// Natural widths grown evenly up to the minimum table width.
QList<double> finalWidths(const ReportTable& table);
// "3 registros en el período seleccionado", in the chosen language.
QString recordCountText(int rows);

// ---- profit analysis -----------------------------------------------------------------
// A breakdown cell: plain numbers as "%.0f"/"%.2f", money in the user's
// locale; anything that is not one whole number stays as it is.
QString formatBreakdownNumber(const QString& text, bool money);
// The breakdown picked by id, else the first; -1 when there is none.
int selectedBreakdown(const QList<ReportBreakdown>& breakdowns, const QString& id);
double sectionScale(const ReportSection& section);

} // namespace ReportVisuals
