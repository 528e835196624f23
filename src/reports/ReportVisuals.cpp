/*
 * Turns report tables and metrics into the colours, texts, scales and point lists that a drawing
 * layer needs. For a table, prepare asks hasTimeSeries whether a chart makes sense, and trendOf
 * then runs trendSeries, chartMaximum, flatTangentCurve, decimate and columnEnvelope in that order
 * and stores the outcome in the table. For metrics, dashboardFigures picks the sales and net
 * figures first and resultLine words what it found. A figure that is missing arrives as NaN and is
 * kept out of sums and maxima, and scales used as divisors are held at 1 or more. Apart from
 * prepare, which writes the trend into its argument, the functions return new values and leave
 * their input as it was.
 */
#include "ReportVisuals.h"

#include "ReportParsing.h"
#include "core/DisplayFormat.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace ReportVisuals {

namespace {

QColor rgb(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Counts what a reader sees as characters, so a letter followed by a combining accent counts once
// although it takes two QChars. The column widths rest on this count.
int graphemes(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at position 0, so each boundary it returns closes one character; it
    // returns -1 past the end, which gives 0 for an empty text.
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

} // namespace

QColor reportCanvas(bool dark) { return OrbelSurface::pageBackground(dark); }
QColor reportCard(bool dark) { return OrbelSurface::sectionCardFill(dark); }
QColor reportRaised(bool dark) { return OrbelSurface::cardBackground(dark); }
QColor reportStroke(bool dark) { return OrbelSurface::sectionCardBorder(dark); }
// The one palette entry with its own fixed values; the others forward to OrbelSurface and follow
// it.
QColor sidebarFill(bool dark) { return dark ? rgb(0.05, 0.065, 0.095) : rgb(0.86, 0.89, 0.93); }
QColor reportInk(bool dark) { return OrbelSurface::ink(dark); }

QColor reportColor(int position)
{
    // Filled on the first call, so the accent read then stays in use for the rest of the run.
    static const QColor colors[] = {
        OrbelSurface::accent(),       QColor(0, 122, 255),  QColor(255, 149, 0),  QColor(175, 82, 222),
        QColor(255, 45, 85),          QColor(88, 86, 214),  QColor(0, 199, 190),  QColor(50, 173, 230),
    };
    // The clamp comes before the remainder because % keeps the sign in C++: -1 would index before
    // the array. Position 9 gives entry 1, and -1 gives entry 0.
    return colors[std::max(position, 0) % 8];
}

namespace {

// The server's names of a net result.
bool isNetKey(const QString& key)
{
    static const QStringList names{QStringLiteral("net_profit"), QStringLiteral("net"), QStringLiteral("net_result"),
                                   QStringLiteral("net_income"), QStringLiteral("net_total"), QStringLiteral("neto")};
    // The list is in lower case, so the key is lowered before the exact comparison; a longer key
    // that merely contains one of these names does not match.
    return names.contains(key.toLower());
}

} // namespace

DashboardFigures dashboardFigures(const QList<ReportMetric>& metrics)
{
    DashboardFigures f;
    // Both indexes found below count within this shortened list, not within the caller's metrics;
    // a net figure in 17th place is not found.
    f.working = metrics.mid(0, 16);
    double largest = 0;
    for (qsizetype i = 0; i < f.working.size(); ++i) {
        const ReportMetric& m = f.working.at(i);
        // A figure the server did not give (NaN) sets no scale.
        if (std::isfinite(m.value))
            largest = std::max(largest, std::fabs(m.value));
        // By the server's key; a figure named only by the server, by its
        // Spanish or English name.
        const QString label = m.label.toLower();
        // The index test makes the first match win: a later metric that also fits never replaces
        // it. One metric can be taken for both sales and net if it fits both tests.
        if (f.salesIndex < 0 && (m.key == QLatin1String("total_sell") || label.contains(QLatin1String("venta"))))
            f.salesIndex = int(i);
        if (f.netIndex < 0 && (isNetKey(m.key) || label.contains(QLatin1String("neta"))
                               || label.contains(QLatin1String("net profit"))))
            f.netIndex = int(i);
    }
    // Holding the scale at 1 keeps a list of zeros, or an empty one, from leading to a division by
    // zero.
    f.scale = largest <= 1 ? 1 : largest;
    // No margin, and no sign, is worked out from a missing figure.
    f.unknown = f.netIndex >= 0 && !std::isfinite(f.working.at(f.netIndex).value);
    // The margin stays unset unless both figures exist and are finite, which differs from a margin
    // of 0. Net 25 on sales of 200 gives 12.5.
    if (f.salesIndex >= 0 && f.netIndex >= 0 && !f.unknown && std::isfinite(f.working.at(f.salesIndex).value)) {
        const double sales = f.working.at(f.salesIndex).value;
        // Zero sales would divide by zero, so the margin is then set to 0 and still counts as
        // present.
        f.margin = sales == 0 ? 0 : f.working.at(f.netIndex).value / sales * 100;
    }
    // A comparison with NaN is false, so a missing net figure never counts as negative.
    f.negative = f.netIndex >= 0 && f.working.at(f.netIndex).value < 0;
    // Only the net figure is the period's result: another figure (a count
    // of invoices) is never shown as one.
    if (f.netIndex >= 0)
        f.headline = f.working.at(f.netIndex).displayValue;
    return f;
}

QString resultLine(const DashboardFigures& figures)
{
    // Without a net figure there is no result to word. The unknown case is tested next, before the
    // sign, because a missing figure would otherwise read as positive.
    if (figures.netIndex < 0)
        return QString();
    if (figures.unknown)
        return L10n::t(QStringLiteral("rpt.d.unknown"));
    QString line = L10n::t(figures.negative ? QStringLiteral("rpt.d.negative") : QStringLiteral("rpt.d.positive"));
    // Tests whether a margin is present, not its value, so a margin of 0 is still written out.
    if (figures.margin)
        line += QStringLiteral(" · ") + L10n::t(QStringLiteral("rpt.d.margin")).arg(DisplayFormat::percentOneDecimal(*figures.margin));
    return line;
}

// The sign is dropped, so a loss and a profit of equal size get equal bars. With scale 200 and
// width 100, -50 gives 25, while 1 gives 0.5 and is raised to the default minimum of 5.
double barWidth(double value, double scale, double width, double minimum)
{
    if (!std::isfinite(value))
        return minimum;
    return std::max(width * std::fabs(value) / (scale > 0 ? scale : 1), minimum);
}

bool hasTimeSeries(const ReportTable& table)
{
    if (table.rows.size() <= 4 || table.columns.isEmpty())
        return false;
    const QString first = table.columns.first().toLower();
    bool dated = false;
    // A substring test on the lowered heading, so "Fecha de emisión" counts as dated. The words go
    // through fromUtf8 because "día" is not plain ASCII.
    for (const char* word : {"fecha", "date", "día", "dia", "mes"})
        dated = dated || first.contains(QString::fromUtf8(word));
    // The date column's name in the chosen language.
    dated = dated || first == L10n::t(QStringLiteral("rpt.k.fecha")).toLower();
    return dated && table.kinds.contains(ReportCellKind::money);
}

QList<ChartSeries> trendSeries(const ReportTable& table)
{
    QList<ChartSeries> out;
    // Starts at 1 because the first column supplies the axis labels, not values.
    for (int c = 1; c < table.kinds.size(); ++c) {
        if (table.kinds.at(c) != ReportCellKind::money)
            continue;
        ChartSeries series;
        // Kinds can outnumber headings; a column without one takes a general translated name
        // instead of reading past the list.
        series.name = c < table.columns.size() ? table.columns.at(c) : L10n::t(QStringLiteral("rpt.k.valor"));
        for (int r = 0; r < table.rows.size(); ++r) {
            // NaN marks a cell without a number. It is left out, so a series may hold fewer values
            // than the table has rows.
            const double v = table.valueAt(r, c);
            if (!std::isnan(v))
                series.values.append(v);
        }
        if (!series.values.isEmpty())
            out.append(std::move(series));
    }
    return out;
}

QStringList rowLabels(const ReportTable& table)
{
    QStringList out;
    for (const QStringList& row : table.rows)
        if (!row.isEmpty())
            out.append(row.first());
    return out;
}

QStringList axisLabels(const QStringList& labels)
{
    if (labels.isEmpty())
        return {QString(), QString()};
    // The middle is at size / 2, rounded down: four labels give the first, third and last. A
    // single label falls through and appears at both ends.
    if (labels.size() >= 3)
        return {labels.first(), labels.at(labels.size() / 2), labels.last()};
    return {labels.first(), labels.last()};
}

double chartMaximum(const QList<ChartSeries>& series)
{
    double largest = 0;
    for (const ChartSeries& s : series)
        for (double v : s.values)
            largest = std::max(largest, std::fabs(v));
    return largest <= 1 ? 1 : largest;
}

// Screen coordinates, with y growing downwards. Values 0, 50, 100 with width 100, baseline 80,
// plot height 60 and maximum 100 give (0,80), (50,50), (100,20). The maximum must not be 0, which
// chartMaximum ensures.
QList<QPointF> seriesPoints(const QList<double>& values, double width, double baseline, double plotHeight,
                            double maximum)
{
    QList<QPointF> out;
    const qsizetype n = values.size();
    // A lone value has no step to spread over the width, and n - 1 below would be 0.
    if (n < 2)
        return out;
    out.reserve(n);
    for (qsizetype j = 0; j < n; ++j)
        out.append(QPointF(width * double(j) / double(n - 1),
                           baseline - plotHeight * std::max(values.at(j), 0.0) / maximum));
    return out;
}

// With both control points at the middle x, the curve leaves and enters each point level, stays
// between the heights of the segment's two ends, and never runs back in x if the points don't.
// From (0,0) to (10,4) with two samples it passes (5,2), then (10,4).
QList<QPointF> flatTangentCurve(const QList<QPointF>& points, int perSegment)
{
    QList<QPointF> out;
    if (points.isEmpty())
        return out;
    out.reserve((points.size() - 1) * perSegment + 1);
    out.append(points.first());
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF a = points.at(i - 1);
        const QPointF b = points.at(i);
        const double midX = (a.x() + b.x()) / 2;
        const QPointF c1(midX, a.y());
        const QPointF c2(midX, b.y());
        // Starts at 1 because the segment's first point was already added as the end of the one
        // before; at s = perSegment, u is 0 and the sample lands on b.
        for (int s = 1; s <= perSegment; ++s) {
            const double t = double(s) / perSegment;
            const double u = 1 - t;
            out.append(u * u * u * a + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * b);
        }
    }
    return out;
}

// Needs points in ascending x, since a column is taken as a run of neighbours sharing the same
// whole x.
QList<QPointF> decimate(const QList<QPointF>& points)
{
    QList<QPointF> out;
    qsizetype i = 0;
    while (i < points.size()) {
        const double column = std::floor(points.at(i).x());
        qsizetype j = i;
        qsizetype low = i;
        qsizetype high = i;
        while (j < points.size() && std::floor(points.at(j).x()) == column) {
            if (points.at(j).y() > points.at(low).y())
                low = j; // y grows downwards: the lowest value has the largest y
            if (points.at(j).y() < points.at(high).y())
                high = j;
            ++j;
        }
        // Two points draw the column's whole span; the series' own ends stay
        // so that the line starts and stops where the data does.
        QList<qsizetype> keep{low, high};
        if (i == 0)
            keep.append(i);
        if (j == points.size())
            keep.append(j - 1);
        // The indexes are put back in curve order, and repeats dropped, as the lowest, highest and
        // end point can be the same one. A column with a single point yields it once.
        std::sort(keep.begin(), keep.end());
        keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
        for (qsizetype k : keep)
            out.append(points.at(k));
        i = j;
    }
    return out;
}

QList<QPointF> columnEnvelope(const QList<QPointF>& curve)
{
    // The fill follows the top of each pixel column: a polygon that zig-zags
    // inside one column adds nothing visible and costs seconds of painting
    // on a long series. Value space: the top is the largest y.
    QList<QPointF> envelope;
    if (curve.isEmpty())
        return envelope;
    for (qsizetype i = 0; i < curve.size(); ++i) {
        const QPointF& point = curve.at(i);
        // The last point is always added on its own, even when its column is already open, so the
        // fill closes where the curve ends. Otherwise (3.1, 5) and (3.8, 9) merge into (3.1, 9).
        if (!envelope.isEmpty() && std::floor(envelope.last().x()) == std::floor(point.x())
            && i != curve.size() - 1) {
            if (point.y() > envelope.last().y())
                envelope.last().setY(point.y());
            continue;
        }
        envelope.append(point);
    }
    return envelope;
}

// Works in two passes: first the curve is reduced to one low and high per pixel column, then each
// column is widened by its neighbours. Both need the curve in ascending x.
StrokeBand strokeBand(const QList<QPointF>& curve, double unitsPerPixelX, double unitsPerPixelY, double halfWidth)
{
    StrokeBand band;
    if (curve.isEmpty() || unitsPerPixelX <= 0 || unitsPerPixelY <= 0)
        return band;
    // The span of the curve in each pixel column it crosses.
    struct Column
    {
        double pixel;
        // Where the column's first point lies, in curve units; the band's edge points are placed
        // here, while pixel only serves to compare columns.
        double x;
        double low;
        double high;
    };
    QList<Column> columns;
    for (const QPointF& point : curve) {
        const double pixel = std::floor(point.x() / unitsPerPixelX);
        if (columns.isEmpty() || columns.last().pixel != pixel) {
            columns.append({pixel, point.x(), point.y(), point.y()});
            continue;
        }
        columns.last().low = std::min(columns.last().low, point.y());
        columns.last().high = std::max(columns.last().high, point.y());
    }
    // The band ends where the curve does.
    if (columns.last().x < curve.last().x()) {
        // The added column repeats the last one's pixel and span and moves only x, so the window
        // below treats both alike.
        Column end = columns.last();
        end.x = curve.last().x();
        columns.append(end);
    }
    // A pen reaches its half width sideways too: each column takes in the
    // spans of its neighbours that close, which also bridges steep steps.
    const double padY = halfWidth * unitsPerPixelY;
    band.top.reserve(columns.size());
    band.bottom.reserve(columns.size());
    qsizetype first = 0;
    qsizetype last = 0;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const double pixel = columns.at(i).pixel;
        // Both window ends only move forward, as the pixels ascend, so the whole pass stays close
        // to linear. With a half width of 1.5, column 10 takes in columns 9 to 11.
        while (columns.at(first).pixel < pixel - halfWidth)
            ++first;
        while (last + 1 < columns.size() && columns.at(last + 1).pixel <= pixel + halfWidth)
            ++last;
        double low = columns.at(i).low;
        double high = columns.at(i).high;
        for (qsizetype j = first; j <= last; ++j) {
            low = std::min(low, columns.at(j).low);
            high = std::max(high, columns.at(j).high);
        }
        band.top.append(QPointF(columns.at(i).x, high + padY));
        band.bottom.append(QPointF(columns.at(i).x, low - padY));
    }
    return band;
}

