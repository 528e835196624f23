// Screenshots of the repair hub and its filters sheet in light and dark,
// Spanish and Arabic; each picture is checked for what it must show.
#include "RepairFixture.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "photos/MobilePhotoBridge.h"
#include "repair/RepairActionSheet.h"
#include "repair/RepairEditorController.h"
#include "repair/RepairEditorView.h"
#include "repair/RepairWizardLook.h"
#include "repair/RepairFiltersSheet.h"
#include "repair/RepairJobDetailController.h"
#include "repair/RepairJobDetailView.h"
#include "repair/RepairListController.h"
#include "repair/RepairJobEditSheet.h"
#include "repair/RepairListView.h"
#include "repair/RepairSecretField.h"
#include "store/AppDatabase.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/SignedInAccount.h"
#include "support/ScreenLooks.h"
#include "ui/Contrast.h"
#include "ui/AppAppearance.h"
#include "ui/AppLang.h"
#include "ui/AppThemeMode.h"
#include "ui/OrbelSurface.h"
#include "ui/PopupHeaderTint.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace repairtest {

namespace {

// Adds to the repair fixture the two pixel helpers and the clean-up shared by the screenshot
// tests. Each test stores its data first, then goes through the looks one by one: it applies the
// look, builds a new view, waits for it to settle, takes a picture and checks widgets, texts and
// pixels against that picture. Widget rectangles are mapped to the coordinates of the pictured
// widget, because the helpers work on the picture and know nothing of widgets.
class RepairScreenshots : public RepairFixture
{
protected:
    // The looks change appearance settings that outlive a single view, so they are put back here,
    // before the base fixture takes down what it set up. Without this, a later test could start in
    // the last look worn.
    void TearDown() override
    {
        orbel::test::restoreAppearance();
        RepairFixture::TearDown();
    }

    // Most of an area has this colour.
    static bool background(const QImage& image, const QRect& area, const QColor& expected, int tolerance = 8)
    {
        return orbel::test::mostlyColour(image, area, expected, tolerance, 2);
    }

