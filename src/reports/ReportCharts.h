#pragma once

#include "ReportVisuals.h"

#include <QColor>
#include <QList>
#include <QtCharts/QChartView>

class QAreaSeries;
class QLineSeries;

// The trend chart: every series as a flat-tangent curve over the full width,
// filled down to the baseline, on one scale (the largest absolute value of
// all series). The curves come sampled from the worker (ReportTrend); the
// chart only scales them to its width, so a year of rows draws as fast as a
// week and keeps its peaks. A series with more values than pixels is drawn
// as one band covering what its pen would (ReportVisuals::strokeBand).
class ReportAreaChart : public QChartView
{
    Q_OBJECT
public:
    ReportAreaChart(const ReportTrend& trend, const QList<QColor>& colors, int width, QWidget* parent = nullptr);
    double maximum() const { return m_maximum; }
    // Points drawn per series (after sampling), for checks and benchmarks.
    const QList<int>& drawnPoints() const { return m_drawnPoints; }
    // Plot units per unit of the trend's resolution.
    double scale() const { return m_scale; }

private:
    // A dense series' band: refitted to the plot's pixels whenever it changes.
    struct Band
    {
        QAreaSeries* area;
        QLineSeries* curve;
        double halfWidth; // pixels
    };
    void placeBands(const QRectF& plot);

    double m_maximum = 1;
    double m_scale = 1;
    double m_plotWidth = 1;
    QList<int> m_drawnPoints;
    QList<Band> m_bands;
};

// The share ring: one arc per value, from the top, clockwise, each its share
// of the total (at least 1), over a faint track.
class ReportDonut : public QChartView
{
    Q_OBJECT
public:
    ReportDonut(const QList<double>& values, const QList<QColor>& colors, QWidget* parent = nullptr);
};
