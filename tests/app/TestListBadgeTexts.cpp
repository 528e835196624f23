// The lists as they read: the words painted on their rows (payment and
// status badges, a contact's balance) in the chosen language, Spanish
// exactly as it was, and the search magnifier in the shown scheme.
#include "AppTestSupport.h"

#include "app/OrbelPosApp.h"
#include "backend/AppSection.h"
#include "contacts/ContactsController.h"
#include "expenses/ExpensesListModel.h"
#include "purchases/PurchaseText.h"
#include "sales/SalesListModel.h"
#include "support/QtWait.h"
#include "ui/AppAppearance.h"
#include "ui/AppNav.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <functional>

// Runs every text through three languages. Spanish must match to the letter; English and Arabic
// need only be non-empty and differ from the Spanish, which catches a word left untranslated
// without pinning its wording.
TEST(ListBadgeTexts, ReadInTheChosenLanguage)
{
    struct Case {
        const char* what;
        // A function rather than a finished string, so the word is produced after each switch of
        // language. A stored QString would keep the language in use when the table was built.
        std::function<QString()> text;
        QString spanish;
    };
    const QList<Case> cases = {
        {"sale paid", [] { return SalesListModel::payLabel(QStringLiteral("paid")); }, QStringLiteral("Pagada")},
        {"sale partial", [] { return SalesListModel::payLabel(QStringLiteral("partial")); }, QStringLiteral("Parcial")},
        {"sale due", [] { return SalesListModel::payLabel(QStringLiteral("due")); }, QStringLiteral("Pendiente")},
        {"expense paid", [] { return ExpensesListModel::statusWord(QStringLiteral("paid")); }, QStringLiteral("Pagado")},
        {"expense due", [] { return ExpensesListModel::statusWord(QStringLiteral("due")); }, QStringLiteral("Pendiente")},
        {"purchase paid", [] { return PurchaseText::payLabel(QStringLiteral("paid")); }, QStringLiteral("Pagada")},
        {"purchase ordered", [] { return PurchaseText::statusLabel(QStringLiteral("ordered")); }, QStringLiteral("Solicitado")},
        {"purchase received", [] { return PurchaseText::statusLabel(QStringLiteral("received")); }, QStringLiteral("Recibido")},
        {"contact settled", [] { return ContactsController::rowBalance(LocalContact{}); }, QStringLiteral("Al día")},
    };
    // For "sale paid", the Spanish pass wants exactly "Pagada"; the other two want anything else
    // that is not empty.
    for (const AppLang lang : {AppLang::es, AppLang::en, AppLang::ar}) {
        AppAppearance::shared().setLanguage(lang);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const QString shown = c.text();
            if (lang == AppLang::es)
                EXPECT_EQ(shown, c.spanish);
            else
                EXPECT_NE(shown, c.spanish) << int(lang);
            // Needed beside the inequality above, which an empty text would satisfy.
            EXPECT_FALSE(shown.isEmpty());
        }
    }
    // The appearance is shared by the whole process, so the language is put back for the tests
    // that follow.
    AppAppearance::shared().setLanguage(AppLang::es);
}

using ListLookTest = apptest::ProgramTest;

