/*
 * Feeds the counter's product grid and paints its tiles. The model turns its list of products into
 * roles such as price text, stock text and picture, and the delegate reads those roles back to
 * draw a cell. Pictures come in lazily: painting asks for ImageRole, which starts a load when the
 * picture is not held yet, and the finished load emits dataChanged so the tile is painted again.
 * Cell height follows from the width and compact flag set on the delegate beforehand.
 */
#include "POSCatalogModel.h"
#include "ui/ScreenText.h"
#include "ui/L10n.h"

#include "ui/POSChrome.h"
#include "ui/Icons.h"
#include "ui/PublicFile.h"

#include <QCoro/QCoroTask>
#include "ui/OrbelSurface.h"
#include "ui/ToneColours.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <limits>

POSCatalogModel::POSCatalogModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// An equal list returns before the reset, because a reset makes the view drop its current index
// and lay everything out again. Pictures already loaded stay in m_images, since they are keyed by
// reference and not by row.
void POSCatalogModel::setItems(const QList<POSProductItem>& items)
{
    if (items == m_items)
        return;
    beginResetModel();
    m_items = items;
    endResetModel();
}

// The pointer leads into m_items, so it holds only until the next setItems(). A row outside the
// list, such as the -1 of an invalid index, gives null.
const POSProductItem* POSCatalogModel::item(int row) const
{
    return row >= 0 && row < m_items.size() ? &m_items[row] : nullptr;
}

int POSCatalogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

// The NaN test comes before the out-of-stock test, so an unreadable stock shows a dash and not the
// out-of-stock words. A stock of 12.7 reads 12.
QString POSCatalogModel::stockText(const POSProductItem& item)
{
    if (!item.tracksStock())
        return {};
    if (item.stock() && std::isnan(*item.stock()))
        return QStringLiteral("\u2014");
    if (item.isOutOfStock())
        return L10n::t(QStringLiteral("pos.outOfStock"));
    const double stock = *item.stock();
    // Just under 2^63 (about 9.223e18): converting a double beyond the range of qint64 is
    // undefined, so larger values are cut to this first.
    constexpr double top = 9.2e18;
    const double clamped = std::min(stock, top);
    return QString::number(qint64(std::trunc(clamped)));
}

int POSCatalogModel::columnsFor(int width)
{
    return width < 340 ? 2 : 4;
}

QVariant POSCatalogModel::data(const QModelIndex& index, int role) const
{
    const POSProductItem* it = item(index.row());
    if (!it)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        // A name of megabytes would be laid out again at every paint.
        return ScreenText::cut(it->name());
    case SkuRole:
        return it->sku();
    case PriceTextRole:
        return POSChrome::money(it->price());
    case StockTextRole:
        return stockText(*it);
    case OutOfStockRole:
        return it->isOutOfStock();
    case PickRole:
        return it->requiresVariationPick();
    case ImageRole: {
        const QString ref = it->imageURL().value_or(QString());
        if (ref.isEmpty())
            return {};
        if (const auto found = m_images.constFind(ref); found != m_images.constEnd())
            return *found;
        requestImage(ref);
        return {};
    }
    case Qt::ToolTipRole:
        return it->name();
    default:
        return {};
    }
}

// Runs from data(), hence const; the const_cast lets the callback emit dataChanged. QCoro::connect
// takes the model as context, so a load that ends after the model is gone does not call the
// lambda.
void POSCatalogModel::requestImage(const QString& reference) const
{
    if (m_requested.contains(reference))
        return;
    // Marked before the load starts, so repaints in the meantime do not start a second one. After
    // a failed load nothing is stored and the tile keeps its icon.
    m_requested.insert(reference);
    auto* self = const_cast<POSCatalogModel*>(this);
    QCoro::connect(PublicFile::loadImage(reference), self, [self, reference](std::optional<QImage> image) {
        if (!image || image->isNull())
            return;
        self->m_images.insert(reference, *image);
        // Rows are looked up now rather than remembered, as setItems() may have changed the list
        // during the load, and several rows can share one picture. The picture is stored first
        // because the repaint reads it from m_images.
        for (int row = 0; row < self->m_items.size(); ++row) {
            if (self->m_items[row].imageURL().value_or(QString()) == reference) {
                const QModelIndex at = self->index(row);
                Q_EMIT self->dataChanged(at, at, {ImageRole});
            }
        }
    });
}

