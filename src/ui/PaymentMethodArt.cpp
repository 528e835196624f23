/*
 * Turns payment codes into labels for the user and picks the artwork that goes with them.
 * displayName() tries the texts of the payment line and then hands the code to fallbackLabel(),
 * which may go through labelFromSystem() to the stored location payloads; usable() filters the
 * candidates from both sources. No result is cached here, so a code outside the fixed table costs
 * a database query on each call. shownLabel() works on a finished label and translates it, and
 * imageName() gives the name that image() loads.
 */
#include "PaymentMethodArt.h"

#include "L10n.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"

#include <QJsonArray>
#include <QPixmap>

#include <exception>

namespace PaymentMethodArt {

namespace {

// A text that, trimmed, is not empty and is not itself a custom-pay code;
// a label the server gave, so without what could reorder or cut it.
std::optional<QString> usable(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString t = DisplayFormat::outsideName(*text).trimmed();
    // A server may repeat the code as its label; refusing "custom_pay_2" here lets the search go
    // on to a better text or to "Pago 2".
    if (t.isEmpty() || t.toLower().startsWith(QLatin1String("custom_pay")))
        return std::nullopt;
    return t;
}

std::optional<QString> textOf(const QJsonObject& o, const char* key)
{
    return JSONValue::toString(o.value(QLatin1String(key)));
}

// `key` must arrive in lower case, because only the payload's side is lowered in the comparisons.
// The places are searched from the most specific to the loosest, and a match whose text is not
// usable does not end the search.
std::optional<QString> labelFromLocation(const QJsonObject& payload, const QString& key)
{
    const QJsonValue methods = payload.value(QLatin1String("payment_methods"));
    for (const QJsonObject& m : JSONValue::toArray(methods)) {
        // In the list form "name" holds the code, while inside a dictionary entry below it is a
        // second choice for the label.
        const QString code = textOf(m, "name").value_or(textOf(m, "method").value_or(QString()));
        if (code.toLower() != key)
            continue;
        const QString candidate = textOf(m, "label").value_or(textOf(m, "display_name").value_or(QString()));
        if (auto u = usable(candidate))
            return u;
    }
    // In the dictionary form the code is the key, and the value is either the label itself or an
    // object that contains it.
    if (methods.isObject()) {
        const QJsonObject dict = methods.toObject();
        for (auto it = dict.begin(); it != dict.end(); ++it) {
            if (it.key().toLower() != key)
                continue;
            std::optional<QString> candidate;
            if (it.value().isString())
                candidate = it.value().toString();
            else if (it.value().isObject()) {
                const QJsonObject inner = it.value().toObject();
                candidate = textOf(inner, "label");
                if (!candidate)
                    candidate = textOf(inner, "name");
            }
            if (auto u = usable(candidate))
                return u;
        }
    }
    const QJsonValue types = payload.value(QLatin1String("payment_types"));
    if (types.isObject()) {
        const QJsonObject dict = types.toObject();
        for (auto it = dict.begin(); it != dict.end(); ++it) {
            if (it.key().toLower() != key)
                continue;
            std::optional<QString> candidate;
            if (it.value().isString())
                candidate = it.value().toString();
            else if (it.value().isObject())
                candidate = textOf(it.value().toObject(), "label");
            if (auto u = usable(candidate))
                return u;
        }
    }
    // Last come flat keys of the payload: for "card" these are "card", "card_label" and
    // "card_name". The object is walked in key order, so the bare key is tried first when all are
    // in lower case.
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        const QString k = it.key().toLower();
        if (k != key + QLatin1String("_label") && k != key + QLatin1String("_name") && k != key)
            continue;
        if (!it.value().isString())
            continue;
        if (auto u = usable(it.value().toString()))
            return u;
    }
    return std::nullopt;
}

} // namespace

