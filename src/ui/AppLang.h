#pragma once

#include "RawValue.h"

#include <QList>
#include <QString>

// The interface language; `system` follows the user's locale.
enum class AppLang { system, es, en, ar };

QString rawValue(AppLang lang);
template <>
std::optional<AppLang> fromRaw<AppLang>(const QString& raw);
QList<AppLang> allAppLangs();

// The concrete language (es, en or ar) of a setting. `system` resolves from
// the language code of `localeName` ("ar_EG", "en-US", ...): ar... gives ar,
// en... gives en, anything else (or nothing) gives es.
AppLang resolvedLang(AppLang lang, const QString& localeName);
// Same, with the user's system locale.
AppLang resolvedLang(AppLang lang);
// "es", "en" or "ar": the locale identifier of the resolved language.
QString localeIdentifier(AppLang lang);
