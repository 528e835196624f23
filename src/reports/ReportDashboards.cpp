/*
 * Builds the metric and the purchase and sale dashboards as widget trees. Each staged function
 * makes the root widget with its column at once and returns the rest as a list of closures, so
 * that a caller can spread the work over several turns; the plain functions run the same list in
 * one go. Parts must run in order and only while the root lives, since they hold it as a raw
 * pointer and later ones use what earlier ones made. Figures and tables are copied into the parts,
 * so the caller's table need not outlive the call.
 */
#include "ReportDashboards.h"
#include "ReportDashboards_p.h"

#include "ui/L10n.h"
#include "ReportCharts.h"
#include "ReportGridModel.h"
#include "ReportParsing.h"
#include "ReportSurface.h"
#include "ReportVisuals.h"
#include "ui/Contrast.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ReportDashboards {

using namespace detail;

namespace {

// The sign picks the whole look: a red gradient and a falling arrow for a negative result, a green
// to blue one and a rising arrow otherwise. The text is white in both schemes, as the gradient
// does not depend on the scheme.
QWidget* resultCard(const DashboardFigures& f, QWidget* parent)
{
    auto* frame = new ReportSurface(parent);
    frame->setObjectName(QStringLiteral("reportResultCard"));
    const QColor a = f.negative ? QColor::fromRgbF(0.67f, 0.20f, 0.22f) : QColor::fromRgbF(0.05f, 0.43f, 0.38f);
    const QColor b = f.negative ? QColor::fromRgbF(0.43f, 0.18f, 0.30f) : QColor::fromRgbF(0.08f, 0.30f, 0.46f);
    frame->setGradient(a, b);
    frame->setRadius(18);
    frame->setMinimumHeight(148);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    auto* heading = new QHBoxLayout();
    heading->setSpacing(6);
    heading->addWidget(icon(QStringLiteral("chart.line.uptrend.xyaxis"), 14, alpha(Qt::white, 0.78), frame));
    heading->addWidget(text(L10n::t(QStringLiteral("rpt.d.result")), frame, alpha(Qt::white, 0.78), 9, QFont::DemiBold));
    heading->addStretch();
    column->addLayout(heading);
    QLabel* figure = text(f.headline, frame, Qt::white, 24, QFont::Bold);
    figure->setObjectName(QStringLiteral("reportResultFigure"));
    column->addWidget(figure);
    auto* trend = new QHBoxLayout();
    trend->setSpacing(7);
    trend->addWidget(icon(f.negative ? QStringLiteral("arrow.down.right") : QStringLiteral("arrow.up.right"), 12,
                          alpha(Qt::white, 0.82), frame));
    QLabel* line = text(resultLine(f), frame, alpha(Qt::white, 0.82), 9, QFont::DemiBold);
    line->setObjectName(QStringLiteral("reportResultLine"));
    trend->addWidget(line);
    trend->addStretch();
    column->addLayout(trend);
    // Takes up the spare height, so the lines stay together at the top when the card beside this
    // one is taller.
    column->addStretch();
    return frame;
}

QWidget* compositionCard(const DashboardFigures& f, bool dark, QWidget* parent)
{
    QFrame* frame = card(QStringLiteral("reportComposition"), reportCard(dark), reportStroke(dark), 18, parent);
    frame->setMinimumHeight(148);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    column->addWidget(text(L10n::t(QStringLiteral("rpt.d.composition")), frame, reportInk(dark), 11, QFont::DemiBold));
    auto* row = new QHBoxLayout();
    row->setSpacing(18);
    QList<double> values;
    QList<QColor> colors;
    // The donut pairs values and colours by position, and the legend below asks reportColor() for
    // the same positions, so an entry's dot matches its arc.
    for (int i = 0; i < 5; ++i)
        colors << reportColor(i);
    for (qsizetype i = 0; i < std::min<qsizetype>(5, f.working.size()); ++i)
        values << f.working.at(i).value;
    row->addWidget(new ReportDonut(values, colors, frame));
    auto* legend = new QVBoxLayout();
    legend->setSpacing(7);
    // The legend stops at four entries while the ring takes five values: with five or more
    // figures, the fifth arc has no line of its own. With fewer figures both simply end earlier.
    for (qsizetype i = 0; i < std::min<qsizetype>(4, f.working.size()); ++i) {
        auto* entry = new QHBoxLayout();
        entry->setSpacing(7);
        entry->addWidget(dot(7, reportColor(int(i)), frame));
        entry->addWidget(text(f.working.at(i).label, frame, reportInk(dark), 9));
        entry->addStretch();
        entry->addWidget(text(f.working.at(i).displayValue, frame, reportInk(dark), 9, QFont::DemiBold));
        legend->addLayout(entry);
    }
    legend->addStretch();
    row->addLayout(legend, 1);
    column->addLayout(row);
    return frame;
}

QWidget* kpiCard(const ReportMetric& metric, int index, bool dark, QWidget* parent)
{
    // Symbols go by position, not by what the metric means, and repeat after six: card 6 shows the
    // first symbol again and card 7 the second.
    static const char* const symbols[] = {"banknote.fill", "cart.fill", "creditcard.fill",
                                          "chart.line.uptrend.xyaxis", "chart.pie.fill", "shippingbox.fill"};
    const QColor color = reportColor(index);
    const QColor surface = dark ? QColor::fromRgbF(0.075f, 0.098f, 0.14f) : QColor::fromRgbF(0.985f, 0.99f, 1.0f);
    QFrame* frame = card(QStringLiteral("reportKpi%1").arg(index), surface, alpha(color, 0.2), 15, parent);
    frame->setMinimumHeight(78);
    frame->setMinimumWidth(190);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    auto* tile = new Tile(38, alpha(color, 0.12), 11, frame);
    // The glyph in its hue, readable on its own soft tile.
    const QColor glyph = Contrast::readableOn(color, Contrast::over(alpha(color, 0.12), surface), Contrast::kText);
    // Rendered at the frame's pixel ratio, so the symbol stays sharp on a dense screen.
    tile->setPixmap(Icons::tinted(QString::fromLatin1(symbols[index % 6]), 16, glyph, frame->devicePixelRatioF()));
    row->addWidget(tile);
    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    column->addWidget(text(metric.label, frame, secondary(dark), 9, QFont::DemiBold));
    QLabel* value = text(metric.displayValue, frame, reportInk(dark), 14, QFont::Bold);
    value->setObjectName(QStringLiteral("reportKpiValue"));
    column->addWidget(value);
    if (!metric.subtitle.isEmpty())
        column->addWidget(text(metric.subtitle, frame, secondary(dark), 8));
    row->addLayout(column, 1);
    // A set minimum height overrides the layout's: a card with a subtitle
    // needs more than 78, and a squeezed grid would cut its value.
    frame->setMinimumHeight(std::max(78, row->minimumSize().height()));
    return frame;
}

QWidget* comparisonPanel(const DashboardFigures& f, bool dark, QWidget* parent)
{
    QFrame* frame = card(QStringLiteral("reportIndicators"), reportCard(dark), reportStroke(dark), 18, parent);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    auto* header = new QVBoxLayout();
    header->setSpacing(2);
    header->addWidget(text(L10n::t(QStringLiteral("rpt.d.compare")), frame, reportInk(dark), 11, QFont::DemiBold));
    header->addWidget(
        text(L10n::t(QStringLiteral("rpt.d.compareHint")), frame, secondary(dark), 9));
    column->addLayout(header);
    for (qsizetype i = 0; i < std::min<qsizetype>(12, f.working.size()); ++i) {
        const ReportMetric& m = f.working.at(i);
        auto* line = new QHBoxLayout();
        line->addWidget(text(m.label, frame, reportInk(dark), 9, QFont::DemiBold));
        line->addStretch();
        line->addWidget(text(m.displayValue, frame, reportInk(dark), 9, QFont::Bold));
        column->addLayout(line);
        // The bar shows size only: a value of -50 on a scale of 200 fills a quarter, just as 50
        // does, and the sign is left to the figure above it. The scale is a divisor and must not
        // be zero.
        auto* bar = new Bar(std::fabs(m.value) / f.scale, 5, 10, reportColor(int(i)), alpha(primary(dark), 0.06), frame);
        bar->setObjectName(QStringLiteral("reportIndicatorBar"));
        column->addWidget(bar);
        column->setSpacing(6);
    }
    return frame;
}

} // namespace

