/*
 * Checks the arithmetic behind the report page: dashboard figures, bar widths, trend curves, donut
 * arcs, column widths and cell texts, with no widget or server involved. Small tables and metric
 * lists built by hand go into the ReportVisuals functions, and the results are compared with
 * numbers that can be worked out on paper. The trend tests follow the data from raw table values
 * through sampled curves to the band that stands in for a pen stroke. Expected texts depend on two
 * program-wide settings, the default locale and the chosen language, so a test that changes either
 * must leave it restored.
 */
#include "reports/ReportParsing.h"
#include "reports/ReportVisuals.h"
#include "ui/AppAppearance.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace ReportVisuals;

namespace {

// Numbers are formatted under US English, which gives texts such as "1,000". TearDown also runs
// after a failed ASSERT, so a test may switch the locale midway without passing it on to the next
// one.
class ReportVisualsTest : public ::testing::Test
{
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// Without a display text the value is printed by QString::number, so 0.5 shows as "0.5" and no
// currency sign is added.
ReportMetric m(const QString& label, double value, const QString& display = {})
{
    ReportMetric out;
    out.label = label;
    out.value = value;
    out.displayValue = display.isEmpty() ? QString::number(value) : display;
    return out;
}

// Row r holds the texts "d<r>", "$<r>" and "x", but the values NaN, r and NaN. The third column
// therefore has no number, even when the caller's kinds call it money.
ReportTable series(const QString& first, int rows, const QList<ReportCellKind>& kinds)
{
    ReportTable t;
    t.columns = {first, QStringLiteral("Ventas"), QStringLiteral("Costo")};
    t.kinds = kinds;
    for (int r = 0; r < rows; ++r) {
        t.rows.append({QStringLiteral("d%1").arg(r), QStringLiteral("$%1").arg(r), QStringLiteral("x")});
        t.values.append({std::nan(""), double(r), std::nan("")});
    }
    return t;
}

TEST_F(ReportVisualsTest, DashboardFigures)
{
    // No net figure: no result and no sign, not another figure in its place.
    EXPECT_EQ(dashboardFigures({}).headline, QString());
    // The scale has a floor of 1, so later divisions by it are defined even with no metrics.
    EXPECT_EQ(dashboardFigures({}).scale, 1);
    EXPECT_EQ(resultLine(dashboardFigures({})), QString());
    EXPECT_EQ(dashboardFigures({m("Facturas", 3)}).headline, QString());

    // "VENTAS" in capitals is still found as sales. Its value is 0, so the margin has no valid
    // divisor and has to come out as 0.0%.
    const DashboardFigures f = dashboardFigures({m("Compras", 50), m("VENTAS", 0), m("Utilidad neta", -20, "-$20.00")});
    EXPECT_EQ(f.salesIndex, 1);
    EXPECT_EQ(f.netIndex, 2);
    EXPECT_EQ(f.headline, QStringLiteral("-$20.00"));
    EXPECT_TRUE(f.negative);
    // A margin always with its one decimal.
    EXPECT_EQ(resultLine(f), QStringLiteral("Resultado negativo · Margen 0.0%"));

    // One label can serve as both sales and net: 10 out of 10 gives a margin of 100.
    const DashboardFigures both = dashboardFigures({m("Ventas netas", 10)});
    EXPECT_EQ(both.margin, 100);
    EXPECT_FALSE(both.negative);

    // Sixteen small metrics come first and the huge net figure is the seventeenth. A scale of 1
    // and a netIndex of -1 show that it is left out of both the scale and the search.
    QList<ReportMetric> many;
    for (int i = 0; i < 16; ++i)
        many << m(QStringLiteral("m%1").arg(i), 0.5);
    many << m("Ganancia neta", 1e9);
    const DashboardFigures capped = dashboardFigures(many);
    EXPECT_EQ(capped.scale, 1);
    EXPECT_EQ(capped.netIndex, -1);
    // Half the scale fills half of 200. Zero still gets a 5 wide stub, and -300 is drawn by its
    // size, at full width.
    EXPECT_DOUBLE_EQ(barWidth(0.5, capped.scale, 200), 100);
    EXPECT_DOUBLE_EQ(barWidth(0, capped.scale, 200), 5);
    EXPECT_DOUBLE_EQ(barWidth(-300, 300, 200), 200);
}

TEST_F(ReportVisualsTest, TimeSeriesTestAndSeries)
{
    const QList<ReportCellKind> kinds{ReportCellKind::text, ReportCellKind::money, ReportCellKind::text};
    // Five rows are the least that make a time series; the heading of the first column and the
    // kinds must fit as well.
    EXPECT_FALSE(hasTimeSeries(series("Fecha", 4, kinds)));
    EXPECT_TRUE(hasTimeSeries(series("Fecha", 5, kinds)));
    EXPECT_TRUE(hasTimeSeries(series("Promesas", 5, kinds)));
    EXPECT_FALSE(hasTimeSeries(series("Semana", 5, kinds)));
    EXPECT_FALSE(hasTimeSeries(series("Fecha", 5, {ReportCellKind::text, ReportCellKind::text})));

    // The chart reads the raw numbers, whatever the money texts look like.
    const ReportTable t = series("Fecha", 6, {ReportCellKind::text, ReportCellKind::money, ReportCellKind::money});
    const QList<ChartSeries> s = trendSeries(t);
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s.first().name, QStringLiteral("Ventas"));
    EXPECT_EQ(s.first().values, (QList<double>{0, 1, 2, 3, 4, 5}));

