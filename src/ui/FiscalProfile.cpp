/*
 * Keeps the tax switches, the tax label and the list of identity document types, and interprets
 * tax data received as JSON. The switches are stored twice, in the account's database and in
 * QSettings, and the database has the first word when reading; the label and the types use
 * QSettings alone. The parsing functions store nothing: they return what they found, or no value
 * when the data is silent, and leave the caller to act on it. A code found by code or detectCode
 * can be passed to types to get the matching tax system.
 */
#include "FiscalProfile.h"

#include "UiLogging.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"

#include <QJsonArray>
#include <QSet>
#include <QSettings>
#include <QVariantMap>

#include <exception>

namespace FiscalProfile {

namespace {

const char* const kTaxLabelKey = "orbelpos_tax_label_1";
const char* const kInlineKey = "orbelpos_enable_inline_tax";
const char* const kOrderKey = "orbelpos_disable_order_tax";
const char* const kTypesKey = "orbelpos_identity_types";
const char* const kCodeKey = "orbelpos_identity_code";

// A row in the account's table decides whatever the settings hold, and any text in it other than
// "1" reads as off. The settings count only when there is no row, and a switch never written is
// off.
bool readSwitch(const char* tableKey, const char* settingsKey)
{
    if (const std::optional<QString> v = AppDatabase::shared().meta(QLatin1String(tableKey)))
        return *v == QLatin1String("1");
    return QSettings().value(QLatin1String(settingsKey), false).toBool();
}

void writeSwitch(const char* tableKey, const char* settingsKey, bool value)
{
    // The settings come first so that the value is kept even when no store is open or the insert
    // throws.
    QSettings().setValue(QLatin1String(settingsKey), value);
    const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store();
    if (!store)
        return;
    try {
        // The upsert makes repeated writes replace the one row for the key. "1" and "0" are the
        // texts readSwitch compares with.
        store->run(QStringLiteral("INSERT INTO ob_kv(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value"),
                   {QString::fromLatin1(tableKey), value ? QStringLiteral("1") : QStringLiteral("0")});
    } catch (const std::exception& e) {
        // The settings value stays written; the account's row follows on the next write.
        qCDebug(lcUi) << "fiscal switch not stored in the account:" << e.what();
    }
}

// `words` must be lower case, because types compares them with a lowered key. `name` holds UTF-8
// bytes and has to be read as such.
struct System {
    QStringList words;
    const char* name;
    QList<IdentityType> types;
};

// Built on the first call and shared afterwards. The first entry holding a word wins, so a word
// should appear in one entry only.
const QList<System>& systems()
{
    static const QList<System> s = {
        {{"seniat", "ve", "venezuela"}, "SENIAT · Venezuela", {{"rif", "RIF"}, {"ci", "Cédula"}, {"pasaporte", "Pasaporte"}}},
        {{"dian", "co", "colombia"}, "DIAN · Colombia", {{"nit", "NIT"}, {"cc", "Cédula"}, {"ce", "Cédula extranjería"}}},
        {{"sat", "mx", "mexico", "méxico"}, "SAT · México", {{"rfc", "RFC"}, {"curp", "CURP"}}},
        {{"sunat", "pe", "peru", "perú"}, "SUNAT · Perú", {{"ruc", "RUC"}, {"dni", "DNI"}}},
        {{"hacienda", "cr", "costa rica"}, "Hacienda · Costa Rica",
         {{"fisica", "Cédula física"}, {"juridica", "Cédula jurídica"}, {"dimex", "DIMEX"}}},
        {{"sri", "ec", "ecuador"}, "SRI · Ecuador", {{"ruc", "RUC"}, {"ci", "Cédula"}}},
        {{"afip", "ar", "argentina"}, "AFIP · Argentina", {{"cuit", "CUIT"}, {"cuil", "CUIL"}, {"dni", "DNI"}}},
        {{"sii", "cl", "chile"}, "SII · Chile", {{"rut", "RUT"}}},
        {{"dgii", "do", "dominicana"}, "DGII · Rep. Dominicana", {{"rnc", "RNC"}, {"cedula", "Cédula"}}},
        {{"dgi", "pac", "facturacion", "pa", "panama", "panamá"}, "DGI · Panamá",
         {{"none", "Ninguno"}, {"ruc", "RUC"}, {"cedula", "Cédula"}, {"passport", "Pasaporte"}}},
    };
    return s;
}

// JSONValue::toInt gives an optional, and an empty one is unequal to 0, which is how text without
// a readable integer comes out as on. The result always holds a value; it is optional only to suit
// the callers.
std::optional<bool> readTaxFlag(const QJsonValue& v)
{
    if (const std::optional<bool> b = JSONValue::toBool(v))
        return b;
    // Neither a boolean nor a number: on, unless it reads as the integer 0.
    return JSONValue::toInt(v) != 0;
}

// The order of the keys is their priority. Empty texts, nulls, objects and arrays are passed over,
// so {"tax_system": "", "country": "VE"} gives "VE". A number or boolean ends the search with its
// text form.
std::optional<QString> firstCode(const QJsonObject& dict)
{
    for (const char* k : {"tax_system", "fiscal_system", "sistema", "provider", "authority", "country",
                          "fiscal_country", "code"}) {
        const QJsonValue v = dict.value(QLatin1String(k));
        if (v.isString() && !v.toString().isEmpty())
            return v.toString();
        if (v.isDouble() || v.isBool())
            return JSONValue::toString(v);
    }
    return std::nullopt;
}

// Walks the value depth first and appends its texts to `out`. Object keys are dropped but set the
// order, since QJsonObject iterates sorted by key: {"b": ["x", "y"], "a": "z"} gives z, x, y.
// Nulls and empty texts add nothing.
void flattenInto(const QJsonValue& v, QStringList& out)
{
    switch (v.type()) {
    case QJsonValue::String:
        if (!v.toString().isEmpty())
            out.append(v.toString());
        break;
    case QJsonValue::Double:
    case QJsonValue::Bool:
        out.append(JSONValue::toString(v).value_or(QString()));
        break;
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            flattenInto(it.value(), out);
        break;
    }
    case QJsonValue::Array:
        for (const QJsonValue& e : v.toArray())
            flattenInto(e, out);
        break;
    default: break;
    }
}

} // namespace

