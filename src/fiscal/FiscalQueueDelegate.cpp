/*
 * Paints the rows of a fiscal document list as rounded cards, in one of two layouts fixed when the
 * delegate is constructed. The view takes a row's height from the size hint and paints into that
 * rectangle, so both steps must agree on padding, on the gap between cards and on whether there is
 * a second line. Row content comes from the model through its roles, and both layouts share one
 * routine for the status pill.
 */
#include "FiscalQueueDelegate.h"

#include "FiscalQueueModel.h"
#include "FiscalSheetStyle.h"
#include "ui/OrbelSurface.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

using FiscalSheetStyle::TextStyle;

namespace {
constexpr int kGap = 8; // space between cards
}

FiscalQueueDelegate::FiscalQueueDelegate(Style style, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_style(style)
{
}

QString FiscalQueueDelegate::contactText(const QString& contactName)
{
    // The queue sheet reserves and draws a second line for every row, so a missing customer needs
    // something to show there.
    return contactName.isEmpty() ? QStringLiteral("—") : contactName;
}

QSize FiscalQueueDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics top(FiscalSheetStyle::font(m_style == Style::queueSheet ? TextStyle::headline : TextStyle::callout, true));
    const QFontMetrics bottom(FiscalSheetStyle::font(m_style == Style::queueSheet ? TextStyle::caption : TextStyle::caption2));
    // The wait block drops the second line when there is no customer; the painting below tests the
    // same role, and the two must stay in step.
    const bool twoLines = m_style == Style::queueSheet || !index.data(FiscalQueueModel::ContactRole).toString().isEmpty();
    const int padding = m_style == Style::queueSheet ? 12 : 10;
    int height = top.height() + (twoLines ? bottom.height() + 3 : 0);
    // The right column, total above badge, needs more height than the two text lines. With metrics
    // of 16 and 13, the text takes 32 and this column 39, so the row becomes 39 + 24 padding + 8
    // gap = 71.
    if (m_style == Style::queueSheet)
        height = qMax(height, top.height() + 4 + bottom.height() + 6);
    // No width of its own: the list stretches each row to its width; the
    // width of the moment would outlast a scroll bar's arrival.
    return QSize(160, height + 2 * padding + kGap);
}

// Sizes the pill from its text, then sets it against the right edge of the area and centres it
// vertically. The text gets 8 pixels on each side: a 60 pixel label makes a pill 76 wide. The
// radius of half the height rounds the ends fully. It leaves its own font, pen and brush on the
// painter, so callers set theirs again before drawing more.
void FiscalQueueDelegate::paintBadge(QPainter* painter, const QRect& area, const QString& text, const QColor& tint,
                                     int verticalPadding) const
{
    QFont f;
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    const QFontMetrics fm(f);
    const int w = fm.horizontalAdvance(text) + 16;
    const int h = fm.height() + 2 * verticalPadding;
    const QRect pill(area.right() - w, area.center().y() - h / 2, w, h);
    painter->setPen(Qt::NoPen);
    painter->setBrush(OrbelSurface::withOpacity(tint, 0.14));
    painter->drawRoundedRect(pill, h / 2.0, h / 2.0);
    painter->setFont(f);
    painter->setPen(tint);
    painter->drawText(pill, Qt::AlignCenter, text);
}

void FiscalQueueDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool dark = OrbelSurface::isDark(option.palette);
    // The view uses the same painter for other rows, so the changes made here are undone by the
    // restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The half pixel inset centres the one pixel border on whole pixels. The gap is taken off the
    // bottom only, so it must also be part of the height in the size hint.
    QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5 - kGap);
    const qreal radius = m_style == Style::queueSheet ? 12 : 10;
    painter->setBrush(FiscalSheetStyle::cardFill(dark));
    painter->setPen(m_style == Style::queueSheet ? QPen(FiscalSheetStyle::border(dark), 1) : QPen(Qt::NoPen));
    painter->drawRoundedRect(card, radius, radius);
    // The hover tint goes over the card fill but before any text, which therefore keeps its full
    // colour.
    if (option.state & QStyle::State_MouseOver && m_style == Style::queueSheet) {
        painter->setBrush(OrbelSurface::accentSoft());
        painter->setPen(Qt::NoPen);
        painter->drawRoundedRect(card, radius, radius);
    }

    const int padding = m_style == Style::queueSheet ? 12 : 10;
    QRect inner = card.toRect().adjusted(padding, padding, -padding, -padding);
    const QString invoice = index.data(FiscalQueueModel::InvoiceRole).toString();
    const QString contact = index.data(FiscalQueueModel::ContactRole).toString();
    const QString badge = index.data(FiscalQueueModel::BadgeTextRole).toString();
    const QColor tint = index.data(FiscalQueueModel::BadgeColorRole).value<QColor>();
    const QColor ink = option.palette.color(QPalette::Text);
    const QColor secondary = OrbelSurface::secondaryText(dark);

    if (m_style == Style::waitBlock) {
        const QRect dot(inner.left(), inner.center().y() - 4, 8, 8);
        painter->setPen(Qt::NoPen);
        painter->setBrush(tint);
        painter->drawEllipse(dot);
        // The dot is 8 pixels wide and its right edge is its last pixel, so adding 11 leaves 10
        // clear pixels before the text.
        inner.setLeft(dot.right() + 11);
        paintBadge(painter, inner, badge, tint, 4);

        const QFont top = FiscalSheetStyle::font(TextStyle::callout, true);
        const QFont bottom = FiscalSheetStyle::font(TextStyle::caption2);
        const QFontMetrics topMetrics(top);
        const QFontMetrics bottomMetrics(bottom);
        int y = inner.top();
        // Without a customer the invoice is the only line, so it is centred on the card instead of
        // starting at the top.
        if (contact.isEmpty())
            y = inner.center().y() - topMetrics.height() / 2;
        painter->setFont(top);
        painter->setPen(ink);
        // The 90 pixels held back on the right are for the badge, whose width is not measured
        // here. With the pill's 16 pixels of side room, that suits labels up to about 73 pixels
        // wide.
        painter->drawText(QRect(inner.left(), y, inner.width() - 90, topMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          topMetrics.elidedText(invoice, Qt::ElideRight, inner.width() - 90));
        if (!contact.isEmpty()) {
            painter->setFont(bottom);
            painter->setPen(secondary);
            painter->drawText(QRect(inner.left(), y + topMetrics.height() + 1, inner.width() - 90, bottomMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              bottomMetrics.elidedText(contact, Qt::ElideRight, inner.width() - 90));
        }
    } else {
        const QFont totalFont = FiscalSheetStyle::font(TextStyle::callout, true);
        const QFontMetrics totalMetrics(totalFont);
        const QString total = index.data(FiscalQueueModel::TotalTextRole).toString();
        // A short total still gets 120 pixels, because the badge shares this column. A longer
        // total widens it and narrows the left text: in a 400 pixel interior, an 80 pixel total
        // leaves 400 - 120 - 12 = 268 for the invoice and customer.
        const int rightWidth = qMax(totalMetrics.horizontalAdvance(total), 120);
        const QRect right(inner.right() - rightWidth, inner.top(), rightWidth, inner.height());
        painter->setFont(totalFont);
        painter->setPen(ink);
        painter->drawText(QRect(right.left(), right.top(), right.width(), totalMetrics.height()),
                          Qt::AlignRight | Qt::AlignVCenter, total);
        // The badge is centred in what remains below the total, and the 4 pixel offset is the one
        // counted in the size hint.
        paintBadge(painter, QRect(right.left(), right.top() + totalMetrics.height() + 4, right.width(),
                                  right.height() - totalMetrics.height() - 4),
                   badge, tint, 3);

        const QFont top = FiscalSheetStyle::font(TextStyle::headline);
        const QFont bottom = FiscalSheetStyle::font(TextStyle::caption);
        const QFontMetrics topMetrics(top);
        const QFontMetrics bottomMetrics(bottom);
        const int leftWidth = inner.width() - rightWidth - 12;
        painter->setFont(top);
        painter->setPen(ink);
        painter->drawText(QRect(inner.left(), inner.top(), leftWidth, topMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          topMetrics.elidedText(invoice, Qt::ElideRight, leftWidth));
        painter->setFont(bottom);
        painter->setPen(secondary);
        painter->drawText(QRect(inner.left(), inner.top() + topMetrics.height() + 3, leftWidth, bottomMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          bottomMetrics.elidedText(contactText(contact), Qt::ElideRight, leftWidth));
    }
    painter->restore();
}
