#include "RepairOption.h"

#include <QLocale>

namespace RepairOptions {

QString searchForm(const QString& text)
{
    return QLocale().toLower(text.normalized(QString::NormalizationForm_C));
}

QList<RepairOption> filtered(const QList<RepairOption>& options, const QString& query)
{
    const QString needle = query.trimmed();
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