QString taxLabel()
{
    // A missing key and an empty label both lead to the default.
    const QString stored = QSettings().value(QLatin1String(kTaxLabelKey)).toString();
    return stored.isEmpty() ? QStringLiteral("Nº fiscal") : stored;
}

bool enableInlineTax()
{
    return readSwitch("enable_inline_tax", kInlineKey);
}

void setEnableInlineTax(bool value)
{
    // Must name the same two keys as enableInlineTax, or the value written would not be the one
    // read.
    writeSwitch("enable_inline_tax", kInlineKey, value);
}

bool disableOrderTax()
{
    return readSwitch("disable_order_tax", kOrderKey);
}

void setDisableOrderTax(bool value)
{
    writeSwitch("disable_order_tax", kOrderKey, value);
}

// Prefers the stored list and otherwise derives the types from the stored code. One entry that is
// not a map, or one value that is not text, discards the whole list, while a map of texts lacking
// "code" or "label" is merely skipped.
QList<IdentityType> types()
{
    const QSettings settings;
    const QVariant stored = settings.value(QLatin1String(kTypesKey));
    if (stored.isValid() && stored.canConvert<QVariantList>()) {
        const QVariantList list = stored.toList();
        bool allText = true;
        QList<IdentityType> out;
        for (const QVariant& e : list) {
            if (e.typeId() != QMetaType::QVariantMap) {
                allText = false;
                break;
            }
            const QVariantMap m = e.toMap();
            for (auto it = m.begin(); it != m.end(); ++it) {
                if (it.value().typeId() != QMetaType::QString)
                    allText = false;
            }
            if (!allText)
                break;
            if (m.contains(QStringLiteral("code")) && m.contains(QStringLiteral("label")))
                out.append({m.value(QStringLiteral("code")).toString(), m.value(QStringLiteral("label")).toString()});
        }
        // A plain string is refused here even if it can be converted to a list.
        if (allText && stored.typeId() != QMetaType::QString)
            return out;
    }
    // This overload has an answer for unknown codes too, so the fallback is never an empty list.
    return types(settings.value(QLatin1String(kCodeKey)).toString()).types;
}

