/*
 * Reads a location's payment methods from JSON and decides whether a customer counts as the
 * default one. The methods may come as a list of objects or as one object keyed by code; both
 * forms end in the same entries, and a payload that yields none gives the single cash entry. The
 * customer check tries the cached id, then the type, then the name, and stops at the first match.
 */
#include "POSPaymentMethod.h"
#include "SystemCustomer.h"

#include "PaymentMethodArt.h"
#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"

#include <QHashFunctions>
#include <QJsonObject>

#include <algorithm>

QList<POSPaymentMethod> POSPaymentMethod::defaultList()
{
    return {{QStringLiteral("cash"), QStringLiteral("Efectivo"), std::nullopt}};
}

QList<POSPaymentMethod> POSPaymentMethod::fromLocationPayload(const std::optional<QJsonObject>& location)
{
    if (!location)
        return defaultList();
    const QJsonValue v = location->value(QLatin1String("payment_methods"));

    const QList<QJsonObject> list = JSONValue::toArray(v);
    if (!list.isEmpty()) {
        QList<POSPaymentMethod> out;
        for (const QJsonObject& e : list) {
            // A "name" that reads as text is used even when empty.
            std::optional<QString> code = JSONValue::toString(e.value(QLatin1String("name")));
            if (!code)
                code = JSONValue::toString(e.value(QLatin1String("method")));
            const QString c = code.value_or(QString());
            // "method" is read only when "name" gives no text at all, so {"name": "", "method":
            // "card"} is dropped here.
            if (c.isEmpty())
                continue;
            const std::optional<QString> label = JSONValue::toString(e.value(QLatin1String("label")));
            std::optional<qint64> account;
            if (auto a = JSONValue::toInt(e.value(QLatin1String("account_id"))))
                account = qint64(*a);
            out.append({c, label ? DisplayFormat::outsideName(*label) : PaymentMethodArt::fallbackLabel(c), account});
        }
        return out.isEmpty() ? defaultList() : out;
    }

    if (v.isObject()) {
        const QJsonObject dict = v.toObject();
        QStringList keys = dict.keys();
        // Plain code-point order.
        std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseSensitive) < 0;
        });
        QList<POSPaymentMethod> out;
        for (const QString& key : keys) {
            const QJsonValue value = dict.value(key);
            QString label;
            std::optional<qint64> account;
            if (value.isObject()) {
                const QJsonObject inner = value.toObject();
                std::optional<QString> found;
                for (const char* k : {"label", "name", "display_name"}) {
                    found = JSONValue::toString(inner.value(QLatin1String(k)));
                    // Stops at the first key that reads as text, even an empty one: {"label": "",
                    // "name": "Visa"} ends with the fallback label, not "Visa".
                    if (found)
                        break;
                }
                label = found && !found->isEmpty() ? DisplayFormat::outsideName(*found)
                                                   : PaymentMethodArt::fallbackLabel(key);
                if (auto a = JSONValue::toInt(inner.value(QLatin1String("account_id"))))
                    account = qint64(*a);
            } else if (value.isString() && !value.toString().isEmpty()) {
                label = DisplayFormat::outsideName(value.toString());
            } else {
                // A number, a null or an empty string still makes an entry; the key alone names
                // it.
                label = PaymentMethodArt::fallbackLabel(key);
            }
            out.append({key, label, account});
        }
        return out.isEmpty() ? defaultList() : out;
    }
    return defaultList();
}

size_t qHash(const POSPaymentMethod& method, size_t seed)
{
    // has_value() goes in separately because value_or(0) alone would give a method without an
    // account the same input as one with account 0.
    return qHashMulti(seed, method.code, method.label, method.accountID.has_value(), method.accountID.value_or(0));
}

namespace SystemCustomer {

namespace {

// Lower case without accents: "Cliente Genérico" -> "cliente generico".
QString folded(const QString& text)
{
    // Form D splits "é" into "e" and a combining accent, which the loop then drops as a
    // non-spacing mark.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        out.append(c.toCaseFolded());
    }
    return out;
}

} // namespace

bool isDefault(qint64 id, const QString& name, const QString& type, std::optional<qint64> cachedDefaultID)
{
    if (cachedDefaultID && *cachedDefaultID == id)
        return true;
    const QString t = type.toLower();
    // The type has to match as a whole, though in either case: "Walk_In" passes.
    if (t == QLatin1String("walk_in") || t == QLatin1String("walk-in"))
        return true;
    const QString n = folded(name);
    // Compared with the folded name, so a new entry must be lower case and without accents. A
    // match anywhere is enough: "Cliente Genérico 2" passes.
    for (const char* needle : {"walk-in", "walk in", "walkin", "cliente generico"}) {
        if (n.contains(QLatin1String(needle)))
            return true;
    }
    return false;
}

bool isDefault(qint64 id, const QString& name, const QString& type)
{
    return isDefault(id, name, type, AppDatabase::shared().cachedDefaultCustomerID());
}

bool flag(const QJsonObject& contact)
{
    const QJsonValue v = contact.value(QLatin1String("is_default"));
    // Accepts 1 as well as true. An empty optional equals neither, so an unreadable value gives
    // false.
    if (JSONValue::toInt(v) == 1)
        return true;
    return JSONValue::toBool(v) == true;
}

} // namespace SystemCustomer
