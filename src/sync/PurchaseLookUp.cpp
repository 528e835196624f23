#include "sync/PurchaseLookUp.h"

#include "core/JSONValue.h"
#include "sync/RecordMatch.h"

#include <QDate>
#include <QJsonArray>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

std::optional<std::int64_t> idWithin(const QJsonObject& record, const char* idKey, const char* objectKey)
{
    if (const auto id = JSONValue::toInt(record.value(QLatin1String(idKey))))
        return id;
    return JSONValue::toInt(record.value(QLatin1String(objectKey)).toObject().value(QStringLiteral("id")));
}

QString purchaseDayOf(const QJsonObject& record)
{
    return JSONValue::textOr(record, "transaction_date").left(10);
}

// The location's purchases from the day before to the day after (a server
// in another time zone lists it on another day), of the record's supplier
// or not showing one. Throws when they cannot all be read.
QCoro::Task<QList<QJsonObject>> purchasesAround(QJsonObject record, QString token)
{
    const QDate day = QDate::fromString(purchaseDayOf(record), QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        throw std::runtime_error("purchase without a readable day");
    APIClient::Query query{{QStringLiteral("start_date"), day.addDays(-1).toString(QStringLiteral("yyyy-MM-dd"))},
                           {QStringLiteral("end_date"), day.addDays(1).toString(QStringLiteral("yyyy-MM-dd"))}};
    if (const auto location = JSONValue::toInt(record.value(QStringLiteral("location_id"))))
        query.insert(QStringLiteral("location_id"), QString::number(*location));
    const std::optional<std::int64_t> supplier = JSONValue::toInt(record.value(QStringLiteral("contact_id")));
    QList<QJsonObject> out;
    constexpr int kPagesAtMost = 20;
    for (int page = 1; page <= kPagesAtMost; ++page) {
        const QString path = QStringLiteral("purchase");
        const APIClient::Page listed = co_await APIClient::shared().paged(path, page, 100, query, token);
        for (const QJsonObject& item : listed.items) {
            const std::optional<std::int64_t> itsSupplier = idWithin(item, "contact_id", "contact");
            if (!itsSupplier || itsSupplier == supplier)
                out.append(item);
        }
        if (!recordmatch::morePages(page, listed))
            co_return out;
    }
    // More pages of those days than are worth reading: not sure.
    throw std::runtime_error("too many purchases around that day");
}

// What a look-up compares a listed purchase with: the purchase as it went
// (an editor opened again has its own time), without its notes or prices.
QJsonObject matchedPart(const QJsonObject& record)
{
    QJsonObject kept;
    for (const char* key : {"location_id", "contact_id", "status", "transaction_date", "ref_no"}) {
        if (record.contains(QLatin1String(key)))
            kept.insert(QLatin1String(key), record.value(QLatin1String(key)));
    }
    QJsonArray lines;
    for (const QJsonObject& line : JSONValue::toArray(record.value(QStringLiteral("products")))) {
        QJsonObject l;
        for (const char* key : {"product_id", "variation_id", "quantity"})
            l.insert(QLatin1String(key), line.value(QLatin1String(key)));
        lines.append(l);
    }
    kept.insert(QStringLiteral("products"), lines);
    return kept;
}

QCoro::Task<QJsonObject> purchasesBefore(QJsonObject record, QString token)
{
    QJsonObject before{{QStringLiteral("sent"), matchedPart(record)}};
    try {
        QCoro::Task<QList<QJsonObject>> read = purchasesAround(record, token);
        const QList<QJsonObject> listed = co_await std::move(read);
        QJsonArray ids;
        for (const QJsonObject& item : listed) {
            if (const auto id = JSONValue::toInt(item.value(QStringLiteral("id"))))
                ids.append(qint64(*id));
        }
        before.insert(QStringLiteral("ids"), ids);
    } catch (...) {
        // Unread: a match is left to the user.
    }
    co_return before;
}

QString listedText(const QJsonObject& item, const QStringList& notShown)
{
    QString number = JSONValue::textOr(item, "ref_no").trimmed();
    if (number.isEmpty())
        number = QStringLiteral("#") + QString::number(JSONValue::toInt(item.value(QStringLiteral("id"))).value_or(0));
    const std::optional<double> total = recordmatch::listedFigure(item.value(QStringLiteral("final_total")));
    return recordmatch::nearRecordText(number, JSONValue::textOr(item, "transaction_date"), total, notShown);
}

QString compareText(const QStringList& listed)
{
    return QStringLiteral("La compra anterior puede haber llegado al servidor y no se envió de nuevo. Compare en la web "
                          "con: ")
        + listed.join(QStringLiteral("; "))
        + QStringLiteral(". Si no es la misma, pulse «Guardar compra» otra vez para enviarla.");
}

QString unreadText()
{
    return QStringLiteral("No se pudo comprobar si la compra llegó al servidor. Revise la lista de compras de este "
                          "proveedor; si no está, pulse «Guardar compra» otra vez para enviarla.");
}

QCoro::Task<APIClient::Found> findPurchase(QJsonObject current, QJsonObject before, QString token)
{
    const QJsonObject record = before.value(QStringLiteral("sent")).isObject()
                                   ? before.value(QStringLiteral("sent")).toObject()
                                   : matchedPart(current);
    APIClient::Found result;
    QList<QJsonObject> listed;
    try {
        QCoro::Task<QList<QJsonObject>> read = purchasesAround(record, token);
        listed = co_await std::move(read);
    } catch (...) {
        result.compare = unreadText();
        co_return result;
    }
    // Without the list read before the send, a match may be an older
    // purchase: the user tells.
    const bool knowsBefore = before.value(QStringLiteral("ids")).isArray();
    QSet<std::int64_t> older;
    for (const QJsonValue& id : before.value(QStringLiteral("ids")).toArray())
        older.insert(id.toInteger());
    const std::optional<QList<recordmatch::LineKey>> mine = recordmatch::lineKeys(record, "products");
    const QString sentTime = JSONValue::textOr(record, "transaction_date").left(19);
    const std::optional<QDateTime> sentClock = recordmatch::recordClock(sentTime);
    const QString sentRef = JSONValue::textOr(record, "ref_no").trimmed();
    const QString sentStatus = JSONValue::textOr(record, "status");
    const std::optional<std::int64_t> location = JSONValue::toInt(record.value(QStringLiteral("location_id")));
    QList<QJsonObject> matches;
    QStringList near;
    for (const QJsonObject& item : std::as_const(listed)) {
        const auto id = JSONValue::toInt(item.value(QStringLiteral("id")));
        if (!id || older.contains(*id))
            continue;
        const std::optional<std::int64_t> itsLocation = idWithin(item, "location_id", "location");
        if (itsLocation && location && *itsLocation != *location)
            continue;
        const std::optional<QList<recordmatch::LineKey>> itsLines = recordmatch::listedLineKeys(item, "purchase_lines", mine);
        if (itsLines && mine && !recordmatch::sameProducts(*mine, *itsLines))
            continue; // other goods: another delivery
        const QString when = JSONValue::textOr(item, "transaction_date");
        const std::optional<QDateTime> itsClock = recordmatch::recordClock(when);
        if (itsClock && sentClock && std::abs(itsClock->secsTo(*sentClock)) > 86400)
            continue;
        const QString ref = JSONValue::textOr(item, "ref_no").trimmed();
        const bool showsSupplier = idWithin(item, "contact_id", "contact").has_value();
        const bool exact = knowsBefore && showsSupplier && itsLines && mine && recordmatch::sameLines(*mine, *itsLines)
                           && QString(when).replace(u'T', u' ').left(19) == sentTime
                           && (sentRef.isEmpty() || ref == sentRef)
                           && JSONValue::textOr(item, "status", sentStatus) == sentStatus;
        if (exact) {
            matches.append(item);
            continue;
        }
        QStringList notShown;
        if (!showsSupplier)
            notShown << QStringLiteral("proveedor");
        if (!itsLines)
            notShown << QStringLiteral("productos");
        near << listedText(item, notShown);
    }
    if (matches.size() == 1) {
        result.record = matches.first();
        co_return result;
    }
    QStringList texts;
    for (const QJsonObject& item : std::as_const(matches))
        texts << listedText(item, {});
    texts << near;
    if (!texts.isEmpty())
        result.compare = compareText(texts);
    co_return result;
}

// What a purchase says, as a mark: its time of day left out (an editor
// opened again has its own).
QString contentKey(const QJsonObject& record)
{
    QStringList lines;
    if (const std::optional<QList<recordmatch::LineKey>> keys = recordmatch::lineKeys(record, "products")) {
        for (const recordmatch::LineKey& line : *keys)
            lines << QString::number(line.variation) + u':' + QString::number(line.product) + u':'
                         + QString::number(line.quantity, 'g', 12);
    }
    return QStringLiteral("POST purchase\n")
           + QString::number(JSONValue::toInt(record.value(QStringLiteral("location_id"))).value_or(0)) + u'/'
           + QString::number(JSONValue::toInt(record.value(QStringLiteral("contact_id"))).value_or(0)) + u'/'
           + purchaseDayOf(record) + u'/' + JSONValue::textOr(record, "status") + u'\n'
           + JSONValue::textOr(record, "ref_no").trimmed() + u'\n' + lines.join(u',');
}

} // namespace

