#pragma once

#include "ReportModel.h"

#include <QString>

class QWidget;

// The views of one loaded report inside the hub: built from the table the
// controller publishes, for the light or dark look, and rebuilt whenever
// either changes. They keep no state but the profit analysis' picked
// breakdown, which the hub owns.
namespace ReportDashboards {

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

} // namespace ReportDashboards