Qt::ItemFlags POSCatalogModel::flags(const QModelIndex& index) const
{
    const POSProductItem* it = item(index.row());
    if (!it)
        return Qt::NoItemFlags;
    // An out-of-stock tile cannot be clicked, whatever the overselling rule.
    return it->isOutOfStock() ? Qt::NoItemFlags : (Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

POSTileDelegate::POSTileDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

namespace {

// The stock's box and the gap after it, beside its words.
constexpr qreal kStockBox = 13;

// The text column: 10 px in from both sides and 10 px below the picture, whose height equals the
// tile's width. The height is 0 because callers use just the top and the horizontal extent.
QRectF detailsRect(const QRectF& tile)
{
    return QRectF(tile.left() + 10, tile.top() + tile.width() + 10, tile.width() - 20, 0);
}

QFont tilePriceFont(QFont font, bool compact)
{
    font.setPixelSize(compact ? 13 : 15);
    font.setWeight(QFont::Bold);
    return font;
}

QFont tileStockFont(QFont font)
{
    font.setPixelSize(9);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

POSTileDelegate::Lines POSTileDelegate::lines(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRectF tile = QRectF(option.rect).adjusted(4, 5, -4, -5);
    const QRectF text = detailsRect(tile);
    QFont nameFont = option.font;
    nameFont.setPixelSize(m_compact ? 11 : 12);
    // The name's two lines take at least 30 px, with 6 px below; the variation hint adds 18, its
    // 12 px box and another 6 px gap. paint() places name and hint with the same figures, so a
    // change here must be made there too.
    qreal y = text.top() + std::max(30.0, QFontMetricsF(nameFont).lineSpacing() * 2) + 6;
    if (index.data(POSCatalogModel::PickRole).toBool())
        y += 18;
    const bool rtl = option.direction == Qt::RightToLeft;
    const QFontMetricsF priceMetrics(tilePriceFont(option.font, m_compact));
    const qreal priceH = priceMetrics.height();
    const qreal priceW = std::min(text.width(), priceMetrics.horizontalAdvance(index.data(POSCatalogModel::PriceTextRole).toString()));
    Lines out;
    // The price starts on the reading side.
    out.price = QRectF(rtl ? text.right() - priceW : text.left(), y, priceW, priceH);
    const qreal skuY = y + priceH + 6;
    out.sku = QRectF(text.left(), skuY, text.width(), 12);
    const QString stock = index.data(POSCatalogModel::StockTextRole).toString();
    if (stock.isEmpty())
        return out;
    const qreal stockW = std::min(text.width(), QFontMetricsF(tileStockFont(option.font)).horizontalAdvance(stock) + kStockBox);
    // At the far end from the price, with a gap between them; where the
    // price leaves no room, at the far end of the SKU's line.
    const bool beside = priceW + 8 + stockW <= text.width();
    const QRectF line = beside ? QRectF(text.left(), y, text.width(), priceH) : out.sku;
    out.stock = QRectF(rtl ? line.left() : line.right() - stockW, line.top(), stockW, line.height());
    if (!beside) {
        const qreal skuW = std::max(0.0, text.width() - stockW - 8);
        out.sku = QRectF(rtl ? text.right() - skuW : text.left(), skuY, skuW, 12);
    }
    return out;
}

QSize POSTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The cell is its width plus a fixed amount for the text, so 150 px gives 150 x 262, or 150 x
    // 254 when compact. Neither argument is read, which lets the pane pass empty ones to size its
    // grid.
    const int details = m_compact ? 104 : 112;
    return QSize(m_tileWidth, m_tileWidth + details);
}

void POSTileDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool dark = POSChrome::isDark();
    const bool out = index.data(POSCatalogModel::OutOfStockRole).toBool();
    const QRectF tile = QRectF(option.rect).adjusted(4, 5, -4, -5);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setOpacity(out ? 0.45 : 1.0);
    QPainterPath shape;
    shape.addRoundedRect(tile, 15, 15);
    p->fillPath(shape, POSChrome::tileFill(dark));
    // Clips to the rounded outline so the square picture does not cover the upper corners.
    p->setClipPath(shape);
    // picture square
    const QRectF picture(tile.left(), tile.top(), tile.width(), tile.width());
    QColor wash = POSChrome::ink();
    wash.setAlphaF(0.035f);
    p->fillRect(picture, wash);
    const QImage image = index.data(POSCatalogModel::ImageRole).value<QImage>();
    if (!image.isNull()) {
        // The picture fills the square and its overflow is cut evenly: for a 142 px square, a 300
        // x 200 image becomes 213 x 142, and the source rectangle starts 35.5 px in from its left.
        const QImage scaled = image.scaled(picture.size().toSize(), Qt::KeepAspectRatioByExpanding,
                                            Qt::SmoothTransformation);
        p->drawImage(picture.topLeft(), scaled,
                     QRectF((scaled.width() - picture.width()) / 2, (scaled.height() - picture.height()) / 2,
                            picture.width(), picture.height()));
    } else {
        const int s = int(picture.width() * 0.34);
        p->drawPixmap(QPointF(picture.center().x() - s / 2.0, picture.center().y() - s / 2.0),
                      Icons::tinted(QStringLiteral("shippingbox.fill"), s, OrbelSurface::accent()));
    }
    p->setClipping(false);
    // details
    const QRectF text = detailsRect(tile);
    QFont nameFont = option.font;
    nameFont.setPixelSize(m_compact ? 11 : 12);
    nameFont.setWeight(QFont::DemiBold);
    p->setFont(nameFont);
    p->setPen(POSChrome::strongText(dark));
    const QRectF nameRect(text.left(), text.top(), text.width(), std::max(30.0, QFontMetricsF(nameFont).lineSpacing() * 2));
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                index.data(POSCatalogModel::NameRole).toString());
    if (index.data(POSCatalogModel::PickRole).toBool()) {
        QFont small = option.font;
        small.setPixelSize(9);
        small.setWeight(QFont::Bold);
        p->setFont(small);
        p->setPen(ToneColours::accentText(dark));
        p->drawText(QRectF(text.left(), nameRect.bottom() + 6, text.width(), 12), Qt::AlignLeft | Qt::AlignVCenter,
                    L10n::t(QStringLiteral("pos.chooseVariant")));
    }
    const Lines at = lines(option, index);
    p->setFont(tilePriceFont(option.font, m_compact));
    p->setPen(ToneColours::accentText(dark));
    // Needs AlignAbsolute: lines() has already mirrored the box for right-to-left, and a plain
    // AlignLeft could be mirrored again by the painter's direction.
    p->drawText(at.price, Qt::AlignAbsolute | Qt::AlignLeft | Qt::AlignVCenter, index.data(POSCatalogModel::PriceTextRole).toString());
    const QString stock = index.data(POSCatalogModel::StockTextRole).toString();
    if (!stock.isEmpty()) {
        p->setFont(tileStockFont(option.font));
        const QColor c = out ? POSChrome::foreground(POSChrome::danger()) : option.palette.color(QPalette::PlaceholderText);
        p->setPen(c);
        // The box leads the words on the reading side.
        const bool rtl = option.direction == Qt::RightToLeft;
        // The icon is 10 px wide and kStockBox reserves 13, which leaves a 3 px gap to the words.
        const QRectF words = at.stock.adjusted(rtl ? 0 : kStockBox, 0, rtl ? -kStockBox : 0, 0);
        const qreal boxLeft = rtl ? at.stock.right() - 10 : at.stock.left();
        p->drawText(words, Qt::AlignAbsolute | Qt::AlignLeft | Qt::AlignVCenter, stock);
        p->drawPixmap(QPointF(boxLeft, at.stock.center().y() - 5), Icons::tinted(QStringLiteral("shippingbox.fill"), 10, c));
    }
    const QString sku = index.data(POSCatalogModel::SkuRole).toString();
    if (!sku.isEmpty()) {
        QFont skuFont = option.font;
        skuFont.setPixelSize(9);
        skuFont.setWeight(QFont::Medium);
        p->setFont(skuFont);
        p->setPen(OrbelSurface::smallText(dark));
        p->drawText(at.sku, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(skuFont).elidedText(sku, Qt::ElideRight, at.sku.width()));
    }
    // outline
    p->setOpacity(out ? 0.45 : 1.0);
    QColor outline = out ? QColor(255, 0, 0, int(0.3 * 255))
                         : (dark ? QColor(255, 255, 255, int(0.08 * 255)) : QColor(255, 255, 255, int(0.48 * 255)));
    p->setPen(QPen(outline, 1));
    p->setBrush(Qt::NoBrush);
    p->drawPath(shape);
    // The hovered tile, and the one the arrow keys mark.
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus) && !out) {
        QColor hover = OrbelSurface::accent();
        hover.setAlphaF(0.5f);
        p->setPen(QPen(hover, 1.5));
        p->drawPath(shape);
    }
    p->restore();
}
