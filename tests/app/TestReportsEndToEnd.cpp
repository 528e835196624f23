// The reports section in the real window against the development shop: a
// report picked from the catalogue, its dates changed and refreshed, and the
// stored copy with the offline banner once the server is gone.
#include "AppTestSupport.h"

#include "ui/AppNav.h"
#include "app/MainShellController.h"
#include "app/MainShellView.h"
#include "app/MainWindow.h"
#include "app/OrbelPosApp.h"
#include "app/RootView.h"
#include "backend/AppSection.h"
#include "backend/AuthService.h"
#include "backend/KeychainHelper.h"
#include "backend/POSConnection.h"
#include "platform/SecretStore.h"
#include "reports/ReportsController.h"
#include "reports/ReportsHubView.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/QStringPrint.h"
#include "support/QtWait.h"
#include "support/devserver/DevShop.h"
#include "ui/AppAppearance.h"
#include "ui/AppLang.h"
#include "ui/AppThemeMode.h"
#include "ui/OrbelCalendarField.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>
#include <QTableView>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using orbel::dev::DevShop;
using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace {

// Compares the text as displayed, exactly and case-sensitively, so the title has to be in the
// language the list currently shows. Returns the first match, or -1 when no row has it.
int rowOf(QListView* list, const QString& title)
{
    for (int row = 0; row < list->model()->rowCount(); ++row)
        if (list->model()->index(row, 0).data().toString() == title)
            return row;
    return -1;
}

// The reports section as the owner opens it: the shell at `size`, the
// section's catalogue of seven reports listed and its first report shown.
void openReports(OrbelPosApp& app, QSize size, ReportsHubView*& hub, QListView*& list)
{
    // The ASSERT macros return only from this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well. They also need a void function, which is why the
    // hub and the list come back through reference parameters.
    ASSERT_TRUE(apptest::showShell(app, size));
    app.nav().setSection(AppSection::reports);
    // The search is part of the polled condition, so hub is assigned again on each try until the
    // section's view exists in the window.
    ORBEL_TRY_VERIFY((hub = app.window().findChild<ReportsHubView*>()) != nullptr);
    list = hub->findChild<QListView*>(QStringLiteral("reportCatalog"));
    ASSERT_NE(list, nullptr);
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 7, 30000);
    // A finished load is not enough by itself: it can also end on another page, such as "error",
    // so the page is checked too.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->controller()->loadingData() && hub->contentPage() == QStringLiteral("report"),
                                  30000);
}

// A click on the catalogue's row of that title.
void pickReport(QListView* list, const QString& title)
{
    // visualRect() gives viewport coordinates, hence the click on the viewport and not on the list
    // itself. The row has to be scrolled into view for its centre to be hit.
    const int row = rowOf(list, title);
    ASSERT_GE(row, 0) << title.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
}

} // namespace

using ReportsEndToEndTest = apptest::ProgramTest;

