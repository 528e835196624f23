// The invoice records kept with local sales (ob_ticket.payload): the record
// the counter writes, and a stored record completed from the local
// catalogue, contacts and locations for paper and the detail.
#include "store/AppDatabase.h"

#include "core/DisplayFormat.h"
#include "core/InvoiceNumber.h"
#include "core/JSONValue.h"
#include "core/SQLiteError.h"
#include "core/StoredSaleFigures.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "store/PayloadLookups_p.h"
#include "store/SaleRows_p.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"
#include "store/TypedStoreSupport_p.h"

#include <QJsonArray>
#include <QJsonDocument>

using typedstore::live;
using typedstore::parseObject;

namespace {

QJsonObject recordContactObject(const LocalContact& contact)
{
    return QJsonObject{{QStringLiteral("id"), contact.id},
                       {QStringLiteral("name"), contact.name},
                       {QStringLiteral("mobile"), contact.mobile},
                       {QStringLiteral("type"), contact.type}};
}

std::optional<QString> recordTextOf(const QJsonObject& object, const QString& key)
{
    return JSONValue::toString(object.value(key));
}

} // namespace

// ---- invoice records -----------------------------------------------------------------

QByteArray AppDatabase::displayRecord(const QString& uuid, const QString& invoiceNo, qint64 locationId,
                                      const std::optional<LocalContact>& contact, double total,
                                      const QString& createdAt, const QJsonObject& sale, const QList<SaleLine>& lines)
{
    const QJsonValue payments =
        sale.contains(QStringLiteral("payments")) ? sale.value(QStringLiteral("payments")) : QJsonValue(QJsonArray());

    // The record's kind decides the status, as the server files it: drafts and
    // quotations are drafts, parked sales are final and suspended.
    QString status = recordTextOf(sale, QStringLiteral("status")).value_or(QStringLiteral("final"));
    if (status != QLatin1String("draft"))
        status = QStringLiteral("final");
    double paid = 0;
    for (const QJsonObject& payment : JSONValue::toArray(payments))
        paid += JSONValue::toDouble(payment.value(QStringLiteral("amount")));
    QString paymentStatus = QStringLiteral("due");
    if (paid > 0.0001)
        paymentStatus = paid + 0.005 >= total ? QStringLiteral("paid") : QStringLiteral("partial");

    // The figures the counter showed, worked out from the sale as the server
    // works them out: each line after its discount (and with its own tax),
    // the invoice discount, and the order tax as what the total holds beyond
    // them. Printed and shown offline, the record says what the sale is.
    const QList<QJsonObject> products = JSONValue::toArray(sale.value(QStringLiteral("products")));
    const bool described = !products.isEmpty() && products.size() == lines.size();
    QList<StoredSaleFigures::Line> figures;
    StoredSaleFigures::Totals sums;
    if (described) {
        // Each line read once, for its own figures and for the sums.
        figures.reserve(products.size());
        for (const QJsonObject& product : products)
            figures.append(StoredSaleFigures::line(product));
        sums = StoredSaleFigures::totals(sale, figures, 0.0);
    }
    const double orderTax = described && total - sums.total > 0.0005 ? total - sums.total : 0.0;

    // The record is the sale as it was sent, every key kept (its flags, its
    // shipping details, its notes, its agent), with the figures worked out
    // over it: paper, the lists, the offline reports and a later edit read
    // this one record until the server's copy replaces it.
    QJsonObject record = sale;
    record.remove(QStringLiteral("products"));
    record.remove(QStringLiteral("payments"));
    record.remove(QStringLiteral("change_return_payments"));
    // The sale's own date as sent (the shop's time, as the server writes
    // it); the row's time only for a record that names none.
    const QString date = recordTextOf(sale, QStringLiteral("transaction_date")).value_or(createdAt);
    const auto put = [&record](const char* key, const QJsonValue& value) { record.insert(QLatin1String(key), value); };
    put("uuid", uuid);
    put("invoice_no", invoiceNo);
    put("location_id", locationId);
    put("contact_id", contact ? QJsonValue(contact->id) : QJsonValue(QJsonValue::Null));
    put("contact_name", contact ? contact->name : QStringLiteral("Cliente"));
    put("final_total", total);
    put("total_before_tax", described ? sums.lines : total);
    put("payment_status", paymentStatus);
    put("status", status);
    put("transaction_date", date);
    if (!record.contains(QStringLiteral("source")))
        put("source", QStringLiteral("orbelpos-mac"));
    put("payment_lines", payments);
    if (described) {
        // The invoice discount as the money it took off, whatever its kind.
        put("discount_type", QStringLiteral("fixed"));
        put("discount_amount", sums.invoiceDiscount);
        put("tax_amount", orderTax);
    }
    // The change given back is listed with the payments, as the server
    // lists it (marked "is_return", it is not counted as paid).
    const QJsonArray change = sale.value(QStringLiteral("change_return_payments")).toArray();
    if (!change.isEmpty()) {
        QJsonArray all = payments.toArray();
        for (const QJsonValue& entry : change) {
            QJsonObject given = entry.toObject();
            given.insert(QStringLiteral("is_return"), 1);
            all.append(given);
        }
        put("payment_lines", all);
    }
    if (JSONValue::toBool(sale.value(QStringLiteral("is_quotation"))).value_or(false))
        put("sub_status", QStringLiteral("quotation"));
    if (contact)
        put("contact", recordContactObject(*contact));
    if (const std::optional<QJsonObject> location = locationPayload(locationId)) {
        put("location", *location);
        put("business_name", recordTextOf(*location, QStringLiteral("name")).value_or(QString()));
    }
    // Each line as it was sent (its id on the server, its own tax, sub
    // unit, lot...), with what it is and what it comes to.
    QJsonArray sellLines;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const CatalogItem& item = lines.at(n).first;
        QJsonObject line = described ? products.at(n) : QJsonObject();
        if (const std::optional<qint64> id = JSONValue::toInt(line.value(QStringLiteral("sell_line_id"))))
            line.insert(QStringLiteral("id"), *id);
        line.insert(QStringLiteral("name"), item.name);
        line.insert(QStringLiteral("product_id"), item.productId);
        line.insert(QStringLiteral("product_name"), item.name);
        line.insert(QStringLiteral("quantity"), lines.at(n).second);
        line.insert(QStringLiteral("sku"), item.sku);
        line.insert(QStringLiteral("variation_id"), item.variationId);
        if (described) {
            // The price before its discount, and as sold: less the discount,
            // with the line's own tax.
            const StoredSaleFigures::Line& figure = figures.at(n);
            line.insert(QStringLiteral("unit_price"), figure.unitPrice);
            line.insert(QStringLiteral("unit_price_inc_tax"), figure.unitWithTax());
            line.insert(QStringLiteral("item_tax"), figure.unitWithTax() - figure.unitNet());
            line.insert(QStringLiteral("line_discount_type"), figure.discountType);
            line.insert(QStringLiteral("line_discount_amount"), figure.discountAmount);
            const QString note = products.at(n).value(QStringLiteral("note")).toString();
            if (!note.isEmpty())
                line.insert(QStringLiteral("sell_line_note"), note);
        } else {
            line.insert(QStringLiteral("unit_price"), item.price);
            line.insert(QStringLiteral("unit_price_inc_tax"), item.price);
        }
        sellLines.append(line);
    }
    put("sell_lines", sellLines);
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