// The search field's magnifier reads on the dark scheme's field as on the
// light one, in every list that has one.
TEST_F(ListLookTest, TheSearchMagnifierFollowsTheScheme)
{
    apptest::DevShopSignIn dev;
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        // Set before the program is built, so each scheme is checked in a window that started in
        // it.
        AppAppearance::shared().setMode(mode);
        OrbelPosApp app;
        ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
        const std::pair<AppSection, const char*> lists[] = {
            {AppSection::sales, "salesSearch"}, {AppSection::expenses, "expenseSearch"}, {AppSection::purchases, "purchaseSearch"}};
        for (const auto& [section, field] : lists) {
            SCOPED_TRACE(field);
            app.nav().setSection(section);
            QLineEdit* search = nullptr;
            // The macro evaluates its condition repeatedly, so the field is searched for anew each
            // time until the section's page exists and is on screen.
            ORBEL_TRY_VERIFY((search = app.window().findChild<QLineEdit*>(QString::fromLatin1(field))) && search->isVisible());
            QLabel* glass = nullptr;
            // The magnifier has no name to search by: it is taken to be the last label with a
            // picture under the field's parent.
            for (QLabel* label : search->parentWidget()->findChildren<QLabel*>())
                glass = !label->pixmap().isNull() ? label : glass;
            ASSERT_TRUE(glass);
            // The icon's most opaque pixel is its ink.
            const QImage icon = glass->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
            // Stays at -1 if no pixel has any opacity, which the check after the loops reports as
            // a blank icon.
            double inked = -1;
            float opaque = 0;
            // Only a strictly more opaque pixel replaces the one held, so fully transparent pixels
            // never count and the first of equals is kept.
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x)
                    if (QColor c = icon.pixelColor(x, y); c.alphaF() > opaque) {
                        opaque = c.alphaF();
                        inked = c.lightnessF();
                    }
            ASSERT_GE(inked, 0);
            // Light ink must go with the dark scheme and dark ink with the light one: a lightness
            // of 0.8 passes only in dark, 0.2 only in light.
            EXPECT_EQ(inked > 0.5, mode == AppThemeMode::dark) << inked;
        }
    }
    AppAppearance::shared().setMode(AppThemeMode::light);
}

// The rule between a list's header and its rows is a hairline of the scheme:
// never the bright white (in dark) or black (in light) line of the text
// colour, in every list that has one.
TEST_F(ListLookTest, TheRuleUnderTheListHeaderIsAHairline)
{
    apptest::DevShopSignIn dev;
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        AppAppearance::shared().setMode(mode);
        OrbelPosApp app;
        ASSERT_TRUE(apptest::showShell(app, QSize(1280, 860)));
        const std::pair<AppSection, const char*> lists[] = {{AppSection::sales, "salesSearch"},
                                                           {AppSection::contacts, "contactsSearch"},
                                                           {AppSection::expenses, "expenseSearch"},
                                                           {AppSection::purchases, "purchaseSearch"}};
        for (const auto& [section, field] : lists) {
            SCOPED_TRACE(field);
            app.nav().setSection(section);
            QLineEdit* search = nullptr;
            ORBEL_TRY_VERIFY((search = app.window().findChild<QLineEdit*>(QString::fromLatin1(field))) && search->isVisible());
            // Lets pending layout and paint events run before the window is pictured.
            QCoreApplication::processEvents();
            // The whole window is grabbed, and widget positions are mapped to that same window, so
            // they can index the picture.
            QWidget* page = search->window();
            const QImage shot = page->grab().toImage();
            int rules = 0;
            for (QWidget* w : page->findChildren<QWidget*>()) {
                // Rules are recognised by shape, whatever their names: visible, at most 2 pixels
                // high, at least 150 wide and holding no layout.
                if (!w->isVisible() || w->height() > 2 || w->width() < 150 || w->layout())
                    continue;
                const QPoint at = w->mapTo(page, QPoint(w->width() / 2, 0));
                // The colour three pixels higher is read below, so both points must lie inside the
                // picture.
                if (!shot.rect().contains(at) || at.y() < 3)
                    continue;
                ++rules;
                const QColor rule = shot.pixelColor(at);
                const QColor above = shot.pixelColor(at - QPoint(0, 3));
                // The rule is judged against the surface just above it. On a dark surface of
                // lightness 0.1, a rule of 0.25 differs by 0.15 and passes, while a white one
                // differs by 0.9 and fails.
                EXPECT_LT(std::abs(rule.lightnessF() - above.lightnessF()), 0.3)
                    << w->metaObject()->className() << " " << rule.name().toStdString() << " on "
                    << above.name().toStdString() << (mode == AppThemeMode::dark ? " (dark)" : " (light)");
            }
            // Without this, a page where no widget matched the shape would pass with nothing
            // checked.
            EXPECT_GT(rules, 0);
        }
    }
    AppAppearance::shared().setMode(AppThemeMode::light);
}