// Signs in by hand and holds the server and the shop in unique_ptrs, because both are destroyed
// halfway while the app keeps running. The grid goes from a month to a week online, and that week
// must then survive a refresh with no server behind it.
TEST_F(ReportsEndToEndTest, PickChangeDatesRefreshAndReadOfflineOnceTheServerStops)
{
    platform::SecretStore::setForceFileStore(true);
    auto server = std::make_unique<FakeBackend>();
    DevShop::Options options;
    auto shop = std::make_unique<DevShop>(*server, options);
    apptest::keepUpdatesLocal(*server);
    // The address, the token and the username are all stored before OrbelPosApp is built, so the
    // program finds a session at its start. The login itself is given no address, so the
    // connection is saved ahead of it.
    POSConnection::save(server->baseUrl(), options.username);
    const QString token = *awaitTask(AuthService().login(options.username, options.password)).accessToken;
    KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
    QSettings().setValue("orbelpos_username", options.username);

    OrbelPosApp app;
    ReportsHubView* hub = nullptr;
    QListView* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openReports(app, QSize(1400, 900), hub, list));

    // "Ventas por día": the trend and the grid of the last month's days.
    ASSERT_NO_FATAL_FAILURE(pickReport(list, QStringLiteral("Ventas por día")));
    // Read without waiting: the title has to follow the click at once, while the figures may still
    // be loading.
    EXPECT_EQ(hub->findChild<QLabel*>(QStringLiteral("reportTitle"))->text(), QStringLiteral("Ventas por día"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->controller()->loadingData()
                                      && hub->findChild<QWidget*>(QStringLiteral("reportTrend")) != nullptr,
                                  30000);
    // The grid follows the dashboard a turn later.
    QTableView* grid = nullptr;
    ORBEL_TRY_VERIFY((grid = hub->findChild<QTableView*>(QStringLiteral("reportGridTable"))) != nullptr);
    const int monthRows = grid->model()->rowCount();
    // 28 is the length of the shortest month, so the bound does not depend on the day the test
    // runs.
    EXPECT_GE(monthRows, 28);

    // A week instead: nothing moves until "Actualizar".
    const int asked = server->requestCount("GET", "reports/sales-per-day");
    // The range includes both ends, so six days back makes seven rows: with today the 10th, it
    // runs from the 4th to the 10th. The 7 expected further down comes from here.
    hub->findChild<OrbelCalendarField*>(QStringLiteral("reportFrom"))->chooseDay(QDate::currentDate().addDays(-6));
    // Lets work queued by the date change run before the count is compared; without this turn a
    // request sent too early could go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(server->requestCount("GET", "reports/sales-per-day"), asked);
    QTest::mouseClick(hub->findChild<QPushButton*>(QStringLiteral("reportRefresh")), Qt::LeftButton);
    // The loading flag may still be down from the previous load, so the request count shows that
    // this refresh really went out. Being exact, it also catches a report asked for twice.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->controller()->loadingData()
                                      && server->requestCount("GET", "reports/sales-per-day") == asked + 1,
                                  30000);
    // The table is looked up again after each load instead of trusting the old pointer, since the
    // report's parts may have been built anew.
    ORBEL_TRY_VERIFY((grid = hub->findChild<QTableView*>(QStringLiteral("reportGridTable"))) != nullptr
                     && grid->model()->rowCount() == 7);
    EXPECT_FALSE(hub->findChild<QWidget*>(QStringLiteral("reportOfflineBanner"))->isVisible());

    // The server stops: the stored week stays, marked as offline data.
    shop.reset();
    // The shop was built on *server, so it goes first and the server after it, the same order in
    // which the locals would be destroyed at the end of the test.
    server.reset();
    QTest::mouseClick(hub->findChild<QPushButton*>(QStringLiteral("reportRefresh")), Qt::LeftButton);
    // The banner exists while hidden, as the check before the stop shows, so its visibility is
    // what is polled. The limit is longer than for the other loads because the request has to fail
    // before the stored copy is shown.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->controller()->loadingData()
                                      && hub->findChild<QWidget*>(QStringLiteral("reportOfflineBanner"))->isVisible(),
                                  40000);
    // With a stored copy to show, a failed refresh must not count as a data error.
    EXPECT_FALSE(hub->controller()->dataError());
    EXPECT_TRUE(hub->findChild<QLabel*>(QStringLiteral("reportOfflineTime"))->isVisible());
    // Seven rows tell the stored week from the month loaded first, which had at least 28.
    ORBEL_TRY_VERIFY((grid = hub->findChild<QTableView*>(QStringLiteral("reportGridTable"))) != nullptr
                     && grid->model()->rowCount() == 7);
}

namespace {

// Every text the open report shows in its labels, the staged parts built.
QStringList reportTexts(ReportsHubView* hub)
{
    // Without a host the list stays empty, so callers can poll this while the section is being
    // rebuilt and use isEmpty() as "not there yet". Hidden labels are included, but the cells of a
    // table are not, as they are not QLabels.
    QStringList out;
    if (QWidget* host = hub->findChild<QWidget*>(QStringLiteral("reportHost")))
        for (const QLabel* label : host->findChildren<QLabel*>())
            out << label->text();
    return out;
}

} // namespace