QJsonObject AppDatabase::hydrateInvoicePayload(const QJsonObject& input, const std::optional<QString>& fallbackInvoice,
                                               const std::optional<QString>& fallbackContact,
                                               std::optional<double> fallbackTotal)
{
    PayloadLookups lookups;
    return hydrateInvoicePayload(input, fallbackInvoice, fallbackContact, fallbackTotal, lookups);
}

QJsonObject AppDatabase::hydrateInvoicePayload(const QJsonObject& input, const std::optional<QString>& fallbackInvoice,
                                               const std::optional<QString>& fallbackContact,
                                               std::optional<double> fallbackTotal, PayloadLookups& lookups)
{
    QJsonObject record = input;
    const QString sellLinesKey = QStringLiteral("sell_lines");
    if (JSONValue::toArray(record.value(sellLinesKey)).isEmpty()) {
        const QList<QJsonObject> sells = JSONValue::toArray(record.value(QStringLiteral("sells")));
        if (!sells.isEmpty())
            record = sells.first();
    }
    if (JSONValue::toArray(record.value(sellLinesKey)).isEmpty()) {
        QJsonArray lines;
        for (QJsonObject product : JSONValue::toArray(record.value(QStringLiteral("products")))) {
            if (!product.contains(QStringLiteral("quantity")) && product.contains(QStringLiteral("qty")))
                product.insert(QStringLiteral("quantity"), product.value(QStringLiteral("qty")));
            if (!product.contains(QStringLiteral("unit_price_inc_tax")))
                product.insert(QStringLiteral("unit_price_inc_tax"), product.value(QStringLiteral("unit_price")));
            lines.append(product);
        }
        record.insert(sellLinesKey, lines);
    }
    if (!record.contains(QStringLiteral("payment_lines")) && record.contains(QStringLiteral("payments")))
        record.insert(QStringLiteral("payment_lines"), record.value(QStringLiteral("payments")));
    // A list's stand-in for a sale without a number ("#<id>", or blank) is
    // no number: kept in the record, a later edit would send it as one.
    if (!recordTextOf(record, QStringLiteral("invoice_no")) && fallbackInvoice && !InvoiceNumber::isStandIn(*fallbackInvoice))
        record.insert(QStringLiteral("invoice_no"), *fallbackInvoice);
    // A total missing from the list too stays missing, not 0.
    if (JSONValue::toDouble(record.value(QStringLiteral("final_total"))) == 0 && fallbackTotal
        && JSONValue::isAmount(*fallbackTotal))
        record.insert(QStringLiteral("final_total"), *fallbackTotal);
    if (!recordTextOf(record, QStringLiteral("contact_name")) && fallbackContact)
        record.insert(QStringLiteral("contact_name"), *fallbackContact);

    QJsonArray completed;
    for (QJsonObject line : JSONValue::toArray(record.value(sellLinesKey))) {
        QString name = recordTextOf(line, QStringLiteral("product_name"))
                           .value_or(recordTextOf(line, QStringLiteral("name")).value_or(QString()));
        if (name.isEmpty() && line.value(QStringLiteral("product")).isObject())
            name = recordTextOf(line.value(QStringLiteral("product")).toObject(), QStringLiteral("name")).value_or(QString());
        QString code = recordTextOf(line, QStringLiteral("sub_sku")).value_or(recordTextOf(line, QStringLiteral("sku")).value_or(QString()));
        // The catalogue only for what the line lacks: a sale written here names every line.
        if (const auto variationId = name.isEmpty() || code.isEmpty()
                                         ? JSONValue::toInt(line.value(QStringLiteral("variation_id"))) : std::nullopt) {
            if (const std::optional<CatalogItem>& item = PayloadLookups::remembered(
                    lookups.byVariation, *variationId, [this](qint64 id) { return catalogItem(id); })) {
                if (name.isEmpty())
                    name = item->name;
                if (code.isEmpty())
                    code = item->sku;
            }
        }
        if (name.isEmpty()) {
            if (const auto productId = JSONValue::toInt(line.value(QStringLiteral("product_id")))) {
                if (const std::optional<CatalogItem>& item = PayloadLookups::remembered(
                        lookups.byProduct, *productId, [this](qint64 id) { return catalogItemByProduct(id); })) {
                    name = item->name;
                    if (code.isEmpty())
                        code = item->sku;
                }
            }
        }
        if (!name.isEmpty())
            line.insert(QStringLiteral("product_name"), name);
        if (!code.isEmpty())
            line.insert(QStringLiteral("sku"), code);
        completed.append(line);
    }
    record.insert(sellLinesKey, completed);

    if (!record.contains(QStringLiteral("contact"))) {
        if (const auto contactId = JSONValue::toInt(record.value(QStringLiteral("contact_id")))) {
            if (const std::optional<LocalContact>& customer = PayloadLookups::remembered(
                    lookups.contacts, *contactId, [this](qint64 id) { return contact(id); })) {
                record.insert(QStringLiteral("contact"), recordContactObject(*customer));
                if (!recordTextOf(record, QStringLiteral("contact_name")))
                    record.insert(QStringLiteral("contact_name"), customer->name);
            }
        }
    }

    std::optional<qint64> locationId = JSONValue::toInt(record.value(QStringLiteral("location_id")));
    if (!locationId)
        locationId = JSONValue::toInt(record.value(QStringLiteral("location")).toObject().value(QStringLiteral("id")));
    if (locationId) {
        const std::optional<QJsonObject>& location = PayloadLookups::remembered(
            lookups.locations, *locationId, [this](qint64 id) { return locationPayload(id); });
        if (location && location->size() >= 3) {
            record.insert(QStringLiteral("location"), *location);
            if (!recordTextOf(record, QStringLiteral("business_name"))) {
                if (const auto name = recordTextOf(*location, QStringLiteral("name")))
                    record.insert(QStringLiteral("business_name"), *name);
            }
        }
    }
    return record;
}

