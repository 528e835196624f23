#include "AppTestSupport.h"

#include "app/AboutOrbelView.h"
#include "app/HelpOrbelView.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/OrbelSplashView.h"
#include "app/RootView.h"
#include "backend/AppSection.h"
#include "app/AppNav.h"
#include "store/AppDatabase.h"
#include "ui/AppAppearance.h"

#include "support/QtWait.h"
#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using orbel::test::FakeBackend;

namespace {

void save(QWidget& widget, const QString& name)
{
    const QString dir = QStringLiteral(ORBEL_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    QCoreApplication::processEvents();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    ASSERT_TRUE(widget.grab().save(path)) << path.toStdString();
}

} // namespace

TEST(ScreenshotTest, SplashShellSyncPaneAboutAndHelpInLightDarkSpanishAndArabic)
{
    FakeBackend server;
    apptest::storeSession(server, QStringLiteral("tok-shot"));
    apptest::serveAccount(server, QJsonArray{"pos.view", "sell.view", "customer.view", "purchase.view", "expense.view"});
    OrbelPosApp app;
    app.window().resize(1280, 800);
    app.window().show();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainShellView*>(app.window().rootView()->content()) != nullptr, 30000);
    AppDatabase::shared().enqueueOutbox(QStringLiteral("shot-1"), QStringLiteral("sell"), QStringLiteral("{\"invoice_no\":\"F-0042\"}"));

    const std::pair<AppThemeMode, const char*> modes[] = {{AppThemeMode::light, "light"}, {AppThemeMode::dark, "dark"}};
    const std::pair<AppLang, const char*> langs[] = {{AppLang::es, "es"}, {AppLang::ar, "ar"}};
    for (const auto& [mode, modeName] : modes) {
        for (const auto& [lang, langName] : langs) {
            AppAppearance::shared().setMode(mode);
            AppAppearance::shared().setLanguage(lang);
            QCoreApplication::processEvents();
            const QString suffix = QStringLiteral("-%1-%2").arg(QString::fromLatin1(modeName), QString::fromLatin1(langName));

            OrbelSplashView simple(QStringLiteral("Verificando sesión…"), false);
            simple.resize(1100, 700);
            simple.show();
            ORBEL_TRY_COMPARE(simple.entrance(), 1.0);
            save(simple, QStringLiteral("splash") + suffix);
            OrbelSplashView meter(QStringLiteral("Descargando catálogo…"), true);
            meter.resize(1100, 700);
            meter.show();
            ORBEL_TRY_COMPARE(meter.entrance(), 1.0);
            save(meter, QStringLiteral("splash-meter") + suffix);

            app.nav().setSection(AppSection::pos);
            ORBEL_TRY_VERIFY(qobject_cast<MainShellView*>(app.window().rootView()->content()) != nullptr);
            save(app.window(), QStringLiteral("shell") + suffix);
            app.nav().setSection(AppSection::sync);
            ORBEL_TRY_VERIFY(app.window().findChild<QWidget*>(QStringLiteral("syncPane")));
            QTest::qWaitForWindowExposed(&app.window());
            save(app.window(), QStringLiteral("sync") + suffix);

            AboutOrbelView about;
            about.show();
            save(about, QStringLiteral("about") + suffix);
            HelpOrbelView help{QString()};
            help.resize(860, 620);
            help.show();
            save(help, QStringLiteral("help") + suffix);
        }
    }
    AppAppearance::shared().setLanguage(AppLang::es);
}