    // The text "2" is read as a number, while "x" and the empty row add no value to the series.
    // The row with "x" keeps its label, so the labels run from a to e.
    const ReportTable parsed = ReportParsing::parseTable(QJsonObject{
        {"columns", QJsonArray{"fecha", "total_sell"}},
        {"rows", QJsonArray{QJsonArray{"a", 1234.5}, QJsonArray{"b", "2"}, QJsonArray{"c", "x"}, QJsonArray{"d", 3},
                            QJsonArray{"e", 4}, QJsonArray{}}}});
    // Spanish swaps the decimal point and the comma. Values read back from formatted text would
    // change here, the stored numbers do not.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    EXPECT_EQ(trendSeries(parsed).first().values, (QList<double>{1234.5, 2, 3, 4}));
    EXPECT_EQ(axisLabels(rowLabels(parsed)), (QStringList{"a", "c", "e"}));
    // The labels are the first, the one at size / 2 and the last. Four labels give index 2, "c";
    // two give no middle one, and a single label stands at both ends.
    EXPECT_EQ(axisLabels({"a", "b"}), (QStringList{"a", "b"}));
    EXPECT_EQ(axisLabels({"a"}), (QStringList{"a", "a"}));
    EXPECT_EQ(axisLabels({"a", "b", "c", "d"}), (QStringList{"a", "c", "d"}));
}

TEST_F(ReportVisualsTest, ChartGeometry)
{
    // The maximum is taken over absolute values and has a floor of 1: 0.5 gives 1, and -40
    // outweighs 10.
    EXPECT_EQ(chartMaximum({{"a", {0.5, -0.2}}}), 1);
    EXPECT_EQ(chartMaximum({{"a", {10}}, {"b", {-40}}}), 40);
    // Three values over a width of 100 lie 50 apart. With the baseline at 112 and a height of 100,
    // 0.5 lands at 112 - 50 = 62, and -3 is held at the baseline.
    const QList<QPointF> points = seriesPoints({0.5, -3, 1}, 100, 112, 100, 1);
    EXPECT_EQ(points, (QList<QPointF>{{0, 62}, {50, 112}, {100, 12}}));
    EXPECT_TRUE(seriesPoints({1}, 100, 112, 100, 1).isEmpty());

    // The curve leaves and reaches each point flat, and passes through it.
    const QList<QPointF> curve = flatTangentCurve({{0, 100}, {10, 0}}, 10);
    ASSERT_EQ(curve.size(), 11);
    EXPECT_EQ(curve.first(), QPointF(0, 100));
    EXPECT_EQ(curve.last(), QPointF(10, 0));
    EXPECT_NEAR(curve.at(5).x(), 5, 1e-9);
    EXPECT_NEAR(curve.at(5).y(), 50, 1e-9);
    // A straight line would already be down to 90 after the first of ten steps; a flat start keeps
    // the curve above 95.
    EXPECT_LT(curve.at(1).y() - 100, 0);
    EXPECT_GT(curve.at(1).y(), 95);

    // Many points per pixel column: its lowest and highest stay, and the
    // series' first and last point.
    QList<QPointF> dense;
    // The points span x from 0 to 9.99, a hundred in each of ten pixel columns. All lie between
    // 100 and 106 except the low at 2.5 and the high at 7.0.
    for (int i = 0; i < 1000; ++i)
        dense.append(QPointF(i / 100.0, i == 250 ? 0 : (i == 700 ? 200 : 100 + (i % 7))));
    const QList<QPointF> kept = decimate(dense);
    EXPECT_LE(kept.size(), 2 * 10 + 2);
    EXPECT_TRUE(kept.contains(QPointF(2.5, 0)));
    EXPECT_TRUE(kept.contains(QPointF(7.0, 200)));
    EXPECT_EQ(kept.first(), dense.first());
    EXPECT_EQ(kept.last(), dense.last());
    // A column's lowest and highest must come out in order of x, whichever occurs first, or the
    // line would run backwards.
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); }));
}