// Starts in Spanish, then goes through English and Arabic and back to Spanish with the app open.
// Each switch replaces the hub, so pointers to it or its children must be fetched again before
// use. The last part switches with a day chosen but not refreshed, to see that it is carried over
// too.
TEST_F(ReportsEndToEndTest, TheOpenReportNamesItsFiguresInTheLanguageChosenWhileItIsShown)
{
    // Declared before the app, so it is destroyed after it and the development server is there for
    // as long as the app runs.
    apptest::DevShopSignIn dev;
    OrbelPosApp app;
    ReportsHubView* hub = nullptr;
    QListView* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openReports(app, QSize(1400, 900), hub, list));
    ASSERT_NO_FATAL_FAILURE(pickReport(list, QStringLiteral("Ganancias y pérdidas")));
    // Waiting for this very label also proves that the Spanish name was on screen, which gives the
    // later check that it is gone its meaning.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->controller()->loadingData() && reportTexts(hub).contains(QStringLiteral("Ganancia neta")),
                                  30000);

    // Entries of names must equal a whole label, while margin is only compared with the start of
    // one, because the figure follows it in the same text.
    struct Look {
        AppLang lang;
        const char* title;
        QStringList names; // net profit, cost of sales
        QString margin;    // the net margin's subtitle starts so
        QString spanish;   // the program's own name, gone (the server's section rows keep theirs)
    };
    const QList<Look> looks{
        {AppLang::en, "Profit and loss", {QStringLiteral("Net profit"), QStringLiteral("Cost of sales")},
         QStringLiteral("Net margin "), QStringLiteral("Ganancia neta")},
        {AppLang::ar, "الأرباح والخسائر", {QStringLiteral("صافي الربح"), QStringLiteral("تكلفة المبيعات")},
         QStringLiteral("صافي الهامش "), QStringLiteral("Ganancia neta")},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(rawValue(look.lang).toStdString());
        // The old hub may still be found just after the switch. The title in the new language
        // rules it out, and the building flag with a non-empty list of texts holds the checks back
        // until the staged parts are in.
        AppAppearance::shared().setLanguage(look.lang);
        // The section is built again in the new language, on the same report.
        ORBEL_TRY_VERIFY_WITH_TIMEOUT((hub = app.window().findChild<ReportsHubView*>()) != nullptr
                                          && hub->findChild<QLabel*>(QStringLiteral("reportTitle"))->text()
                                                 == QString::fromUtf8(look.title)
                                          && hub->contentPage() == QStringLiteral("report")
                                          && !hub->building() && !reportTexts(hub).isEmpty(),
                                      30000)
            << (hub ? (hub->contentPage() + " / " + hub->findChild<QLabel*>(QStringLiteral("reportTitle"))->text()).toStdString()
                    : std::string());
        EXPECT_NE(hub->contentPage(), QStringLiteral("empty"));
        // Taken once, so that all the checks below judge the same state of the report.
        const QStringList shown = reportTexts(hub);
        for (const QString& name : look.names)
            EXPECT_TRUE(shown.contains(name)) << name.toStdString() << " not in " << shown.join(" | ").toStdString();
        EXPECT_TRUE(std::any_of(shown.cbegin(), shown.cend(), [&](const QString& t) { return t.startsWith(look.margin); }))
            << shown.join(" | ").toStdString();
        // contains() on a string list compares whole entries, so a longer label that merely
        // includes these words does not fail the test.
        EXPECT_FALSE(shown.contains(look.spanish));
        EXPECT_FALSE(std::any_of(shown.cbegin(), shown.cend(),
                                 [](const QString& t) { return t.startsWith(QStringLiteral("Resultado ")); }));
    }
    // Another report and other dates stay through the switch.
    list = hub->findChild<QListView*>(QStringLiteral("reportCatalog"));
    // The loop ended in Arabic, so the title is given in Arabic; rowOf() would return -1 for the
    // Spanish one. The list was fetched again just above because the earlier one belonged to a
    // replaced hub.
    ASSERT_NO_FATAL_FAILURE(pickReport(list, QStringLiteral("المبيعات اليومية")));
    const QDate weekAgo = QDate::currentDate().addDays(-6);
    // No click on refresh follows, so at the switch the chosen day differs from the range the
    // report was loaded with.
    hub->findChild<OrbelCalendarField*>(QStringLiteral("reportFrom"))->chooseDay(weekAgo);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->controller()->loadingData() && hub->contentPage() == QStringLiteral("report"), 30000);
    AppAppearance::shared().setLanguage(AppLang::es);
    // The rebuilt hub reads the report for the dates it had loaded, then
    // (once its catalogue is in) takes back the day chosen since.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT((hub = app.window().findChild<ReportsHubView*>()) != nullptr
                                      && hub->findChild<QLabel*>(QStringLiteral("reportTitle"))->text()
                                             == QStringLiteral("Ventas por día")
                                      && !hub->controller()->loadingData()
                                      && hub->contentPage() == QStringLiteral("report")
                                      && hub->controller()->from().date() == weekAgo,
                                  30000)
        << (hub ? (hub->contentPage() + " / " + hub->findChild<QLabel*>(QStringLiteral("reportTitle"))->text()).toStdString()
                : std::string());
    EXPECT_EQ(hub->controller()->from().date(), weekAgo);
    // The expected text comes from a second field holding the same day, so the test does not spell
    // out a date format that may vary with the language.
    EXPECT_EQ(hub->findChild<OrbelCalendarField*>(QStringLiteral("reportFrom"))->dateText(),
              OrbelCalendarField(QString(), QDateTime(weekAgo, QTime(0, 0)), false).dateText());
}