std::optional<QJsonObject> AppDatabase::cachedSalePayload(const QString& uuid)
{
    std::optional<QString> stored;
    try {
        live(store())->query(QStringLiteral("SELECT payload FROM ob_ticket WHERE uuid=? LIMIT 1"), {uuid},
                             [&](const SQLiteRow& row) { stored = row.text(0); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "sale record read failed:" << e.message();
        return std::nullopt;
    }
    return stored ? storedSaleRecord(stored->toUtf8()) : std::nullopt;
}

std::optional<QJsonObject> AppDatabase::storedSaleRecord(const QByteArray& record)
{
    const QJsonDocument stored = QJsonDocument::fromJson(record); // null, not an object, when unreadable
    if (!stored.isObject())
        return std::nullopt;
    return hydrateInvoicePayload(stored.object(), std::nullopt, std::nullopt, std::nullopt);
}

std::optional<QJsonObject> AppDatabase::cachedSalePayload(qint64 serverId)
{
    std::optional<QJsonObject> stored;
    try {
        // An edit made here keeps the sale's server id on a row of its own.
        live(store())->query(QStringLiteral("SELECT payload FROM ob_ticket t WHERE server_id=? ORDER BY %1 LIMIT 1")
                                 .arg(salerows::saleFirst(QStringLiteral("t"))),
                             {serverId},
                             [&](const SQLiteRow& row) { stored = parseObject(row.text(0)); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "sale record read failed:" << e.message();
        return std::nullopt;
    }
    return stored;
}
