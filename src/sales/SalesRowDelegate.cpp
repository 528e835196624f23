/*
 * Measures and draws one list row from the roles of its model index, with font, palette and
 * direction taken from the style option. The height is worked out first, from the same fonts and
 * gaps that the drawing later steps through, so a change to a line, gap or scale in one must be
 * made in the other. Drawing goes from back to front: card, tile, icon, then the text lines, with
 * a running y that moves down after each line. Mirroring for right-to-left is done by hand on each
 * rectangle. The icon cache is the only state kept between rows.
 */
#include "sales/SalesRowDelegate.h"

#include "sales/SalesListModel.h"
#include "ui/Contrast.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kPad = 10;
constexpr int kGap = 6; // between cards
constexpr int kTile = 34;
constexpr int kMinRowWidth = 160;

// Scales in points, so the base font needs a point size: pointSizeF() is -1 for a font set in
// pixels.
QFont sized(const QFont& base, qreal scale, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * scale);
    f.setWeight(weight);
    return f;
}

} // namespace

// Adds up the lines that paint() will draw; the date and the error count only when they have text.
// With line heights of 18, 16 and 13, a row with both needs 18+4+16, then 4+13, then 4+26, which
// is 85; padding and gap make it 111. The tile's height is the minimum for the content.
QSize SalesRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics head(sized(option.font, 1.1, QFont::DemiBold));
    const QFontMetrics body(option.font);
    const QFontMetrics small(sized(option.font, 0.85));
    int h = head.height() + 4 + body.height();
    if (!index.data(SalesListModel::DateRole).toString().isEmpty())
        h += 4 + small.height();
    if (!index.data(SalesListModel::LastErrorRole).toString().isEmpty())
        h += 4 + 2 * small.height();
    // No width of its own: the list stretches each card to its column. The
    // width of the moment would outlast a scroll bar's arrival and push the
    // cards past the column's edge (past the left one in Arabic).
    return QSize(kMinRowWidth, qMax(h, kTile) + 2 * kPad + kGap);
}

void SalesRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool dark = OrbelSurface::isDark(option.palette);
    // Selection is read from the model, not from the view's own selection state in the option.
    const bool selected = index.data(SalesListModel::SelectedRole).toBool();
    const QColor accent = OrbelSurface::accent();
    // The gap below the card is taken out of the row's own rectangle. The half-pixel inset puts
    // the 1-wide outline on whole pixels instead of blurring it across two.
    const QRectF card = QRectF(option.rect.adjusted(0, 0, 0, -kGap)).adjusted(0.5, 0.5, -0.5, -0.5);

    painter->setPen(QPen(selected ? OrbelSurface::withOpacity(accent, 0.5) : OrbelSurface::outline(dark), 1));
    painter->setBrush(selected ? OrbelSurface::accentSoft() : OrbelSurface::fieldFill(dark));
    painter->drawRoundedRect(card, 12, 12);

    const QRect inner = card.toRect().adjusted(kPad, kPad, -kPad, -kPad);
    const bool rtl = option.direction == Qt::RightToLeft;
    // The tile on the reading side: the right in Arabic.
    const QRect tile(rtl ? inner.right() - kTile + 1 : inner.left(), inner.top() + (inner.height() - kTile) / 2, kTile, kTile);
    painter->setPen(Qt::NoPen);
    painter->setBrush(selected ? OrbelSurface::withOpacity(accent, 0.18) : OrbelSurface::withOpacity(OrbelSurface::accentSoft(), 0.14 * 0.7));
    painter->drawRoundedRect(tile, 9, 9);
    const QString symbol = index.data(SalesListModel::QuotationModeRole).toBool() ? QStringLiteral("doc.text.fill")
                                                                                 : QStringLiteral("receipt.fill");
    const QColor ink = selected ? accent : OrbelSurface::secondaryText(dark);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The colour is part of the key, so a selected row or a change of theme gets its own pixmap,
    // never a stale one.
    const QString key = symbol + QLatin1Char('|') + ink.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(ratio);
    auto cached = m_icons.constFind(key);
    if (cached == m_icons.constEnd())
        cached = m_icons.insert(key, Icons::tinted(symbol, 15, ink, ratio));
    const QPixmap& icon = *cached;
    painter->drawPixmap(tile.center() - QPoint(7, 7), icon);

    const QColor text = OrbelSurface::ink(dark);
    const QColor secondary = OrbelSurface::secondaryText(dark);
    // QRect::right() is the last pixel inside, so 11 leaves ten clear pixels: a tile ending at 43
    // puts the text at 54.
    const int x = rtl ? inner.left() : tile.right() + 11;
    const int width = rtl ? tile.left() - 11 - x : inner.right() - x;
    int y = inner.top();
    // Absolute sides: the rectangles below are mirrored already, and the
    // painter would flip a relative side a second time in an Arabic window.
    const Qt::Alignment lead = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    const Qt::Alignment trail = Qt::AlignAbsolute | (rtl ? Qt::AlignLeft : Qt::AlignRight);

    const QFont headFont = sized(option.font, 1.1, QFont::DemiBold);
    const QFontMetrics head(headFont);
    const QString total = index.data(SalesListModel::TotalTextRole).toString();
    painter->setFont(headFont);
    painter->setPen(text);
    // The total is drawn whole and the invoice number gives way. With a width of 200 and a total
    // of 60, the number is elided to 132 and, in right-to-left, starts at x + 68.
    const int totalWidth = head.horizontalAdvance(total);
    painter->drawText(QRect(x, y, width, head.height()), trail | Qt::AlignVCenter, total);
    // The invoice number keeps clear of the total, on whichever side that stands.
    painter->drawText(QRect(rtl ? x + totalWidth + 8 : x, y, width - totalWidth - 8, head.height()), lead | Qt::AlignVCenter,
                      head.elidedText(index.data(SalesListModel::InvoiceRole).toString(), Qt::ElideRight, width - totalWidth - 8));
    y += head.height() + 4;

    const QFontMetrics body(option.font);
    QFont capsuleFont = sized(option.font, 0.8, QFont::DemiBold);
    const QFontMetrics cap(capsuleFont);
    const QString label = index.data(SalesListModel::StatusLabelRole).toString();
    const QColor tint = index.data(SalesListModel::StatusColorRole).value<QColor>();
    const int capWidth = cap.horizontalAdvance(label) + 14;
    const int capHeight = cap.height() + 4;
    // Centred on the contact's line, and may stand slightly above and below it; y still advances
    // by the text line alone.
    const QRect capsule(rtl ? x : x + width - capWidth, y + (body.height() - capHeight) / 2, capWidth, capHeight);
    painter->setPen(Qt::NoPen);
    painter->setBrush(OrbelSurface::withOpacity(tint, 0.16));
    painter->drawRoundedRect(capsule, capHeight / 2.0, capHeight / 2.0);
    painter->setFont(capsuleFont);
    // The word in the capsule's hue, in the shade that reads on the capsule.
    const QColor capsuleFill = Contrast::over(OrbelSurface::withOpacity(tint, 0.16), OrbelSurface::fieldFill(dark));
    // The fill is translucent, so contrast is judged against the opaque colour it makes over the
    // field.
    painter->setPen(Contrast::readableOn(tint, capsuleFill, Contrast::kText + 0.1));
    painter->drawText(capsule, Qt::AlignCenter, label);
    painter->setFont(option.font);
    painter->setPen(secondary);
    painter->drawText(QRect(rtl ? x + capWidth + 8 : x, y, width - capWidth - 8, body.height()), lead | Qt::AlignVCenter,
                      body.elidedText(index.data(SalesListModel::ContactRole).toString(), Qt::ElideRight, width - capWidth - 8));
    y += body.height();

    const QFont smallFont = sized(option.font, 0.85);
    const QFontMetrics small(smallFont);
    painter->setFont(smallFont);
    const QString date = index.data(SalesListModel::DateRole).toString();
    // Without a date y stays put, and the error takes its place, as the height was measured.
    if (!date.isEmpty()) {
        y += 4;
        painter->drawText(QRect(x, y, width, small.height()), lead | Qt::AlignVCenter, date);
        y += small.height();
    }
    const QString error = index.data(SalesListModel::LastErrorRole).toString();
    if (!error.isEmpty()) {
        y += 4;
        painter->setPen(QColor(220, 53, 69));
        // Wrapped, not elided, within the two lines that sizeHint() reserved.
        painter->drawText(QRect(x, y, width, 2 * small.height()), lead | Qt::TextWordWrap, error);
    }
    painter->restore();
}
