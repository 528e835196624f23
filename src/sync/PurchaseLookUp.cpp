#include "sync/PurchaseLookUp.h"

#include "core/JSONValue.h"
#include "sync/RecordMatch.h"

#include <QCryptographicHash>
#include <QDate>
#include <QJsonDocument>
#include <QJsonArray>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

QJsonObject partsDigest(const QJsonObject& record);
QStringList changesSince(const QJsonObject& digest, const QJsonObject& now);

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
    QJsonObject before{{QStringLiteral("sent"), matchedPart(record)}, {QStringLiteral("form"), partsDigest(record)}};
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
        // Typed again with a cost, a discount or a payment changed since it
        // went (a restart between): the server's purchase is not this form.
        if (before.value(QStringLiteral("form")).isObject()) {
            const QStringList changes = changesSince(before.value(QStringLiteral("form")).toObject(), current);
            if (!changes.isEmpty())
                result.differs = purchaselookup::storedBeforeChangeText(*result.record, changes);
        }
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

namespace {

// The form's parts as the editor names them ("cantidades", "costos",
// "pagos", ...), each with what it holds as sent, in the form's order. With
// `dayOnly` the time is read by its day (an editor opened again has its own
// time of day).
QList<std::pair<QString, QByteArray>> partsOf(const QJsonObject& record, bool dayOnly)
{
    QList<std::pair<QString, QByteArray>> parts;
    const auto add = [&parts](const QString& name, const QJsonValue& value) {
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        for (auto& [known, bytes] : parts) {
            if (known == name) {
                bytes += text;
                return;
            }
        }
        parts.append({name, text});
    };
    // The purchase's own fields.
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
        QJsonValue value = record.value(QLatin1String(key));
        if (dayOnly && QLatin1String(key) == QLatin1String("transaction_date"))
            value = purchaseDayOf(record);
        add(QString::fromUtf8(name), value);
    }
    // Its lines, field by field.
    const QList<QJsonObject> lines = JSONValue::toArray(record.value(QStringLiteral("products")));
    add(QStringLiteral("productos"), qint64(lines.size()));
    const std::pair<const char*, const char*> lineFields[] = {
        {"product_id", "productos"},      {"variation_id", "productos"},  {"quantity", "cantidades"},
        {"purchase_price", "costos"},     {"pp_without_discount", "costos"}, {"discount_type", "descuentos"},
        {"discount_amount", "descuentos"}, {"tax_id", "impuestos"},          {"lot_number", "lotes"},
    };
    for (const QJsonObject& line : lines) {
        for (const auto& [key, name] : lineFields)
            add(QString::fromUtf8(name), line.value(QLatin1String(key)));
    }
    // Anything else the form sends.
    QStringList others = record.keys();
    others.sort();
    for (const QString& key : std::as_const(others)) {
        if (!known.contains(key))
            add(QStringLiteral("otros datos"), QJsonArray{key, record.value(key)});
    }
    return parts;
}

// The names of the parts that differ between two lists of parts, in the
// order the form shows them.
QStringList differingParts(const QList<std::pair<QString, QByteArray>>& before,
                           const QList<std::pair<QString, QByteArray>>& after)
{
    const auto find = [](const QList<std::pair<QString, QByteArray>>& parts, const QString& name) {
        for (const auto& [known, bytes] : parts) {
            if (known == name)
                return bytes;
        }
        return QByteArray();
    };
    QStringList said;
    for (const auto* parts : {&after, &before}) {
        for (const auto& [name, bytes] : *parts) {
            if (!said.contains(name) && find(before, name) != find(after, name))
                said << name;
        }
    }
    return said;
}

// The parts of the form as kept with the mark of a purchase that may have
// arrived: a digest of each (what the purchase says stays on the server,
// never in this computer's settings).
QJsonObject partsDigest(const QJsonObject& record)
{
    QJsonObject digest;
    for (const auto& [name, bytes] : partsOf(record, true))
        digest.insert(name, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    return digest;
}

// What the form changed since the purchase whose digest is `digest` went.
QStringList changesSince(const QJsonObject& digest, const QJsonObject& now)
{
    QList<std::pair<QString, QByteArray>> before;
    for (auto it = digest.constBegin(); it != digest.constEnd(); ++it)
        before.append({it.key(), it.value().toString().toLatin1()});
    QList<std::pair<QString, QByteArray>> after;
    for (auto& [name, bytes] : partsOf(now, true))
        after.append({name, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()});
    return differingParts(before, after);
}

} // namespace

namespace purchaselookup {

QStringList changesBetween(const QJsonObject& sent, const QJsonObject& now)
{
    return differingParts(partsOf(sent, false), partsOf(now, false));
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