TEST_F(ReportVisualsTest, TrendSampledAtAFixedResolution)
{
    // Builds a table with two money columns; valuesOf must return two values for each row, and NaN
    // marks a gap.
    const auto dated = [](int rows, const std::function<QList<double>(int)>& valuesOf) {
        ReportTable t;
        t.columns = {"fecha", "ventas", "compras"};
        t.kinds = {ReportCellKind::text, ReportCellKind::money, ReportCellKind::money};
        for (int r = 0; r < rows; ++r) {
            const QList<double> v = valuesOf(r);
            t.rows.append({QStringLiteral("d%1").arg(r), QString::number(v.at(0)), QString::number(v.at(1))});
            t.values.append({std::nan(""), v.at(0), v.at(1)});
        }
        return t;
    };
    constexpr double width = ReportTrend::resolution;

    // A week: the curve runs through every value, the values are kept for dots.
    ReportTable week = dated(7, [](int r) { return QList<double>{double(r * 10), r == 3 ? -5.0 : 1.0}; });
    prepare(week);
    ASSERT_TRUE(week.trend);
    ASSERT_EQ(week.trend->lines.size(), 2);
    EXPECT_EQ(week.trend->maximum, 60);
    EXPECT_EQ(week.trend->axisLabels, (QStringList{"d0", "d3", "d6"}));
    const ReportTrendLine& sales = week.trend->lines.first();
    EXPECT_EQ(sales.name, QStringLiteral("ventas"));
    EXPECT_EQ(sales.count, 7);
    ASSERT_EQ(sales.nodes.size(), 7);
    // Points keep x in resolution units and y in the value's own unit, with no pixel height
    // applied yet. Day 3 of 0 to 6 is halfway across, at value 30.
    EXPECT_EQ(sales.nodes.at(3), QPointF(width / 2, 30));
    EXPECT_EQ(week.trend->lines.at(1).nodes.at(3), QPointF(width / 2, 0)); // negatives on the baseline
    for (const QPointF& node : sales.nodes)
        EXPECT_TRUE(sales.curve.contains(node));
    EXPECT_EQ(sales.curve.first().x(), 0);
    EXPECT_EQ(sales.curve.last(), QPointF(width, 60));

    // A year: at most two points per column, every peak kept, one fill point per column.
    ReportTable year = dated(100000, [](int r) {
        return QList<double>{r == 31337 ? 9000.0 : (r == 77777 ? 0.0 : 100.0 + r % 50), 5};
    });
    prepare(year);
    ASSERT_TRUE(year.trend);
    const ReportTrendLine& dense = year.trend->lines.first();
    EXPECT_EQ(dense.count, 100000);
    EXPECT_TRUE(dense.nodes.isEmpty());
    // The columns run from 0 to width, hence width + 1 of them with two points each, plus the
    // series' first and last point.
    EXPECT_LE(dense.curve.size(), 2 * (width + 1) + 2);
    EXPECT_EQ(year.trend->maximum, 9000);
    const auto highest = std::max_element(dense.curve.begin(), dense.curve.end(),
                                          [](QPointF a, QPointF b) { return a.y() < b.y(); });
    EXPECT_EQ(highest->y(), 9000);
    EXPECT_TRUE(std::any_of(dense.curve.begin(), dense.curve.end(), [](QPointF p) { return p.y() == 0; }));
    EXPECT_LE(dense.envelope.size(), width + 2);
    EXPECT_TRUE(std::any_of(dense.envelope.begin(), dense.envelope.end(), [](QPointF p) { return p.y() == 9000; }));
    EXPECT_EQ(dense.envelope.last(), dense.curve.last());

    // One value still counts in the scale and the legend, but draws nothing;
    // a table that is no time series gets no trend.
    ReportTable single = dated(6, [](int r) { return QList<double>{r == 0 ? 500.0 : std::nan(""), 2}; });
    prepare(single);
    ASSERT_TRUE(single.trend);
    EXPECT_EQ(single.trend->maximum, 500);
    EXPECT_EQ(single.trend->lines.first().count, 1);
    EXPECT_TRUE(single.trend->lines.first().curve.isEmpty());
    ReportTable shortTable = dated(4, [](int) { return QList<double>{1, 2}; });
    // Starts with a trend left from another table: prepare has to clear it, not merely skip the
    // four rows.
    shortTable.trend = week.trend;
    prepare(shortTable);
    EXPECT_FALSE(shortTable.trend);
}

