/*
 * Sets the look and language of the running application through Qt's application-wide settings. A
 * scheme's palette is built from a shared accent and ink plus fixed colours, then set on the
 * application and announced to its top-level windows at once. The style step wraps Fusion and
 * selects the icon theme. The language step resolves the choice to a concrete language first, then
 * uses that one result for Qt's translations, the default locale and the layout direction.
 */
#include "UiTheme.h"

#include "ProgramStyle.h"
#include "OrbelSurface.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>

namespace UiTheme {

QPalette palette(bool dark)
{
    QPalette p;
    const QColor accent = OrbelSurface::accent();
    if (dark) {
        const QColor window = QColor::fromRgbF(0.075f, 0.09f, 0.12f);
        const QColor base = QColor::fromRgbF(0.085f, 0.11f, 0.155f);
        const QColor text = OrbelSurface::ink(true);
        const QColor muted = QColor::fromRgbF(0.60f, 0.65f, 0.72f);
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Base, base);
        p.setColor(QPalette::AlternateBase, QColor::fromRgbF(0.10f, 0.125f, 0.17f));
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Button, QColor::fromRgbF(0.12f, 0.145f, 0.19f));
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::ToolTipBase, base);
        p.setColor(QPalette::ToolTipText, text);
        p.setColor(QPalette::PlaceholderText, muted);
        p.setColor(QPalette::BrightText, Qt::white);
        p.setColor(QPalette::Light, QColor::fromRgbF(0.20f, 0.23f, 0.29f));
        p.setColor(QPalette::Midlight, QColor::fromRgbF(0.16f, 0.19f, 0.24f));
        p.setColor(QPalette::Mid, QColor::fromRgbF(0.12f, 0.14f, 0.18f));
        p.setColor(QPalette::Dark, QColor::fromRgbF(0.04f, 0.05f, 0.07f));
        p.setColor(QPalette::Shadow, Qt::black);
        // A factor of 150 makes the accent 50% brighter; the light scheme uses it unchanged for
        // links.
        p.setColor(QPalette::Link, accent.lighter(150));
        // setColor without a group writes the active, inactive and disabled groups alike, so these
        // disabled overrides have to follow the plain calls above. Placed earlier, they would be
        // overwritten with the normal text colour.
        p.setColor(QPalette::Disabled, QPalette::Text, muted);
        p.setColor(QPalette::Disabled, QPalette::WindowText, muted);
        p.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    } else {
        const QColor text = OrbelSurface::ink(false);
        // 4.5:1 on the greyest light panel (the catalogue's sidebar).
        const QColor muted = QColor::fromRgbF(0.34f, 0.37f, 0.43f);
        p.setColor(QPalette::Window, QColor::fromRgbF(0.955f, 0.965f, 0.975f));
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::AlternateBase, QColor::fromRgbF(0.965f, 0.975f, 0.985f));
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Button, QColor::fromRgbF(0.94f, 0.95f, 0.96f));
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::ToolTipBase, Qt::white);
        p.setColor(QPalette::ToolTipText, text);
        p.setColor(QPalette::PlaceholderText, muted);
        p.setColor(QPalette::BrightText, Qt::white);
        p.setColor(QPalette::Link, accent);
        p.setColor(QPalette::Disabled, QPalette::Text, muted);
        p.setColor(QPalette::Disabled, QPalette::WindowText, muted);
        p.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    }
    // Set for all groups in both schemes, so the palette gives a selection the same colours in an
    // inactive window.
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

void applyStyle()
{
    // Some platform plugins (offscreen, minimal) name no icon folders; the
    // Breeze theme lives in the XDG data folders.
    QStringList paths = QIcon::themeSearchPaths();
    const QStringList dataIcons =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory);
    for (const QString& dir : dataIcons) {
        // Folders already listed keep their place and new ones go to the end, to be searched last.
        // The check also keeps a repeated call from adding duplicates.
        if (!paths.contains(dir))
            paths.append(dir);
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("breeze"));
    // The factory returns null for a style it cannot make, and the current style then stays. The
    // application takes ownership of the style it is given.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(new ProgramStyle(fusion));
}

void applyPalette(bool dark)
{
    QApplication::setPalette(palette(dark));
    // Windows take the new palette only on a later turn of the event loop;
    // screens rebuilt for the new scheme right away would read the old one
    // from their window and keep it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // sendEvent delivers before it returns, so the event can live on the stack.
        QEvent changed(QEvent::ApplicationPaletteChange);
        QCoreApplication::sendEvent(window, &changed);
    }
}

namespace {

// Qt's own texts (the print, file and colour dialogs, standard buttons) in
// the chosen language, from the translations Debian ships; without them Qt
// speaks English, which is also what English needs.
void installQtTranslations(AppLang resolved)
{
    // The installed translator, kept between calls so that the next change of language can take it
    // out; null while Qt uses its built-in English.
    static QTranslator* current = nullptr;
    if (current) {
        QCoreApplication::removeTranslator(current);
        delete current;
        current = nullptr;
    }
    if (resolved == AppLang::en)
        return;
    auto* translator = new QTranslator;
    // For Arabic this looks for "qtbase_ar" in Qt's translations folder.
    if (!translator->load(QStringLiteral("qtbase_") + localeIdentifier(resolved),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // After a failed load current stays null, so Qt shows its built-in texts and the next call
        // has nothing to remove.
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
    current = translator;
}

} // namespace

void applyLanguage(AppLang language)
{
    const AppLang resolved = resolvedLang(language);
    installQtTranslations(resolved);
    // Affects QLocale objects default-constructed from here on. QLocale::system() does not change
    // with it, so a later choice of "system" still resolves from the machine's locale.
    QLocale::setDefault(QLocale(localeIdentifier(resolved)));
    QGuiApplication::setLayoutDirection(resolved == AppLang::ar ? Qt::RightToLeft : Qt::LeftToRight);
}

} // namespace UiTheme
