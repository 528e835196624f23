// Screenshots of the repair hub and its filters sheet in light and dark,
// Spanish and Arabic; each picture is checked for what it must show.
#include "RepairFixture.h"

#include "app/AppNav.h"
#include "backend/AuthSession.h"
#include "repair/RepairFiltersSheet.h"
#include "repair/RepairListController.h"
#include "repair/RepairListView.h"
#include "store/AppDatabase.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/SignedInAccount.h"
#include "ui/AppAppearance.h"
#include "ui/AppLang.h"
#include "ui/AppThemeMode.h"
#include "ui/OrbelSurface.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace repairtest {

namespace {

class RepairScreenshots : public RepairFixture
{
protected:
    void TearDown() override
    {
        AppAppearance::shared().setMode(AppThemeMode::light);
        AppAppearance::shared().setLanguage(AppLang::es);
        RepairFixture::TearDown();
    }

    // Most of an area has this colour.
    static bool background(const QImage& image, const QRect& area, const QColor& expected, int tolerance = 8)
    {
        int hits = 0, total = 0;
        for (int x = area.left(); x <= area.right(); x += 2) {
            for (int y = area.top(); y <= area.bottom(); y += 2) {
                const QColor c = image.pixelColor(x, y);
                ++total;
                if (std::abs(c.red() - expected.red()) < tolerance && std::abs(c.green() - expected.green()) < tolerance
                    && std::abs(c.blue() - expected.blue()) < tolerance)
                    ++hits;
            }
        }
        return total > 0 && hits * 2 > total;
    }

    static int count(const QImage& image, const QRect& area, const QColor& expected)
    {
        int hits = 0;
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - expected.red()) < 30 && std::abs(c.green() - expected.green()) < 30
                    && std::abs(c.blue() - expected.blue()) < 30)
                    ++hits;
            }
        }
        return hits;
    }
};

} // namespace

