#pragma once

#include "AppLang.h"
#include "AppThemeMode.h"
#include "PopupHeaderTint.h"

#include <QObject>

// How the program looks and speaks on this computer: theme, sheet header
// tint and interface language. One shared instance, read from the settings
// when first used and written back on every assignment (observers are told
// first, then the setting is written). Main thread only, except that
// `language()` may be read from any thread.
class AppAppearance : public QObject {
    Q_OBJECT
public:
    static AppAppearance& shared();
    // The program uses shared(); an instance of its own reads the settings
    // as they are now (how a new program would start).
    AppAppearance();

    AppThemeMode mode() const { return m_mode; }
    PopupHeaderTint headerTint() const { return m_headerTint; }
    AppLang language() const { return m_language; }

    void setMode(AppThemeMode mode);
    void setHeaderTint(PopupHeaderTint tint);
    void setLanguage(AppLang language);
    // system -> light -> dark -> system.
    void cycle();

    // Whether views draw dark: the chosen theme, or for `system` what the
    // desktop prefers (light when it does not say).
    bool effectiveDark() const;

    // Applies style, palette, icon theme, layout direction and locale to the
    // running application, and keeps them applied when a setting or the
    // desktop's colour scheme changes. Called once by the program's entry
    // (and by tests).
    static void installOnApplication();

    static constexpr const char* modeKey = "orbelpos_theme_mode";
    static constexpr const char* headerTintKey = "orbelpos_popup_header_tint";
    static constexpr const char* languageKey = "orbelpos_language";

Q_SIGNALS:
    void modeChanged();
    void headerTintChanged();
    // Fired after the language changed (and after the application's layout
    // direction follows, when installed): widgets re-read their L10n texts.
    void languageChanged();

private:
    // Takes the stored settings again, telling observers what changed.
    void readAgain();

    AppThemeMode m_mode = AppThemeMode::system;
    PopupHeaderTint m_headerTint = PopupHeaderTint::teal;
    AppLang m_language = AppLang::system;
};