void setTypes(const QList<IdentityType>& list)
{
    // Written as a list of maps with text values, the only shape types accepts when reading back.
    QVariantList out;
    for (const IdentityType& t : list)
        out.append(QVariantMap{{QStringLiteral("code"), t.code}, {QStringLiteral("label"), t.label}});
    QSettings().setValue(QLatin1String(kTypesKey), out);
}

std::optional<QString> code(const QJsonObject& setting, const std::optional<QJsonObject>& active)
{
    // The active entry goes first; `setting` is consulted when there is none or when it holds no
    // usable code.
    if (active) {
        if (auto c = firstCode(*active))
            return c;
    }
    return firstCode(setting);
}

QStringList flattenStrings(const QJsonValue& value)
{
    QStringList out;
    flattenInto(value, out);
    return out;
}

// Finds a tax system named in free text. The order of the table decides, not the order in the
// text: "Colombia y Venezuela" gives "seniat", because that pair is listed before "colombia". Each
// code returned here must also be among the words of systems(), or types would treat it as
// unknown.
std::optional<QString> detectCode(const QString& text)
{
    static const std::pair<const char*, const char*> keywords[] = {
        {"seniat", "seniat"}, {"venezuela", "seniat"}, {"bolivar", "seniat"}, {"vef", "seniat"},
        {"ves", "seniat"},    {"dian", "dian"},        {"colombia", "dian"},  {"sunat", "sunat"},
        {"hacienda", "hacienda"}, {"afip", "afip"},    {"dgii", "dgii"},      {"sri", "sri"},
        {"sat", "sat"},       {"sii", "sii"},          {"itbms", "dgi"},      {"facturacion", "dgi"},
    };
    // Whole words only: "jueves", "claves" or "Nieves" hold "ves" and would
    // otherwise read a Panamanian text as Venezuelan.
    QSet<QString> words;
    QString current;
    // Anything but a letter or digit ends a word, so "SRI-Ecuador 2" splits into sri, ecuador and
    // 2, and matches "sri".
    for (const QChar ch : text.toLower()) {
        if (ch.isLetterOrNumber()) {
            current.append(ch);
        } else if (!current.isEmpty()) {
            words.insert(current);
            current.clear();
        }
    }
    // A text ending in a letter or digit leaves its last word still pending.
    if (!current.isEmpty())
        words.insert(current);
    for (const auto& [word, c] : keywords) {
        if (words.contains(QString::fromLatin1(word)))
            return QString::fromLatin1(c);
    }
    return std::nullopt;
}

// Ignores case and surrounding spaces, so " VE " finds the entry for Venezuela. An unknown code is
// kept as the name, trimmed but in its own case, with a single generic type, so callers get at
// least one type to offer.
TaxSystem types(const QString& forCode)
{
    const QString trimmed = forCode.trimmed();
    const QString key = trimmed.toLower();
    for (const System& s : systems()) {
        if (s.words.contains(key))
            return {QString::fromUtf8(s.name), s.types};
    }
    return {trimmed, {{QStringLiteral("tax"), QStringLiteral("Nº fiscal")}}};
}

// The business's own setting outranks the POS settings, and there enable_inline_tax outranks
// enable_pos_tax. Presence decides, not the value: a false in `business` is final even if the POS
// settings say true. No value means that none of the keys was there, which differs from off.
std::optional<bool> parseInlineTax(const QJsonObject& business, const QJsonObject& posSettings)
{
    if (business.contains(QLatin1String("enable_inline_tax")))
        return readTaxFlag(business.value(QLatin1String("enable_inline_tax")));
    if (posSettings.contains(QLatin1String("enable_inline_tax")))
        return readTaxFlag(posSettings.value(QLatin1String("enable_inline_tax")));
    if (posSettings.contains(QLatin1String("enable_pos_tax")))
        return readTaxFlag(posSettings.value(QLatin1String("enable_pos_tax")));
    return std::nullopt;
}

std::optional<bool> parseDisableOrderTax(const QJsonObject& posSettings)
{
    // An absent key gives no value instead of false, so the caller can tell "not stated" from "not
    // disabled".
    if (!posSettings.contains(QLatin1String("disable_order_tax")))
        return std::nullopt;
    return readTaxFlag(posSettings.value(QLatin1String("disable_order_tax")));
}

} // namespace FiscalProfile