// A switch between light and dark builds the section again on the report it
// showed, with its dates and its figures, as a language switch does.
TEST_F(ReportsEndToEndTest, ASchemeSwitchKeepsTheOpenReportItsDatesAndItsFigures)
{
    apptest::DevShopSignIn dev;
    const AppThemeMode before = AppAppearance::shared().mode();
    // The mode is shared by the whole process, so it is put back even when an ASSERT leaves the
    // test early. The guard is declared before the app and therefore runs after the app is gone.
    const auto restore = qScopeGuard([before] { AppAppearance::shared().setMode(before); });
    // Starting from light makes both steps of the loop real changes: light to dark, then dark to
    // light.
    AppAppearance::shared().setMode(AppThemeMode::light);
    OrbelPosApp app;
    ReportsHubView* hub = nullptr;
    QListView* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openReports(app, QSize(1100, 700), hub, list));
    // Being strictly above 0 also rejects the -1 of a title that is not in the list.
    ASSERT_GT(rowOf(list, QStringLiteral("Ventas por día")), 0) << "the first report would pass for a kept one";
    ASSERT_NO_FATAL_FAILURE(pickReport(list, QStringLiteral("Ventas por día")));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->controller()->loadingData() && hub->contentPage() == QStringLiteral("report")
                                      && hub->findChild<QLabel*>(QStringLiteral("reportTitle"))->text() == QStringLiteral("Ventas por día"),
                                  30000);
    // Kept as the reference for the wait after the refresh, which ends only once the labels differ
    // from the month's.
    const QStringList monthFigures = reportTexts(hub);
    const QDate weekAgo = QDate::currentDate().addDays(-6);
    hub->findChild<OrbelCalendarField*>(QStringLiteral("reportFrom"))->chooseDay(weekAgo);
    QTest::mouseClick(hub->findChild<QAbstractButton*>(QStringLiteral("reportRefresh")), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->controller()->loadingData() && hub->contentPage() == QStringLiteral("report")
                                      && !hub->building() && reportTexts(hub) != monthFigures,
                                  30000);
    // The week's figures, once the report stops changing.
    QStringList figures;
    // The lambda runs anew on each try and is satisfied by two equal readings about 200 ms apart.
    // The first reading meets an empty list and only fills figures; the second can settle. qWait()
    // keeps events running, so the report goes on building meanwhile.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QStringList now = reportTexts(hub);
            const bool settled = now == figures && !hub->building() && !hub->controller()->loadingData();
            figures = now;
            QTest::qWait(200);
            return settled;
        }(),
        30000);
    // This pointer is used again after each switch, so the test counts on the scheme change
    // replacing the hub but not the shell around it.
    auto* shell = qobject_cast<MainShellView*>(app.window().rootView()->content());
    ASSERT_NE(shell, nullptr);

    for (const AppThemeMode mode : {AppThemeMode::dark, AppThemeMode::light}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        // Becomes null when the hub is destroyed. Title, dates and figures are meant to be the
        // same before and after, so this is the only proof that the section was really built
        // again.
        const QPointer<ReportsHubView> old(hub);
        // As the user does it: the account popover's scheme buttons, then
        // the popover closed.
        shell->controller()->setShowAccount(true);
        QToolButton* button = nullptr;
        // The button has to be visible and not merely present, as a user could not click it before
        // the popover is open.
        ORBEL_TRY_VERIFY((button = app.window().findChild<QToolButton*>(QStringLiteral("theme_") + rawValue(mode))) != nullptr
                         && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        // Confirms that the click took effect before the popover holding the button is closed.
        ORBEL_TRY_COMPARE(AppAppearance::shared().mode(), mode);
        shell->controller()->setShowAccount(false);
        // old is tested first, so the new hub is searched for only once the previous one is gone
        // and cannot be mistaken for it.
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(old.isNull() && (hub = app.window().findChild<ReportsHubView*>()) != nullptr
                                          && hub->isVisible() && !hub->building() && !hub->controller()->loadingData()
                                          && hub->contentPage() == QStringLiteral("report") && !reportTexts(hub).isEmpty(),
                                      30000)
            << (hub && !old.isNull() ? "not built again" : "");
        EXPECT_EQ(hub->findChild<QLabel*>(QStringLiteral("reportTitle"))->text(), QStringLiteral("Ventas por día"));
        EXPECT_EQ(hub->controller()->from().date(), weekAgo);
        EXPECT_EQ(hub->findChild<OrbelCalendarField*>(QStringLiteral("reportFrom"))->dateText(),
                  OrbelCalendarField(QString(), QDateTime(weekAgo, QTime(0, 0)), false).dateText());
        // Joined into one string, so that a failure prints both sets of figures in full and in
        // order.
        EXPECT_EQ(reportTexts(hub).join(QStringLiteral(" | ")).toStdString(), figures.join(QStringLiteral(" | ")).toStdString());
    }
}

