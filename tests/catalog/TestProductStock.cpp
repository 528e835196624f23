/*
 * Checks the opening stock editor and the stock history against a fake server and the local
 * database. For opening stock, a controller loads a nested reply into flat rows, takes edits by
 * row index and posts the rows back nested by location and variation; the editor widget is then
 * checked for language, contrast and alignment. For history, pure functions read, group and style
 * the movements, a list model lays them out by day, and a controller asks again whenever the
 * branch or variation changes. Language, sync counter and database are shared between tests, so
 * tests restore the language, compare counters with an earlier reading and clear rows first.
 */
#include "ProductsFixture.h"

#include "backend/AuthSession.h"
#include "catalog/OpeningStockController.h"
#include "catalog/OpeningStockEditor.h"
#include "catalog/ProductHistoryController.h"
#include "catalog/StockHistory.h"
#include "catalog/StockMoveModel.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "sync/SyncEngine.h"
#include "ui/AppAppearance.h"
#include "ui/OrbelCalendarField.h"

#include <QDoubleSpinBox>
#include <QApplication>
#include <QJsonArray>
#include <QPushButton>
#include <QScopeGuard>

using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace cattest {
namespace {

using StockTest = ProductsFixture;

// The fake server's route pattern; requests are counted under the real path, such as
// product/12/opening-stock.
const QString kOpening = QStringLiteral("product/:id/opening-stock");

// Two locations listed out of order, three variations, stock for some pairs.
QJsonObject openingReply()
{
    // Beside good data it holds what the reader must survive: ids as text, a location without an
    // id, a list entry that is no object, a date with a T, a list where an object belongs, and
    // stock for location 77, which is not among the locations.
    return QJsonObject{
        {"data",
         QJsonObject{
             {"product", QJsonObject{{"name", "Funda Rugged"}, {"unit", ""}}},
             {"enable_lot", "1"},
             {"locations", QJsonArray{QJsonObject{{"id", 9}, {"name", "Norte"}}, QJsonObject{{"id", 2}},
                                      QJsonObject{{"name", "sin id"}}}},
             {"variations", QJsonArray{QJsonObject{{"id", 31}, {"name", "Negro"}, {"purchase_price", 4.5}},
                                       QJsonObject{{"id", "32"}, {"purchase_price", "2.25"}}}},
             {"stocks",
              QJsonObject{
                  {"9", QJsonObject{{"31", QJsonArray{QJsonObject{{"transaction_date", "2024-03-05 14:30:00"},
                                                                  {"purchase_line_id", 555},
                                                                  {"quantity", 3},
                                                                  {"purchase_price", 5},
                                                                  {"lot_number", "L1"},
                                                                  {"purchase_line_note", "caja"}},
                                                      "not an entry",
                                                      QJsonObject{{"transaction_date", "2024-03-05T14:30:00"},
                                                                  {"purchase_line_id", "556"},
                                                                  {"quantity", "1.5"}}}}}},
                  {"2", QJsonArray{}},
                  {"77", QJsonObject{{"31", QJsonArray{QJsonObject{{"quantity", 9}}}}}},
              }},
         }},
    };
}

} // namespace

TEST(OpeningStockDates, ParseDateTable)
{
    struct Case {
        QString text;
        std::optional<QDateTime> expected;
    };
    // The form with dashes needs seconds when it has a time, while the form with slashes has none.
    // 12/31 cannot be day-first, as there is no month 31, so it is read month-first.
    const Case cases[] = {
        {"2024-03-05 14:30:00", QDateTime(QDate(2024, 3, 5), QTime(14, 30))},
        {"2024-03-05", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        // Valid day-first and month-first: read day-first.
        {"05/03/2024 14:30", QDateTime(QDate(2024, 3, 5), QTime(14, 30))},
        {"12/31/2024 09:15", QDateTime(QDate(2024, 12, 31), QTime(9, 15))},
        {"2024-03-05T14:30:00", std::nullopt},
        {"2024-03-05 14:30", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the text in a failure, since the rows share one assertion.
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(OpeningStockController::parseDate(c.text), c.expected);
    }
}

TEST_F(StockTest, OpeningStockLoadsOneLinePerEntryOrABlankLinePerPair)
{
    server.on("GET", kOpening, FakeBackend::Reply::json(openingReply()));
    OpeningStockController editor(*session, 12, [] {});
    // The controller counts as loading from its construction, before load() is called, so a view
    // has no moment in which it looks loaded but empty.
    EXPECT_TRUE(editor.loading());
    EXPECT_FALSE(editor.canSave());
    awaitTask(editor.load());
    // One request after load(): the constructor sends none.
    EXPECT_EQ(server.requestCount("GET", "product/12/opening-stock"), 1);
    EXPECT_FALSE(editor.loading());
    EXPECT_EQ(editor.productName(), "Funda Rugged");
    // The reply's unit is empty, so the title uses "Ud".
    EXPECT_EQ(editor.quantityTitle(), "Cantidad (Ud)");
    EXPECT_TRUE(editor.enableLot());

    const QList<OpeningStockLine>& rows = editor.rows();
    // Two usable locations times two variations make four pairs. The pair 9/31 has two readable
    // entries and so two rows; the other three pairs get one blank row each: 2 + 3 = 5.
    ASSERT_EQ(rows.size(), 5);
    // Norte (9): two entries of Negro, a blank line for the unnamed variation.
    EXPECT_EQ(rows[0].locationName, "Norte");
    EXPECT_EQ(rows[0].variationName, "Negro");
    EXPECT_EQ(rows[0].purchaseLineId, 555);
    EXPECT_EQ(rows[0].quantity, 3);
    EXPECT_EQ(rows[0].lotNumber, "L1");
    EXPECT_EQ(rows[0].note, "caja");
    EXPECT_EQ(rows[0].date, QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
    // The entry between the two is a plain string and is skipped without ending the list.
    EXPECT_EQ(rows[1].purchaseLineId, 556);
    EXPECT_EQ(rows[1].quantity, 1.5);
    EXPECT_EQ(rows[2].variationName, "Variación");
    EXPECT_FALSE(rows[2].purchaseLineId);
    EXPECT_EQ(rows[2].quantity, 0);
    // A blank line starts with the variation's own purchase price; a line with an entry takes the
    // entry's, as the 5 in the save test below shows.
    EXPECT_EQ(rows[2].purchasePrice, 2.25);
    // Location 2: "stocks" under it is a list, so blank lines; no name.
    EXPECT_EQ(rows[3].locationName, "Sucursal");
    EXPECT_EQ(rows[3].purchasePrice, 4.5);
    EXPECT_EQ(rows[4].variationId, 32);
    // Cards ascend by location id whatever the reply's order.
    EXPECT_EQ(editor.cardLocations(), (QList<qint64>{2, 9}));
    EXPECT_TRUE(editor.canSave());

    // Edits address a row by its index in rows(), here the blank line of variation 32 in Norte.
    editor.setQuantity(2, 2.5);
    editor.setPurchasePrice(2, 3);
    EXPECT_DOUBLE_EQ(editor.rows()[2].subtotal(), 7.5);
}

// The POST nests lines by location and variation in row order; an entry
// keeps its purchase line, a blank one has none; an unreadable server date
// goes back as the server wrote it until the user picks another date.
TEST_F(StockTest, OpeningStockSavePostsEveryLineNested)
{
    server.on("GET", kOpening, FakeBackend::Reply::json(openingReply()));
    server.on("POST", kOpening, FakeBackend::Reply::json(QJsonObject{{"success", true}, {"msg", "ok"}}));
    // Counts the calls of the callback that a successful save makes.
    int done = 0;
    OpeningStockController editor(*session, 12, [&] { ++done; });
    awaitTask(editor.load());
    // A line set to 0 must still be posted, or the server would never learn that its stock was
    // cleared.
    editor.setQuantity(0, 0);
    // Row 3 is location 2 with variation 31, a line that has no entry on the server.
    editor.setNote(3, "nota");
    awaitTask(editor.save());
    EXPECT_EQ(done, 1);
    ASSERT_EQ(server.requestCount("POST", "product/12/opening-stock"), 1);
    const QJsonObject stocks = server.requests("POST", "product/12/opening-stock").last().json().value("stocks").toObject();
    // QJsonObject returns its keys sorted. Location 77 made no rows, so it is not posted either.
    EXPECT_EQ(stocks.keys(), (QStringList{"2", "9"}));
    const QJsonArray negroNorte = stocks["9"].toObject()["31"].toArray();
    ASSERT_EQ(negroNorte.size(), 2);
    EXPECT_EQ(negroNorte[0].toObject(),
              (QJsonObject{{"quantity", 0}, {"purchase_price", 5}, {"lot_number", "L1"},
                           {"purchase_line_note", "caja"}, {"transaction_date", "2024-03-05 14:30:00"},
                           {"purchase_line_id", 555}}));
    // This text does not fit the accepted date formats, so the original string is kept beside the
    // row and sent back unchanged.
    EXPECT_EQ(negroNorte[1].toObject()["transaction_date"], "2024-03-05T14:30:00");
    const QJsonObject blank = stocks["2"].toObject()["31"].toArray()[0].toObject();
    EXPECT_FALSE(blank.contains("purchase_line_id"));
    EXPECT_EQ(blank["lot_number"], "");
    EXPECT_EQ(blank["purchase_line_note"], "nota");
    EXPECT_EQ(blank["quantity"], 0);
    // A blank line has no server date, but it still posts a valid one in the server's format.
    EXPECT_TRUE(QDateTime::fromString(blank["transaction_date"].toString(), "yyyy-MM-dd HH:mm:ss").isValid());

    // Picking a date replaces the kept text, and the seconds are written too. The same controller
    // can save again after its callback has run.
    editor.setDate(1, QDateTime(QDate(2025, 1, 2), QTime(8, 5, 9)));
    awaitTask(editor.save());
    const QJsonObject again = server.requests("POST", "product/12/opening-stock").last().json().value("stocks").toObject();
    EXPECT_EQ(again["9"].toObject()["31"].toArray()[1].toObject()["transaction_date"], "2025-01-02 08:05:09");
}

// Once the server took the stock, the local catalogue holds the product as
// the server gives it back: the list and the counter show and sell it
// without a manual sync. A failed read-back leaves the save standing.
TEST_F(StockTest, AnAcceptedOpeningStockReachesTheLocalCatalogue)
{
    server.on("GET", kOpening, FakeBackend::Reply::json(openingReply()));
    server.on("POST", kOpening, FakeBackend::Reply::json(QJsonObject{{"success", true}}));
    // The product as the read-back returns it. Its one variation is 31, with 25 pieces at location
    // 9, and that is the row expected in the local catalogue.
    const QJsonObject product{
        {"id", 12}, {"name", "Funda Rugged"}, {"enable_stock", 1}, {"type", "single"},
        {"product_variations",
         QJsonArray{QJsonObject{{"variations", QJsonArray{QJsonObject{
                                                   {"id", 31}, {"name", "DUMMY"}, {"sell_price_inc_tax", 12},
                                                   {"variation_location_details",
                                                    QJsonArray{QJsonObject{{"location_id", 9}, {"qty_available", 25}}}}}}}}}}};
    for (const bool readable : {false, true}) {
        SCOPED_TRACE(readable ? "read back" : "read-back fails");
        // Empties the table before each pass, so a row found afterwards cannot be left over from
        // the setup or from the pass before.
        run(QStringLiteral("DELETE FROM ob_sku"));
        server.on("GET", "product/12",
                  readable ? FakeBackend::Reply::json(QJsonObject{{"data", product}})
                           : FakeBackend::Reply::json(QJsonObject{{"message", "boom"}}, 500));
        // The counter belongs to a shared object and may have moved in other tests, so only its
        // growth is compared.
        const int tick = SyncEngine::shared().catalogTick();
        int done = 0;
        OpeningStockController editor(*session, 12, [&] { ++done; });
        awaitTask(editor.load());
        editor.setQuantity(0, 25);
        awaitTask(editor.save());
        EXPECT_EQ(done, 1);
        // A failed read-back is not reported: the server already holds the stock, and an error
        // would suggest that saving has to be repeated.
        EXPECT_FALSE(editor.error().has_value());
        // Catalogue rows are looked up by variation id, 31, not by product id, 12.
        const std::optional<CatalogItem> row = AppDatabase::shared().catalogItem(31);
        EXPECT_EQ(row.has_value(), readable);
        if (row) {
            EXPECT_DOUBLE_EQ(row->qty, 25);
        }
        // The counter moves only when the product was stored, so a failed read-back announces no
        // change.
        EXPECT_EQ(SyncEngine::shared().catalogTick() > tick, readable);
    }
}

TEST_F(StockTest, OpeningStockSaveOutcomes)
{
    struct Case {
        FakeBackend::Reply reply;
        bool closes;
        QString error;
    };
    // A reply without "success" counts as accepted, and so does 1; false and 0 refuse. The refusal
    // text comes from "msg" or "message", with a fixed text when there is none, and an HTTP error
    // shows the server's message in the same way.
    const Case cases[] = {
        {FakeBackend::Reply::json(QJsonObject{}), true, {}},
        {FakeBackend::Reply::json(QJsonObject{{"success", 1}}), true, {}},
        {FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Lote duplicado"}}), false, "Lote duplicado"},
        {FakeBackend::Reply::json(QJsonObject{{"success", false}, {"message", "Sin permiso"}}), false, "Sin permiso"},
        {FakeBackend::Reply::json(QJsonObject{{"success", 0}}), false, "No se pudo guardar."},
        {FakeBackend::Reply::json(QJsonObject{{"message", "Producto no encontrado"}}, 422), false,
         "Producto no encontrado"},
    };
    server.on("GET", kOpening, FakeBackend::Reply::json(openingReply()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        server.on("POST", kOpening, c.reply);
        int done = 0;
        OpeningStockController editor(*session, 12, [&] { ++done; });
        awaitTask(editor.load());
        editor.setQuantity(0, 42);
        awaitTask(editor.save());
        EXPECT_EQ(done, c.closes ? 1 : 0);
        // value_or turns "no error" into an empty text, so accepted and refused cases share one
        // comparison.
        EXPECT_EQ(editor.error().value_or(QString()), c.error);
        // The busy mark must clear on refusal as well, or the user could not try again.
        EXPECT_FALSE(editor.busy());
        EXPECT_EQ(editor.rows()[0].quantity, 42); // the edits stay
    }
}

// Save never posts an empty set: not before the load, nor after a failed one.
TEST_F(StockTest, OpeningStockFailedLoadCannotSave)
{
    server.on("GET", kOpening, FakeBackend::Reply::json(QJsonObject{{"message", "boom"}}, 500));
    server.on("POST", kOpening, FakeBackend::Reply::json(QJsonObject{}));
    int done = 0;
    OpeningStockController editor(*session, 12, [&] { ++done; });
    // Saving before the load finishes must do nothing: there are no rows yet, and a post would
    // carry an empty set.
    awaitTask(editor.save());
    awaitTask(editor.load());
    // A failed load shows a fixed text, not the server's "boom", unlike a failed save, which shows
    // the server's message.
    EXPECT_EQ(editor.error(), QStringLiteral("No se pudo cargar el stock inicial."));
    EXPECT_TRUE(editor.rows().isEmpty());
    EXPECT_FALSE(editor.canSave());
    awaitTask(editor.save());
    EXPECT_EQ(server.requestCount("POST", "product/12/opening-stock"), 0);
    EXPECT_EQ(done, 0);
    // Closing runs the same callback as a successful save, so the owner can close the editor after
    // a failed load too.
    editor.close();
    EXPECT_EQ(done, 1);
}

// The editor's own labels, buttons and placeholders read as they always have
// in Spanish, and none of them is left in Spanish when Arabic is chosen; the
// unnamed location and variation from the server get the chosen language's
// stand-in too.
TEST_F(StockTest, OpeningStockEditorSpeaksTheChosenLanguage)
{
    // "Sucursal: Sucursal" is the card of location 2, whose name is missing and is replaced by the
    // general word.
    const QStringList spanish = {
        QStringLiteral("Stock inicial"), QStringLiteral("Cerrar"), QStringLiteral("Guardar stock"),
        QStringLiteral("Igual que en el sistema web: cantidad restante, costo unitario y lote por sucursal."),
        QStringLiteral("Sucursal: Norte"), QStringLiteral("Sucursal: Sucursal"), QStringLiteral("Variación"),
        QStringLiteral("Cantidad (Ud)"), QStringLiteral("Costo unitario sin impuesto"), QStringLiteral("Subtotal"),
        QStringLiteral("Lote"), QStringLiteral("Fecha"), QStringLiteral("Nota"), QStringLiteral("Opcional"),
    };
    server.on("GET", kOpening, FakeBackend::Reply::json(openingReply()));
    const AppLang before = AppAppearance::shared().language();
    // The language belongs to the whole application; the guard restores it even when an assertion
    // leaves the test early, so later tests do not run in Arabic.
    const auto restore = qScopeGuard([before] { AppAppearance::shared().setLanguage(before); });
    for (const AppLang language : {AppLang::es, AppLang::ar}) {
        SCOPED_TRACE(language == AppLang::es ? "es" : "ar");
        // Set before the editor is built, so this test covers texts made at construction; the next
        // test covers a change while the editor is open.
        AppAppearance::shared().setLanguage(language);
        OpeningStockEditor editor(*session, 12, [] {});
        editor.resize(1100, 700);
        editor.show();
        // The editor starts its own load, so the test waits for the rows instead of calling
        // load().
        ORBEL_TRY_VERIFY(!editor.controller().loading() && !editor.controller().rows().isEmpty());
        // Cards show once the layout has run.
        ORBEL_TRY_VERIFY(editor.findChild<QWidget*>(QStringLiteral("stockCard2"))
                         && editor.findChild<QWidget*>(QStringLiteral("stockCard2"))->isVisible());
        const QStringList shown = orbel::test::visibleTexts(&editor);
        EXPECT_TRUE(orbel::test::spanishTextsAmiss(shown, spanish, language == AppLang::es).isEmpty())
            << orbel::test::spanishTextsAmiss(shown, spanish, language == AppLang::es).join(u'|').toStdString();
        if (language == AppLang::ar) {
            // Only the label is translated; "Norte" is the server's own name and stays.
            EXPECT_TRUE(shown.contains(QStringLiteral("الفرع: Norte")));
            EXPECT_TRUE(shown.contains(QStringLiteral("حفظ المخزون")));
        }
    }
}

// The editor's header buttons are the other editors' capsules: 36 px high,
// a dark wash of the header under a white word, not the light stock button.
// Changing the language while the editor is open turns its texts over at
// once, and what was typed stays.
TEST_F(StockTest, OpeningStockEditorHeaderButtonsAndALiveLanguageChange)
{
    server.on("GET", kOpening, FakeBackend::Reply::json(openingReply()));
    const AppLang before = AppAppearance::shared().language();
    const auto restore = qScopeGuard([before] { AppAppearance::shared().setLanguage(before); });
    AppAppearance::shared().setLanguage(AppLang::es);
    OpeningStockEditor editor(*session, 12, [] {});
    editor.resize(1100, 700);
    editor.show();
    ORBEL_TRY_VERIFY(!editor.controller().loading() && !editor.controller().rows().isEmpty());
    ORBEL_TRY_VERIFY(editor.findChild<QWidget*>(QStringLiteral("stockCard9"))
                     && editor.findChild<QWidget*>(QStringLiteral("stockCard9"))->isVisible());

    for (const char* name : {"openingStockClose", "openingStockSave"}) {
        auto* button = editor.findChild<QPushButton*>(QLatin1String(name));
        ASSERT_TRUE(button) << name;
        EXPECT_EQ(button->height(), 36) << name;
        // Grabs the button's area from its parent, so a translucent fill is blended with the
        // header behind it. Grabbing the button alone would miss that background and give another
        // colour.
        const QImage drawn = button->parentWidget()->grab(button->geometry()).toImage();
        // Samples near the top edge, halfway across, where the word does not reach. The image is
        // in device pixels, so the offset of 4 is scaled: at a ratio of 2 it is row 8.
        const QColor fill = drawn.pixelColor(drawn.width() / 2, int(4 * button->devicePixelRatioF()));
        EXPECT_LT(fill.lightnessF(), 0.5) << name << " " << fill.name().toStdString();
        // 4.5 to 1 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(orbel::test::contrastRatio(Qt::white, fill), 4.5) << name << " " << fill.name().toStdString();
    }

    // Line widgets are named after the row index, so stockLine0 edits row 0 of the controller.
    auto* quantity = editor.findChild<QWidget*>(QStringLiteral("stockLine0"))->findChild<QDoubleSpinBox*>(QStringLiteral("quantity"));
    ASSERT_TRUE(quantity);
    quantity->setValue(7);
    // Shows that the spin box writes through to the controller at once; the language change below
    // relies on the value being held there.
    ASSERT_EQ(editor.controller().rows().at(0).quantity, 7);

    AppAppearance::shared().setLanguage(AppLang::en);
    // Looks the card up on every try, because the change may replace the widgets and the new ones
    // are visible only after layout.
    ORBEL_TRY_VERIFY(editor.findChild<QWidget*>(QStringLiteral("stockCard9")) != nullptr
                     && editor.findChild<QWidget*>(QStringLiteral("stockCard9"))->isVisible());
    const QStringList shown = orbel::test::visibleTexts(&editor);
    for (const char* text : {"Opening stock", "Close", "Save stock", "Location: Norte", "Unit cost before tax", "Lot",
                             "Note", "Optional", "As in the web system: remaining quantity, unit cost and lot per location."})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    // The old texts must be gone as well; finding the English ones alone would not show that no
    // label was left behind.
    for (const char* text : {"Stock inicial", "Cerrar", "Guardar stock", "Sucursal: Norte", "Costo unitario sin impuesto",
                             "Lote", "Nota", "Opcional"})
        EXPECT_FALSE(shown.contains(QString::fromUtf8(text))) << text;
    // Fetched again rather than reusing the earlier pointer, which may point to a destroyed widget
    // once the texts have changed.
    auto* again = editor.findChild<QWidget*>(QStringLiteral("stockLine0"))->findChild<QDoubleSpinBox*>(QStringLiteral("quantity"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value(), 7);
    EXPECT_EQ(editor.controller().rows().at(0).quantity, 7);
}

// A line's date is the compact field, captioned like the lot and the note
// beside it and as tall as they are, so the row stands level.
TEST_F(StockTest, OpeningStockRowsStandLevel)
{
    server.on("GET", kOpening, FakeBackend::Reply::json(openingReply()));
    OpeningStockEditor editor(*session, 12, [] {});
    editor.resize(1100, 700);
    editor.show();
    ORBEL_TRY_VERIFY(!editor.controller().loading() && !editor.controller().rows().isEmpty());
    QWidget* line = nullptr;
    // The assignment sits inside the condition, so each retry looks the line up again until it
    // exists and is visible.
    ORBEL_TRY_VERIFY((line = editor.findChild<QWidget*>(QStringLiteral("stockLine0"))) && line->isVisible());
    // Lets pending layout events run, so the heights and positions measured below are final.
    QApplication::processEvents();
    auto* date = line->findChild<OrbelCalendarField*>(QStringLiteral("date"));
    ASSERT_TRUE(date);
    // Maps the lower edge into the editor's coordinates, so fields with different parents can be
    // compared.
    const auto bottom = [&editor](QWidget* w) { return w->mapTo(&editor, QPoint(0, w->height())).y(); };
    for (const char* name : {"lot", "note"}) {
        SCOPED_TRACE(name);
        auto* beside = line->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(beside);
        EXPECT_EQ(date->height(), beside->height());
        // One pixel of tolerance allows for rounding in the layout; the heights above must match
        // exactly.
        EXPECT_NEAR(bottom(date), bottom(beside), 1);
    }
}

// ---- stock history ----

TEST(StockHistoryRules, MoveStylesTable)
{
    const QColor accent(Qt::blue);
    struct Case {
        QString type;
        double qty;
        QString symbol;
    };
    // The order of the word checks matters. "Devolución de venta" and "Sell return" get the cart
    // and "Purchase return" the box, so the words for sale and purchase win over the word for
    // return, which decides only when it stands alone. A type without a known word goes by its
    // sign, with 0 counted as incoming.
    const Case cases[] = {
        {"Devolución de venta", 2, "cart.fill"},
        {"Devolución", 2, "arrow.uturn.left.circle.fill"},
        {"Sell return", 2, "cart.fill"},
        {"Compra", 5, "shippingbox.fill"},
        {"Stock inicial", 5, "tray.full.fill"},
        {"Opening Stock", 5, "tray.full.fill"},
        {"Ajuste", -1, "slider.horizontal.3"},
        {"Purchase return", -1, "shippingbox.fill"},
        {"Movimiento", 0, "arrow.down.circle.fill"},
        {"Movimiento", -3, "arrow.up.circle.fill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        EXPECT_EQ(StockHistory::moveStyle(c.type, c.qty, accent).symbol, c.symbol);
    }
    // An unknown type with quantity 0 takes the green of incoming stock, not the accent colour
    // passed in.
    EXPECT_EQ(StockHistory::moveStyle("x", 0, accent).color, QColor::fromRgbF(0.14f, 0.48f, 0.34f));
    // Zero gets a plus sign, in line with counting as incoming.
    EXPECT_EQ(StockHistory::signedQty(0), "+0");
    EXPECT_EQ(StockHistory::signedQty(-3), "-3");
    EXPECT_EQ(StockHistory::signedQty(2.5), "+2.50");
}

TEST(StockHistoryRules, DayGroupsKeepTheRepliesOrder)
{
    // dayOf returns a view into the given text, so toString() makes the copy that the move can
    // keep.
    const auto move = [](int id, const QString& date) {
        StockMove m;
        m.id = id;
        m.day = StockHistory::dayOf(date).toString();
        return m;
    };
    // The 3rd comes back after the 1st, and the 1st comes before the 2nd, so grouping by first
    // appearance differs from both grouping neighbours and sorting by date.
    const QList<StockMove> moves{move(1, "2024-05-03 14:22:10"), move(2, "2024-05-01 09:00:00"),
                                 move(3, "2024-05-03 08:00:00"), move(4, "2024-05-02"), move(5, "")};
    const QList<StockMoveDay> days = StockHistory::groupByDay(moves);
    ASSERT_EQ(days.size(), 4);
    EXPECT_EQ(days[0].day, "2024-05-03");
    // The groups hold positions in the given list, not move ids: 0 and 2 are the moves with ids 1
    // and 3. They are valid only for that same list.
    EXPECT_EQ(days[0].moves, (QList<qsizetype>{0, 2}));
    EXPECT_EQ(days[1].moves, (QList<qsizetype>{1}));
    EXPECT_EQ(days[3].moves, (QList<qsizetype>{4}));
    EXPECT_EQ(days[1].day, "2024-05-01");
    EXPECT_EQ(days[2].day, "2024-05-02");
    // A move without a date is kept, in a group whose day is empty.
    EXPECT_EQ(days[3].day, "");
    EXPECT_EQ(StockHistory::timeOf(u"2024-05-03 14:22:10"), u"14:22");
    EXPECT_EQ(StockHistory::timeOf(u"2024-05-03"), u"");
    // Text shorter than a full date comes back whole instead of being cut or rejected.
    EXPECT_EQ(StockHistory::dayOf(u"2024-05"), u"2024-05");
}

// The sheet's list: each day's header, then that day's movements in the
// reply's order, even when the reply goes back and forth between days.
TEST(StockHistoryRules, ModelRowsAreDayHeadersFollowedByTheirMoves)
{
    const auto move = [](int id, const QString& type, double qty, const QString& date) {
        StockMove m;
        m.id = id;
        m.typeLabel = type;
        m.qty = qty;
        m.day = StockHistory::dayOf(date).toString();
        m.time = StockHistory::timeOf(date).toString();
        return m;
    };
    const QList<StockMove> moves{move(1, "Venta", -1, "2024-05-03 14:22:10"),
                                 move(2, "Compra", 5, "2024-05-01 09:00:00"),
                                 move(3, "Venta", -2, "2024-05-03 08:05:00")};
    StockMoveModel model;
    model.setMoves(moves, Qt::blue);
    struct Row {
        bool isDay;
        QString text;
        int id;
        QString time;
    };
    // Three moves on two days make five rows. A header's MoveRole gives a default move, so its id
    // is 0 and its time is empty.
    const QList<Row> expected{{true, "2024-05-03", 0, ""},
                              {false, "Venta", 1, "14:22"},
                              {false, "Venta", 3, "08:05"},
                              {true, "2024-05-01", 0, ""},
                              {false, "Compra", 2, "09:00"}};
    // The test stops on a wrong count, since the loop below indexes the expected list by row.
    ASSERT_EQ(model.rowCount(), expected.size());
    for (int r = 0; r < model.rowCount(); ++r) {
        SCOPED_TRACE(r);
        const QModelIndex index = model.index(r);
        EXPECT_EQ(index.data(StockMoveModel::IsDayRole).toBool(), expected[r].isDay);
        EXPECT_EQ(index.data().toString(), expected[r].text);
        EXPECT_EQ(index.data(StockMoveModel::MoveRole).value<StockMove>().id, expected[r].id);
        EXPECT_EQ(index.data(StockMoveModel::TimeRole).toString(), expected[r].time);
    }
    EXPECT_EQ(model.index(2).data(StockMoveModel::QtyTextRole).toString(), "-2");

    // Setting an empty list must remove the day headers along with the moves.
    model.setMoves({}, Qt::blue);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(StockHistoryRules, ReplyReadingWrappedOrNot)
{
    // Numbers come partly as text, "x" is no number, and the 7 in the history list is no object;
    // the last entry has only a contact, to show the defaults.
    const QJsonObject root{
        {"stock_details", QJsonObject{{"total_purchase", "12.5"}, {"total_opening_stock", 2},
                                      {"total_purchase_transfer", 1}, {"total_sold", 3},
                                      {"total_sell_transfer", "x"}, {"current_stock", 11.5}}},
        {"stock_history",
         QJsonArray{QJsonObject{{"type_label", "Venta"}, {"type", "sell"}, {"quantity_change", "-2"},
                                {"stock", 9}, {"date", "2024-05-03 14:22:10"}, {"ref_no", "F-1"},
                                {"supplier_business_name", "ACME"}, {"contact_name", "Ana"},
                                {"variation", QJsonObject{{"name", "Rojo"}}}},
                    7, QJsonObject{{"contact_name", "Ana"}}}},
    };
    // Both the bare object and the same object under "data" must read alike.
    for (const QJsonObject& reply : {root, QJsonObject{{"data", root}}}) {
        const StockHistory::Reply read = StockHistory::read(reply, "Negro");
        // Incoming is purchases, opening stock and incoming transfers: 12.5 + 2 + 1 = 15.5.
        // Outgoing is the 3 sold, with the unreadable "x" counted as 0.
        EXPECT_DOUBLE_EQ(StockHistory::qtyIn(read.details), 15.5);
        EXPECT_DOUBLE_EQ(StockHistory::qtyOut(read.details), 3);
        ASSERT_EQ(read.moves.size(), 2);
        EXPECT_EQ(read.moves[0].id, 1);
        EXPECT_EQ(read.moves[0].typeLabel, "Venta");
        EXPECT_EQ(read.moves[0].qty, -2);
        // The business name wins over the contact name, which is used only when the former is
        // missing, as in the second move.
        EXPECT_EQ(read.moves[0].contact, "ACME");
        EXPECT_EQ(read.moves[0].variantName, "Rojo");
        EXPECT_EQ(read.moves[0].day, "2024-05-03");
        EXPECT_EQ(read.moves[0].time, "14:22");
        EXPECT_EQ(read.moves[1].day, "");
        EXPECT_EQ(read.moves[1].time, "");
        // Ids number the moves that were kept, so the skipped 7 leaves no gap: the next move is 2,
        // not 3.
        EXPECT_EQ(read.moves[1].id, 2);
        EXPECT_EQ(read.moves[1].typeLabel, "Movimiento");
        EXPECT_EQ(read.moves[1].contact, "Ana");
        // Without a variation of its own, the move takes the name passed to read().
        EXPECT_EQ(read.moves[1].variantName, "Negro");
    }
}

TEST_F(StockTest, HistoryOpensOnTheFirstBranchAndAsksAgainOnEveryChange)
{
    // Echoes the requested location as the movement's type, so the list on screen tells which
    // request it came from.
    server.on("GET", "product/:id/stock-history", [](const FakeBackend::Request& request) {
        const QString where = request.queryValue("location_id").value_or("todas");
        return FakeBackend::Reply::json(QJsonObject{
            {"stock_history", QJsonArray{QJsonObject{{"type", where}, {"quantity_change", 1}}}}});
    });
    // Product 12 opened on variation 31. The empty fourth value is the product's SKU, which the
    // subtitle replaces with "sin SKU".
    ProductHistoryController::Input input{12, 31, "Funda", "", {{31, "Negro", "F-N", {}}, {32, "Rojo", "F-R", {}}}};
    ProductHistoryController sheet(*session, input);
    EXPECT_TRUE(sheet.loading());
    EXPECT_EQ(sheet.subtitle(), "Funda  ·  sin SKU");
    sheet.open();
    // Branches by name: "Sucursal Norte" (2) before "Tienda Central" (1).
    ASSERT_EQ(sheet.locations().size(), 2);
    EXPECT_EQ(sheet.locationId(), 2);
    ORBEL_TRY_VERIFY(!sheet.loading());
    EXPECT_EQ(sheet.moves().at(0).typeLabel, "2");
    EXPECT_EQ(server.lastRequest()->query(), (QMap<QString, QString>{{"variation_id", "31"}, {"location_id", "2"}}));

    sheet.setSelectedVariationId(32);
    // This wait works only because the setter marks the sheet as loading at once; otherwise it
    // would pass on the previous state, before the new request had gone out.
    ORBEL_TRY_VERIFY(!sheet.loading());
    EXPECT_EQ(server.lastRequest()->queryValue("variation_id"), "32");
    // Clearing the choice falls back to the variation it was opened with.
    sheet.setSelectedVariationId(0);
    ORBEL_TRY_VERIFY(!sheet.loading());
    EXPECT_EQ(server.lastRequest()->queryValue("variation_id"), "31");
    // One request for opening and one for each of the two variation changes.
    EXPECT_EQ(server.requestCount("GET", "product/12/stock-history"), 3);
}

TEST_F(StockTest, HistoryAppliesOnlyTheNewestOfOverlappingLoads)
{
    server.on("GET", "product/:id/stock-history", [](const FakeBackend::Request& request) {
        const QString where = request.queryValue("location_id").value_or("todas");
        FakeBackend::Reply reply = FakeBackend::Reply::json(QJsonObject{
            {"stock_history", QJsonArray{QJsonObject{{"type", where}}}}});
        // The first branch answers last.
        return where == "2" ? reply.delayed(600) : reply;
    });
    ProductHistoryController sheet(*session, {12, 31, "Funda", "F", {}});
    sheet.open();
    // Changes the branch while the first request is still waiting, so two loads overlap.
    sheet.setLocationId(1);
    ORBEL_TRY_COMPARE(server.requestCount("GET", "product/12/stock-history"), 2);
    ORBEL_TRY_VERIFY(!sheet.loading());
    EXPECT_EQ(sheet.moves().at(0).typeLabel, "1");
    // The slow, superseded reply arrives and changes nothing.
    QEventLoop settle;
    // 1200 ms is twice the delay of 600, so the slow reply arrives inside this event loop and has
    // its chance to overwrite the list.
    QTimer::singleShot(1200, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_EQ(sheet.moves().at(0).typeLabel, "1");
    // The late reply must not touch the loading state either, since it belongs to a load that no
    // longer counts.
    EXPECT_FALSE(sheet.loading());
}

TEST_F(StockTest, HistoryErrorsAndRecovery)
{
    server.on("GET", "product/:id/stock-history", FakeBackend::Reply::json(QJsonObject{{"message", "Caído"}}, 500));
    ProductHistoryController sheet(*session, {12, 0, "Funda", "F", {}});
    // Removes the stored branches before open() reads them, so there is no first branch to choose.
    run("DELETE FROM ob_desk");
    sheet.open();
    ORBEL_TRY_VERIFY(!sheet.loading());
    // The history shows the server's own message, unlike the opening stock load above, which shows
    // a fixed text.
    EXPECT_EQ(sheet.error(), QStringLiteral("Caído"));
    // No branch and no variation: neither key is sent.
    EXPECT_TRUE(server.lastRequest()->query().isEmpty());

    server.on("GET", "product/:id/stock-history", FakeBackend::Reply::json(QJsonObject{}));
    // Choosing a branch starts a new load even though the last one failed, which is the way out of
    // the error.
    sheet.setLocationId(5);
    ORBEL_TRY_VERIFY(!sheet.loading());
    // A good reply clears the earlier error, and one without a history gives an empty list, not
    // another error.
    EXPECT_FALSE(sheet.error());
    EXPECT_TRUE(sheet.moves().isEmpty());

}

} // namespace cattest
