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

    QJsonObject record{{QStringLiteral("uuid"), uuid},
                       {QStringLiteral("invoice_no"), invoiceNo},
                       {QStringLiteral("location_id"), locationId},
                       {QStringLiteral("contact_id"), contact ? QJsonValue(contact->id) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("contact_name"), contact ? contact->name : QStringLiteral("Cliente")},
                       {QStringLiteral("final_total"), total},
                       {QStringLiteral("total_before_tax"), described ? sums.lines : total},
                       {QStringLiteral("payment_status"), paymentStatus},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("transaction_date"), createdAt},
                       {QStringLiteral("source"), QStringLiteral("orbelpos-mac")},
                       {QStringLiteral("payment_lines"), payments}};
    if (described) {
        // The invoice discount as the money it took off, whatever its kind.
        record.insert(QStringLiteral("discount_type"), QStringLiteral("fixed"));
        record.insert(QStringLiteral("discount_amount"), sums.invoiceDiscount);
        record.insert(QStringLiteral("tax_amount"), orderTax);
        for (const char* key : {"tax_id", "tax_rate_id", "shipping_charges", "packing_charge", "round_off_amount"}) {
            if (sale.contains(QLatin1String(key)))
                record.insert(QLatin1String(key), sale.value(QLatin1String(key)));
        }
        // The change given back is listed with the payments, as the server
        // lists it (marked "is_return", it is not counted as paid).
        const QJsonArray change = sale.value(QStringLiteral("change_return_payments")).toArray();
        if (!change.isEmpty()) {
            QJsonArray all = payments.toArray();
            for (const QJsonValue& entry : change)
                all.append(entry);
            record.insert(QStringLiteral("payment_lines"), all);
        }
    }
    if (JSONValue::toBool(sale.value(QStringLiteral("is_quotation"))).value_or(false))
        record.insert(QStringLiteral("sub_status"), QStringLiteral("quotation"));
    if (JSONValue::toInt(sale.value(QStringLiteral("is_suspend"))).value_or(0) == 1)
        record.insert(QStringLiteral("is_suspend"), 1);
    if (contact)
        record.insert(QStringLiteral("contact"), recordContactObject(*contact));
    if (const std::optional<QJsonObject> location = locationPayload(locationId)) {
        record.insert(QStringLiteral("location"), *location);
        record.insert(QStringLiteral("business_name"),
                      recordTextOf(*location, QStringLiteral("name")).value_or(QString()));
    }
    // The lines (a long cart's bulk) are written straight as JSON, without
    // an object of eight keys built for each.
    QByteArray json = QJsonDocument(record).toJson(QJsonDocument::Compact);
    json.reserve(json.size() + lines.size() * 200 + 16);
    json.chop(1);
    json.append(",\"sell_lines\":[");
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const CatalogItem& item = lines.at(n).first;
        json.append(n == 0 ? "{\"name\":" : ",{\"name\":");
        appendJsonText(json, item.name);
        json.append(",\"product_id\":").append(QByteArray::number(item.productId));
        json.append(",\"product_name\":");
        appendJsonText(json, item.name);
        json.append(",\"quantity\":");
        appendJsonNumber(json, lines.at(n).second);
        json.append(",\"sku\":");
        appendJsonText(json, item.sku);
        if (described) {
            // The price before its discount, and as sold: less the discount,
            // with the line's own tax.
            const StoredSaleFigures::Line& figure = figures.at(n);
            json.append(",\"unit_price\":");
            appendJsonNumber(json, figure.unitPrice);
            json.append(",\"unit_price_inc_tax\":");
            appendJsonNumber(json, figure.unitWithTax());
            json.append(",\"item_tax\":");
            appendJsonNumber(json, figure.unitWithTax() - figure.unitNet());
            json.append(",\"line_discount_type\":");
            appendJsonText(json, figure.discountType);
            json.append(",\"line_discount_amount\":");
            appendJsonNumber(json, figure.discountAmount);
            const QString note = products.at(n).value(QStringLiteral("note")).toString();
            if (!note.isEmpty()) {
                json.append(",\"sell_line_note\":");
                appendJsonText(json, note);
            }
        } else {
            json.append(",\"unit_price\":");
            appendJsonNumber(json, item.price);
            json.append(",\"unit_price_inc_tax\":");
            appendJsonNumber(json, item.price);
        }
        json.append(",\"variation_id\":").append(QByteArray::number(item.variationId)).append('}');
    }
    json.append("]}");
    return json;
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
