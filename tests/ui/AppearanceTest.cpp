/*
 * Tests the stored appearance settings, the table of texts in Spanish, English and Arabic, and
 * what a change of theme or language does to the running application. Tests of storage build their
 * own AppAppearance, while those of texts, palette, layout direction and Qt's dialogs go through
 * AppAppearance::shared(), because L10n::t() and L10n::count() take no language and follow the
 * shared one. The tests that look at the palette, at mirrored widgets or at Qt's dialogs call
 * installOnApplication() before they change anything. The shared language outlives the test that
 * set it, so each test that depends on it sets it first.
 */
#include "core/DisplayFormat.h"
#include "ui/AppAppearance.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTextLayout>

#include <gtest/gtest.h>

// Each test has a fresh home; an appearance of its own reads the settings
// the test wrote, as the program's shared one does when it starts.

TEST(AppAppearance, FreshAccountGivesDefaultsAndWritesNothing)
{
    AppAppearance a;
    EXPECT_EQ(a.mode(), AppThemeMode::system);
    EXPECT_EQ(a.headerTint(), PopupHeaderTint::teal);
    EXPECT_EQ(a.language(), AppLang::system);
    // Building an appearance must not store its defaults: a key that is absent stays absent, so
    // "never chosen" can still be told from "chosen as system".
    QSettings s;
    EXPECT_FALSE(s.contains(AppAppearance::modeKey));
    EXPECT_FALSE(s.contains(AppAppearance::headerTintKey));
    EXPECT_FALSE(s.contains(AppAppearance::languageKey));
}

TEST(AppAppearance, UnknownStoredTextsFallBackAndStayStored)
{
    {
        QSettings s;
        // The match is exact: "Dark" with its capital is not taken for AppThemeMode::dark.
        s.setValue(AppAppearance::modeKey, "Dark");
        s.setValue(AppAppearance::headerTintKey, "purple");
        s.setValue(AppAppearance::languageKey, "");
    }
    AppAppearance a;
    EXPECT_EQ(a.mode(), AppThemeMode::system);
    EXPECT_EQ(a.headerTint(), PopupHeaderTint::teal);
    EXPECT_EQ(a.language(), AppLang::system);
    // The fallback lives in memory only. Reading must not overwrite the stored text, so it is
    // still there after the appearance was built.
    EXPECT_EQ(QSettings().value(AppAppearance::modeKey).toString(), "Dark");
}

TEST(AppAppearance, StoredValuesAreReadAndCycleWrites)
{
    {
        // The mode is left out on purpose: it starts as system, which is where the cycle below
        // begins.
        QSettings s;
        s.setValue(AppAppearance::headerTintKey, "indigo");
        s.setValue(AppAppearance::languageKey, "en");
    }
    AppAppearance a;
    EXPECT_EQ(a.headerTint(), PopupHeaderTint::indigo);
    EXPECT_EQ(a.language(), AppLang::en);

    // The spy starts after construction, so it counts only the three steps system to light to dark
    // to system, one signal for each.
    QSignalSpy spy(&a, &AppAppearance::modeChanged);
    a.cycle();
    EXPECT_EQ(a.mode(), AppThemeMode::light);
    a.cycle();
    EXPECT_EQ(a.mode(), AppThemeMode::dark);
    a.cycle();
    EXPECT_EQ(a.mode(), AppThemeMode::system);
    EXPECT_EQ(spy.count(), 3);
    // Coming back to the default writes "system" as a text; the key is not removed.
    EXPECT_EQ(QSettings().value(AppAppearance::modeKey).toString(), "system");

    a.setHeaderTint(PopupHeaderTint::graphite);
    EXPECT_EQ(QSettings().value(AppAppearance::headerTintKey).toString(), "graphite");
}