// The width is the whole card's. The chart gets it less the two side margins of 18: a card of 800
// gives a chart of 764, and a very narrow card still asks for 200. If the caller's width differs
// from what the card gets, the chart is laid out again when shown.
QWidget* trendCard(const ReportTable& table, bool dark, int width, QWidget* parent)
{
    QFrame* frame = card(QStringLiteral("reportTrend"), reportCard(dark), reportStroke(dark), 18, parent);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    // Sampled on the worker with the table; tables made elsewhere are sampled here.
    const ReportTrend trend = table.trend ? *table.trend : trendOf(table);
    auto* heading = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(text(L10n::t(QStringLiteral("rpt.d.trend")), frame, reportInk(dark), 11, QFont::DemiBold));
    titles->addWidget(text(L10n::t(QStringLiteral("rpt.d.trendHint")), frame,
                           secondary(dark), 9));
    heading->addLayout(titles);
    heading->addStretch();
    // One colour per line, in the order of the lines, because the chart finds a line's colour by
    // its index. The legend in the heading is built in the same pass, so the two cannot drift
    // apart. A line too short to be drawn keeps its colour and its legend entry.
    QList<QColor> colors;
    for (qsizetype i = 0; i < trend.lines.size(); ++i) {
        colors << reportColor(int(i));
        heading->addWidget(dot(8, colors.last(), frame));
        heading->addWidget(text(trend.lines.at(i).name, frame, reportInk(dark), 9, QFont::DemiBold));
        heading->addSpacing(12);
    }
    column->addLayout(heading);
    // The card's margins aside, the chart takes the card's whole width.
    column->addWidget(new ReportAreaChart(trend, colors, std::max(width - 36, 200), frame));
    const QStringList& labels = trend.axisLabels;
    // The chart runs from the first row at the left in every language: its
    // labels follow it, not the writing direction (mirrored, the first date
    // stood under the last values).
    auto* axisRow = new QWidget(frame);
    axisRow->setLayoutDirection(Qt::LeftToRight);
    auto* axis = new QHBoxLayout(axisRow);
    axis->setContentsMargins(0, 0, 0, 0);
    // Stretches go between labels only, so the first label stands at the chart's left edge and the
    // last at its right, with the spare width shared out between them: three labels have two
    // stretches.
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (i > 0)
            axis->addStretch();
        axis->addWidget(text(labels.at(i), axisRow, secondary(dark), 8));
    }
    column->addWidget(axisRow);
    return frame;
}

