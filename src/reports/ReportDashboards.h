#pragma once

#include "ReportModel.h"

#include <QList>
#include <QString>

#include <functional>

class QFont;
class QWidget;

// The views of one loaded report inside the hub: built from the table the
// controller publishes, for the light or dark look, and rebuilt whenever
// either changes. They keep no state but the profit analysis' picked
// breakdown, which the hub owns.
namespace ReportDashboards {

// A dashboard built part by part: `root` stands at once with an empty
// column; each part, run in order, adds its cards to it (and shows them
// when the root is shown). The hub runs them in turns of their own.
struct StagedView
{
    QWidget* root = nullptr;
    QList<std::function<void()>> parts;
};
StagedView stagedMetricDashboard(const ReportTable& table, bool dark, int width, QWidget* parent);
StagedView stagedPurchaseSaleDashboard(const ReportTable& table, bool dark, int width, QWidget* parent);

// Result card, composition donut, KPI cards, trend (time series only) and
// the indicator bars.
QWidget* metricDashboard(const ReportTable& table, bool dark, int width, QWidget* parent);
// Purchases and sales side by side, the overall result, the trend.
QWidget* purchaseSaleDashboard(const ReportTable& table, bool dark, int width, QWidget* parent);
// The metric dashboard, one collapsible card per section, and the breakdown
// chips with the picked breakdown's table. `selectedBreakdownID` outlives
// the view (the hub's) and is written by the chips.
QWidget* profitReport(const ReportTable& table, bool dark, int width, QString* selectedBreakdownID, QWidget* parent);
// "Evolución del período": the legend, the area chart and the row labels.
QWidget* trendCard(const ReportTable& table, bool dark, int width, QWidget* parent);
// "Detalle del informe": the record count and the rows as a sized table.
QWidget* reportGrid(const ReportTable& table, bool dark, QWidget* parent);
// Every font the report views write in (sizes and weights over the
// application's font), for warming the glyph caches ahead.
QList<QFont> fontsInUse();

} // namespace ReportDashboards
