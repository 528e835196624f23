/*
 * Converts the theme, language and header tint settings to and from the texts that stand for them,
 * and works out what a setting means in use. Each enum has a switch that gives a case its text and
 * a list of its cases; reading a text searches that list through the switch, so the two directions
 * cannot disagree. A language is further resolved from "system" to a concrete one, and a tint to
 * its colour.
 */
#include "AppLang.h"
#include "AppThemeMode.h"
#include "PopupHeaderTint.h"

#include <QLocale>

namespace {

// Compares the text with rawValue of each listed case, so the texts are written in one place only
// and a case absent from its list cannot be read back. An empty or unknown text gives nullopt,
// which leaves the choice of a fallback to the caller.
template <typename E>
std::optional<E> matchRaw(const QList<E>& cases, const QString& raw)
{
    // Exact match only: a stored text in another letter case is not a value.
    for (E e : cases) {
        if (rawValue(e) == raw)
            return e;
    }
    return std::nullopt;
}

} // namespace

QString rawValue(AppThemeMode mode)
{
    switch (mode) {
    case AppThemeMode::system: return QStringLiteral("system");
    case AppThemeMode::light: return QStringLiteral("light");
    case AppThemeMode::dark: return QStringLiteral("dark");
    }
    // Reached only by a value outside the named cases, such as a cast number.
    return QStringLiteral("system");
}

template <>
std::optional<AppThemeMode> fromRaw<AppThemeMode>(const QString& raw)
{
    return matchRaw(allAppThemeModes(), raw);
}

QList<AppThemeMode> allAppThemeModes()
{
    // fromRaw searches this list, so a new case has to be added here as well as in rawValue.
    return {AppThemeMode::system, AppThemeMode::light, AppThemeMode::dark};
}

QString rawValue(AppLang lang)
{
    switch (lang) {
    case AppLang::system: return QStringLiteral("system");
    case AppLang::es: return QStringLiteral("es");
    case AppLang::en: return QStringLiteral("en");
    case AppLang::ar: return QStringLiteral("ar");
    }
    return QStringLiteral("system");
}

template <>
std::optional<AppLang> fromRaw<AppLang>(const QString& raw)
{
    return matchRaw(allAppLangs(), raw);
}

QList<AppLang> allAppLangs()
{
    return {AppLang::system, AppLang::es, AppLang::en, AppLang::ar};
}

AppLang resolvedLang(AppLang lang, const QString& localeName)
{
    // An explicit choice wins, and the locale name is then not looked at.
    if (lang != AppLang::system)
        return lang;
    const QString code = localeName.toLower();
    // The prefix test covers regional names: "ar_EG" becomes "ar_eg" and gives ar, "en_GB" gives
    // en, while "fr_FR" and an empty name fall through to es.
    if (code.startsWith(QLatin1String("ar")))
        return AppLang::ar;
    if (code.startsWith(QLatin1String("en")))
        return AppLang::en;
    return AppLang::es;
}

AppLang resolvedLang(AppLang lang)
{
    if (lang != AppLang::system)
        return lang;
    // The C/POSIX locale names no language: that counts as none (Spanish).
    const QLocale system = QLocale::system();
    const QString name = system.language() == QLocale::C ? QString() : system.name();
    return resolvedLang(lang, name);
}

QString localeIdentifier(AppLang lang)
{
    // Resolving first means system never reaches the switch, so the default branch stands for es.
    switch (resolvedLang(lang)) {
    case AppLang::ar: return QStringLiteral("ar");
    case AppLang::en: return QStringLiteral("en");
    default: return QStringLiteral("es");
    }
}

QString rawValue(PopupHeaderTint tint)
{
    switch (tint) {
    case PopupHeaderTint::teal: return QStringLiteral("teal");
    case PopupHeaderTint::navy: return QStringLiteral("navy");
    case PopupHeaderTint::slate: return QStringLiteral("slate");
    case PopupHeaderTint::sand: return QStringLiteral("sand");
    case PopupHeaderTint::rose: return QStringLiteral("rose");
    case PopupHeaderTint::indigo: return QStringLiteral("indigo");
    case PopupHeaderTint::forest: return QStringLiteral("forest");
    case PopupHeaderTint::graphite: return QStringLiteral("graphite");
    }
    return QStringLiteral("teal");
}

template <>
std::optional<PopupHeaderTint> fromRaw<PopupHeaderTint>(const QString& raw)
{
    return matchRaw(allPopupHeaderTints(), raw);
}

QList<PopupHeaderTint> allPopupHeaderTints()
{
    return {PopupHeaderTint::teal,   PopupHeaderTint::navy,   PopupHeaderTint::slate,
            PopupHeaderTint::sand,   PopupHeaderTint::rose,   PopupHeaderTint::indigo,
            PopupHeaderTint::forest, PopupHeaderTint::graphite};
}

QColor tintColor(PopupHeaderTint tint)
{
    switch (tint) {
    case PopupHeaderTint::teal: return QColor::fromRgbF(0.10f, 0.38f, 0.36f);
    case PopupHeaderTint::navy: return QColor::fromRgbF(0.14f, 0.24f, 0.42f);
    case PopupHeaderTint::slate: return QColor::fromRgbF(0.28f, 0.33f, 0.40f);
    case PopupHeaderTint::sand: return QColor::fromRgbF(0.55f, 0.44f, 0.30f);
    case PopupHeaderTint::rose: return QColor::fromRgbF(0.52f, 0.24f, 0.32f);
    case PopupHeaderTint::indigo: return QColor::fromRgbF(0.28f, 0.28f, 0.58f);
    case PopupHeaderTint::forest: return QColor::fromRgbF(0.16f, 0.38f, 0.26f);
    case PopupHeaderTint::graphite: return QColor::fromRgbF(0.20f, 0.21f, 0.23f);
    }
    // The same colour as teal, in step with the fallback text of rawValue.
    return QColor::fromRgbF(0.10f, 0.38f, 0.36f);
}