TEST(AppAppearance, ColoursAreTheFixedOnes)
{
    // A channel held in 8 bits can be off by half a step, about 0.002, so the tolerance is 0.003.
    // For example 0.21 * 255 = 53.55 is rounded to 54, which reads back as 0.2118.
    const QColor g = tintColor(PopupHeaderTint::graphite);
    EXPECT_NEAR(g.redF(), 0.20, 0.003);
    EXPECT_NEAR(g.greenF(), 0.21, 0.003);
    EXPECT_NEAR(g.blueF(), 0.23, 0.003);
    EXPECT_DOUBLE_EQ(g.alphaF(), 1.0);
    const QColor soft = OrbelSurface::accentSoft();
    // rgb() leaves the alpha out, so this compares the colour alone; the transparency is checked
    // on the next line.
    EXPECT_EQ(soft.rgb(), OrbelSurface::accent().rgb());
    EXPECT_NEAR(soft.alphaF(), 0.14, 0.003);
}

TEST(AppAppearance, ThemeFollowsTheSettingOnTheApplication)
{
    AppAppearance::installOnApplication();
    // The mode is set on the shared appearance and read back from the application's palette, which
    // covers the whole path from setting to widgets.
    AppAppearance& a = AppAppearance::shared();
    a.setMode(AppThemeMode::dark);
    EXPECT_TRUE(OrbelSurface::isDark(QApplication::palette()));
    a.setMode(AppThemeMode::light);
    EXPECT_FALSE(OrbelSurface::isDark(QApplication::palette()));
    // No desktop portal answers in the test session: system means light.
    a.setMode(AppThemeMode::system);
    EXPECT_FALSE(OrbelSurface::isDark(QApplication::palette()));
    EXPECT_EQ(QIcon::themeName(), "breeze");
}

TEST(L10n, EveryKeyHasThreeTexts)
{
    const QList<QString> keys = L10n::keys();
    // Without this an empty table would pass, since the loop below would check nothing.
    ASSERT_FALSE(keys.isEmpty());
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        const L10n::Triple* row = L10n::row(key);
        // Fatal, because the row is dereferenced right after.
        ASSERT_NE(row, nullptr);
        EXPECT_FALSE(row->es.isEmpty());
        EXPECT_FALSE(row->en.isEmpty());
        EXPECT_FALSE(row->ar.isEmpty());
        // English words that have a plain Spanish form stay out of Spanish texts.
        for (const char* word : {"checklist"})
            EXPECT_FALSE(row->es.contains(QLatin1String(word), Qt::CaseInsensitive)) << word;
        // The phone's crash log has one Arabic name; only file names (".panic",
        // "panic-full") keep the Latin word.
        static const QRegularExpression latinPanic(QStringLiteral("(?<![.\\w-])panic(?![\\w-])"),
                                                   QRegularExpression::CaseInsensitiveOption);
        // The pattern refuses a dot, hyphen or word character before the word and a hyphen or word
        // character after it. So ".panic" and "panic-full" pass, while a free-standing "Panic" in
        // any case fails the test.
        EXPECT_FALSE(row->ar.contains(latinPanic)) << row->ar.toStdString();
    }
    // A set drops repeats, so a key listed twice makes it smaller than the list: three keys with
    // one repeated give 2 against 3.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
}

