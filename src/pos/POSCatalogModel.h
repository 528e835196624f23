#pragma once

#include "core/POSProductItem.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QList>
#include <QStyledItemDelegate>

// The counter's catalogue tiles: one row per product of the shown catalogue.
class POSCatalogModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        SkuRole,
        PriceTextRole,
        StockTextRole,   // "Sin stock", the whole stock, or empty (no tracking)
        OutOfStockRole,
        PickRole,        // needs a variation pick
        ImageRole,       // the picture once loaded (QImage), else null
    };
    explicit POSCatalogModel(QObject* parent = nullptr);

    // Replaces the tiles; rows that stay keep their place (no reset when equal).
    void setItems(const QList<POSProductItem>& items);
    const QList<POSProductItem>& items() const { return m_items; }
    const POSProductItem* item(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The stock label of a tile: "Sin stock" when out of stock, the stock
    // with its fraction dropped, empty without tracking. A stock the server
    // gave unreadable (NaN) reads "—"; one beyond 64 bits as the bound
    // it passes.
    static QString stockText(const POSProductItem& item);
    // Columns of a grid area this many pixels wide: 2 below 340, else 4.
    static int columnsFor(int width);

private:
    void requestImage(const QString& reference) const;

    QList<POSProductItem> m_items;
    // Pictures load when a tile first asks for one (only drawn tiles do).
    mutable QHash<QString, QImage> m_images;
    mutable QSet<QString> m_requested;
};

// Draws a catalogue tile: picture square, name, variation hint, price,
// stock label and SKU; out-of-stock tiles dimmed with a red outline.
class POSTileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit POSTileDelegate(QObject* parent = nullptr);
    void setCompact(bool compact) { m_compact = compact; }
    void setTileWidth(int width) { m_tileWidth = width; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a tile draws its price, its stock (with its box) and its SKU: the
    // stock beside the price while both fit the tile, else at the far end of
    // the SKU's line, the SKU cut short before it.
    struct Lines {
        QRectF price;
        QRectF stock;
        QRectF sku;
    };
    Lines lines(const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    bool m_compact = false;
    int m_tileWidth = 150;
};