ReportTrend trendOf(const ReportTable& table)
{
    ReportTrend trend;
    const QList<ChartSeries> series = trendSeries(table);
    trend.maximum = chartMaximum(series);
    constexpr double width = ReportTrend::resolution;
    for (const ChartSeries& s : series) {
        ReportTrendLine line;
        line.name = s.name;
        line.count = s.values.size();
        // A series with one value keeps its name and count but gets no curve, envelope or nodes.
        if (line.count >= 2) {
            // Value space: x across the plot, y the value (negatives on the baseline).
            QList<QPointF> points;
            points.reserve(line.count);
            for (qsizetype j = 0; j < line.count; ++j)
                points.append(QPointF(width * double(j) / double(line.count - 1), std::max(s.values.at(j), 0.0)));
            const double unitsPerStep = width / double(line.count - 1);
            // About one sample per three units of x, so long series are not oversampled: a step of
            // 30 units gives 10 samples, a step of 2 gives 1, which is a straight line.
            const int perSegment = std::clamp(int(unitsPerStep / 3), 1, 16);
            line.curve = decimate(flatTangentCurve(points, perSegment));
            line.envelope = columnEnvelope(line.curve);
            if (line.count <= ReportTrend::maxNodes)
                line.nodes = points;
        }
        trend.lines.append(std::move(line));
    }
    trend.axisLabels = axisLabels(rowLabels(table));
    return trend;
}