QString fallbackLabel(const QString& code)
{
    const QString t = code.trimmed();
    const QString k = t.toLower();
    static const std::pair<const char*, const char*> fixed[] = {
        {"cash", "Efectivo"},  {"card", "Tarjeta"},   {"cheque", "Cheque"},
        {"bank_transfer", "Transferencia"}, {"other", "Otro"}, {"advance", "Anticipo"},
        {"bank_deposit", "Depósito bancario"}, {"yappy", "Yappy"},
    };
    // The table comes before the stored labels, so a location's own text for "cash" has no effect
    // here and the standard codes need no query.
    for (const auto& [c, label] : fixed) {
        if (k == QLatin1String(c))
            return QString::fromUtf8(label);
    }
    if (auto fromSystem = labelFromSystem(t))
        return *fromSystem;
    // The prefix is 11 characters long, so "custom_pay_3" leaves "3" and gives "Pago 3".
    if (k.startsWith(QLatin1String("custom_pay_")))
        return QStringLiteral("Pago ") + t.mid(11);
    QString words = t;
    words.replace(QLatin1Char('_'), QLatin1Char(' '));
    bool start = true;
    // `start` marks the first letter after a space: "MOBILE_money" becomes "Mobile Money". An
    // empty code stays empty.
    for (QChar& c : words) {
        if (c.isSpace()) {
            start = true;
            continue;
        }
        c = start ? c.toUpper() : c.toLower();
        start = false;
    }
    return words;
}

std::optional<QString> labelFromSystem(const QString& code)
{
    // The code is lowered but not trimmed, so the caller trims it first, as fallbackLabel() does.
    const QString key = code.toLower();
    AppDatabase& db = AppDatabase::shared();
    QList<qint64> ids;
    // Without a store, or after a failed query, the list is empty and the function returns
    // nothing. The ids are gathered first, so the payloads are read after the query has ended.
    if (const std::shared_ptr<SQLiteStore> store = db.store()) {
        try {
            store->query(QStringLiteral("SELECT id,name FROM ob_desk ORDER BY name"), {},
                         [&ids](const SQLiteRow& row) { ids.append(row.int64(0)); });
        } catch (const std::exception&) {
            // No locations: the label is built from the code itself.
            ids.clear();
        }
    }
    // The ids are in order of location name, which decides whose label wins when two locations
    // name the same code differently.
    for (const qint64 id : ids) {
        const std::optional<QJsonObject> payload = db.locationPayload(id);
        if (!payload)
            continue;
        if (auto label = labelFromLocation(*payload, key))
            return label;
    }
    return std::nullopt;
}

QString displayName(const QString& code, const std::optional<QJsonObject>& line)
{
    if (line) {
        for (const char* k : {"method_label", "payment_method_label", "method_name", "label", "gateway"}) {
            if (auto u = usable(textOf(*line, k)))
                return *u;
        }
    }
    return fallbackLabel(code);
}

QString shownLabel(const QString& code, const QString& label)
{
    static const std::pair<const char*, const char*> standard[] = {
        {"cash", "pay.cash"},       {"card", "pay.card"},       {"bank_transfer", "pay.transfer"},
        {"other", "pay.other"},     {"cheque", "pay.cheque"},   {"advance", "pay.advance"},
        {"bank_deposit", "pay.deposit"}};
    const QString k = code.trimmed().toLower();
    for (const auto& [c, key] : standard) {
        const L10n::Triple* row = L10n::row(QString::fromLatin1(key));
        // The label must equal the Spanish text of the code's own row, ignoring case: "efectivo"
        // for cash is translated, "Caja chica" for cash is returned unchanged.
        if (k == QLatin1String(c) && row && label.trimmed().compare(row->es, Qt::CaseInsensitive) == 0)
            return L10n::t(QString::fromLatin1(key));
    }
    return label;
}

std::optional<QString> imageName(const QString& text)
{
    const QString s = text.toLower();
    auto has = [&s](const char* w) { return s.contains(QLatin1String(w)); };
    // "cash" and "card" must be the whole text, while the other words may stand anywhere in it.
    // The order settles mixed texts: "Tarjeta Yappy" gives PayYappy because that test runs before
    // the card one.
    if (s == QLatin1String("cash") || has("efectivo"))
        return QStringLiteral("PayCash");
    if (has("yappy"))
        return QStringLiteral("PayYappy");
    if (s == QLatin1String("card") || has("visa") || has("master") || has("tarjeta"))
        return QStringLiteral("PayCard");
    if ((has("pago") && has("movil")) || has("pagomovil") || s == QLatin1String("custom_pay_1"))
        return QStringLiteral("PayMovil");
    return std::nullopt;
}

QPixmap image(const QString& artworkName, int height)
{
    QPixmap pm(QStringLiteral(":/orbel/payments/%1.svg").arg(artworkName));
    if (pm.isNull())
        return pm;
    // The width follows from the height, so the artwork keeps its proportions.
    return pm.scaledToHeight(height, Qt::SmoothTransformation);
}

} // namespace PaymentMethodArt