namespace {

// The cast is unchecked. It holds because both staged functions install a QVBoxLayout on their
// root; giving a root another kind of layout would break each part that appends to it.
QVBoxLayout* columnOf(QWidget* root)
{
    return static_cast<QVBoxLayout*>(root->layout());
}

// Adds a part's widget to the dashboard's column, shown at once when the
// dashboard already is (a layout would show it only in a later turn).
void append(QWidget* root, QWidget* widget)
{
    columnOf(root)->addWidget(widget);
    widget->show();
}

// The trend card in turns of its own on a year of rows: made (hidden), its
// chart laid out, its bands fitted edge by edge, its frame made and drawn,
// then added to the column, where it shows the frame drawn.
void addTrendParts(StagedView& view, QWidget* root, const ReportTable& table, bool dark, int width)
{
    // The card does not exist while the list is being built, so the closures share a cell that the
    // first part fills. The QPointer in it turns null if the card is deleted between two turns,
    // and the remaining parts then do nothing.
    auto card = std::make_shared<QPointer<QWidget>>();
    const auto chartOf = [card]() -> ReportAreaChart* {
        return *card ? (*card)->findChild<ReportAreaChart*>() : nullptr;
    };
    // The table is captured by value, as this may run long after the caller's own table has gone.
    view.parts << [card, root, table, dark, width] { *card = trendCard(table, dark, width, root); };
    view.parts << [card, root, chartOf] {
        ReportAreaChart* chart = chartOf();
        if (!chart)
            return;
        // The card laid out (hidden) at the column's width: the chart takes
        // the width it will show at.
        (*card)->resize(root->width(), (*card)->sizeHint().height());
        (*card)->layout()->activate();
        // The order matters: layOut() sizes the chart to the view as it is now, so the card's
        // layout has to have placed the view first. The frame made later takes its size from the
        // chart in turn.
        chart->layOut();
    };
    // Which lines are dense enough for a band is known only once the chart exists, so two parts
    // are queued for every line and the surplus ones return at once: three lines with one dense
    // among them give six parts, of which two do work. A table without a ready trend queues none,
    // and its bands are fitted when the chart is drawn.
    for (qsizetype band = 0; band < (table.trend ? table.trend->lines.size() : 0); ++band) {
        for (const auto edge : {ReportAreaChart::BandEdges::top, ReportAreaChart::BandEdges::bottom}) {
            view.parts << [chartOf, band, edge] {
                ReportAreaChart* chart = chartOf();
                if (chart && band < chart->bandCount())
                    chart->fitBand(int(band), edge);
            };
        }
    }
    // makeFrame() clears a quarter of the rows, rounded up, on each call, so four calls are
    // enough: 220 rows go as 55 each, 221 as 56, 56, 56 and 53. If a part is skipped, the drawing
    // clears what is left.
    for (int quarter = 0; quarter < 4; ++quarter) {
        view.parts << [chartOf] {
            if (ReportAreaChart* chart = chartOf())
                chart->makeFrame();
        };
    }
    // Comes after the layout, the bands and the frame. Run earlier it would still draw properly,
    // but would do all their work in this one turn.
    view.parts << [chartOf] {
        if (ReportAreaChart* chart = chartOf())
            chart->drawAhead();
    };
    view.parts << [card, root] {
        if (*card)
            append(root, *card);
    };
}

} // namespace

