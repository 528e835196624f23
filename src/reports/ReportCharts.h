#pragma once

#include "ReportVisuals.h"

#include <QColor>
#include <QList>
#include <QtCharts/QChartView>

// The trend chart: every series as a flat-tangent curve over the full width,
// filled down to the baseline, on one scale (the largest absolute value of
// all series). Long series are sampled per pixel column, so a year of rows
// draws as fast as a week and keeps its peaks.
class ReportAreaChart : public QChartView
{
    Q_OBJECT
public:
    ReportAreaChart(const QList<ReportVisuals::ChartSeries>& series, const QList<QColor>& colors, int width,
                    QWidget* parent = nullptr);
    double maximum() const { return m_maximum; }
    // Points drawn per series (after sampling), for checks and benchmarks.
    const QList<int>& drawnPoints() const { return m_drawnPoints; }

private:
    double m_maximum = 1;
    QList<int> m_drawnPoints;
};

// The share ring: one arc per value, from the top, clockwise, each its share
// of the total (at least 1), over a faint track.
class ReportDonut : public QChartView
{
    Q_OBJECT
public:
    ReportDonut(const QList<double>& values, const QList<QColor>& colors, QWidget* parent = nullptr);
};
