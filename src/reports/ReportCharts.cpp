#include "ReportCharts.h"

#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <QGraphicsLayout>
#include <QLinearGradient>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

// A chart view starts with a default chart of its own, and setChart() only
// lets the old one go: without the delete, every dashboard built leaks one
// chart per view.
void replaceChart(QChartView* view, QChart* chart)
{
    QChart* previous = view->chart();
    view->setChart(chart);
    if (previous != chart)
        delete previous;
}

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

} // namespace

ReportAreaChart::ReportAreaChart(const QList<ReportVisuals::ChartSeries>& series, const QList<QColor>& colors,
                                 int width, QWidget* parent)
    : QChartView(parent)
{
    setObjectName(QStringLiteral("reportAreaChart"));
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("background: transparent"));
    setMinimumHeight(220);
    setMaximumHeight(220);
    QChart* chart = bareChart();
    const double plotWidth = std::max(width, 100);
    m_maximum = ReportVisuals::chartMaximum(series);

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

    for (qsizetype s = 0; s < series.size(); ++s) {
        const QList<double>& values = series.at(s).values;
        if (values.size() < 2) {
            m_drawnPoints.append(0);
            continue; // still counted in the scale
        }
        const QColor color = s < colors.size() ? colors.at(s) : QColor(0, 122, 255);
        // Value space: x in pixels across, y the value (negatives on the baseline).
        QList<QPointF> points;
        points.reserve(values.size());
        for (qsizetype j = 0; j < values.size(); ++j)
            points.append(QPointF(plotWidth * double(j) / double(values.size() - 1), std::max(values.at(j), 0.0)));
        const double pixelsPerStep = plotWidth / double(values.size() - 1);
        const int perSegment = std::clamp(int(pixelsPerStep / 3), 1, 16);
        const QList<QPointF> curve = ReportVisuals::decimate(ReportVisuals::flatTangentCurve(points, perSegment));
        m_drawnPoints.append(int(curve.size()));

        // The fill follows the top of each pixel column: a polygon that
        // zig-zags inside one column adds nothing visible and costs seconds
        // of painting on a long series.
        QList<QPointF> envelope;
        envelope.reserve(std::min<qsizetype>(curve.size(), qsizetype(plotWidth) + 2));
        for (const QPointF& point : curve) {
            if (!envelope.isEmpty() && std::floor(envelope.last().x()) == std::floor(point.x()) && point != curve.last()) {
                if (point.y() > envelope.last().y())
                    envelope.last().setY(point.y());
                continue;
            }
            envelope.append(point);
        }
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
        auto* stroke = new QLineSeries(chart);
        // A dense series keeps its first, lowest, highest and last point per
        // pixel column; a round-joined wide pen over them costs less when the
        // curve is drawn with plain joins.
        stroke->replace(curve);
        const bool dense = pixelsPerStep < 1;
        stroke->setPen(QPen(color, s == 0 ? 3 : 2.4, Qt::SolidLine, Qt::RoundCap, dense ? Qt::BevelJoin : Qt::RoundJoin));
        chart->addSeries(stroke);
        stroke->attachAxis(axisX);
        stroke->attachAxis(axisY);
        // A dot on every point while the points stand apart; on a dense
        // series they would only cover the line.
        if (pixelsPerStep >= 8) {
            auto* dots = new QScatterSeries(chart);
            dots->replace(points);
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
    replaceChart(this, chart);
}

ReportDonut::ReportDonut(const QList<double>& values, const QList<QColor>& colors, QWidget* parent)
    : QChartView(parent)
{
    setObjectName(QStringLiteral("reportDonut"));
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("background: transparent"));
    setFixedSize(92, 92);
    QChart* chart = bareChart();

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
    replaceChart(this, chart);
}
