// The words the sync pane shows for an outbox row's status and kind.
#include "store/AppDatabase.h"

#include <QHash>

// Turns the status and kind codes of outbox rows into the Spanish text the user sees, through two
// lookups that share no state. Both match a code exactly, case included, and neither fails on an
// unknown one: a status falls back to its own words capitalised, a kind to the raw code.
QString AppDatabase::statusLabel(const QString& status)
{
    if (status == QLatin1String("rejected"))
        return QStringLiteral("Rechazado");
    if (status == QLatin1String("failed"))
        return QStringLiteral("Error");
    if (status == QLatin1String("sending"))
        return QStringLiteral("Enviando");
    if (status == QLatin1String("unsure"))
        return QStringLiteral("Sin confirmar");
    if (status == QLatin1String("queued") || status == QLatin1String("pending"))
        return QStringLiteral("En cola");
    if (status == QLatin1String("offline"))
        return QStringLiteral("Sin red");
    if (status == QLatin1String("authorized"))
        return QStringLiteral("Autorizado");
    // Each word: first letter upper case, the rest lower case.
    QString label = status.toLower();
    bool startOfWord = true;
    // The reference edits label in place, and only whitespace starts a new word: "ON hold" becomes
    // "On Hold", but "on_hold" becomes "On_hold". An empty status stays empty.
    for (QChar& c : label) {
        if (c.isSpace()) {
            startOfWord = true;
        } else if (startOfWord) {
            c = c.toUpper();
            startOfWord = false;
        }
    }
    return label;
}

QString AppDatabase::syncKindLabel(const QString& kind)
{
    // Built once, on the first call, and only read after that, so later calls cost just the hash
    // lookup.
    static const QHash<QString, QString> labels = {
        {QStringLiteral("sell"), QStringLiteral("Venta")},
        {QStringLiteral("sell_update"), QStringLiteral("Edición de venta")},
        {QStringLiteral("expense_create"), QStringLiteral("Gasto")},
        {QStringLiteral("expense_update"), QStringLiteral("Edición de gasto")},
        {QStringLiteral("purchase_create"), QStringLiteral("Compra")},
        {QStringLiteral("repair_create"), QStringLiteral("Hoja de reparación")},
        {QStringLiteral("repair_update"), QStringLiteral("Actualización de reparación")},
        {QStringLiteral("repair_signature"), QStringLiteral("Firma de reparación")},
        {QStringLiteral("fiscal"), QStringLiteral("Factura fiscal")},
    };
    return labels.value(kind, kind);
}