// A report answered with a 2xx and no body was not read: the figures shown
// before stay (its stored copy), and a report without one says the reply
// could not be read, never "No hay resultados".
TEST_F(ReportsEndToEndTest, AnEmptyReplyKeepsTheStoredFiguresAndIsNeverAnEmptyReport)
{
    apptest::DevShopSignIn dev;
    OrbelPosApp app;
    ReportsHubView* hub = nullptr;
    QListView* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openReports(app, QSize(1400, 900), hub, list));
    ASSERT_NO_FATAL_FAILURE(pickReport(list, QStringLiteral("Ventas por día")));
    QTableView* grid = nullptr;
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->controller()->loadingData() && hub->contentPage() == QStringLiteral("report")
                                      && (grid = hub->findChild<QTableView*>(QStringLiteral("reportGridTable"))) != nullptr,
                                  30000);
    // The number of rows to be kept through the empty reply; the minimum below makes sure there is
    // a filled report to keep.
    const int days = grid->model()->rowCount();
    ASSERT_GE(days, 28);

    const FakeBackend::Reply nothing = FakeBackend::Reply::raw(QByteArray(), 200, "application/json");
    // Both replies are replaced only after the sales report has loaded once. That report therefore
    // has a stored copy to fall back on, while the stock report, not opened yet in this test, has
    // none.
    dev.server.on("GET", "reports/sales-per-day", nothing);
    dev.server.on("GET", "reports/stock", nothing);
    const int asked = dev.server.requestCount("GET", "reports/sales-per-day");
    QTest::mouseClick(hub->findChild<QPushButton*>(QStringLiteral("reportRefresh")), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->controller()->loadingData()
                                      && dev.server.requestCount("GET", "reports/sales-per-day") == asked + 1,
                                  30000);
    // Leaves time for a late change of page, so that the check below does not pass merely by being
    // early.
    QTest::qWait(100);
    EXPECT_EQ(hub->contentPage(), QStringLiteral("report"));
    ORBEL_TRY_VERIFY((grid = hub->findChild<QTableView*>(QStringLiteral("reportGridTable"))) != nullptr
                     && grid->model()->rowCount() == days);
    // The server did answer here, yet the banner is expected: it marks figures that come from the
    // stored copy, not just a lost connection.
    EXPECT_TRUE(hub->findChild<QWidget*>(QStringLiteral("reportOfflineBanner"))->isVisible());

    // Never loaded: nothing to keep, and the reason is said.
    ASSERT_NO_FATAL_FAILURE(pickReport(list, QStringLiteral("Inventario")));
    // Waits for whatever page comes after loading and not for "error" itself, so a wrong page
    // fails at once and by name instead of running out the time.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->controller()->loadingData() && hub->contentPage() != QStringLiteral("loading"),
                                  30000);
    EXPECT_EQ(hub->contentPage(), QStringLiteral("error"));
    EXPECT_EQ(hub->findChild<QLabel*>(QStringLiteral("reportError"))->text(),
              QStringLiteral("La respuesta del servidor no tiene un formato válido."));
    EXPECT_TRUE(hub->findChild<QLabel*>(QStringLiteral("reportError"))->isVisible());
}