    // Counts pixels near a colour with a looser tolerance than the background check (30 against
    // 8), so fills and outlines with blended edges still count. Callers compare the result with a
    // share of the area for fills, or with a small fixed number for outlines.
    static int count(const QImage& image, const QRect& area, const QColor& expected)
    {
        return orbel::test::colourCount(image, area, expected, 30);
    }
};

TEST_F(RepairScreenshots, HubAndFiltersInLightDarkSpanishArabic)
{
    orbel::test::grantAllRights();
    // The remainders of the ids spread the variants so that they overlap. Ids 3, 6, 9 and 12 are
    // delivered; the seven even ids have an invoice; 1 and 9 carry a new comment, 5 and 13 a stage
    // change. The seven invoiced jobs are the "7" that the subtitle must show later, so changing
    // the loop's bounds or remainders changes that expectation too.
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
    // A fifteenth job with a negative id, an "OFF-" sheet number and no serial number. It has no
    // invoice added here, so it raises the total to 15 but leaves the filtered count at 7.
    QJsonObject local = job(-1734000000123, 900);
    local.insert(QStringLiteral("job_sheet_no"), QStringLiteral("OFF-123"));
    local.insert(QStringLiteral("serial_no"), QString());
    AppDatabase::shared().cacheRepairJob(-1734000000123, local);

    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        const bool dark = look.dark();
        const bool rtl = look.rtl();
        SCOPED_TRACE(look.name());
        // The look is applied before the view is built, so the view is created under the right
        // scheme, language and direction.
        orbel::test::wear(look);
        const QString suffix = look.suffix();

        // A new model for each look, so the selection and the tile filter of the previous round do
        // not carry over. The view holds a reference to it; the previous view has already been
        // destroyed at the end of its round when this assignment replaces the old model.
        vm = std::make_unique<RepairVM>();
        AuthSession session;
        AppNav nav;
        RepairListView view(*vm, session, nav);
        view.resize(1300, 860);
        view.show();
        auto* list = view.findChild<QListView*>(QStringLiteral("repairList"));
        // Waits until the 14 numbered jobs and the extra one are listed. The filter and the click
        // that follow need a filled list.
        ORBEL_TRY_COMPARE(list->model()->rowCount(), 15);
        view.controller()->toggleTile(RepairListController::Tile::linked);
        // Clicks the second row and leaves the first alone, so one picture holds both a selected
        // and an unselected card to compare.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
        ORBEL_TRY_VERIFY(vm->selected().has_value());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();

        const QImage shot = orbel::test::renderWithPopups(&view);
        EXPECT_FALSE(orbel::test::saveScreenshot(shot, QStringLiteral(ORBEL_SCREENSHOT_DIR), QStringLiteral("repair-hub") + suffix).isEmpty());
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("repairTitle"))->text(),
                  rtl ? QStringLiteral("الإصلاح") : QStringLiteral("Reparación"));
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("repairSubtitle"))->text(),
                  rtl ? QStringLiteral("7 من 15 أمر عمل") : QStringLiteral("7 de 15 hojas"));
        // Arabic puts the detail on the left of the list.
        QWidget* master = view.findChild<QWidget*>(QStringLiteral("repairMaster"));
        QWidget* detail = view.findChild<QWidget*>(QStringLiteral("repairDetailHost"));
        // Comparing the result with rtl checks both directions at once: the detail must be left of
        // the list in Arabic and must not be in Spanish. The other mirroring checks in these tests
        // work the same way.
        EXPECT_EQ(detail->mapTo(&view, QPoint(0, 0)).x() < master->mapTo(&view, QPoint(0, 0)).x(), rtl);
        // The chips band and the page colours of the scheme.
        QWidget* chips = view.findChild<QWidget*>(QStringLiteral("hubChips"));
        // Samples a strip 60 px wide and 10 px high near the top edge of the view, about half the
        // chips' width across.
        EXPECT_TRUE(background(shot, QRect(chips->width() / 2, 4, 60, 10), RepairListView::headerBand(dark)));
        // The selected card is drawn on the accent's soft fill, outlined in accent.
        const QRect selected = list->visualRect(list->model()->index(1, 0)).translated(list->viewport()->mapTo(&view, QPoint(0, 0)));
        // Only a minimum of accent pixels is asked for, not a share of the card, because the
        // outline is a thin line and the fill is a softer colour.
        EXPECT_GT(count(shot, selected, OrbelSurface::accent()), 60);
        // An unselected card is drawn on the scheme's own card fill: light cards in the light scheme.
        const QRect plain = list->visualRect(list->model()->index(0, 0)).translated(list->viewport()->mapTo(&view, QPoint(0, 0)));
        // These are the expected fills, spelled out here instead of read from the view: roughly
        // (17, 22, 32) in dark and (251, 252, 255) in light. A third of the card is enough, since
        // text and badges cover part of it.
        const QColor cardFill = dark ? QColor::fromRgbF(0.065f, 0.085f, 0.125f) : QColor::fromRgbF(0.985f, 0.99f, 1.0f);
        EXPECT_GT(count(shot, plain, cardFill), plain.width() * plain.height() / 3);
        // The cards line up with the search field above them, their outline
        // whole on the side the list starts from.
        QWidget* search = view.findChild<QWidget*>(QStringLiteral("searchBox"));
        const QRect searchRect(search->mapTo(&view, QPoint(0, 0)), search->size());
        // The starting side is the right edge in Arabic and the left edge in Spanish, so that is
        // the edge compared, with 1 px of slack for rounding.
        EXPECT_NEAR(rtl ? plain.right() : plain.left(), rtl ? searchRect.right() : searchRect.left(), 1);
        // "Filtros", "Nueva" and the refresh button stand level in their row.
        const auto drawnRows = [&shot](QWidget* w, QWidget* root) {
            const QRect r(w->mapTo(root, QPoint(0, 0)), w->size());
            // The page colour is read 6 px above the widget, outside the scan, which starts 4 px
            // above it. For a widget covering rows 100 to 131, the reference is row 94 and the
            // scan covers rows 96 to 135.
            const QColor page = shot.pixelColor(r.center().x(), r.top() - 6);
            int first = -1;
            int last = -1;
            for (int y = r.top() - 4; y <= r.bottom() + 4; ++y) {
                // A pixel counts as painted when its contrast with the page exceeds 1.6. The first
                // hit is kept, while the last is overwritten by each later hit, so gaps inside the
                // button do not matter.
                if (orbel::test::contrastRatio(shot.pixelColor(r.left() + r.width() / 3, y), page) > 1.6) {
                    first = first < 0 ? y : first;
                    last = y;
                }
            }
            return std::pair{first, last};
        };
        const auto filters = drawnRows(view.findChild<QWidget*>(QStringLiteral("filterButton")), &view);
        const auto added = drawnRows(view.findChild<QWidget*>(QStringLiteral("newButton")), &view);
        EXPECT_NEAR(filters.first, added.first, 1);
        EXPECT_NEAR(filters.second, added.second, 1);
        // The "Con factura" tile is selected: purple outline.
        QWidget* tile = view.findChild<QWidget*>(QStringLiteral("tile_")
                                                 + RepairListController::tileTitle(RepairListController::Tile::linked));
        ASSERT_TRUE(tile);
        const QRect tileRect(tile->mapTo(&view, QPoint(0, 0)), tile->size());
        EXPECT_GT(count(shot, tileRect, QColor(175, 82, 222)), 40);
        // Looks over the whole view for text that is too faint against what is painted behind it.
        // The description is printed on failure, so the log says which items were found.
        const QList<orbel::test::ScreenFinding> faint = orbel::test::contrastFindings(&view, shot);
        EXPECT_TRUE(faint.isEmpty()) << orbel::test::describe(faint);
        // The search glyph stands out from its field in both schemes.
        QWidget* glyph = view.findChild<QWidget*>(QStringLiteral("searchGlyph"));
        const QRect glyphRect(glyph->mapTo(&view, QPoint(0, 0)), glyph->size());
        // The corner pixel of the glyph's box stands for the field's colour. The glyph must
        // therefore not be painted into that corner, or the ratios below would be measured against
        // the glyph itself.
        const QColor field = shot.pixelColor(glyphRect.topLeft());
        // Starts at 1, the contrast of a colour with itself, and keeps the highest ratio found.
        // The strongest pixel is used because the edges of a thin glyph blend into the field and
        // would drag an average down.
        double strongest = 1;
        for (int x = glyphRect.left(); x <= glyphRect.right(); ++x) {
            for (int y = glyphRect.top(); y <= glyphRect.bottom(); ++y)
                strongest = std::max(strongest, Contrast::ratio(shot.pixelColor(x, y), field));
        }
        EXPECT_GE(strongest, Contrast::kLarge);

        // At the narrowest window every counter's title is whole: the
        // tiles draw it over their width less 7 px each side.
        view.resize(1100, 700);
        QCoreApplication::processEvents();
        // Rebuilds the font the titles are measured with, 9 px semi-bold on the view's family. It
        // has to match the font the tiles paint with, or the widths compared below mean nothing.
        QFont titleFont = view.font();
        titleFont.setPixelSize(9);
        titleFont.setWeight(QFont::DemiBold);
        for (const RepairListController::Tile t : RepairListController::repairTiles() + RepairListController::syncTiles()) {
            const QString title = RepairListController::tileTitle(t);
            QWidget* counter = view.findChild<QWidget*>(QStringLiteral("tile_") + title);
            ASSERT_TRUE(counter);
            // 14 is the 7 px margin taken twice: a counter 100 px wide leaves 86 px for its title.
            // The title is measured in the current language, so a longer translation fails here by
            // name.
            EXPECT_LE(QFontMetrics(titleFont).horizontalAdvance(title), counter->width() - 14) << title.toStdString();
        }

        view.openFilters();
        // The sheet is searched for from the view's window, not from the view, so it is found
        // wherever in that window it is parented.
        auto* sheet = view.window()->findChild<RepairFiltersSheet*>();
        ASSERT_TRUE(sheet);
        // A fixed size keeps the pictures comparable from look to look. The events are processed
        // afterwards so that the new layout is in place before the grab.
        sheet->resize(720, 680);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QCoreApplication::processEvents();
        const QImage sheetShot = sheet->grab().toImage();
        EXPECT_FALSE(orbel::test::saveScreenshot(sheetShot, QStringLiteral(ORBEL_SCREENSHOT_DIR), QStringLiteral("repair-filters") + suffix).isEmpty());
        // The chosen options are white on the accent.
        for (const char* name : {"service_all", "stage_all", "invoice_linked", "sync_all"}) {
            auto* button = sheet->findChild<QPushButton*>(QString::fromLatin1(name));
            ASSERT_TRUE(button) << name;
            EXPECT_TRUE(button->isChecked()) << name;
            const QRect r(button->mapTo(sheet, QPoint(0, 0)), button->size());
            // A quarter of the button in accent is enough to prove the fill, leaving room for the
            // white label and rounded corners.
            EXPECT_GT(count(sheetShot, r, OrbelSurface::accent()), r.width() * r.height() / 4) << name;
        }
        sheet->close();
    }
}

