#include "ReportCharts.h"

#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QPainter>
#include <QScopedValueRollback>
#include <QLinearGradient>
#include <QPen>

#include <algorithm>
#include <cstring>

namespace {

QChart* bareChart()
{
    auto* chart = new QChart();
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    return chart;
}

// The card behind shows through; no style sheet (it would make the view a
// style-sheet widget, slow to paint).
void transparent(QChartView* view)
{
    view->setAutoFillBackground(false);
    view->viewport()->setAutoFillBackground(false);
    view->setBackgroundBrush(Qt::NoBrush);
}

} // namespace

// Built with its chart: a view made without one makes a default chart first,
// only to throw it away.
ReportChartView::ReportChartView(QWidget* parent) : QChartView(bareChart(), parent) {}

void ReportChartView::layOut()
{
    QChart* chart = this->chart();
    chart->resize(QSizeF(size()));
    setSceneRect(chart->geometry());
    chart->layout()->activate();
}

bool ReportChartView::makeFrame()
{
    const double ratio = devicePixelRatioF();
    const QSize pixels = (chart()->size() * ratio).toSize();
    if (m_frame.size() != pixels) {
        m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_frame.setDevicePixelRatio(ratio);
        m_cleared = 0;
        m_clear = false;
        m_drawn = false;
    }
    if (m_cleared >= m_frame.height())
        return true;
    // A quarter of the rows: fresh memory is slow to touch the first time
    // on some machines (a chart's frame, ~1 MB, took up to 25 ms at once).
    const int rows = std::min(m_frame.height() - m_cleared, (m_frame.height() + 3) / 4);
    std::memset(m_frame.scanLine(m_cleared), 0, size_t(rows) * size_t(m_frame.bytesPerLine()));
    m_cleared += rows;
    m_clear = m_cleared >= m_frame.height();
    return m_clear;
}

void ReportChartView::drawAhead()
{
    frame();
}

void ReportChartView::redraw()
{
    m_drawn = false;
}

const QImage& ReportChartView::frame()
{
    while (!makeFrame()) {
    }
    if (m_drawn)
        return m_frame;
    // Shown without being laid out ahead: laid out now.
    chart()->layout()->activate();
    beforeDrawing();
    if (!m_clear)
        m_frame.fill(Qt::transparent);
    m_clear = false;
    QPainter painter(&m_frame);
    painter.setRenderHint(QPainter::Antialiasing, m_smooth);
    scene()->render(&painter, QRectF(QPointF(0, 0), chart()->size()), chart()->geometry());
    m_drawn = true;
    return m_frame;
}

void ReportChartView::paintEvent(QPaintEvent*)
{
    const QImage& shown = frame();
    QPainter painter(viewport());
    painter.drawImage(mapFromScene(chart()->geometry().topLeft()), shown);
}