// A table that no longer qualifies has its trend cleared, so preparing it again after its rows
// change leaves no earlier chart behind.
void prepare(ReportTable& table)
{
    if (hasTimeSeries(table))
        table.trend = trendOf(table);
    else
        table.trend.reset();
}

QList<Arc> donutArcs(const QList<double>& values)
{
    // A figure the server did not give (NaN) takes no share.
    const auto share = [](double v) { return std::isfinite(v) ? std::fabs(v) : 0.0; };
    double total = 0;
    for (double v : values)
        total += share(v);
    // Values that add up to less than 1 are not stretched to a full ring: a single 0.5 fills half.
    // Values 3 and -1 give arcs 0 to 0.75 and 0.75 to 1.
    const double divisor = total > 1 ? total : 1;
    QList<Arc> out;
    double start = 0;
    for (double v : values) {
        const double end = start + share(v) / divisor;
        // A missing figure still gets an arc, of no length, so the arcs keep the same indexes as
        // the values.
        out.append(Arc{start, end});
        start = end;
    }
    return out;
}

// Estimates the width from the longest text by character count, without font metrics, then clamps
// it by kind. A text column of 20 characters gets 24 + 144 = 168, and one of 10 is raised from 96
// to 120.
double columnWidth(const ReportTable& table, const ReportColumn& column)
{
    int n = graphemes(column.title);
    const qsizetype sample = std::min<qsizetype>(table.rows.size(), 40);
    for (qsizetype r = 0; r < sample; ++r)
        n = std::max(n, graphemes(table.rows.at(r).value(column.id)));
    switch (column.kind) {
    case ReportCellKind::text: return std::clamp(24 + 7.2 * n, 120.0, 260.0);
    case ReportCellKind::money: return std::clamp(20 + 8.0 * n, 100.0, 132.0);
    case ReportCellKind::quantity:
    case ReportCellKind::integer: return std::clamp(18 + 8.0 * n, 72.0, 110.0);
    }
    return 120;
}

