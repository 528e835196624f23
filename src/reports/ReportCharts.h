#pragma once

#include "ReportVisuals.h"

#include <QColor>
#include <QList>
#include <QImage>
#include <QtCharts/QChartView>

class QAreaSeries;
class QLineSeries;

// A chart that keeps its last frame and repaints from it until its size
// changes or it says its drawing changed: a page growing around it never
// redraws its series. (Its series are set once, when it is built; the
// scene's own change signal fires on every show and polish, so it cannot
// tell.) Showing a chart lays it out and draws it; called ahead, each in a
// turn of its own, layOut(), makeFrame() (until it says the frame is made:
// a quarter of it a call, as fresh memory is slow to touch the first time on
// some machines) and drawAhead() leave showing it at its size to copy the
// frame drawn.
class ReportChartView : public QChartView
{
    Q_OBJECT
public:
    void layOut();
    bool makeFrame();
    void drawAhead();

protected:
    explicit ReportChartView(QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    // The frame no longer shows the chart.
    void redraw();
    // Called before each drawing, with the chart laid out.
    virtual void beforeDrawing() {}
    bool m_smooth = true; // edges antialiased

private:
    const QImage& frame();
    QImage m_frame;
    int m_cleared = 0;    // rows of m_frame made
    bool m_clear = false; // m_frame is made and cleared, not drawn on yet
    bool m_drawn = false; // m_frame holds the chart as it stands
};

// The trend chart: every series as a flat-tangent curve over the full width,
// filled down to the baseline, on one scale (the largest absolute value of
// all series). The curves come sampled from the worker (ReportTrend); the
// chart only scales them to its width, so a year of rows draws as fast as a
// week and keeps its peaks. A series with more values than pixels is drawn
// as one band covering what its pen would (ReportVisuals::strokeBand).
class ReportAreaChart : public ReportChartView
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
    // The bands of dense series, fitted to the plot edge by edge ahead of
    // the first drawing (after layOut()); each edge costs a few milliseconds
    // on a year.
    enum class BandEdges { top, bottom, both };
    int bandCount() const { return int(m_bands.size()); }
    void fitBand(int band, BandEdges edges = BandEdges::both);

protected:
    void beforeDrawing() override;

private:
    // A dense series' band: refitted to the plot's pixels whenever it changes.
    struct Band
    {
        QAreaSeries* area;
        QList<QPointF> curve; // plot units
        double halfWidth;     // pixels
        QRectF plot;          // the plot it was fitted to
        ReportVisuals::StrokeBand shape; // for that plot
        bool topFitted;
        bool bottomFitted;
    };
    double m_maximum = 1;
    double m_scale = 1;
    double m_plotWidth = 1;
    QList<int> m_drawnPoints;
    QList<Band> m_bands;
};

// The share ring: one arc per value, from the top, clockwise, each its share
// of the total (at least 1), over a faint track.
class ReportDonut : public ReportChartView
{
    Q_OBJECT
public:
    ReportDonut(const QList<double>& values, const QList<QColor>& colors, QWidget* parent = nullptr);
};
