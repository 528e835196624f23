/*
 * Draws a purchase as a rounded card in a list and reserves the row height it needs. Text and
 * state are read through the roles of PurchasesListModel, then painted from back to front: card,
 * accent bar, and three lines of text from top to bottom. On the first two lines the item on the
 * right is measured first and the text on the left is shortened to the room that remains. sizeHint
 * and paint share the same paddings and gaps, so a change to one has to be made in the other.
 */
#include "purchases/PurchaseRowDelegate.h"

#include "purchases/PurchaseLook.h"
#include "purchases/PurchasesListModel.h"
#include "ui/Contrast.h"
#include "ui/OrbelSurface.h"

#include <QPainter>
#include <QPainterPath>

// Letter case is ignored. Every other code, the empty one included, gets red, so an unknown status
// is never coloured as paid.
QColor PurchaseRowDelegate::badgeColor(const QString& paymentStatus)
{
    const QString code = paymentStatus.toLower();
    if (code == QLatin1String("paid"))
        return PurchaseLook::green();
    if (code == QLatin1String("partial"))
        return PurchaseLook::orange();
    return PurchaseLook::red();
}

QSize PurchaseRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFontMetrics fm(option.font);
    // Three lines, 20 for the card's padding above and below, 8 for two gaps of 4 between the
    // lines and 6 for the space under the card. A font 16 high gives 48 + 20 + 8 + 6 = 82.
    return QSize(200, 20 + fm.height() * 3 + 8 + 6);
}

void PurchaseRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool dark = OrbelSurface::isDark(option.palette);
    const bool selected = index.data(PurchasesListModel::SelectedRole).toBool();
    // The view uses one painter for its rows, so the pen, font and hints set here must be restored
    // at the end. An early return in between would carry them into the next row.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The half pixel centres the one-pixel border on the pixel grid, which keeps it sharp. The
    // further 6 at the bottom are the gap to the next card: a row 82 high holds a card 75 high.
    const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -6.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 10, 10);
    // The selected card is the accent's tint laid over the card, painted
    // opaque: the badge's word is then chosen against the colour that is
    // really under it.
    const QColor cardGround = selected ? Contrast::over(OrbelSurface::accentSoft(), PurchaseLook::cardFill(dark))
                                       : PurchaseLook::cardFill(dark);
    p->fillPath(shape, cardGround);
    p->setPen(QPen(selected ? OrbelSurface::withOpacity(OrbelSurface::accent(), 0.4) : PurchaseLook::cardBorder(dark), 1));
    p->drawPath(shape);

    const QRectF inner = card.adjusted(10, 10, -10, -10);
    if (selected) {
        QPainterPath bar;
        // The bar is at most 44 high and shorter when the card has less room inside.
        bar.addRoundedRect(QRectF(inner.left(), inner.top(), 3, std::min(44.0, inner.height())), 2, 2);
        p->fillPath(bar, OrbelSurface::accent());
    }
    // Room for the bar, 3 wide, and a gap of 10. It is kept on unselected rows too, so the text
    // does not shift when a row is selected.
    const QRectF text = inner.adjusted(13, 0, 0, 0);
    QFont headline = option.font;
    headline.setBold(true);
    const QFontMetrics hfm(headline);
    const QFontMetrics fm(option.font);
    // The taller of the bold and the plain font sets the step for all lines, so neither is
    // clipped.
    const double lineHeight = std::max(hfm.height(), fm.height());
    const QColor ink = option.palette.color(QPalette::Text);
    const QColor secondary = OrbelSurface::smallText(dark);

    QRectF line(text.left(), text.top(), text.width(), lineHeight);
    p->setFont(headline);
    p->setPen(ink);
    const QString total = index.data(PurchasesListModel::TotalTextRole).toString();
    p->drawText(line, Qt::AlignRight | Qt::AlignVCenter, total);
    const double refWidth = line.width() - hfm.horizontalAdvance(total) - 10;
    p->drawText(QRectF(line.left(), line.top(), refWidth, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                hfm.elidedText(index.data(PurchasesListModel::RefNoRole).toString(), Qt::ElideRight, int(refWidth)));

    line.translate(0, lineHeight + 4);
    QFont badgeFont = option.font;
    badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.8);
    badgeFont.setBold(true);
    const QFontMetrics bfm(badgeFont);
    const QString word = index.data(PurchasesListModel::PayLabelRole).toString();
    // The word gets 7 on each side and 2 above and below. The badge is then set against the right
    // edge, centred on its line.
    const QSizeF badgeSize(bfm.horizontalAdvance(word) + 14, bfm.height() + 4);
    const QRectF badge(line.right() - badgeSize.width(), line.center().y() - badgeSize.height() / 2, badgeSize.width(),
                       badgeSize.height());
    QPainterPath capsule;
    capsule.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    const QColor tone = badgeColor(index.data(PurchasesListModel::PaymentStatusRole).toString());
    p->fillPath(capsule, OrbelSurface::withOpacity(tone, 0.16));
    p->setFont(badgeFont);
    // The word in its badge's hue, in the shade that reads on the tinted
    // capsule (the plain red is too dark on the dark card).
    p->setPen(Contrast::readableOn(tone, Contrast::over(OrbelSurface::withOpacity(tone, 0.16), cardGround),
                                   Contrast::kText + 0.4));
    p->drawText(badge, Qt::AlignCenter, word);
    p->setFont(option.font);
    p->setPen(secondary);
    // The supplier stops 8 short of the badge, whose width varies with its word.
    const double supplierWidth = badge.left() - line.left() - 8;
    p->drawText(QRectF(line.left(), line.top(), supplierWidth, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(index.data(PurchasesListModel::SupplierRole).toString(), Qt::ElideRight, int(supplierWidth)));

    line.translate(0, lineHeight + 4);
    QFont caption = option.font;
    caption.setPointSizeF(caption.pointSizeF() * 0.82);
    p->setFont(caption);
    // Drawn in the secondary colour, which is still the pen set for the supplier.
    p->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, index.data(PurchasesListModel::StatusLineRole).toString());
    p->restore();
}