namespace purchaselookup {

QStringList changesBetween(const QJsonObject& sent, const QJsonObject& now)
{
    QStringList said;
    const auto note = [&said](const QString& what) {
        if (!said.contains(what))
            said << what;
    };
    // The purchase's own fields, as the form names them.
    const std::pair<const char*, const char*> fields[] = {
        {"location_id", "sucursal"},         {"contact_id", "proveedor"},
        {"status", "estado"},                {"transaction_date", "fecha"},
        {"ref_no", "referencia"},            {"exchange_rate", "tipo de cambio"},
        {"discount_type", "descuentos"},     {"discount_amount", "descuentos"},
        {"tax_rate_id", "impuestos"},        {"shipping_details", "envío"},
        {"shipping_charges", "envío"},       {"additional_notes", "notas"},
        {"pay_term_number", "plazo de pago"}, {"pay_term_type", "plazo de pago"},
        {"payments", "pagos"},
    };
    QStringList known{QStringLiteral("products"), QStringLiteral("source")};
    for (const auto& [key, name] : fields) {
        known << QLatin1String(key);
        if (sent.value(QLatin1String(key)) != now.value(QLatin1String(key)))
            note(QString::fromUtf8(name));
    }
    // Its lines, field by field.
    const QList<QJsonObject> before = JSONValue::toArray(sent.value(QStringLiteral("products")));
    const QList<QJsonObject> after = JSONValue::toArray(now.value(QStringLiteral("products")));
    if (before.size() != after.size())
        note(QStringLiteral("productos"));
    const std::pair<const char*, const char*> lineFields[] = {
        {"product_id", "productos"},      {"variation_id", "productos"},  {"quantity", "cantidades"},
        {"purchase_price", "costos"},     {"pp_without_discount", "costos"}, {"discount_type", "descuentos"},
        {"discount_amount", "descuentos"}, {"tax_id", "impuestos"},          {"lot_number", "lotes"},
    };
    for (qsizetype i = 0; i < std::min(before.size(), after.size()); ++i) {
        for (const auto& [key, name] : lineFields) {
            if (before[i].value(QLatin1String(key)) != after[i].value(QLatin1String(key)))
                note(QString::fromUtf8(name));
        }
    }
    // Anything else the form sends.
    for (const QString& key : now.keys() + sent.keys()) {
        if (!known.contains(key) && sent.value(key) != now.value(key))
            note(QStringLiteral("otros datos"));
    }
    return said;
}

namespace {

QString changedText(const QStringList& changes)
{
    return changes.isEmpty() ? QString() : QStringLiteral(" (") + changes.join(QStringLiteral(", ")) + u')';
}

} // namespace

QString storedBeforeChangeText(const QJsonObject& stored, const QStringList& changes)
{
    return QStringLiteral("La compra enviada antes llegó al servidor: ") + listedText(stored, {})
           + QStringLiteral(". El formulario cambió desde entonces") + changedText(changes)
           + QStringLiteral(" y no se guardó otra compra ni esos cambios: corrija esa compra en la lista de compras, "
                            "o deje el formulario como se envió para cerrarlo como guardado.");
}

QString unsureBeforeChangeText(const QString& compare, const QStringList& changes)
{
    return QStringLiteral("El formulario cambió desde el envío anterior") + changedText(changes) + QStringLiteral(". ")
           + compare;
}

APIClient::Repeat repeatFor(const QJsonObject& record)
{
    APIClient::Repeat repeat;
    // What the purchase says: the same goods of that supplier and day typed
    // again (another editor, a restart) are looked for first; a purchase
    // saying anything else is another one. A match is still told apart by
    // what was listed before it went.
    repeat.key = contentKey(record);
    repeat.before = [record](QString token) { return purchasesBefore(record, std::move(token)); };
    repeat.lookUp = [record](QString token, QJsonObject before) {
        return findPurchase(record, std::move(before), std::move(token));
    };
    repeat.settleAfter = recordmatch::settleWait;
    return repeat;
}

} // namespace purchaselookup
