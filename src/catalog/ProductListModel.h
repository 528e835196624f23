#pragma once

#include "store/CatalogItem.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QSet>

// The rows of the products list: one per product of the local catalogue,
// with the texts a row shows and its picture, loaded once per address.
class ProductListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        ItemRole = Qt::UserRole + 1,
        SubtitleRole,
        SkuRole,
        PriceRole,
        StockRole,
        StockAlertRole, // stock tracked and 0 or less: shown in red
        PictureRole,
    };

    explicit ProductListModel(QObject* parent = nullptr);

    void setItems(const QList<CatalogItem>& items);
    const QList<CatalogItem>& items() const { return m_items; }
    int rowOfVariation(qint64 variationId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    static QString subtitle(const CatalogItem& item);
    static QString stockText(const CatalogItem& item);

private:
    void loadPicture(const QString& reference) const;

    QList<CatalogItem> m_items;
    mutable QHash<QString, QImage> m_pictures;
    mutable QSet<QString> m_loading;
};
