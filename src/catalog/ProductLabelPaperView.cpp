/*
 * Draws product labels as vectors, one label to a page. The caller picks a page with
 * rectForPage(), which stores its number, and draw() then paints that page from the job list, so
 * the two calls belong together in that order. draw() works down the label from the top and hands
 * the code's modules to drawBars(), which turns them into black rectangles.
 */
#include "ProductLabelPaperView.h"

#include "catalog/Code39.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QRectF>

#include <algorithm>

namespace {

QFont labelFont(qreal size, QFont::Weight weight, bool monospaced = false)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QGuiApplication::font();
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

// One line of text, cut with an ellipsis when wider than the box.
void drawLine(QPainter& painter, const QString& text, const QFont& font, const QRectF& box, Qt::Alignment align)
{
    painter.setFont(font);
    // Measured for the painter's own device, so the cut fits the widths the text has there and not
    // those of the screen.
    const QFontMetricsF metrics(font, painter.device());
    const QString shown = metrics.elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, int(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

} // namespace

ProductLabelPaperView::ProductLabelPaperView(QList<Job> jobs, QSizeF pageSize)
    : m_jobs(std::move(jobs))
    , m_pageSize(pageSize)
{
}

int ProductLabelPaperView::pageCount() const
{
    return std::max(int(m_jobs.size()), 1);
}

QRectF ProductLabelPaperView::rectForPage(int page)
{
    m_drawingPage = page;
    return QRectF(QPointF(0, 0), m_pageSize);
}

void ProductLabelPaperView::draw(QPainter& painter) const
{
    // Pages count from 1 and jobs from 0: page 3 paints the job at index 2.
    const int index = m_drawingPage - 1;
    if (index < 0 || index >= m_jobs.size())
        return;
    const Job& job = m_jobs.at(index);
    const QRectF bounds(QPointF(0, 0), m_pageSize);
    painter.save();
    painter.fillRect(bounds, Qt::white);
    painter.setPen(Qt::black);
    const QRectF content = bounds.adjusted(4, 3, -4, -3);
    // Sizes follow the label height up to a cap. At 50 pt the name is 9 pt, the bars 16 pt high
    // and the price 11 pt; at 100 pt they stop at 11, 28 and 13.
    const qreal height = m_pageSize.height();
    // Top of the next line. Only a shown field moves it, by its own boxes and their 1 pt gaps, so
    // a hidden field leaves no hole.
    qreal y = content.top();
    if (job.showName) {
        drawLine(painter, job.name, labelFont(std::min(0.18 * height, 11.0), QFont::Bold),
                 QRectF(content.left(), y, content.width(), 14), Qt::AlignLeft);
        y += 15;
    }
    if (job.showSKU) {
        drawLine(painter, job.sku, labelFont(8, QFont::Normal), QRectF(content.left(), y, content.width(), 11),
                 Qt::AlignLeft);
        y += 12;
    }
    if (job.showBarcode) {
        const qreal barHeight = std::clamp(0.32 * height, 12.0, 28.0);
        drawBars(painter, Code39::modules(job.code), QRectF(content.left(), y, content.width(), barHeight));
        drawLine(painter, job.code, labelFont(7, QFont::Medium, true),
                 QRectF(content.left(), y + barHeight + 1, content.width(), 10), Qt::AlignHCenter);
        y += barHeight + 12;
    }
    if (job.showPrice) {
        drawLine(painter, job.price, labelFont(std::min(0.22 * height, 13.0), QFont::Black),
                 QRectF(content.left(), y, content.width(), 16), Qt::AlignLeft);
    }
    painter.restore();
}

void ProductLabelPaperView::drawBars(QPainter& painter, const QList<bool>& modules, const QRectF& rect)
{
    if (modules.isEmpty())
        return;
    const qreal unit = rect.width() / qreal(modules.size());
    const qreal barWidth = std::max(unit, 0.4);
    // Neighbouring bar modules are filled as one rectangle: the same ink as
    // one rectangle per module, and a far smaller page.
    qsizetype i = 0;
    while (i < modules.size()) {
        if (!modules.at(i)) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < modules.size() && modules.at(end))
            ++end;
        // The run ends where its last module's own bar would end. With a unit of 0.25 pt a bar is
        // widened to 0.4 pt, so two joined modules give 0.25 + 0.4 = 0.65 pt.
        const qreal width = unit * qreal(end - 1 - i) + barWidth;
        painter.fillRect(QRectF(rect.left() + unit * qreal(i), rect.top(), width, rect.height()), Qt::black);
        i = end;
    }
}