StagedView stagedMetricDashboard(const ReportTable& table, bool dark, int width, QWidget* parent)
{
    // Worked out once, before any part runs, so that the cards all show the same figures.
    const DashboardFigures f = dashboardFigures(table.metrics);
    auto* root = new QWidget(parent);
    root->setObjectName(QStringLiteral("reportMetricDashboard"));
    // Grows at its foot part by part: the cards above are not painted again.
    root->setAttribute(Qt::WA_StaticContents);
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(16);
    StagedView view{root, {}};
    // The result card, then the composition beside it: made, its donut drawn
    // ahead (a chart of its own), then shown.
    auto* header = new QHBoxLayout();
    // The empty row goes into the column now, ahead of every part, which keeps it at the top
    // whatever is appended below it later.
    header->setSpacing(14);
    column->addLayout(header);
    // Without a net figure there is no period result: the composition takes
    // the row rather than stand beside an empty card.
    if (f.netIndex >= 0) {
        // The header is captured as a raw pointer; it belongs to the root's column and lives as
        // long as the root does.
        view.parts << [root, header, f] {
            QWidget* result = resultCard(f, root);
            // Both cards of the row are added with a stretch of 1, so neither is favoured when the
            // width is shared out.
            header->addWidget(result, 1);
            result->show();
        };
    }
    // Holds the card between the part that makes it, the one that draws its donut and the one that
    // shows it.
    auto composition = std::make_shared<QPointer<QWidget>>();
    view.parts << [root, composition, f, dark] { *composition = compositionCard(f, dark, root); };
    view.parts << [composition] {
        if (ReportDonut* donut = *composition ? (*composition)->findChild<ReportDonut*>() : nullptr) {
            donut->layOut();
            // The donut is only 92 by 92, so its frame is cleared in a single turn, unlike the
            // trend chart's.
            while (!donut->makeFrame()) {
            }
            donut->drawAhead();
        }
    };
    view.parts << [header, composition] {
        if (*composition) {
            header->addWidget(*composition, 1);
            (*composition)->show();
        }
    };
    view.parts << [root, f, dark, width] {
        // A width of 800 gives 812 / 202, so 4 columns; under 190 the division gives 0, and the
        // floor of 1 keeps the row and column sums below from dividing by zero.
        auto* grid = new QGridLayout();
        grid->setSpacing(12);
        // As many columns of at least 190 as the width holds, 12 apart.
        const int columns = std::max(1, (width + 12) / (190 + 12));
        QList<QWidget*> cards;
        // At most eight cards, filled row by row: with 4 columns, card 5 goes to row 1, column 1.
        // The index also picks the card's colour, which matches the same figure in the composition
        // and in the indicators.
        for (qsizetype i = 0; i < std::min<qsizetype>(8, f.working.size()); ++i) {
            cards << kpiCard(f.working.at(i), int(i), dark, root);
            grid->addWidget(cards.last(), int(i) / columns, int(i) % columns);
        }
        columnOf(root)->addLayout(grid);
        // Shown once the grid is in the column. append() cannot do it here, as a grid is a layout
        // and not a widget.
        for (QWidget* card : std::as_const(cards))
            card->show();
    };
    if (hasTimeSeries(table))
        addTrendParts(view, root, table, dark, width);
    view.parts << [root, f, dark] { append(root, comparisonPanel(f, dark, root)); };
    return view;
}

