// A switch of language while a record is open beside its list, in the real
// window against the development shop.
#include "AppTestSupport.h"

#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "backend/AppSection.h"
#include "ui/AppAppearance.h"
#include "ui/AppNav.h"

#include "support/QtWait.h"

#include <QLabel>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The label named `name` that is on screen, or none.
QLabel* shownLabel(QWidget* root, const QString& name)
{
    for (QLabel* label : root->findChildren<QLabel*>(name)) {
        if (label->isVisible())
            return label;
    }
    return nullptr;
}

// Switches the language and waits until the window shows what it built
// for it (a screen being replaced is gone).
void switchLanguage(OrbelPosApp& app, AppLang language)
{
    AppAppearance::shared().setLanguage(language);
    QTest::qWait(50);
    ORBEL_TRY_VERIFY(app.window().findChildren<MainShellView*>().size() == 1);
}

} // namespace

using LanguageSwitchTest = apptest::ProgramTest;

// The record open beside a list stays open through a switch of language,
// which builds every screen anew: the pane must not fall back to "choose
// one" beside a list that still marks it.
TEST_F(LanguageSwitchTest, TheOpenRecordStaysOpenInEverySection)
{
    apptest::DevShopSignIn dev;
    AppAppearance::shared().setLanguage(AppLang::es);
    OrbelPosApp app;
    ASSERT_TRUE(apptest::showShell(app, QSize(1100, 700)));
    struct Case {
        AppSection section;
        const char* list;
        int row;
        const char* shown; // the open record's own label
    };
    const Case cases[] = {
        {AppSection::sales, "salesList", 0, "invoiceNumber"},
        {AppSection::purchases, "purchaseList", 0, "purchaseDetailRef"},
        {AppSection::expenses, "expenseList", 0, "expenseRef"},
        {AppSection::contacts, "contactsList", 1, "contactDetailName"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        switchLanguage(app, AppLang::es);
        app.nav().setSection(c.section);
        QListView* list = nullptr;
        ORBEL_TRY_VERIFY_WITH_TIMEOUT((list = app.window().findChild<QListView*>(QString::fromLatin1(c.list))) && list->isVisible()
                                          && list->model()->rowCount() > c.row,
                                      20000);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(c.row, 0)).center());
        QString opened;
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(shownLabel(&app.window(), QString::fromLatin1(c.shown)) != nullptr, 20000);
        opened = shownLabel(&app.window(), QString::fromLatin1(c.shown))->text();
        ASSERT_FALSE(opened.isEmpty());

        for (const AppLang language : {AppLang::en, AppLang::ar}) {
            SCOPED_TRACE(int(language));
            switchLanguage(app, language);
            ORBEL_TRY_VERIFY_WITH_TIMEOUT(shownLabel(&app.window(), QString::fromLatin1(c.shown)) != nullptr, 20000);
            EXPECT_EQ(shownLabel(&app.window(), QString::fromLatin1(c.shown))->text(), opened);
        }
    }
    AppAppearance::shared().setLanguage(AppLang::es);
}