TEST(L10n, LooksUpTheCurrentLanguage)
{
    AppAppearance& a = AppAppearance::shared();
    struct Case {
        AppLang lang;
        const char* key;
        QString text;
    };
    // The last two rows fix the rule for a key the table does not have: the key itself comes back,
    // whatever the language.
    const Case cases[] = {
        {AppLang::en, "nav.settings", "Printing"},
        {AppLang::es, "nav.settings", "Impresión"},
        {AppLang::ar, "nav.settings", "الطباعة"},
        {AppLang::es, "pos.sku", "SKU / código  ·  3*SKU para cantidad"},
        {AppLang::en, "pos.multi", "Split tender"},
        {AppLang::es, "pos.heldEmpty", "No hay ventas suspendidas."},
        {AppLang::en, "pos.returnToCustomer", "Return to customer"},
        {AppLang::ar, "filter.title", "تصفية"},
        {AppLang::es, "login.connectTitle", "Conecte OrbelPos\na su sistema"},
        {AppLang::ar, "login.connectTitle", "اربط OrbelPos\nبنظامك"},
        {AppLang::ar, "no.such.key", "no.such.key"},
        {AppLang::en, "no.such.key", "no.such.key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Each case sets its own language, so the rows do not depend on their order.
        a.setLanguage(c.lang);
        EXPECT_EQ(L10n::t(QString::fromLatin1(c.key)), c.text);
    }
}

// A count of one reads in the singular wherever the table has a form for it.
TEST(L10n, ACountOfOneReadsInTheSingular)
{
    AppAppearance& a = AppAppearance::shared();
    for (const QString& key : L10n::keys()) {
        if (!key.endsWith(QLatin1String(".one")))
            continue;
        SCOPED_TRACE(key.toStdString());
        const L10n::Triple* one = L10n::row(key);
        // ".one" has four characters, so chopping them gives the plural's key: "x.one" is paired
        // with "x". A singular without its plural row stops the test.
        const L10n::Triple* many = L10n::row(key.chopped(4));
        ASSERT_TRUE(one && many);
        // Only Spanish and English must differ between the two forms; the Arabic texts are not
        // compared.
        EXPECT_NE(one->es, many->es);
        EXPECT_NE(one->en, many->en);
    }
    a.setLanguage(AppLang::es);
    EXPECT_EQ(L10n::count(QStringLiteral("exp.count"), 1), QStringLiteral("1 movimiento"));
    EXPECT_EQ(L10n::count(QStringLiteral("labels.results"), 1), QStringLiteral("1 resultado"));
    EXPECT_EQ(L10n::count(QStringLiteral("labels.results"), 2), QStringLiteral("2 resultados"));
    // The sign-in's note of a previous session's work names the account after the count.
    EXPECT_EQ(L10n::count(QStringLiteral("login.previousUnsent"), 1).arg(QStringLiteral("ana")),
              QStringLiteral("La sesión anterior (ana) dejó 1 elemento sin enviar al servidor en este equipo. "
                             "Se enviará cuando esa cuenta vuelva a iniciar sesión aquí."));
    // count() puts in the number and leaves one placeholder, which arg() fills with the account.
    // The account stands before the number in the sentence although it is supplied second.
    EXPECT_TRUE(L10n::count(QStringLiteral("login.previousUnsent"), 3).arg(QStringLiteral("ana")).contains(
        QStringLiteral("(ana) dejó 3 elementos")));
}

TEST(L10n, SystemLanguageResolvesFromTheLocaleCode)
{
    // The language part of the code decides, with or without a region: "ar_EG" and "ar" give the
    // same result.
    EXPECT_EQ(resolvedLang(AppLang::system, "ar_EG"), AppLang::ar);
    EXPECT_EQ(resolvedLang(AppLang::system, "ar"), AppLang::ar);
    EXPECT_EQ(resolvedLang(AppLang::system, "en_US"), AppLang::en);
    // A locale in a language the table does not have falls back to Spanish, not to English.
    EXPECT_EQ(resolvedLang(AppLang::system, "fr_FR"), AppLang::es);
    EXPECT_EQ(resolvedLang(AppLang::system, "pt_BR"), AppLang::es);
    EXPECT_EQ(resolvedLang(AppLang::system, ""), AppLang::es);
    // An explicit choice wins over the locale code.
    EXPECT_EQ(resolvedLang(AppLang::en, "ar_EG"), AppLang::en);
}

TEST(L10n, ArabicLaysTheMainWindowOutRightToLeftAtOnce)
{
    AppAppearance::installOnApplication();
    AppAppearance& a = AppAppearance::shared();
    // Starts from a left-to-right language, whatever an earlier test left in the shared
    // appearance.
    a.setLanguage(AppLang::es);

    QMainWindow window;
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    // The label is also the context object of the connection below, so the connection ends with
    // it. That matters because the shared appearance lives on after this window is gone.
    auto* first = new QLabel(L10n::t("nav.pos"));
    auto* second = new QLabel("B");
    row->addWidget(first);
    row->addWidget(second);
    window.setCentralWidget(central);
    // A widget keeps its text current by listening for the change.
    QObject::connect(&a, &AppAppearance::languageChanged, first, [first] { first->setText(L10n::t("nav.pos")); });
    window.resize(400, 100);
    window.show();
    // The layout places the labels while events are handled; before that their x() says nothing.
    QApplication::processEvents();
    EXPECT_EQ(window.layoutDirection(), Qt::LeftToRight);
    EXPECT_LT(first->x(), second->x());

    a.setLanguage(AppLang::ar);
    QApplication::processEvents();
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(window.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(central->layoutDirection(), Qt::RightToLeft);
    // A horizontal layout puts its first item at the right when mirrored, so the comparison turns
    // round without the widgets being added again.
    EXPECT_GT(first->x(), second->x());
    EXPECT_EQ(first->text(), "نقطة البيع");

    a.setLanguage(AppLang::en);
    QApplication::processEvents();
    EXPECT_EQ(window.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(first->text(), "Point of sale");
}

TEST(L10n, QtsOwnDialogsSpeakTheChosenLanguage)
{
    AppAppearance::installOnApplication();
    AppAppearance& a = AppAppearance::shared();
    const struct {
        AppLang lang;
        const char* cancel;
    } cases[] = {{AppLang::es, "Cancelar"}, {AppLang::ar, "\u0623\u0644\u063A\u0650"}, {AppLang::en, "Cancel"}};
    for (const auto& c : cases) {
        a.setLanguage(c.lang);
        // A new box for each language, so its button's text is asked for after the change.
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        // The style or platform may put a mnemonic mark in the text, so "&Cancel" has to compare
        // equal to "Cancel".
        EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QString::fromUtf8(c.cancel))
            << rawValue(c.lang).toStdString();
    }
    a.setLanguage(AppLang::es);
}

// An Arabic date reads day, month, year, time from right to left, whether the
// text around it runs right to left or, as in a row laid out left to right,
// the other way: the year never jumps before the month.
TEST(L10n, ArabicLongDateKeepsItsOrderInEitherDirection)
{
    AppAppearance::shared().setLanguage(AppLang::ar);
    const QString text = DisplayFormat::longDate(QDateTime(QDate(2026, 12, 14), QTime(21, 36)));
    // These are offsets in the string's logical order, not places on screen. Neither "2026" nor
    // "21:36" contains "14", so the first hit is the day.
    const qsizetype day = text.indexOf(QStringLiteral("14"));
    const qsizetype month = text.indexOf(QStringLiteral("ديسمبر"));
    const qsizetype year = text.indexOf(QStringLiteral("2026"));
    const qsizetype time = text.indexOf(QStringLiteral("21:36"));
    // indexOf() gives -1 for a part that is not there, and the positions below would then be
    // meaningless.
    ASSERT_TRUE(day >= 0 && month >= 0 && year >= 0 && time >= 0) << text.toStdString();
    for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        QTextLayout layout(text, QApplication::font());
        QTextOption option;
        option.setTextDirection(direction);
        layout.setTextOption(option);
        layout.beginLayout();
        layout.createLine().setLineWidth(1000);
        layout.endLayout();
        // The middle of each part, where it is drawn.
        const auto at = [&](qsizetype from, qsizetype length) {
            // The mean of both edges does not depend on which way the part itself runs: edges at
            // 40 and 60 give 50 in either order.
            return (layout.lineAt(0).cursorToX(int(from)) + layout.lineAt(0).cursorToX(int(from + length))) / 2;
        };
        // A larger x is further right, so day > month > year > time means reading from right to
        // left. The lengths are those of the parts searched for above: 2, 6, 4 and 5 characters.
        EXPECT_GT(at(day, 2), at(month, 6));
        EXPECT_GT(at(month, 6), at(year, 4));
        EXPECT_GT(at(year, 4), at(time, 5));
    }
    AppAppearance::shared().setLanguage(AppLang::es);
}
