/*
 * Serves catalogue items to a Qt view as a flat list, formatting each text when the view asks for
 * it. Pictures come later: the first request for an address returns nothing and starts a load, and
 * the finished image is cached and announced with dataChanged, so the view asks again. The picture
 * caches are mutable because data() is const.
 */
#include "catalog/ProductListModel.h"
#include "ui/ScreenText.h"

#include "core/DisplayFormat.h"

#include "ui/PublicFile.h"

#include <QPointer>

#include <cmath>

ProductListModel::ProductListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// The reset makes views drop their selection and indexes. The loaded pictures stay, so the same
// addresses are not fetched again.
void ProductListModel::setItems(const QList<CatalogItem>& items)
{
    beginResetModel();
    m_items = items;
    endResetModel();
}

int ProductListModel::rowOfVariation(qint64 variationId) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).variationId == variationId)
            return int(i);
    }
    return -1;
}

int ProductListModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children, so any valid parent has zero rows.
    return parent.isValid() ? 0 : int(m_items.size());
}

QString ProductListModel::subtitle(const CatalogItem& item)
{
    QStringList parts;
    // A missing or empty part is skipped together with its separator, so a lone category shows
    // without a dot.
    for (const auto& part : {item.brandName, item.categoryName}) {
        if (part && !part->isEmpty())
            parts << *part;
    }
    return parts.join(QStringLiteral(" · "));
}

QString ProductListModel::stockText(const CatalogItem& item)
{
    if (!item.enableStock)
        return QStringLiteral("—");
    // Halves round away from zero: 2.5 shows as 3. StockAlertRole tests the unrounded quantity.
    return DisplayFormat::quantity(std::round(item.qty));
}

QVariant ProductListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const CatalogItem& item = m_items.at(index.row());
    switch (role) {
    // What a row can show of the name: a huge one is laid out at every paint.
    case Qt::DisplayRole: return ScreenText::cut(item.name);
    case Qt::ToolTipRole: return ScreenText::cut(item.name);
    // Carries the variation's id, not the whole item.
    case ItemRole: return QVariant::fromValue(item.variationId);
    case SubtitleRole: return subtitle(item);
    // The row stands for the product: its own code, as the detail shows it.
    case SkuRole: return item.productCode().isEmpty() ? QStringLiteral("—") : item.productCode();
    case PriceRole: return DisplayFormat::money(item.price);
    case StockRole: return stockText(item);
    case StockAlertRole: return item.enableStock && item.qty <= 0;
    case PictureRole: {
        if (!item.imageURL || item.imageURL->isEmpty())
            return {};
        const auto found = m_pictures.constFind(*item.imageURL);
        // A null image records a load that failed. It gives no picture and is not tried again.
        if (found != m_pictures.constEnd())
            return found->isNull() ? QVariant() : QVariant(*found);
        loadPicture(*item.imageURL);
        return {};
    }
    default: return {};
    }
}

void ProductListModel::loadPicture(const QString& reference) const
{
    // Repaints and rows that share an address would otherwise start the same load again.
    if (m_loading.contains(reference))
        return;
    m_loading.insert(reference);
    auto* self = const_cast<ProductListModel*>(this);
    // The model is the context object, so the callback is dropped if the model is destroyed first.
    QCoro::connect(PublicFile::loadImage(reference), self, [self, reference](std::optional<QImage> image) {
        self->m_loading.remove(reference);
        self->m_pictures.insert(reference, image.value_or(QImage()));
        // Rows are searched by address because setItems() may have replaced them during the load,
        // and several can share one picture.
        for (qsizetype i = 0; i < self->m_items.size(); ++i) {
            if (self->m_items.at(i).imageURL == reference) {
                const QModelIndex at = self->index(int(i));
                Q_EMIT self->dataChanged(at, at, {PictureRole});
            }
        }
    });
}
