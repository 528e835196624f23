/*
 * Turns a section of the main window into its translated title, through a "nav." key, and into a
 * symbol name, keeping no state between calls.
 */
#include "AppSectionInfo.h"

#include "backend/AppSection.h"
#include "ui/L10n.h"

namespace AppSectionInfo {

QString title(AppSection section)
{
    return L10n::t(QStringLiteral("nav.") + rawValue(section));
}

QString icon(AppSection section)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a section added without an icon. A value outside the cases falls through to the empty
    // string below.
    switch (section) {
    case AppSection::pos: return QStringLiteral("cart");
    case AppSection::sales: return QStringLiteral("doc.text");
    case AppSection::purchases: return QStringLiteral("shippingbox");
    case AppSection::expenses: return QStringLiteral("creditcard");
    case AppSection::repair: return QStringLiteral("wrench.and.screwdriver");
    case AppSection::panic: return QStringLiteral("stethoscope");
    case AppSection::products: return QStringLiteral("cube.box");
    case AppSection::contacts: return QStringLiteral("person.2");
    case AppSection::reports: return QStringLiteral("chart.bar.doc.horizontal");
    case AppSection::settings: return QStringLiteral("printer");
    case AppSection::sync: return QStringLiteral("arrow.triangle.2.circlepath");
    }
    return QString();
}

} // namespace AppSectionInfo