QList<double> finalWidths(const ReportTable& table)
{
    QList<double> widths;
    double sum = 0;
    for (const ReportColumn& column : table.typedColumns()) {
        widths.append(columnWidth(table, column));
        sum += widths.last();
    }
    // Four columns adding up to 1000 grow by 80 each to reach 1320. Wider tables are never shrunk,
    // and the empty test avoids dividing by zero.
    const double share = widths.isEmpty() || sum >= minimumTableWidth ? 0 : (minimumTableWidth - sum) / widths.size();
    for (double& w : widths)
        w += share;
    return widths;
}

QString recordCountText(int rows)
{
    return L10n::count(QStringLiteral("rpt.records"), rows);
}

QString formatBreakdownNumber(const QString& text, bool money)
{
    const std::optional<double> value = ReportParsing::parseDouble(text);
    if (!value)
        return text;
    if (money) {
        const QString formatted = ReportParsing::money(*value);
        return formatted.isEmpty() ? text : formatted;
    }
    return ReportParsing::plainNumber(*value);
}

int selectedBreakdown(const QList<ReportBreakdown>& breakdowns, const QString& id)
{
    for (qsizetype i = 0; i < breakdowns.size(); ++i)
        if (breakdowns.at(i).id == id)
            return int(i);
    // An id that matches nothing falls back to the first breakdown; callers must check for -1
    // before using the result as an index.
    return breakdowns.isEmpty() ? -1 : 0;
}

// Covers every metric of the section, with no cut at 16 as in dashboardFigures.
double sectionScale(const ReportSection& section)
{
    double largest = 0;
    for (const ReportMetric& m : section.metrics)
        if (std::isfinite(m.value))
            largest = std::max(largest, std::fabs(m.value));
    return largest <= 1 ? 1 : largest;
}

} // namespace ReportVisuals