TEST_F(RepairScreenshots, JobSheetPageAndItsSheetsInLightDarkSpanishArabic)
{
    orbel::test::grantAllRights();
    // Being offline is part of what is tested: the page must show its waiting texts and the retry
    // button must read "Sin conexión" or its Arabic counterpart.
    setOnline(false);
    // Stage 4 alone carries the completed flag, so the status sheet has something to list under
    // both its in-progress and its finished heading. The colour of stage 3 is looked for again in
    // the picture of that sheet.
    AppDatabase::shared().setMeta(
        QStringLiteral("repair_metadata"),
        QStringLiteral(R"({"statuses":[{"id":2,"name":"Recibido","color":"#0ea5e9"},{"id":3,"name":"En reparación","color":"#f59e0b"},)"
                       R"({"id":4,"name":"Listo","color":"#22c55e","is_completed_status":1}]})"));
    QJsonObject raw = job(41, 30);
    raw.insert(QStringLiteral("status_id"), 3);
    raw.insert(QStringLiteral("status"), QJsonObject{{"id", 3}, {"name", QString::fromUtf8("En reparación")}});
    raw.insert(QStringLiteral("technician_name"), QString::fromUtf8("Rafael Núñez"));
    raw.insert(QStringLiteral("delivery_date"), QStringLiteral("2025-03-04"));
    raw.insert(QStringLiteral("estimated_cost"), 89.5);
    raw.insert(QStringLiteral("customer_mobile"), QStringLiteral("6000-0000"));
    raw.insert(QStringLiteral("brand_name"), QStringLiteral("Apple"));
    raw.insert(QStringLiteral("device_model_name"), QStringLiteral("iPhone 13"));
    raw.insert(QStringLiteral("service_type"), QStringLiteral("carry_in"));
    // The defects are a JSON list held inside a string, not a real array. The page must show them
    // joined as "Pantalla rota, No carga".
    raw.insert(QStringLiteral("defects"), QStringLiteral(R"(["Pantalla rota","No carga"])"));
    // One item for each answer: "no" must appear as damaged, "yes" as good and "not_applicable" as
    // N/A, in the language of the look.
    raw.insert(QStringLiteral("checklist"), QJsonObject{{"Pantalla", "no"}, {"Carga", "yes"}, {"Altavoz", "not_applicable"}});
    // This value is here to be hidden: a check below requires that it is not among the page's
    // visible texts.
    raw.insert(QStringLiteral("security_pwd"), QStringLiteral("2580"));
    raw.insert(QStringLiteral("parts_used"), QJsonArray{QJsonObject{{"product_name", "Pantalla OLED"}, {"sub_sku", "PAN-13"},
                                                                    {"quantity", 1}, {"unit_price_inc_tax", 89.5}}});
    raw.insert(QStringLiteral("activities"),
               QJsonArray{QJsonObject{{"description", "status_changed"}, {"updated_status", QString::fromUtf8("En reparación")},
                                      {"update_note", "Se pidió la pantalla"}, {"created_at", "2025-03-01 10:30:00"},
                                      {"employee_name", "Cajero Demo"}},
                          QJsonObject{{"description", "comment"}, {"update_note", "Cliente avisado"},
                                      {"created_at", "2025-03-01 09:00:00"}, {"employee_name", "Cajero Demo"}}});
    AppDatabase::shared().cacheRepairJob(41, raw);
    // A queued comment: the banner is orange, offline.
    AppDatabase::shared().enqueueOutbox(QStringLiteral("U-41"), QStringLiteral("repair_update"),
                                        QStringLiteral(R"({"id":41,"job":{"update_note":"x"}})"));

    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        const bool dark = look.dark();
        const bool rtl = look.rtl();
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        const QString suffix = look.suffix();

        AuthSession session;
        AppNav nav;
        RepairJobDetailController controller(session, nav);
        // The job is read back from the cache and mapped, so the page shows what survived storage,
        // not the object built above. Both calls give optional results and are dereferenced
        // unchecked; they rely on the job having been cached before the loop.
        controller.setJob(*RepairJob::map(*AppDatabase::shared().cachedRepairJob(41)));
        RepairJobDetailView page(controller);
        page.resize(1100, 1500);
        page.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
        QCoreApplication::processEvents();
        const QImage shot = page.grab().toImage();
        EXPECT_FALSE(orbel::test::saveScreenshot(shot, QStringLiteral(ORBEL_SCREENSHOT_DIR), QStringLiteral("repair-detail") + suffix).isEmpty());

        const QStringList texts = orbel::test::visibleTexts(&page);
        // The shop's own texts as written; the program's in the chosen language.
        for (const char* expected : {"JS-0041", "En reparación", "Se pidió la pantalla", "Cliente 41", "6000-0000", "iPhone 13",
                                     "Pantalla rota, No carga", "Pantalla OLED", "$89.50"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
        // The expected texts are kept in named lists because the arrays behind them live as long
        // as these variables. The choice by direction further down copies only the list handle,
        // which stays valid for the loop.
        const std::initializer_list<const char*> spanish{"Pendiente de sincronización", "Sin conexión. Esperando sincronización",
                                                         "Últimas actualizaciones", "2 de 10", "NUEVO", "En taller", "Dañado",
                                                         "Bueno", "N/A"};
        const std::initializer_list<const char*> arabic{"بانتظار المزامنة", "غير متصل. بانتظار المزامنة", "آخر التحديثات",
                                                        "2 من 10", "جديد", "في الورشة", "تالف", "جيد", "لا ينطبق"};
        for (const char* expected : rtl ? arabic : spanish)
            EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
        // The device password must not be readable as a text of its own anywhere on the page.
        EXPECT_FALSE(texts.contains(QStringLiteral("2580")));
        EXPECT_EQ(page.findChild<QAbstractButton*>(QStringLiteral("bannerRetry"))->text(),
                  rtl ? QStringLiteral("غير متصل") : QStringLiteral("Sin conexión"));
        // The toolbar band, and the banner drawn in the pending orange.
        QWidget* toolbar = page.findChild<QWidget*>(QStringLiteral("detailToolbar"));
        EXPECT_TRUE(background(shot, QRect(toolbar->width() / 2 - 30, 2, 60, 8), RepairJobDetailView::toolbarBackground(dark)));
        QWidget* banner = page.findChild<QWidget*>(QStringLiteral("syncBanner"));
        const QRect bannerRect(banner->mapTo(&page, QPoint(0, 0)), banner->size());
        // The banner is tinted with the pending orange.
        const QColor phase = RepairJobDetailView::phaseColor(1, dark);
        const QColor card = dark ? QColor::fromRgbF(0.065f, 0.085f, 0.125f) : QColor::fromRgbF(0.985f, 0.99f, 1.0f);
        const double a = dark ? 0.12 : 0.08;
        // Works out the colour the eye sees when the orange lies over the card at opacity a: card
        // × (1 - a) + phase × a for each channel. In light, the card's red of 0.985 contributes
        // 0.9062 and the orange adds 0.08 of its own red. The opacity and the card colour must
        // match what the page paints.
        const QColor tint = QColor::fromRgbF(card.redF() * (1 - a) + phase.redF() * a, card.greenF() * (1 - a) + phase.greenF() * a,
                                             card.blueF() * (1 - a) + phase.blueF() * a);
        // Samples a flat strip just under the banner's top edge, 80 px by 5 px around the middle,
        // to stay clear of the outline and the content below it.
        EXPECT_TRUE(background(shot, QRect(bannerRect.center().x() - 40, bannerRect.top() + 3, 80, 5), tint));
        // Arabic mirrors the toolbar: "Editar" sits at the right end.
        QWidget* edit = page.findChild<QWidget*>(QStringLiteral("detailEdit"));
        QWidget* print = page.findChild<QWidget*>(QStringLiteral("detailPrint"));
        EXPECT_EQ(edit->mapTo(&page, QPoint(0, 0)).x() > print->mapTo(&page, QPoint(0, 0)).x(), rtl);
        const QList<orbel::test::ScreenFinding> faint = orbel::test::contrastFindings(&page, shot);
        EXPECT_TRUE(faint.isEmpty()) << orbel::test::describe(faint);

        controller.openStatus();
        // Waits for the sheet to exist as well as to be visible, because the accessor gives null
        // while no sheet is open. The pointer taken next is only good until the sheet is closed
        // again.
        ORBEL_TRY_VERIFY(page.statusSheet() && page.statusSheet()->isVisible());
        RepairActionSheet* status = page.statusSheet();
        // Fills in the note, so the picture and the contrast check cover typed text as well as the
        // empty form's labels.
        status->findChild<QPlainTextEdit*>(QStringLiteral("statusNote"))->setPlainText(QStringLiteral("Pantalla instalada"));
        QCoreApplication::processEvents();
        const QImage statusShot = status->grab().toImage();
        EXPECT_FALSE(orbel::test::saveScreenshot(statusShot, QStringLiteral(ORBEL_SCREENSHOT_DIR), QStringLiteral("repair-status") + suffix).isEmpty());
        const QStringList statusTexts = orbel::test::visibleTexts(status);
        const std::initializer_list<const char*> statusSpanish{"Cambiar estado", "JS-0041", "Seleccione una etapa", "EN PROCESO",
                                                               "FINALIZADOS", "Listo", "Nota de actualización", "Guardar estado",
                                                               "Cancelar"};
        // "Listo" and the sheet number are the same in both lists because they are the shop's data
        // and are not translated.
        const std::initializer_list<const char*> statusArabic{"تغيير الحالة", "JS-0041", "اختر مرحلة", "قيد التنفيذ", "منتهية",
                                                              "Listo", "ملاحظة التحديث", "حفظ الحالة", "إلغاء"};
        for (const char* expected : rtl ? statusArabic : statusSpanish)
            EXPECT_TRUE(statusTexts.contains(QString::fromUtf8(expected))) << expected;
        // The job's own stage is the chosen one: filled in its colour.
        QWidget* chosen = status->findChild<QWidget*>(QStringLiteral("stage_3"));
        const QRect chosenRect(chosen->mapTo(status, QPoint(0, 0)), chosen->size());
        // The amber is the colour given to stage 3 in the metadata above, and the job is in stage
        // 3. If either changes, this expectation has to follow.
        EXPECT_GT(count(statusShot, chosenRect, QColor(0xf5, 0x9e, 0x0b)), chosenRect.width() * chosenRect.height() / 3);
        const QList<orbel::test::ScreenFinding> statusFaint = orbel::test::contrastFindings(status, statusShot);
        EXPECT_TRUE(statusFaint.isEmpty()) << orbel::test::describe(statusFaint);
        controller.setShowStatus(false);
        // Waits until the page has let go of the status sheet before opening the comment sheet, so
        // the two are never checked on top of each other. The status pointer must not be used
        // after this.
        ORBEL_TRY_VERIFY(!page.statusSheet());

        controller.openComment();
        ORBEL_TRY_VERIFY(page.commentSheet() && page.commentSheet()->isVisible());
        RepairActionSheet* comment = page.commentSheet();
        comment->findChild<QPlainTextEdit*>(QStringLiteral("commentEditor"))->setPlainText(QStringLiteral("Cliente avisado por teléfono"));
        QCoreApplication::processEvents();
        const QImage commentShot = comment->grab().toImage();
        EXPECT_FALSE(orbel::test::saveScreenshot(commentShot, QStringLiteral(ORBEL_SCREENSHOT_DIR), QStringLiteral("repair-comment") + suffix).isEmpty());
        const QStringList commentTexts = orbel::test::visibleTexts(comment);
        const std::initializer_list<const char*> commentSpanish{"Añadir comentario", "Se guardará en el historial de la hoja",
                                                                "Publicar comentario"};
        const std::initializer_list<const char*> commentArabic{"إضافة تعليق", "سيُحفظ في سجل الأمر", "نشر التعليق"};
        for (const char* expected : rtl ? commentArabic : commentSpanish)
            EXPECT_TRUE(commentTexts.contains(QString::fromUtf8(expected))) << expected;
        const QList<orbel::test::ScreenFinding> commentFaint = orbel::test::contrastFindings(comment, commentShot);
        EXPECT_TRUE(commentFaint.isEmpty()) << orbel::test::describe(commentFaint);
        controller.setShowComment(false);
        // Ends the round with no sheet open, before the page and then the controller it refers to
        // are destroyed.
        ORBEL_TRY_VERIFY(!page.commentSheet());
    }
}

TEST_F(RepairScreenshots, WizardStepsInLightDarkSpanishArabic)
{
    // The smallest set of choices that lets every field filled in below find its entry. The model
    // names brand 1 and carries a comma-separated checklist, which supplies the items marked on
    // the inspection step.
    const QJsonObject metadata{
        {"locations", QJsonArray{QJsonObject{{"id", 1}, {"name", "Tienda Central"}}}},
        {"statuses", QJsonArray{QJsonObject{{"id", 2}, {"name", "Recibido"}}}},
        {"brands", QJsonArray{QJsonObject{{"id", 1}, {"name", "Apple"}}}},
        {"devices", QJsonArray{QJsonObject{{"id", 1}, {"name", "Teléfono"}}}},
        {"models", QJsonArray{QJsonObject{{"id", 12}, {"name", "iPhone 13"}, {"brand_id", 1},
                                          {"repair_checklist", "Pantalla,Cámara,Altavoz,Botones"}}}},
        {"technicians", QJsonArray{QJsonObject{{"id", 7}, {"first_name", "Rafael"}, {"last_name", "Núñez"}}}}};
    AppDatabase::shared().setMeta(QStringLiteral("repair_metadata"),
                                  QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact)));
    setOnline(false);

    AppAppearance::installOnApplication();
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        const bool dark = look.dark();
        const bool rtl = look.rtl();
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);

        AuthSession session;
        RepairEditorView view(session, [] {});
        view.resize(1240, 860);
        view.show();
        RepairEditorController& c = *view.controller();
        // Status 2 is the only one in the metadata, so seeing it chosen shows that the stored
        // metadata has been loaded. The choices below depend on that.
        ORBEL_TRY_COMPARE(c.status(), 2);
        c.selectContact(POSCustomer{101, QStringLiteral("Ana Pérez"), {}, QStringLiteral("customer"), false});
        c.setSerial(QStringLiteral("356789012345678"));
        c.setBrand(1);
        c.setDevice(1);
        // Chosen after its brand and before the checklist calls, since the items "Pantalla" and
        // "Cámara" come from this model's checklist.
        c.setModel(12);
        // "no" means damaged and "yes" means good. The inspection step later looks for the red
        // chip of this very item, while two items stay unmarked.
        c.setChecklistState(QStringLiteral("Pantalla"), QStringLiteral("no"));
        c.setChecklistState(QStringLiteral("Cámara"), QStringLiteral("yes"));
        c.setDefects(QStringLiteral("No carga, pantalla rota"));
        c.setPassword(QStringLiteral("1234"));
        c.setCost(45);
        c.setComment(QStringLiteral("Cliente pide presupuesto antes de reparar."));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));

        for (int step = 0; step < RepairEditorController::stepCount; ++step) {
            SCOPED_TRACE(step);
            c.setStep(step);
            // The error is shown on the first step only and cleared on the others, so the banner
            // is checked once and does not hide or push down the content of later steps.
            if (step == 0)
                c.setError(QStringLiteral("Falta: IMEI / número de serie."));
            else
                c.setError(std::nullopt);
            QCoreApplication::processEvents();
            const QImage shot = orbel::test::renderWithPopups(&view);
            EXPECT_FALSE(orbel::test::saveScreenshot(shot, QStringLiteral(ORBEL_SCREENSHOT_DIR),
                                                     QStringLiteral("repair-wizard-%1-%2-%3").arg(step).arg(
                                                         QLatin1String(look.modeName), QLatin1String(look.langName)))
                             .isEmpty());
            // Gives a widget's rectangle in view coordinates. A missing or hidden widget is
            // recorded as a failure without ending the test; if it is missing, the empty rectangle
            // keeps the code running, and a fill check then compares 0 > 0 and fails too.
            const auto rectOf = [&view](const char* name) {
                QWidget* w = view.findChild<QWidget*>(QString::fromLatin1(name));
                EXPECT_TRUE(w && w->isVisible()) << name;
                return w ? QRect(w->mapTo(&view, QPoint(0, 0)), w->size()) : QRect();
            };
            // The page colour of the scheme, the header band, the current tab in teal.
            const QRect footer = rectOf("editorFooter");
            EXPECT_TRUE(background(shot, QRect(footer.center().x() - 40, footer.top() + 2, 80, 6),
                                   RepairWizardLook::background(dark)));
            EXPECT_TRUE(background(shot, QRect(rectOf("editorHeader").center().x() - 60, 3, 120, 6),
                                   tintColor(AppAppearance::shared().headerTint())));
            // The temporary byte array with the tab's name lives until the end of this whole
            // statement, so the pointer handed to rectOf is valid during the call. It must not be
            // kept for later.
            const QRect tab = rectOf(QStringLiteral("stepTab%1").arg(step).toLatin1().constData());
            EXPECT_GT(count(shot, tab, QColor::fromRgbF(0.10f, 0.42f, 0.40f)), tab.width() * tab.height() / 3);
            // Arabic mirrors the footer: "Anterior" on the right.
            const QRect back = rectOf("editorBackButton");
            // The last step has the save button where the others have "next". As rectOf also
            // requires visibility, this checks that the right one of the two is shown.
            const QRect forward = rectOf(step == 3 ? "editorSaveButton" : "editorNextButton");
            EXPECT_EQ(back.center().x() > forward.center().x(), rtl);
            if (step == 0) {
                // The banner's orange wash over the page, with its mark.
                const QColor page = RepairWizardLook::background(dark);
                const double a = dark ? 0.16 : 0.10;
                // The orange (255, 149, 0) laid over the page at opacity a. It has no blue, so the
                // blue channel is only the page's share: in light, 0.9 of the page's blue.
                const QColor wash = QColor::fromRgbF(float(1.0 * a + page.redF() * (1 - a)),
                                                     float(149 / 255.0 * a + page.greenF() * (1 - a)),
                                                     float(page.blueF() * (1 - a)));
                const QRect banner = rectOf("editorErrorBanner");
                // Leaves out the top 4 px of the banner. Most of the remaining area has to match,
                // so the message and its mark may cover the rest.
                EXPECT_TRUE(background(shot, banner.adjusted(0, 4, 0, 0), wash));
                EXPECT_FALSE(view.findChild<QLabel*>(QStringLiteral("editorErrorIcon"))->pixmap().isNull());
            }
            if (step == 1) {
                // "Pantalla" marked damaged: its chip filled red.
                for (QWidget* card : view.findChildren<QWidget*>(QStringLiteral("checklistItem"))) {
                    if (card->property("itemName").toString() != QLatin1String("Pantalla"))
                        continue;
                    auto* chip = card->findChild<QWidget*>(QStringLiteral("inspectionChoice_no"));
                    const QRect r(chip->mapTo(&view, QPoint(0, 0)), chip->size());
                    EXPECT_GT(count(shot, r, RepairWizardLook::inspectionFill(QStringLiteral("no"), dark)),
                              r.width() * r.height() / 3);
                }
            }
            if (step == 3) {
                const QRect save = rectOf("editorSaveButton");
                EXPECT_GT(count(shot, save, QColor::fromRgbF(0.04f, 0.55f, 0.32f)), save.width() * save.height() / 4);
            }
            const QList<orbel::test::ScreenFinding> faint = orbel::test::contrastFindings(&view, shot);
            EXPECT_TRUE(faint.isEmpty()) << orbel::test::describe(faint);
        }
    }
}

