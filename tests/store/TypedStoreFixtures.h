/*
 * Reads, writes and builds test data for the typed stores: the query helpers and run() share the
 * one SQLite store behind db(), while item(), object() and json() work on plain values without
 * touching it.
 */
#pragma once

// Small helpers for the typed stores' tests: every test process has its own
// home, so AppDatabase::shared() starts on a fresh database.

#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/SQLiteStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariantList>

namespace typedtest {

inline AppDatabase& db()
{
    return AppDatabase::shared();
}

// Each row overwrites the value, so the first column of the last row wins. With no row the result
// stays a null string, and the numeric readers below stay at 0, so there a missing row reads like
// a stored zero.
inline QString text(const QString& sql, const QVariantList& binds = {})
{
    QString value;
    db().store()->query(sql, binds, [&](const SQLiteRow& row) { value = row.text(0); });
    return value;
}

inline qint64 integer(const QString& sql, const QVariantList& binds = {})
{
    qint64 value = 0;
    db().store()->query(sql, binds, [&](const SQLiteRow& row) { value = row.int64(0); });
    return value;
}

inline double real(const QString& sql, const QVariantList& binds = {})
{
    double value = 0;
    db().store()->query(sql, binds, [&](const SQLiteRow& row) { value = row.real(0); });
    return value;
}

inline void run(const QString& sql, const QVariantList& binds = {})
{
    db().store()->run(sql, binds);
}

inline QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

inline QString json(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

inline CatalogItem item(qint64 productId, qint64 variationId, const QString& name, double qty = 10,
                        bool enableStock = true, double price = 5)
{
    CatalogItem out;
    out.productId = productId;
    out.variationId = variationId;
    out.name = name;
    // The SKU follows the variation alone: variation 12 gives "SKU12" whatever the product.
    out.sku = QStringLiteral("SKU%1").arg(variationId);
    out.price = price;
    out.qty = qty;
    out.enableStock = enableStock;
    return out;
}

inline void addLocation(qint64 id, const QString& name, const QString& json = QString())
{
    // A null json is bound as an invalid QVariant, an empty but non-null one as a string, so the
    // two stay distinct.
    run(QStringLiteral("INSERT INTO ob_desk(id,name,json) VALUES(?,?,?)"),
        {id, name, json.isNull() ? QVariant() : QVariant(json)});
}

} // namespace typedtest
