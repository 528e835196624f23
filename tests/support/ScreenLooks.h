#pragma once

#include "ui/AppAppearance.h"

#include <QCoreApplication>
#include <QString>

#include <array>
#include <string>

namespace orbel::test {

// One appearance a screen is pictured in: a colour scheme and a language.
struct ScreenLook {
    AppThemeMode mode;
    AppLang lang;
    const char* modeName;
    const char* langName;

    bool dark() const { return mode == AppThemeMode::dark; }
    bool rtl() const { return lang == AppLang::ar; }
    // "dark-ar": what a failure is traced with.
    std::string name() const { return std::string(modeName) + "-" + langName; }
    // "-dark-ar": the end of a screenshot's file name.
    QString suffix() const { return QStringLiteral("-%1-%2").arg(QLatin1String(modeName), QLatin1String(langName)); }
};

// What the screenshot tests go through: light and dark, each in Spanish and
// in Arabic (right to left).
inline constexpr std::array<ScreenLook, 4> kScreenLooks{{
    {AppThemeMode::light, AppLang::es, "light", "es"},
    {AppThemeMode::light, AppLang::ar, "light", "ar"},
    {AppThemeMode::dark, AppLang::es, "dark", "es"},
    {AppThemeMode::dark, AppLang::ar, "dark", "ar"},
}};

// Puts the program in `look` and lets every widget take it.
inline void wear(const ScreenLook& look)
{
    AppAppearance::shared().setMode(look.mode);
    AppAppearance::shared().setLanguage(look.lang);
    QCoreApplication::processEvents();
}

// Light and Spanish again, as the next test expects to start.
inline void restoreAppearance()
{
    AppAppearance::shared().setMode(AppThemeMode::light);
    AppAppearance::shared().setLanguage(AppLang::es);
}

} // namespace orbel::test