// Runs every part before returning, so the dashboard comes back complete, at the cost of doing all
// the work in one turn.
QWidget* metricDashboard(const ReportTable& table, bool dark, int width, QWidget* parent)
{
    const StagedView view = stagedMetricDashboard(table, dark, width, parent);
    for (const auto& part : view.parts)
        part();
    return view.root;
}

// Runs the staged version to its end in one turn, so both ways of building give the same widgets.
QWidget* purchaseSaleDashboard(const ReportTable& table, bool dark, int width, QWidget* parent)
{
    const StagedView view = stagedPurchaseSaleDashboard(table, dark, width, parent);
    for (const auto& part : view.parts)
        part();
    return view.root;
}

StagedView stagedPurchaseSaleDashboard(const ReportTable& table, bool dark, int width, QWidget* parent)
{
    auto* root = new QWidget(parent);
    root->setObjectName(QStringLiteral("reportPurchaseSale"));
    // Grows at its foot part by part: the cards above are not painted again.
    root->setAttribute(Qt::WA_StaticContents);
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    StagedView view{root, {}};
    // Unlike the metric dashboard's cards, the two sides and the result are made in a single part,
    // and only a trend adds further ones.
    view.parts << [root, table, dark] {
        // The two sides and the overall result, in one box of the column.
        auto* box = new QWidget(root);
        // The panels below are made as children of the root, but adding them to this layout moves
        // them into the box, which is then appended as one widget.
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        // A table without a comparison gets empty sets of values, so the panels are still built
        // and each amount is missing.
        const PurchaseSaleComparison comparison = table.purchaseSale.value_or(PurchaseSaleComparison());

        using Rows = QList<std::pair<QString, QString>>;
        // Each row pairs a label with the key of its value. The key also names the amount label,
        // and both panels use the same keys, so "reportAmount_due" exists twice: look it up inside
        // "reportPurchases" or "reportSales".
        const auto panel = [&](const QString& name, const QString& title, const QString& subtitle, const QString& symbol,
                               const QColor& color, const QHash<QString, double>& values, const Rows& rows) {
            QFrame* frame = card(name, reportCard(dark), alpha(color, 0.4), 18, root, 1.5);
            auto* inner = new QVBoxLayout(frame);
            inner->setContentsMargins(18, 18, 18, 18);
            inner->setSpacing(14);
            auto* head = new QHBoxLayout();
            head->setSpacing(11);
            auto* tile = new Tile(42, alpha(color, 0.12), 12, frame);
            tile->setPixmap(Icons::tinted(symbol, 20, color, frame->devicePixelRatioF()));
            head->addWidget(tile);
            auto* titles = new QVBoxLayout();
            titles->setSpacing(2);
            titles->addWidget(text(title, frame, reportInk(dark), 14, QFont::Bold));
            titles->addWidget(text(subtitle, frame, secondary(dark), 9));
            head->addLayout(titles);
            head->addStretch();
            inner->addLayout(head);
            auto* cells = new QGridLayout();
            cells->setHorizontalSpacing(8);
            cells->setVerticalSpacing(11);
            // The position carries meaning: the first cell is tinted in the panel's colour and the
            // fourth amount is orange, so the outstanding sum has to stay fourth in both lists of
            // rows.
            for (int p = 0; p < rows.size(); ++p) {
                QFrame* cell = p == 0 ? card(QStringLiteral("cell%1").arg(p), alpha(color, 0.07), alpha(color, 0.38), 13, frame)
                                      : card(QStringLiteral("cell%1").arg(p), alpha(primary(dark), 0.025), reportStroke(dark),
                                             13, frame);
                cell->setMinimumHeight(88);
                auto* lines = new QVBoxLayout(cell);
                lines->setContentsMargins(13, 13, 13, 13);
                lines->setSpacing(7);
                QLabel* label = text(rows.at(p).first.toUpper(), cell, secondary(dark), 8, QFont::Bold);
                label->setWordWrap(true);
                lines->addWidget(label);
                // A figure the server did not give shows "—", never $0.00.
                QLabel* amount = text(ReportParsing::money(values.value(rows.at(p).second, qQNaN())), cell,
                                      p == 3 ? QColor(255, 149, 0) : reportInk(dark), 14, QFont::Bold);
                amount->setObjectName(QStringLiteral("reportAmount_") + rows.at(p).second);
                lines->addWidget(amount);
                lines->addStretch();
                // Two cells to a row: positions 0 and 1 above, 2 and 3 below.
                cells->addWidget(cell, p / 2, p % 2);
            }
            inner->addLayout(cells);
            return frame;
        };

        // The panels take a stretch of 1 each and the tile between them none, so the panels share
        // the spare width evenly.
        auto* sides = new QHBoxLayout();
        sides->setSpacing(16);
        sides->addWidget(panel(QStringLiteral("reportPurchases"), L10n::t(QStringLiteral("nav.purchases")),
                               L10n::t(QStringLiteral("rpt.d.purchasesHint")), QStringLiteral("cart.fill"), QColor(0, 122, 255),
                               comparison.purchase,
                               Rows{{"Compras sin impuesto", "total_exc_tax"}, {"Compras con impuesto", "total_inc_tax"},
                                    {"Devoluciones", "return_inc_tax"}, {"Pendiente de pago", "due"}}),
                         1);
        auto* exchange = new Tile(42, alpha(primary(dark), 0.05), 21, root);
        exchange->setPixmap(Icons::tinted(QStringLiteral("arrow.left.arrow.right"), 18, secondary(dark), root->devicePixelRatioF()));
        sides->addWidget(exchange);
        sides->addWidget(panel(QStringLiteral("reportSales"), L10n::t(QStringLiteral("nav.sales")), L10n::t(QStringLiteral("rpt.d.salesHint")),
                               QStringLiteral("creditcard.fill"), OrbelSurface::accent(), comparison.sale,
                               Rows{{"Ventas sin impuesto", "total_exc_tax"}, {"Ventas con impuesto", "total_inc_tax"},
                                    {"Devoluciones", "return_inc_tax"}, {"Pendiente de cobro", "due"}}),
                         1);
        column->addLayout(sides);

        QFrame* result = card(QStringLiteral("reportOverall"), reportCard(dark), alpha(QColor(175, 82, 222), 0.32), 18, root, 1.5);
        auto* inner = new QVBoxLayout(result);
        inner->setContentsMargins(18, 18, 18, 18);
        inner->setSpacing(14);
        auto* heading = new QHBoxLayout();
        heading->addWidget(icon(QStringLiteral("scale.3d"), 16, reportInk(dark), result));
        heading->addWidget(text(L10n::t(QStringLiteral("rpt.d.overall")), result, reportInk(dark), 11, QFont::DemiBold));
        heading->addStretch();
        inner->addLayout(heading);
        inner->addWidget(text(QStringLiteral("(Ventas \u2212 devoluciones) \u2212 (Compras \u2212 devoluciones)"), result,
                              secondary(dark), 9));
        auto* cards = new QHBoxLayout();
        cards->setSpacing(14);
        const auto overall = [&](const QString& title, const QString& key, const QString& symbol) {
            // A key that is not there gives NaN rather than 0, which would pass for a real
            // balance.
            const double value = comparison.overall.value(key, qQNaN());
            // Finiteness is tested first because NaN >= 0 is false and a missing figure would come
            // out red. Zero counts as positive: 0 and 12.5 take the accent, -3 is red, a missing
            // value is grey like the secondary text.
            const QColor sign = !std::isfinite(value) ? secondary(dark)
                                : value >= 0          ? OrbelSurface::accent()
                                                      : QColor(255, 59, 48);
            QFrame* frame = card(QStringLiteral("overall_") + key, alpha(primary(dark), 0.025), alpha(sign, 0.22), 14, result);
            auto* row = new QHBoxLayout(frame);
            row->setContentsMargins(16, 16, 16, 16);
            row->setSpacing(13);
            auto* tile = new Tile(38, alpha(sign, 0.12), 10, frame);
            tile->setPixmap(Icons::tinted(symbol, 16, sign, frame->devicePixelRatioF()));
            row->addWidget(tile);
            auto* lines = new QVBoxLayout();
            lines->setSpacing(5);
            lines->addWidget(text(title.toUpper(), frame, secondary(dark), 8, QFont::Bold));
            QLabel* amount = text(ReportParsing::money(value), frame, sign, 16, QFont::Bold);
            amount->setObjectName(QStringLiteral("reportOverall_") + key);
            lines->addWidget(amount);
            row->addLayout(lines);
            row->addStretch();
            return frame;
        };
        cards->addWidget(overall(L10n::t(QStringLiteral("rpt.d.difference")), QStringLiteral("difference"),
                                 QStringLiteral("chart.line.uptrend.xyaxis")),
                         1);
        cards->addWidget(overall(L10n::t(QStringLiteral("rpt.d.dueDifference")), QStringLiteral("due_difference"),
                                 QStringLiteral("wallet.pass.fill")),
                         1);
        inner->addLayout(cards);
        column->addWidget(result);
        append(root, box);
    };
    // Queued after the box, so the trend stands below it; a table without a time series ends with
    // the box alone.
    if (hasTimeSeries(table))
        addTrendParts(view, root, table, dark, width);
    return view;
}

// Makes each font from the application's default and changes only size and weight, so the family
// follows the default. The grid adds its own figures font, which it defines itself.
QList<QFont> fontsInUse()
{
    const std::pair<double, QFont::Weight> sizes[] = {
        {24, QFont::Bold},     {14, QFont::Bold},    {11, QFont::DemiBold}, {10, QFont::Normal},
        {10, QFont::DemiBold}, {10, QFont::Bold},    {10, QFont::Medium},   {9, QFont::Normal},
        {9, QFont::DemiBold},  {9, QFont::Bold},     {9, QFont::Medium},    {8, QFont::Normal},
        {8, QFont::Bold},      {8.5, QFont::Bold}};
    QList<QFont> fonts;
    for (const auto& [points, weight] : sizes) {
        QFont font;
        // The floating-point setter is needed for the 8.5 size, which an integer one could not
        // hold.
        font.setPointSizeF(points);
        font.setWeight(weight);
        fonts << font;
    }
    fonts << ReportGridModel::figuresFont();
    return fonts;
}

} // namespace ReportDashboards