TEST_F(RepairScreenshots, HubAndFiltersInLightDarkSpanishArabic)
{
    orbel::test::grantAllRights();
    for (int id = 1; id <= 14; ++id) {
        QJsonObject raw = job(id, id * 30);
        if (id % 3 == 0)
            raw.insert(QStringLiteral("status_name"), QStringLiteral("Entregado"));
        if (id % 2 == 0)
            raw.insert(QStringLiteral("invoice_count"), 1);
        if (id % 4 == 1)
            raw.insert(QStringLiteral("last_event"), id % 8 == 1 ? QStringLiteral("Comentario nuevo") : QStringLiteral("Cambio de estado · Listo"));
        AppDatabase::shared().cacheRepairJob(id, raw);
    }
    QJsonObject local = job(-1734000000123, 900);
    local.insert(QStringLiteral("job_sheet_no"), QStringLiteral("OFF-123"));
    local.insert(QStringLiteral("serial_no"), QString());
    AppDatabase::shared().cacheRepairJob(-1734000000123, local);

    AppAppearance::installOnApplication();
    const std::pair<AppThemeMode, const char*> modes[] = {{AppThemeMode::light, "light"}, {AppThemeMode::dark, "dark"}};
    const std::pair<AppLang, const char*> langs[] = {{AppLang::es, "es"}, {AppLang::ar, "ar"}};
    for (const auto& [mode, modeName] : modes) {
        for (const auto& [lang, langName] : langs) {
            const bool dark = mode == AppThemeMode::dark;
            const bool rtl = lang == AppLang::ar;
            SCOPED_TRACE(std::string(modeName) + "-" + langName);
            AppAppearance::shared().setMode(mode);
            AppAppearance::shared().setLanguage(lang);
            QCoreApplication::processEvents();
            const QString suffix = QStringLiteral("-%1-%2").arg(QLatin1String(modeName), QLatin1String(langName));

            vm = std::make_unique<RepairVM>();
            AuthSession session;
            AppNav nav;
            RepairListView view(*vm, session, nav);
            view.resize(1300, 860);
            view.show();
            auto* list = view.findChild<QListView*>(QStringLiteral("repairList"));
            ORBEL_TRY_COMPARE(list->model()->rowCount(), 15);
            view.controller()->toggleTile(RepairListController::Tile::linked);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
            ORBEL_TRY_VERIFY(vm->selected().has_value());
            (void)QTest::qWaitForWindowExposed(&view);
            QCoreApplication::processEvents();

            const QImage shot = orbel::test::renderWithPopups(&view);
            EXPECT_FALSE(orbel::test::saveScreenshot(shot, QStringLiteral(ORBEL_SCREENSHOT_DIR), QStringLiteral("repair-hub") + suffix).isEmpty());
            EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("repairTitle"))->text(),
                      rtl ? QStringLiteral("الإصلاح") : QStringLiteral("Reparación"));
            EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("repairSubtitle"))->text(), QStringLiteral("7 de 15 hojas"));
            // Arabic puts the detail on the left of the list.
            QWidget* master = view.findChild<QWidget*>(QStringLiteral("repairMaster"));
            QWidget* detail = view.findChild<QWidget*>(QStringLiteral("repairDetailHost"));
            EXPECT_EQ(detail->mapTo(&view, QPoint(0, 0)).x() < master->mapTo(&view, QPoint(0, 0)).x(), rtl);
            // The chips band and the page colours of the scheme.
            QWidget* chips = view.findChild<QWidget*>(QStringLiteral("hubChips"));
            EXPECT_TRUE(background(shot, QRect(chips->width() / 2, 4, 60, 10), RepairListView::headerBand(dark)));
            // The selected card is drawn on the accent's soft fill, outlined in accent.
            const QRect selected = list->visualRect(list->model()->index(1, 0)).translated(list->viewport()->mapTo(&view, QPoint(0, 0)));
            EXPECT_GT(count(shot, selected, OrbelSurface::accent()), 60);
            // An unselected card is drawn on the scheme's own card fill: light cards in the light scheme.
            const QRect plain = list->visualRect(list->model()->index(0, 0)).translated(list->viewport()->mapTo(&view, QPoint(0, 0)));
            const QColor cardFill = dark ? QColor::fromRgbF(0.065f, 0.085f, 0.125f) : QColor::fromRgbF(0.985f, 0.99f, 1.0f);
            EXPECT_GT(count(shot, plain, cardFill), plain.width() * plain.height() / 3);
            // The "Con factura" tile is selected: purple outline.
            QWidget* tile = view.findChild<QWidget*>(QStringLiteral("tile_Con factura"));
            const QRect tileRect(tile->mapTo(&view, QPoint(0, 0)), tile->size());
            EXPECT_GT(count(shot, tileRect, QColor(175, 82, 222)), 40);
            const QList<orbel::test::ScreenFinding> faint = orbel::test::contrastFindings(&view, shot);
            EXPECT_TRUE(faint.isEmpty()) << orbel::test::describe(faint);

            view.openFilters();
            auto* sheet = view.window()->findChild<RepairFiltersSheet*>();
            ASSERT_TRUE(sheet);
            sheet->resize(720, 680);
            (void)QTest::qWaitForWindowExposed(sheet);
            QCoreApplication::processEvents();
            const QImage sheetShot = sheet->grab().toImage();
            EXPECT_FALSE(orbel::test::saveScreenshot(sheetShot, QStringLiteral(ORBEL_SCREENSHOT_DIR), QStringLiteral("repair-filters") + suffix).isEmpty());
            // The chosen options are white on the accent.
            for (const char* name : {"service_all", "stage_all", "invoice_linked", "sync_all"}) {
                auto* button = sheet->findChild<QPushButton*>(QString::fromLatin1(name));
                ASSERT_TRUE(button) << name;
                EXPECT_TRUE(button->isChecked()) << name;
                const QRect r(button->mapTo(sheet, QPoint(0, 0)), button->size());
                EXPECT_GT(count(sheetShot, r, OrbelSurface::accent()), r.width() * r.height() / 4) << name;
            }
            sheet->close();
        }
    }
}

} // namespace repairtest