TEST_F(ReportVisualsTest, StrokeBandCoversWhatThePenWould)
{
    // Four points per pixel zig-zagging between 0 and 100, a spike at pixel 50.
    QList<QPointF> zigzag;
    // Point 201 lies at x = 50.25, so the spike belongs to column 50. The last point, at 99.75,
    // gives the band its extra entry after the hundred columns.
    for (int i = 0; i < 400; ++i)
        zigzag.append(QPointF(i * 0.25, i == 201 ? 300 : (i % 2 ? 100 : 0)));
    const StrokeBand band = strokeBand(zigzag, 1, 1, 1.5);
    ASSERT_EQ(band.top.size(), 101); // a point per pixel column, and the curve's own end
    ASSERT_EQ(band.bottom.size(), 101);
    EXPECT_EQ(band.top.first().x(), 0);
    EXPECT_EQ(band.top.last().x(), zigzag.last().x()); // the band ends where the curve does
    // Entry 100 is the curve's end and belongs to column 99, hence the min. The edges lie 1.5
    // outside the curve: 100 + 1.5 above and 0 - 1.5 below.
    for (qsizetype c = 0; c < band.top.size(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(band.top.at(c).x(), band.bottom.at(c).x());
        EXPECT_EQ(band.bottom.at(c).y(), -1.5);
        // The pen reaches the spike from a pixel and a half away, not from two.
        EXPECT_EQ(band.top.at(c).y(), std::abs(std::min<qsizetype>(c, 99) - 50) <= 1 ? 301.5 : 101.5);
    }

    // A step between two flat runs, one point per pixel: the columns beside
    // the step are bridged, as the pen's steep segment would cover them.
    QList<QPointF> step;
    for (int i = 0; i < 100; ++i)
        step.append(QPointF(i, i < 50 ? 0.0 : 100.0));
    // With two value units to a pixel, the half width of 1.5 becomes 3 units. The last point falls
    // exactly on column 99, so no extra end entry is added.
    const StrokeBand bridged = strokeBand(step, 1, 2, 1.5); // two value units per pixel upwards
    ASSERT_EQ(bridged.top.size(), 100);
    // The jump is between 49 and 50. Column 49 already takes the upper run as its top, 100 + 3,
    // and column 50 still has the lower run as its bottom, 0 - 3.
    EXPECT_EQ(bridged.top.at(48).y(), 3);
    EXPECT_EQ(bridged.top.at(49).y(), 103);
    EXPECT_EQ(bridged.bottom.at(50).y(), -3);
    EXPECT_EQ(bridged.bottom.at(51).y(), 97);
    EXPECT_TRUE(strokeBand({}, 1, 1, 1.5).top.isEmpty());
}

TEST_F(ReportVisualsTest, DonutArcs)
{
    const auto arcs = [](const QList<double>& values) {
        QList<std::pair<double, double>> out;
        for (const Arc& a : donutArcs(values))
            out.append({a.start, a.end});
        return out;
    };
    // Shares use absolute values: 300 of 500 is 0.6, and -100 takes 0.2 like its positive twin.
    EXPECT_EQ(arcs({300, -100, 100}), (QList<std::pair<double, double>>{{0, 0.6}, {0.6, 0.8}, {0.8, 1.0}}));
    // A total below 1 is not stretched to the full ring: 0.2 and 0.3 end at 0.5.
    EXPECT_EQ(arcs({0.2, 0.3}), (QList<std::pair<double, double>>{{0, 0.2}, {0.2, 0.5}}));
    EXPECT_TRUE(arcs({}).isEmpty());
    EXPECT_EQ(reportColor(8), reportColor(0));
}

TEST_F(ReportVisualsTest, GridWidths)
{
    ReportTable t;
    t.columns = {"Producto", "Precio", "N"};
    t.kinds = {ReportCellKind::text, ReportCellKind::money, ReportCellKind::integer};
    t.rows.append({QString(30, 'x'), QString(10, '1'), "123"});
    // The three widths add up to 1320, rounding aside, with the long text column getting the most.
    const QList<double> widths = finalWidths(t);
    ASSERT_EQ(widths.size(), 3);
    EXPECT_NEAR(widths.at(0), 542.67, 0.01);
    EXPECT_NEAR(widths.at(1), 402.67, 0.01);
    EXPECT_NEAR(widths.at(2), 374.67, 0.01);

    ReportTable wide;
    wide.columns = {"a"};
    // The 100 letters in row 45 leave the width at 120, while 40 letters in row 3 raise it to 260:
    // a long cell far down the table is not measured.
    for (int r = 0; r < 60; ++r)
        wide.rows.append({r == 45 ? QString(100, 'x') : QString(5, 'x')});
    EXPECT_EQ(columnWidth(wide, wide.typedColumns().first()), 120);
    wide.rows[3] = {QString(40, 'x')};
    EXPECT_EQ(columnWidth(wide, wide.typedColumns().first()), 260);
    // The kind sets the limits: read as money, the same cells that gave 260 give 132.
    EXPECT_EQ(columnWidth(wide, ReportColumn{0, "a", ReportCellKind::money}), 132);
    EXPECT_EQ(columnWidth(ReportTable(), ReportColumn{0, "a", ReportCellKind::quantity}), 72);
    // Grapheme clusters, not code units.
    EXPECT_EQ(columnWidth(ReportTable(), ReportColumn{0, QString::fromUtf8("👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽"), ReportCellKind::money}), 132);
    EXPECT_TRUE(finalWidths(ReportTable()).isEmpty());
    EXPECT_EQ(recordCountText(1), QStringLiteral("1 registro en el período seleccionado"));
    EXPECT_EQ(recordCountText(0), QStringLiteral("0 registros en el período seleccionado"));
    // In the language chosen.
    AppAppearance::shared().setLanguage(AppLang::en);
    EXPECT_EQ(recordCountText(2), QStringLiteral("2 records in the selected period"));
    EXPECT_EQ(recordCountText(1), QStringLiteral("1 record in the selected period"));
    // The appearance object is shared by all tests, and others expect Spanish texts. The checks
    // above are EXPECTs, so this line is reached even when one fails.
    AppAppearance::shared().setLanguage(AppLang::es);
}

TEST_F(ReportVisualsTest, BreakdownCells)
{
    struct Case { const char* text; bool money; const char* shown; };
    // Whole numbers get no decimals and others get two. Text that is not a plain number, including
    // " 12" with its leading space, passes through unchanged, even in a money column.
    const Case cases[] = {{"12", false, "12"},       {"12.5", false, "12.50"}, {"1e3", false, "1,000"},
                          {"abc", false, "abc"},     {" 12", false, " 12"},    {"1234.5", true, "$1,234.50"},
                          {"\u2014", true, "\u2014"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatBreakdownNumber(QString::fromUtf8(c.text), c.money), QString::fromUtf8(c.shown));
    }
    const QList<ReportBreakdown> b{{"other", "O", {}, {}}, {"products", "P", {}, {}}};
    // An unknown key falls back to the first breakdown; -1 is the answer for an empty list.
    EXPECT_EQ(selectedBreakdown(b, "products"), 1);
    EXPECT_EQ(selectedBreakdown(b, "nada"), 0);
    EXPECT_EQ(selectedBreakdown({}, "products"), -1);
    EXPECT_EQ(sectionScale(ReportSection{"s", "S", {m("a", 0.5)}}), 1);
}

} // namespace