// Covers two shapes of refusal under HTTP 200: "status": "error" for the report and "success":
// false for the catalogue. Only the body tells them from a good answer. In both cases what was
// loaded before must stay, next to the server's message.
TEST_F(ReportsEndToEndTest, ARefusalInsideA200KeepsTheStoredReportAndListWithTheServersWords)
{
    apptest::DevShopSignIn dev;
    OrbelPosApp app;
    ReportsHubView* hub = nullptr;
    QListView* list = nullptr;
    ASSERT_NO_FATAL_FAILURE(openReports(app, QSize(1400, 900), hub, list));
    ASSERT_NO_FATAL_FAILURE(pickReport(list, QStringLiteral("Inventario")));
    QTableView* grid = nullptr;
    // At least one row is required, as an empty grid would make the later comparison of row counts
    // prove nothing.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->controller()->loadingData()
                                      && (grid = hub->findChild<QTableView*>(QStringLiteral("reportGridTable"))) != nullptr
                                      && grid->model()->rowCount() > 0,
                                  30000);
    const int rows = grid->model()->rowCount();

    // The report refused the way some servers do: "status": "error".
    dev.server.on("GET", "reports/stock",
                  FakeBackend::Reply::json(QJsonObject{{"status", "error"}, {"message", "Licencia vencida"}}));
    const int asked = dev.server.requestCount("GET", "reports/stock");
    QTest::mouseClick(hub->findChild<QPushButton*>(QStringLiteral("reportRefresh")), Qt::LeftButton);
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->controller()->loadingData()
                                      && dev.server.requestCount("GET", "reports/stock") == asked + 1,
                                  30000);
    auto* kept = hub->findChild<QLabel*>(QStringLiteral("reportKeptReason"));
    // Looks for the server's words inside the label, which leaves room for other text around them.
    ORBEL_TRY_VERIFY(kept->isVisible() && kept->text().contains(QStringLiteral("Licencia vencida")));
    ORBEL_TRY_VERIFY((grid = hub->findChild<QTableView*>(QStringLiteral("reportGridTable"))) != nullptr
                     && grid->model()->rowCount() == rows);

    // The catalogue refused inside a 200: the list stays, with the words.
    dev.server.on("GET", "reports/catalog",
                  FakeBackend::Reply::json(QJsonObject{{"success", false}, {"message", "Licencia vencida"}}));
    // The catalogue has its own refresh button, separate from the report's, and its own loading
    // flag to wait for.
    QTest::mouseClick(hub->findChild<QToolButton*>(QStringLiteral("reportCatalogRefresh")), Qt::LeftButton);
    auto* listKept = hub->findChild<QLabel*>(QStringLiteral("reportCatalogKept"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->controller()->loadingCatalog() && listKept->isVisible(), 30000);
    EXPECT_TRUE(listKept->text().contains(QStringLiteral("Licencia vencida")));
    // The list is still the one found when the section opened, so refreshing the catalogue must
    // leave that widget in place as well as its seven rows.
    EXPECT_EQ(list->model()->rowCount(), 7);
    EXPECT_TRUE(list->isVisible());
}