// The edit sheet on its diagnosis and delivery pages, light and dark, Spanish
// and Arabic: the sheet's own colours, the chosen tab, the masked secrets and
// the photo panel's address.
TEST_F(RepairScreenshots, EditSheetInLightDarkSpanishArabic)
{
    const QJsonObject metadata{
        {"statuses", QJsonArray{QJsonObject{{"id", 2}, {"name", "Recibido"}}, QJsonObject{{"id", 3}, {"name", "En reparación"}}}},
        {"brands", QJsonArray{QJsonObject{{"id", 1}, {"name", "Apple"}}}},
        {"technicians", QJsonArray{QJsonObject{{"id", 1}, {"first_name", "Rafael"}, {"last_name", "Núñez"}}}}};
    AppDatabase::shared().setMeta(QStringLiteral("repair_metadata"),
                                  QString::fromUtf8(QJsonDocument(metadata).toJson(QJsonDocument::Compact)));
    // This job is not put in the cache; the sheet gets it directly, mapped from this object, anew
    // for each look.
    QJsonObject raw = job(212, 40);
    raw.insert("customer_name", "María Rodríguez");
    raw.insert("status_id", 3);
    raw.insert("brand_id", 1);
    raw.insert("service_staff", 1);
    raw.insert("defects", "Pantalla rota, no responde al tacto en la parte inferior.");
    raw.insert("product_condition", "Rayones leves en el marco");
    raw.insert("product_configuration", "Cargador y funda");
    raw.insert("security_pwd", "2580");
    raw.insert("security_pattern", "L invertida");
    raw.insert("comment_by_ss", "Cambiar pantalla y revisar el conector.");
    raw.insert("estimated_cost", 89.5);
    raw.insert("delivery_date", "2025-03-04 16:30:00");

    AppAppearance::installOnApplication();
    MobilePhotoBridge bridge;
    // A fixed loopback address means the upload address does not depend on the network of the
    // machine running the test.
    bridge.setAddressProvider([] { return QStringLiteral("127.0.0.1"); });
    for (const orbel::test::ScreenLook& look : orbel::test::kScreenLooks) {
        const bool dark = look.dark();
        const bool rtl = look.rtl();
        SCOPED_TRACE(look.name());
        orbel::test::wear(look);
        const QString suffix = look.suffix();

        AuthSession session;
        RepairJobEditSheet sheet(*RepairJob::map(raw), session, {}, {});
        // The bridge is created outside the loop and handed over as a pointer, so it outlives each
        // sheet that uses it.
        sheet.setPhotoBridge(&bridge);
        sheet.resize(1180, 860);
        sheet.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        // On a busy machine a step's page settles over a few turns of the
        // event loop: take each picture once the sheet's own background
        // shows beside the page (still checked below).
        const auto settledRender = [&] {
            // The picture is declared outside the waiting lambda and rewritten on each try, so the
            // last attempt is returned even when the wait runs out after 5 s. The wait's own
            // result is dropped on purpose: a sheet that never settles fails at the background
            // check below, with its picture already saved.
            QImage picture;
            (void)QTest::qWaitFor([&] {
                picture = orbel::test::renderWithPopups(&sheet);
                const QWidget* scroll = sheet.findChild<QWidget*>(QStringLiteral("editStepScroll"));
                const int top = scroll ? scroll->mapTo(&sheet, QPoint(0, 0)).y() : 0;
                return background(picture, QRect(6, top + 4, 10, 40), RepairJobEditSheet::background(dark));
            }, 5000);
            return picture;
        };

        sheet.controller()->setStep(2);
        QCoreApplication::processEvents();
        const QImage diagnosis = settledRender();
        EXPECT_FALSE(orbel::test::saveScreenshot(diagnosis, QStringLiteral(ORBEL_SCREENSHOT_DIR),
                                                 QStringLiteral("repair-edit-diagnosis") + suffix).isEmpty());
        auto* password = sheet.findChild<RepairSecretField*>(QStringLiteral("editPasswordField"));
        // Compares what the field displays, not the value it holds, with the stored password: the
        // digits must be masked on screen.
        EXPECT_NE(password->displayText(), QStringLiteral("2580"));
        const QList<orbel::test::ScreenFinding> faintDiagnosis = orbel::test::contrastFindings(&sheet, diagnosis);
        EXPECT_TRUE(faintDiagnosis.isEmpty()) << orbel::test::describe(faintDiagnosis);

        sheet.controller()->setStep(3);
        // The upload address becomes available some time after the delivery step opens. The
        // picture is taken only once it is there, so the photo panel is not caught half filled.
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(!bridge.uploadURL().isEmpty(), 15000);
        QCoreApplication::processEvents();
        const QImage shot = settledRender();
        EXPECT_FALSE(orbel::test::saveScreenshot(shot, QStringLiteral(ORBEL_SCREENSHOT_DIR),
                                                 QStringLiteral("repair-edit-delivery") + suffix).isEmpty());
        const auto rectOf = [&](const char* name) {
            QWidget* w = sheet.findChild<QWidget*>(QLatin1String(name));
            // Unlike the wizard's helper, this one records nothing when a widget is missing; the
            // empty rectangle is left to fail the checks that use it, such as isValid() for the
            // photo panel.
            return w ? QRect(w->mapTo(&sheet, QPoint(0, 0)), w->size()) : QRect();
        };
        // Both pictures are checked with rectangles measured now, on the delivery step. This
        // relies on the header and the top of the scroll area staying in place when the step
        // changes.
        for (const QImage& picture : {diagnosis, shot}) {
            // Sheet background beside the page, the header in the bar colour.
            EXPECT_TRUE(background(picture, QRect(6, rectOf("editStepScroll").top() + 4, 10, 40), RepairJobEditSheet::background(dark)));
            const QRect header = rectOf("editSheetHeader");
            EXPECT_TRUE(background(picture, QRect(header.center().x() - 40, header.top() + 4, 80, 8), RepairJobEditSheet::bar(dark)));
        }
        // The chosen tab is filled with the step colour, the save button green.
        const QRect tab = rectOf("editStepTab3");
        EXPECT_GT(count(shot, tab, RepairJobEditSheet::nextColor()), tab.width() * tab.height() / 3);
        // The counterpart of the check above: a tab that is not chosen may hold only a few pixels
        // of the step colour, so a fill on all tabs would be noticed.
        EXPECT_LT(count(shot, rectOf("editStepTab0"), RepairJobEditSheet::nextColor()), 40);
        const QRect save = rectOf("editSaveButton");
        EXPECT_GT(count(shot, save, RepairJobEditSheet::saveColor()), save.width() * save.height() / 4);
        // The picker must turn the job's status id 3 into the name from the metadata. The name is
        // the shop's own, so it is the same in Arabic.
        EXPECT_EQ(sheet.findChild<QComboBox*>(QStringLiteral("editStatusPicker"))->currentText(), QStringLiteral("En reparación"));
        EXPECT_TRUE(rectOf("editPhotoPanel").isValid());
        // Arabic mirrors the frame: "Cerrar" and the last tab on the left.
        EXPECT_EQ(rectOf("editCloseButton").left() < rectOf("editSheetTitle").left(), rtl);
        EXPECT_EQ(rectOf("editStepTab3").left() < rectOf("editStepTab0").left(), rtl);
        const QList<orbel::test::ScreenFinding> faint = orbel::test::contrastFindings(&sheet, shot);
        EXPECT_TRUE(faint.isEmpty()) << orbel::test::describe(faint);
        sheet.hide();
    }
}

} // namespace

} // namespace repairtest
