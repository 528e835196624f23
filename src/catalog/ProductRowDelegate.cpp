/*
 * Draws one product row by hand and tells the list how tall a row is. Positions are counted in
 * pixels from the leading edge: the picture, then the name block, then three fixed columns that
 * are packed against the trailing edge. The name takes whatever width is left between them. A
 * local helper mirrors these positions for right-to-left windows, so the layout is worked out once
 * for both directions. The content comes from the model's roles at the moment of painting, and
 * nothing is kept between calls.
 */
#include "catalog/ProductRowDelegate.h"

#include "catalog/CatalogLook.h"
#include "catalog/ProductListModel.h"
#include "ui/Contrast.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/ToneColours.h"

#include <QPainter>
#include <QPainterPath>

// There are two fixed sets and no sliding scale. From 600 pixels up the right-hand block takes 88
// + 78 + 72 + 3 * 12 + 14 = 288 pixels; below that it takes 64 + 72 + 48 + 3 * 8 + 14 = 222. A row
// of 600 thus leaves 242 pixels for the name, and one of 599 leaves 307.
ProductRowDelegate::Columns ProductRowDelegate::columns(int rowWidth)
{
    if (rowWidth >= 600)
        return {};
    // The values follow the field order of Columns: SKU, price, stock, gap. Reordering the struct
    // would swap widths here without a compile error.
    return {64, 72, 48, 8};
}

void ProductRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The list's transparent background hides the window colour: read the
    // scheme from the text colour instead.
    const bool dark = option.palette.color(QPalette::Text).lightnessF() > 0.5;
    // The view paints its other rows with the same painter, so the pens, fonts and clip set below
    // must not outlive this call.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (option.state & QStyle::State_Selected)
        painter->fillRect(r, OrbelSurface::withOpacity(OrbelSurface::accent(), dark ? 0.22 : 0.12));
    // Divider under the row.
    painter->setPen(OrbelSurface::withOpacity(option.palette.color(QPalette::Text), 0.12));
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());

    const bool rtl = option.direction == Qt::RightToLeft;
    // Here x is the distance from the leading edge, which is the right edge in a right-to-left
    // window. The code below passes the same x for both directions.
    const auto place = [&](int x, int width) {
        return rtl ? QRect(r.right() - x - width, r.top(), width, r.height()) : QRect(r.left() + x, r.top(), width, r.height());
    };
    const int pad = 14;
    const Columns cols = columns(r.width());
    const int stockW = cols.stock, priceW = cols.price, skuW = cols.sku, gap = cols.gap;
    const int rightBlock = stockW + priceW + skuW + 3 * gap + pad;

    // Picture.
    const QRect picture = place(pad, 44).adjusted(0, (r.height() - 44) / 2, 0, -(r.height() - 44) / 2);
    // With the 62 pixels of sizeHint() the rectangle above loses 9 at the top and 9 at the bottom,
    // which leaves a centred square of 44.
    QPainterPath clip;
    clip.addRoundedRect(picture, 9, 9);
    painter->fillPath(clip, CatalogLook::insetFill(dark));
    const QVariant image = index.data(ProductListModel::PictureRole);
    if (image.canConvert<QImage>() && !image.value<QImage>().isNull()) {
        painter->setClipPath(clip);
        // The image is scaled to device pixels, so that it stays sharp on a dense screen: at a
        // ratio of 2 the square of 44 asks for 88.
        painter->drawImage(picture, image.value<QImage>().scaled(picture.size() * painter->device()->devicePixelRatioF(),
                                                                   Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        // The texts that follow lie outside the picture and would be cut away if the clip stayed
        // on.
        painter->setClipping(false);
    } else {
        painter->drawPixmap(picture.center() - QPoint(10, 10),
                            Icons::tinted(QStringLiteral("cube.box"), 20, OrbelSurface::withOpacity(OrbelSurface::accent(), 0.6)));
    }

    // Name and subtitle.
    const int textX = pad + 44 + 12;
    // In rows narrower than 332 pixels less than 40 would remain; the floor keeps the width usable
    // for eliding even when the difference turns negative.
    const int textW = std::max(40, r.width() - textX - rightBlock);
    QFont nameFont = option.font;
    nameFont.setPixelSize(13);
    nameFont.setWeight(QFont::DemiBold);
    const QString subtitle = index.data(ProductListModel::SubtitleRole).toString();
    const QRect nameRect = place(textX, textW);
    painter->setFont(nameFont);
    painter->setPen(option.palette.color(QPalette::Text));
    // Absolute sides: the rectangles are mirrored already by place(), and the
    // painter would flip a relative side a second time in an Arabic window.
    const Qt::Alignment leadSide = Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
    const Qt::Alignment trailSide = Qt::AlignAbsolute | (rtl ? Qt::AlignLeft : Qt::AlignRight);
    const Qt::Alignment lead = leadSide | Qt::AlignVCenter;
    const QString name = QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textW);
    if (subtitle.isEmpty()) {
        painter->drawText(nameRect, lead, name);
    } else {
        // The two lines meet near the middle: in a row of 62 the name sits at the bottom of the
        // first 33 pixels, and the subtitle starts 32 pixels down.
        painter->drawText(nameRect.adjusted(0, 0, 0, -r.height() / 2 + 2), leadSide | Qt::AlignBottom, name);
        QFont small = option.font;
        small.setPixelSize(11);
        painter->setFont(small);
        painter->setPen(OrbelSurface::smallText(dark));
        painter->drawText(nameRect.adjusted(0, r.height() / 2 + 1, 0, 0), leadSide | Qt::AlignTop,
                          QFontMetrics(small).elidedText(subtitle, Qt::ElideRight, textW));
    }

    // SKU, price, stock.
    int x = r.width() - rightBlock + gap;
    QFont mono = option.font;
    mono.setPixelSize(11);
    mono.setFamily(QStringLiteral("monospace"));
    painter->setFont(mono);
    painter->setPen(OrbelSurface::smallText(dark));
    painter->drawText(place(x, skuW), lead,
                      QFontMetrics(mono).elidedText(index.data(ProductListModel::SkuRole).toString(), Qt::ElideRight, skuW));
    // In a row of 600 the SKU starts at 324, the price at 424 and the stock at 514. The stock ends
    // at 586, which leaves the 14 of pad.
    x += skuW + gap;
    QFont price = option.font;
    price.setPixelSize(13);
    price.setWeight(QFont::DemiBold);
    painter->setFont(price);
    painter->setPen(ToneColours::accentText(dark));
    const Qt::Alignment trail = trailSide | Qt::AlignVCenter;
    painter->drawText(place(x, priceW), trail, index.data(ProductListModel::PriceRole).toString());
    x += priceW + gap;
    price.setWeight(QFont::Bold);
    painter->setFont(price);
    // The alert red in the shade that reads on the list in either scheme.
    const QColor alert = Contrast::readableOn(QColor(Qt::red), dark ? QColor(0x1f, 0x25, 0x30) : QColor(Qt::white),
                                              Contrast::kText + 0.1);
    painter->setPen(index.data(ProductListModel::StockAlertRole).toBool() ? alert : option.palette.color(QPalette::Text));
    painter->drawText(place(x, stockW), trail, index.data(ProductListModel::StockRole).toString());
    painter->restore();
}

QSize ProductRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // No width of its own: the list stretches each row to its column. The
    // width of the moment would outlast a scroll bar's arrival and push the
    // rows past the column's edge.
    return QSize(160, 62);
}
