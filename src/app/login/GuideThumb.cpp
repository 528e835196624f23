/*
 * Paints the small dark card that illustrates one step of the sign-in guide. paintEvent fills the
 * card, then draws the picture chosen by m_kind with small helpers and direct painter calls.
 * Coordinates are fixed offsets from the inset area, so they suit only the 92 by 56 size set in
 * the constructor. The helpers share one painter, and word, key and pages leave their pen, brush
 * or font set on it, so a drawing step must set what it needs first.
 */
#include "GuideThumb.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

// fillPath takes its colour as an argument, so a bar neither uses nor changes the painter's
// current pen and brush.
void bar(QPainter& p, const QRectF& rect, qreal radius, const QColor& color)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    p.fillPath(path, color);
}

void word(QPainter& p, const QPointF& baselineLeft, const QString& text, int pixelSize, const QColor& color)
{
    QFont font = p.font();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    p.setFont(font);
    p.setPen(color);
    p.drawText(baselineLeft, text);
}

// A key: ring and shaft, standing in for the "key.fill" symbol.
void key(QPainter& p, const QPointF& origin, qreal size, const QColor& color)
{
    p.setPen(QPen(color, 1.2));
    p.setBrush(Qt::NoBrush);
    // The ring takes half of size and the shaft runs on to the full width: at size 7 the ring is
    // 3.5 wide and the shaft ends 7 right of origin, 4 short of the word drawn at offset 11.
    p.drawEllipse(QRectF(origin.x(), origin.y(), size * 0.5, size * 0.5));
    p.drawLine(QPointF(origin.x() + size * 0.45, origin.y() + size * 0.35),
               QPointF(origin.x() + size, origin.y() + size * 0.85));
}

// Two overlapping pages, standing in for the "doc.on.doc" symbol.
void pages(QPainter& p, const QRectF& rect, const QColor& color)
{
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    // Each outline is 1.5 smaller than rect both ways, so a 6 by 6 rect gives two 4.5 squares, one
    // at the lower left and one at the upper right.
    p.drawRect(rect.adjusted(0, 1.5, -1.5, 0));
    p.drawRect(rect.adjusted(1.5, 0, 0, -1.5));
}

} // namespace

GuideThumb::GuideThumb(GuideArt kind, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
{
    setFixedSize(92, 56);
    setAttribute(Qt::WA_TranslucentBackground);
}

void GuideThumb::setKind(GuideArt kind)
{
    if (m_kind == kind)
        return;
    m_kind = kind;
    update();
}

void GuideThumb::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    bar(p, QRectF(rect()), 8, rgb(0.10, 0.11, 0.13));
    // Every picture sits 8 points inside the dark card.
    const QRectF area = QRectF(rect()).adjusted(8, 8, -8, -8);

    // There is no default case: a new GuideArt value shows the bare card until it gets its own
    // case.
    switch (m_kind) {
    case GuideArt::account: {
        // Status dot and avatar, the account button at the trailing edge, two text lines.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(52, 199, 89));
        p.drawEllipse(QRectF(area.left(), area.top() + 2.5, 5, 5));
        p.setBrush(rgb(0.25, 0.48, 0.95));
        p.drawEllipse(QRectF(area.right() - 10, area.top(), 10, 10));
        qreal y = area.top() + 10 + 4;
        // 18 points high in the design; trimmed so the four rows fit the 40-point inset.
        bar(p, QRectF(area.right() - 40, y, 40, 14), 3, rgb(0.22, 0.42, 0.82));
        y += 14 + 4;
        bar(p, QRectF(area.left(), y, area.width(), 4), 2, white(0.15));
        y += 4 + 4;
        bar(p, QRectF(area.left(), y, 36, 4), 2, white(0.10));
        break;
    }
    case GuideArt::api: {
        key(p, QPointF(area.left(), area.top()), 7, white(0.5));
        word(p, QPointF(area.left() + 11, area.top() + 7), QStringLiteral("MOBILE API"), 6, white(0.45));
        const qreal rowTop = area.top() + 12;
        bar(p, QRectF(area.left(), rowTop + 4, 28, 3), 1, white(0.2));
        bar(p, QRectF(area.left(), rowTop + 10, 20, 3), 1, white(0.12));
        bar(p, QRectF(area.right() - 22, rowTop, 22, 8), 2, rgb(0.25, 0.48, 0.95));
        bar(p, QRectF(area.right() - 22, rowTop + 11, 22, 8), 2, rgb(0.28, 0.72, 0.42));
        break;
    }
    case GuideArt::copy: {
        // The text column is 24 high and centred: with the centre at 28 it starts at 16, and COPY
        // has its baseline at 40.5.
        const qreal top = area.center().y() - 12;
        word(p, QPointF(area.left(), top + 5), QStringLiteral("ACCESS"), 5, white(0.4));
        bar(p, QRectF(area.left(), top + 8, 28, 8), 2, white(0.2));
        pages(p, QRectF(area.left(), top + 19, 6, 6), white(0.45));
        word(p, QPointF(area.left() + 8, top + 24.5), QStringLiteral("COPY"), 5, white(0.4));
        // The arrow, then the cart tile.
        const qreal arrowX = area.left() + 28 + 6;
        const qreal midY = area.center().y();
        p.setPen(QPen(white(0.35), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(arrowX, midY), QPointF(arrowX + 8, midY));
        p.drawLine(QPointF(arrowX + 5, midY - 3), QPointF(arrowX + 8, midY));
        p.drawLine(QPointF(arrowX + 5, midY + 3), QPointF(arrowX + 8, midY));
        const QRectF tile(arrowX + 8 + 6, midY - 9, 18, 18);
        bar(p, tile, 6, rgb(0.22, 0.46, 0.95));
        p.setPen(QPen(Qt::white, 1.2));
        p.setBrush(Qt::white);
        // The cart is placed around the tile's centre, so it moves with the tile: handle, basket,
        // then two wheels of radius 1.
        const QPointF c = tile.center();
        p.drawLine(QPointF(c.x() - 5, c.y() - 3), QPointF(c.x() - 3, c.y() - 3));
        p.drawRect(QRectF(c.x() - 3, c.y() - 2, 7, 3));
        p.drawEllipse(QPointF(c.x() - 1.5, c.y() + 3), 1, 1);
        p.drawEllipse(QPointF(c.x() + 2.5, c.y() + 3), 1, 1);
        break;
    }
    }
}
