#pragma once

#include "ReportVisuals.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QtCharts/QChartView>

class QAreaSeries;
class QLineSeries;

// The trend chart: every series as a flat-tangent curve over the full width,
// filled down to the baseline, on one scale (the largest absolute value of
// all series). The curves come sampled from the worker (ReportTrend); the
// chart only scales them to its width, so a year of rows draws as fast as a
// week and keeps its peaks. A series with more values than pixels is drawn
// as one band covering what its pen would (ReportVisuals::strokeBand).
// The chart keeps its last frame and repaints from it until its size or its
// plot changes: a page growing around it never redraws the series. (Its
// series are set once, when it is built; the scene's own change signal
// fires on every show and polish, so it cannot tell.)
class ReportAreaChart : public QChartView
{
    Q_OBJECT
public:
    // `width`: the width the chart will be given, in pixels; the height is fixed.
    ReportAreaChart(const ReportTrend& trend, const QList<QColor>& colors, int width, QWidget* parent = nullptr);
    static constexpr int chartHeight = 220;
    double maximum() const { return m_maximum; }
    // Points drawn per series (after sampling), for checks and benchmarks.
    const QList<int>& drawnPoints() const { return m_drawnPoints; }
    // Plot units per unit of the trend's resolution.
    double scale() const { return m_scale; }
    // Showing a chart lays it out, fits its bands and draws it. Called
    // ahead, in this order, each in a turn of its own, they leave showing
    // it at its width to copy the frame drawn.
    void layOut();
    void fitBands();
    void drawAhead();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A dense series' band: refitted to the plot's pixels whenever it changes.
    struct Band
    {
        QAreaSeries* area;
        QList<QPointF> curve; // plot units
        double halfWidth;     // pixels
    };
    void placeBands(const QRectF& plot);
    QPixmap& frame();

    double m_maximum = 1;
    double m_scale = 1;
    double m_plotWidth = 1;
    QRectF m_bandsPlot;
    bool m_holdBands = false;
    QList<int> m_drawnPoints;
    QList<Band> m_bands;
    QPixmap m_frame;
};

// The share ring: one arc per value, from the top, clockwise, each its share
// of the total (at least 1), over a faint track.
class ReportDonut : public QChartView
{
    Q_OBJECT
public:
    ReportDonut(const QList<double>& values, const QList<QColor>& colors, QWidget* parent = nullptr);
};
