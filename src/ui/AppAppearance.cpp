/*
 * Keeps the chosen theme, header tint and language, and carries each change to the running
 * application, to listeners and to the settings. A setter updates its field first, then applies it
 * if the application was installed, then signals, then writes, so listeners already find the new
 * state. readAgain() goes the other way, from the settings to the fields, and writes nothing.
 * Until installOnApplication() has run, changes are only kept, signalled and stored, though number
 * formatting follows the language from the start.
 */
#include "AppAppearance.h"

#include "DesktopColorScheme.h"
#include "FocusRing.h"
#include "ReadingDirection.h"
#include "UiTheme.h"
#include "core/DisplayFormat.h"
#include "core/FreshStart.h"

#include <QSettings>

#include <atomic>

namespace {

template <typename E>
E readSetting(const QSettings& settings, const char* key, E fallback)
{
    const QVariant v = settings.value(QLatin1String(key));
    if (!v.isValid())
        return fallback;
    // A stored text that matches no known value counts as the fallback, just like a missing key.
    return fromRaw<E>(v.toString()).value_or(fallback);
}

// Set once the running application follows the appearance.
std::atomic_bool g_installed = false;

void writeSetting(const char* key, const QString& raw)
{
    QSettings settings;
    settings.setValue(QLatin1String(key), raw);
}

} // namespace

AppAppearance& AppAppearance::shared()
{
    // Function-local static: a thread-safe one-time creation. Never released.
    static AppAppearance* instance = [] {
        // Works on `built` because shared() must not be entered again while its static is being
        // created. The raw pointer in the callback stays valid, as the instance is never deleted.
        auto* built = new AppAppearance();
        DisplayFormat::setLanguage(localeIdentifier(resolvedLang(built->m_language)));
        FreshStart::add([built] { built->readAgain(); });
        return built;
    }();
    return *instance;
}

AppAppearance::AppAppearance()
{
    // Creation writes nothing back: an unknown stored text stays until the
    // user changes that setting.
    const QSettings settings;
    m_mode = readSetting(settings, modeKey, AppThemeMode::system);
    m_headerTint = readSetting(settings, headerTintKey, PopupHeaderTint::teal);
    m_language = readSetting(settings, languageKey, AppLang::system);
}

void AppAppearance::readAgain()
{
    // As a program starting would find them; nothing is written back.
    const AppAppearance stored;
    // Signals only for values that differ, whereas the setters signal and write even when given
    // the value already set.
    if (stored.m_mode != m_mode) {
        m_mode = stored.m_mode;
        if (g_installed)
            UiTheme::applyPalette(effectiveDark());
        Q_EMIT modeChanged();
    }
    if (stored.m_headerTint != m_headerTint) {
        m_headerTint = stored.m_headerTint;
        Q_EMIT headerTintChanged();
    }
    if (stored.m_language != m_language) {
        m_language = stored.m_language;
        DisplayFormat::setLanguage(localeIdentifier(resolvedLang(m_language)));
        if (g_installed)
            UiTheme::applyLanguage(m_language);
        Q_EMIT languageChanged();
    }
}

void AppAppearance::setMode(AppThemeMode mode)
{
    m_mode = mode;
    if (g_installed)
        UiTheme::applyPalette(effectiveDark());
    Q_EMIT modeChanged();
    writeSetting(modeKey, rawValue(mode));
}

void AppAppearance::setHeaderTint(PopupHeaderTint tint)
{
    m_headerTint = tint;
    Q_EMIT headerTintChanged();
    writeSetting(headerTintKey, rawValue(tint));
}

void AppAppearance::setLanguage(AppLang language)
{
    m_language = language;
    DisplayFormat::setLanguage(localeIdentifier(resolvedLang(language)));
    // The direction is set before anyone hears of the change, so listeners
    // that rebuild their texts already lay out in the new direction.
    if (g_installed)
        UiTheme::applyLanguage(language);
    Q_EMIT languageChanged();
    writeSetting(languageKey, rawValue(language));
}

void AppAppearance::cycle()
{
    // Goes through setMode(), so every step is applied, signalled and stored like a direct choice.
    switch (m_mode) {
    case AppThemeMode::system: setMode(AppThemeMode::light); break;
    case AppThemeMode::light: setMode(AppThemeMode::dark); break;
    case AppThemeMode::dark: setMode(AppThemeMode::system); break;
    }
}

bool AppAppearance::effectiveDark() const
{
    switch (m_mode) {
    case AppThemeMode::light: return false;
    case AppThemeMode::dark: return true;
    case AppThemeMode::system: return DesktopColorScheme::shared().prefersDark();
    }
    // All three modes return above; this only covers a value outside the enumeration.
    return false;
}

void AppAppearance::installOnApplication()
{
    AppAppearance& a = shared();
    UiTheme::applyStyle();
    UiTheme::applyPalette(a.effectiveDark());
    UiTheme::applyLanguage(a.language());
    // exchange() returns the previous value, so a second call applies style, palette and language
    // again but stops here. Without this the connection below would be made twice.
    if (g_installed.exchange(true))
        return;
    FocusRing::install();
    ReadingDirection::keepFieldsOnReadingSide();
    // A change on the desktop matters only while the mode is `system`; a chosen light or dark
    // theme stays.
    connect(&DesktopColorScheme::shared(), &DesktopColorScheme::changed, &a, [] {
        if (shared().mode() == AppThemeMode::system)
            UiTheme::applyPalette(shared().effectiveDark());
    });
}