ReportAreaChart::ReportAreaChart(const ReportTrend& trend, const QList<QColor>& colors, int width, QWidget* parent)
    : ReportChartView(parent)
{
    setObjectName(QStringLiteral("reportAreaChart"));
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    transparent(this);
    setFixedHeight(chartHeight);
    // The width the card gives it: laid out for it ahead, the chart is not
    // laid out again when it is shown.
    resize(std::max(width, 100), chartHeight);
    QChart* chart = this->chart();
    const double plotWidth = std::max(width, 100);
    m_plotWidth = plotWidth;
    m_maximum = trend.maximum;
    m_scale = plotWidth / ReportTrend::resolution;

    auto* axisX = new QValueAxis(chart);
    axisX->setRange(0, plotWidth);
    axisX->setVisible(false);
    auto* axisY = new QValueAxis(chart);
    axisY->setRange(0, m_maximum);
    axisY->setTickCount(5);
    axisY->setLabelsVisible(false);
    axisY->setLineVisible(false);
    QPen grid(QColor(127, 127, 127, 40));
    grid.setStyle(Qt::DashLine);
    axisY->setGridLinePen(grid);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);

    const auto scaled = [this](const QList<QPointF>& points) {
        QList<QPointF> out;
        out.reserve(points.size());
        for (const QPointF& point : points)
            out.append(QPointF(point.x() * m_scale, point.y()));
        return out;
    };
    for (qsizetype s = 0; s < trend.lines.size(); ++s) {
        const ReportTrendLine& line = trend.lines.at(s);
        if (line.count < 2 || line.curve.isEmpty()) {
            m_drawnPoints.append(0);
            continue; // still counted in the scale
        }
        const QColor color = s < colors.size() ? colors.at(s) : QColor(0, 122, 255);
        const double pixelsPerStep = plotWidth / double(line.count - 1);
        m_drawnPoints.append(int(line.curve.size()));

        const QList<QPointF> envelope = scaled(line.envelope);
        auto* upper = new QLineSeries(chart);
        upper->replace(envelope);
        upper->setPointsVisible(false);
        auto* lower = new QLineSeries(chart);
        lower->append(envelope.first().x(), 0);
        lower->append(envelope.last().x(), 0);
        auto* area = new QAreaSeries(upper, lower);
        QLinearGradient fill(QPointF(0, 0), QPointF(0, 1));
        fill.setCoordinateMode(QGradient::ObjectBoundingMode);
        QColor top = color;
        top.setAlphaF(s == 0 ? 0.30f : 0.15f);
        QColor bottom = color;
        bottom.setAlphaF(0.015f);
        fill.setColorAt(0, top);
        fill.setColorAt(1, bottom);
        area->setBrush(fill);
        // The fill has no outline; the curve alone is stroked, over it.
        area->setPen(Qt::NoPen);
        chart->addSeries(area);
        area->attachAxis(axisX);
        area->attachAxis(axisY);
        const double penWidth = s == 0 ? 3 : 2.4;
        // More values than pixels: the curve zig-zags up and down every
        // column, and a wide pen stroked over it segment by segment costs a
        // tenth of a second per paint. One band in its colour covers what
        // the pen would; the curve itself is no series (laying out a series
        // of a few thousand points costs milliseconds even unstroked).
        if (pixelsPerStep < 1) {
            auto* band = new QAreaSeries(new QLineSeries(chart), new QLineSeries(chart));
            band->setObjectName(QStringLiteral("reportTrendBand"));
            band->setBrush(color);
            band->setPen(Qt::NoPen);
            chart->addSeries(band);
            band->attachAxis(axisX);
            band->attachAxis(axisY);
            m_bands.append({band, scaled(line.curve), penWidth / 2, QRectF(), {}, false, false});
            continue;
        }
        auto* stroke = new QLineSeries(chart);
        stroke->setObjectName(QStringLiteral("reportTrendStroke"));
        stroke->replace(scaled(line.curve));
        stroke->setPen(QPen(color, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        chart->addSeries(stroke);
        stroke->attachAxis(axisX);
        stroke->attachAxis(axisY);
        // A dot on every point while the points stand apart; on a dense
        // series they would only cover the line.
        if (pixelsPerStep >= 8 && !line.nodes.isEmpty()) {
            auto* dots = new QScatterSeries(chart);
            dots->replace(scaled(line.nodes));
            dots->setMarkerSize(7);
            dots->setColor(color);
            dots->setBorderColor(Qt::white);
            QPen ring(Qt::white, 1.5);
            dots->setPen(ring);
            chart->addSeries(dots);
            dots->attachAxis(axisX);
            dots->attachAxis(axisY);
        }
    }
    // Drawn in whole pixel columns, a dense chart's smoothed edges would
    // change next to nothing and cost four times the time.
    m_smooth = m_bands.isEmpty();
    // A new plot (a new width) takes the bands fitted anew before the next drawing.
    connect(chart, &QChart::plotAreaChanged, this, [this] { redraw(); });
}

void ReportAreaChart::fitBand(int band, BandEdges edges)
{
    const QRectF plot = chart()->plotArea();
    Band& fitted = m_bands[band];
    if (plot.isEmpty())
        return;
    if (plot != fitted.plot) {
        fitted.plot = plot;
        // Value units per pixel: x runs over the plot's width in plot units,
        // y from the baseline to the maximum.
        fitted.shape = ReportVisuals::strokeBand(fitted.curve, m_plotWidth / plot.width(), m_maximum / plot.height(),
                                                 fitted.halfWidth);
        fitted.topFitted = fitted.bottomFitted = false;
    }
    // Each edge is a series the chart lays out anew when it changes.
    if (edges != BandEdges::bottom && !fitted.topFitted) {
        fitted.area->upperSeries()->replace(fitted.shape.top);
        fitted.topFitted = true;
        redraw();
    }
    if (edges != BandEdges::top && !fitted.bottomFitted) {
        fitted.area->lowerSeries()->replace(fitted.shape.bottom);
        fitted.bottomFitted = true;
        redraw();
    }
}

void ReportAreaChart::beforeDrawing()
{
    // Shown without being fitted ahead: the bands follow the plot now.
    for (int band = 0; band < bandCount(); ++band)
        fitBand(band);
}

ReportDonut::ReportDonut(const QList<double>& values, const QList<QColor>& colors, QWidget* parent)
    : ReportChartView(parent)
{
    setObjectName(QStringLiteral("reportDonut"));
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    transparent(this);
    setFixedSize(92, 92);
    QChart* chart = this->chart();

    auto* track = new QPieSeries(chart);
    track->setHoleSize(0.7);
    track->setPieSize(1.0);
    QPieSlice* whole = track->append(QString(), 1);
    whole->setBrush(QColor(127, 127, 127, 24));
    whole->setPen(Qt::NoPen);
    chart->addSeries(track);

    auto* ring = new QPieSeries(chart);
    ring->setHoleSize(0.7);
    ring->setPieSize(1.0);
    ring->setPieStartAngle(0); // the top, then clockwise
    ring->setPieEndAngle(360);
    const QList<ReportVisuals::Arc> arcs = ReportVisuals::donutArcs(values);
    double covered = 0;
    for (qsizetype i = 0; i < arcs.size(); ++i) {
        const double share = arcs.at(i).end - arcs.at(i).start;
        QPieSlice* slice = ring->append(QString(), share);
        slice->setBrush(colors.isEmpty() ? QColor(0, 122, 255) : colors.at(i % colors.size()));
        slice->setPen(Qt::NoPen);
        covered = arcs.at(i).end;
    }
    // A clear slice fills the ring up to the divisor, so shares under 1 keep their size.
    if (covered < 1) {
        QPieSlice* rest = ring->append(QString(), 1 - covered);
        rest->setBrush(Qt::transparent);
        rest->setPen(Qt::NoPen);
    }
    chart->addSeries(ring);
}
