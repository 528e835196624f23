/*
 * Reads options out of server metadata rows and narrows a list of them by typed text. fromList()
 * hands each row to fromRow() and keeps the results that hold an option; filtered() puts the query
 * and every name through searchForm(), so both sides are folded alike. Nothing is kept between
 * calls.
 */
#include "RepairOption.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"

#include <QJsonValue>
#include <QLocale>
#include <QStringList>

namespace RepairOptions {

std::optional<RepairOption> fromRow(const QJsonObject& row)
{
    const std::optional<qint64> id = JSONValue::toInt(row.value(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    RepairOption option;
    option.id = *id;
    option.raw = row;
    if (const std::optional<QString> name = JSONValue::textAt(row, "name")) {
        option.name = *name;
    } else {
        QStringList parts;
        // A missing part leaves no stray blank: a last name "Ruiz" alone joins to "Ruiz". With
        // neither part the joined name is empty, and the row still gives an option.
        for (const char* key : {"first_name", "last_name"}) {
            if (const std::optional<QString> part = JSONValue::textAt(row, key))
                parts << *part;
        }
        option.name = parts.join(QLatin1Char(' '));
    }
    // Brands, devices, users, statuses: names from the server.
    option.name = DisplayFormat::outsideName(option.name);
    return option;
}

QList<RepairOption> fromList(const QJsonValue& value)
{
    QList<RepairOption> out;
    for (const QJsonObject& row : JSONValue::toArray(value)) {
        if (std::optional<RepairOption> option = fromRow(row))
            out.append(std::move(*option));
    }
    return out;
}

QString searchForm(const QString& text)
{
    return QLocale().toLower(text.normalized(QString::NormalizationForm_C));
}

QList<RepairOption> filtered(const QList<RepairOption>& options, const QString& query)
{
    const QString needle = query.trimmed();
    // Tested after trimming, so a query of blanks alone also keeps every option.
    if (needle.isEmpty())
        return options;
    const QString folded = searchForm(needle);
    QList<RepairOption> out;
    for (const RepairOption& option : options) {
        if (searchForm(option.name).contains(folded))
            out.append(option);
    }
    return out;
}

} // namespace RepairOptions
