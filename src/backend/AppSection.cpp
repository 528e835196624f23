/*
 * Maps the sidebar sections to their text codes and back. rawValue() is the only table of codes,
 * and fromRaw() searches it through allAppSections(), so a new section must be added to both the
 * list and the switch, or its code will not be read back.
 */
#include "AppSection.h"

QList<AppSection> allAppSections()
{
    return {AppSection::pos,      AppSection::sales,    AppSection::purchases, AppSection::expenses,
            AppSection::repair,   AppSection::panic,    AppSection::products,  AppSection::contacts,
            AppSection::reports,  AppSection::settings, AppSection::sync};
}

QString rawValue(AppSection section)
{
    switch (section) {
    case AppSection::pos: return QStringLiteral("pos");
    case AppSection::sales: return QStringLiteral("sales");
    case AppSection::purchases: return QStringLiteral("purchases");
    case AppSection::expenses: return QStringLiteral("expenses");
    case AppSection::repair: return QStringLiteral("repair");
    case AppSection::panic: return QStringLiteral("panic");
    case AppSection::products: return QStringLiteral("products");
    case AppSection::contacts: return QStringLiteral("contacts");
    case AppSection::reports: return QStringLiteral("reports");
    case AppSection::settings: return QStringLiteral("settings");
    case AppSection::sync: return QStringLiteral("sync");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

template <>
std::optional<AppSection> fromRaw<AppSection>(const QString& raw)
{
    // The comparison is exact, so "POS" or an unknown code gives no section.
    for (const AppSection section : allAppSections()) {
        if (rawValue(section) == raw)
            return section;
    }
    return std::nullopt;
}
