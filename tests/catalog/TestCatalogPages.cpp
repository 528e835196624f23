/*
 * Exercises the bulk price page, the label printing page and the rich text editor. The page tests
 * put rows in the shared AppDatabase, load a controller or view from it, drive it as a user would,
 * and check the note or banner, the stored rows and what was sent. Price changes go to a fake
 * server whose replies are set before the page applies them; labels go to a private print
 * scheduler or to a PDF. Printer, paper and language are process-wide settings, so what one test
 * sets can reach the next unless it is put back. The rich text tests use neither the fixture nor
 * the database and work on the editor's document directly.
 */
#include "LabelOutput.h"
#include "ProductsFixture.h"

#include "backend/AuthSession.h"
#include "catalog/ProductLabelPrintView.h"
#include "core/DisplayFormat.h"
#include "catalog/OrbelRichTextEditor.h"
#include "catalog/ProductLabelPrintController.h"
#include "catalog/ProductPriceUpdateController.h"
#include "catalog/ProductPriceUpdateView.h"
#include "printing/NoPrinterOffer.h"
#include "printing/PrintSettings.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/PrivateCups.h"
#include "support/QtWait.h"
#include "ui/AppAppearance.h"
#include "ui/L10n.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTest>
#include <QJsonArray>
#include <QGlyphRun>
#include <QLabel>
#include <QTreeView>
#include <QPushButton>
#include <QLineEdit>
#include <QDoubleSpinBox>
#include <QScopeGuard>
#include <QTextLayout>

using orbel::test::FakeBackend;
using orbel::test::awaitTask;

namespace cattest {
namespace {

using PagesTest = ProductsFixture;

// Builds the smallest row these tests need. Fields not set here, such as the stock, keep the
// defaults of CatalogItem, so a test that depends on them has to set them itself.
CatalogItem item(qint64 productId, qint64 variationId, const QString& name, const QString& sku, double price = 10)
{
    CatalogItem out;
    out.productId = productId;
    out.variationId = variationId;
    out.name = name;
    out.sku = sku;
    out.price = price;
    return out;
}

// Reads the price back from the database and not from the page's list, so it shows what was really
// stored. A missing row gives the price of a default CatalogItem instead of dereferencing an empty
// optional.
double storedPrice(qint64 variationId)
{
    return AppDatabase::shared().catalogItem(variationId).value_or(CatalogItem{}).price;
}

} // namespace

// The PUT carries the price before tax; the catalogue stores what the
// server then reports as the price with tax, never the typed value.
TEST_F(PagesTest, BulkPriceSendsEachTickedVariationAndStoresTheTaxedPrice)
{
    // Four variations of three products, one product per outcome: product 1 is accepted and read
    // back, product 2 is accepted but its read-back fails, product 3 is refused.
    for (const CatalogItem& i : {item(1, 11, "Funda A", "FA", 5), item(1, 12, "Funda B", "FB", 5),
                                 item(2, 21, "Mica", "MI", 3), item(3, 31, "Vidrio", "VI", 4)})
        AppDatabase::shared().upsertCatalogItem(i, std::nullopt);
    server.on("PUT", "product/:id", [](const FakeBackend::Request& request) {
        // The refusal comes in the body, through success false and a msg, and the reply is given
        // no error status. The page therefore has to look at the body to count this one as not
        // updated.
        if (request.params.value("id") == "3")
            return FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Bloqueado"}});
        return FakeBackend::Reply::json(QJsonObject{{"success", true}});
    });
    // One price is a number and the other a string, and both must be stored as 10.7. Neither
    // equals the 10 that is typed below, so storing the typed value would fail the checks.
    const QJsonArray variations{QJsonObject{{"id", 11}, {"sell_price_inc_tax", 10.7}},
                                QJsonObject{{"id", 12}, {"sell_price_inc_tax", "10.70"}}};
    const QJsonObject product{{"id", 1},
                              {"product_variations", QJsonArray{QJsonObject{{"variations", variations}}}}};
    server.on("GET", "product/1", FakeBackend::Reply::json(QJsonObject{{"data", product}}));
    server.on("GET", "product/2", FakeBackend::Reply::json(QJsonObject{{"message", "caído"}}, 500));

    ProductPriceUpdateController page(*session);
    page.reload();
    ASSERT_EQ(page.items().size(), 4);
    // A sale after the list loaded: its stock is what the row keeps.
    AppDatabase::shared().store()->run(QStringLiteral("UPDATE ob_sku SET qty=3 WHERE variation_id=11"));
    EXPECT_FALSE(page.canApply());
    // 999 is in no loaded row. It stays in the selection, which is why five are selected at the
    // end, but it is neither sent nor counted: the note adds up to 3 updated and 1 not updated.
    for (qint64 id : {11, 12, 21, 31, 999})
        page.toggle(id);
    page.setNewPrice(10);
    EXPECT_TRUE(page.canApply());
    awaitTask(page.apply());

    const QList<FakeBackend::Request> puts = server.requests("PUT", "product/1");
    // Two ticked variations of the same product need two PUTs, one for each variation id, because
    // the body names a single variation.
    ASSERT_EQ(puts.size(), 2);
    EXPECT_EQ(puts[0].json(), (QJsonObject{{"single_dsp", 10}, {"variation_id", 11}}));
    EXPECT_EQ(puts[1].json()["variation_id"], 12);
    EXPECT_EQ(server.requestCount("PUT", "product/2"), 1);
    EXPECT_EQ(server.requestCount("GET", "product/3"), 0); // refused: nothing to read back
    // The one the server refused is told in its words.
    EXPECT_EQ(page.note(), QStringLiteral("Actualizados: 3. No actualizados: 1: Bloqueado"));
    // Three count as updated because 11, 12 and 21 were accepted by the server. The failed
    // read-back of 21 does not move it to the other count; it only leaves its stored price as it
    // was.
    EXPECT_EQ(page.failure(), QStringLiteral("Bloqueado"));
    EXPECT_DOUBLE_EQ(storedPrice(11), 10.7);
    // The list was loaded before the stock became 3, so writing the whole loaded row back would
    // undo the sale. The price has to be changed without touching the stock or the SKU.
    EXPECT_DOUBLE_EQ(AppDatabase::shared().catalogItem(11)->qty, 3);
    EXPECT_EQ(AppDatabase::shared().catalogItem(11)->sku, QStringLiteral("FA"));
    EXPECT_DOUBLE_EQ(storedPrice(12), 10.7);
    EXPECT_DOUBLE_EQ(storedPrice(21), 3); // the read-back failed: nothing stored
    EXPECT_DOUBLE_EQ(storedPrice(31), 4);
    // The selection survives the run, so the offline attempt that follows still has ticked rows
    // and a price. What stops it is the connection and not an empty selection.
    EXPECT_EQ(page.selected().size(), 5);

    setOnline(false);
    awaitTask(page.apply());
    EXPECT_EQ(page.note(), QStringLiteral("Se necesita conexión."));
}

// The price box shows "Nuevo precio" until a price is typed: a click and
// the digits give that price, without selecting the placeholder first.
TEST_F(PagesTest, TheNewPriceBoxTakesATypedPriceAfterAClick)
{
    AppDatabase::shared().upsertCatalogItem(item(1, 11, "Funda A", "FA", 5), std::nullopt);
    ProductPriceUpdateView view(*session);
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The view fills its list after it is shown, so the row has to be waited for before its
    // rectangle can be clicked.
    ORBEL_TRY_COMPARE(view.controller().items().size(), 1);
    auto* box = view.findChild<QDoubleSpinBox*>(QStringLiteral("priceNew"));
    auto* apply = view.findChild<QPushButton*>(QStringLiteral("priceApply"));
    ASSERT_TRUE(box && apply);
    // Ticks the only row through a real click. The button must stay disabled, since a ticked row
    // without a price is not enough to apply.
    QTest::mouseClick(view.table()->viewport(), Qt::LeftButton, {},
                      view.table()->visualRect(view.table()->model()->index(0, 1)).center());
    EXPECT_FALSE(apply->isEnabled());

    // The click lands at the centre of the field and six pixels to either side, so the caret may
    // fall at different places in the placeholder. In each case the typed digits must replace the
    // placeholder and not be inserted into it.
    for (const QPoint at : {QPoint(6, 0), QPoint(0, 0), QPoint(-6, 0)}) {
        SCOPED_TRACE(at.x());
        // Going back to 0 brings the placeholder text back, so each round starts from the
        // untouched state. The row stays ticked from the click above.
        box->setValue(0);
        auto* edit = box->findChild<QLineEdit*>();
        ASSERT_EQ(edit->text(), QStringLiteral("Nuevo precio"));
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center() + at);
        QTest::keyClicks(edit, QStringLiteral("13.95"));
        EXPECT_EQ(edit->text(), QStringLiteral("13.95"));
        EXPECT_DOUBLE_EQ(box->value(), 13.95);
        EXPECT_TRUE(apply->isEnabled());
    }
}

TEST_F(PagesTest, LabelQueueCopiesAndScanner)
{
    // The SKUs cover a plain code, an empty one and one made of spaces only. The list comes sorted
    // by name: Cable, Funda Café, Mica, Vidrio, so index 0 is Cable, id 41, until a query narrows
    // it.
    for (const CatalogItem& i : {item(1, 11, "Funda Café", "CAFE-01"), item(2, 21, "Mica", ""),
                                 item(3, 31, "Vidrio", "  "), item(4, 41, "Cable", "CB-9")})
        AppDatabase::shared().upsertCatalogItem(i, std::nullopt);
    ProductLabelPrintController page;
    page.reloadCatalog();
    ASSERT_EQ(page.catalog().size(), 4);
    EXPECT_EQ(page.previewItem()->variationId, 41); // first by name: Cable

    page.setCopiesDefault(3);
    // Adding a product already in the queue raises its copies instead of making a second entry: 3
    // and 3 give one entry of 6.
    page.add(page.catalog()[0]);
    page.add(page.catalog()[0]);
    ASSERT_EQ(page.queue().size(), 1);
    EXPECT_EQ(page.queue()[0].copies, 6);
    // Copies of an entry are held between 1 and 99: 98 plus the default of 3 would be 101 and
    // becomes 99, and 0 becomes 1. The default has its own upper limit, so 80 becomes 50.
    page.setCopies(41, 98);
    page.add(page.catalog()[0]);
    EXPECT_EQ(page.queue()[0].copies, 99);
    page.setCopies(41, 0);
    EXPECT_EQ(page.queue()[0].copies, 1);
    page.setCopiesDefault(80);
    EXPECT_EQ(page.copiesDefault(), 50);
    page.setCopiesDefault(1);

    // Scanner: other case, accents, surrounding spaces.
    page.setQuery(QStringLiteral("  café-01 \n"));
    page.consumeScanner();
    EXPECT_EQ(page.banner(), QStringLiteral("Agregado: Funda Café"));
    EXPECT_TRUE(page.bannerOK());
    EXPECT_TRUE(page.query().isEmpty());
    EXPECT_EQ(page.selectedPreviewId(), 11);

    // No SKU matches and several are listed: nothing happens.
    page.setQuery(QStringLiteral("i"));
    page.consumeScanner();
    EXPECT_EQ(page.query(), QStringLiteral("i"));
    // Exactly one listed: added silently.
    page.setQuery(QStringLiteral("Vidr"));
    page.consumeScanner();
    // The queue now holds Cable, Funda Café and Vidrio. The last came from its name, as its blank
    // SKU could not be scanned.
    EXPECT_EQ(page.queue().size(), 3);

    page.add(page.catalog().value(0, item(2, 21, "Mica", "")));
    page.setQuery(QStringLiteral("Mica"));
    // catalog() is the list filtered by the query, so with Mica as the query its first row is
    // Mica.
    page.add(page.catalog()[0]);
    // Mica's empty SKU and Vidrio's blank one both count as missing.
    EXPECT_EQ(page.missingSKUCount(), 2);
    const QList<ProductLabelPaperView::Job> jobs = page.jobs();
    // There is one job per printed label and not one per queue entry, so an entry of several
    // copies appears that many times. The lookup below takes the first job with a given name.
    ASSERT_EQ(jobs.size(), page.totalLabels());
    const auto jobFor = [&](const QString& name) {
        for (const auto& job : jobs)
            if (job.name == name)
                return job;
        return ProductLabelPaperView::Job{};
    };
    // Without a usable SKU the barcode falls back to ID and the variation id, 21 giving ID21. The
    // printed text differs between the two cases: an empty SKU becomes SIN-SKU, while one of
    // spaces is kept as it is.
    EXPECT_EQ(jobFor("Mica").sku, "SIN-SKU");
    EXPECT_EQ(jobFor("Mica").code, "ID21");
    EXPECT_EQ(jobFor("Vidrio").sku, "  ");
    EXPECT_EQ(jobFor("Vidrio").code, "ID31");
    EXPECT_EQ(jobFor("Funda Café").price, "$10.00");

    ASSERT_EQ(page.selectedPreviewId(), 21);
    // Removes the entry being previewed. The preview must not stay on an id that has left the
    // queue, so it moves to the first remaining entry.
    page.remove(21);
    EXPECT_EQ(page.previewItem()->variationId, page.queue()[0].id);

    EXPECT_EQ(ProductLabelPrintController::labelCount(1), "1 etiqueta");
    EXPECT_EQ(ProductLabelPrintController::labelCount(0), "0 etiquetas");

    // Goes through pointers to the four field members to switch them all off. The queue still has
    // entries, so it is the lack of a field alone that blocks printing.
    for (bool ProductLabelPrintController::*field : {&ProductLabelPrintController::showName, &ProductLabelPrintController::showSKU,
                                                     &ProductLabelPrintController::showPrice, &ProductLabelPrintController::showBarcode})
        page.setField(field, false);
    EXPECT_FALSE(page.canPrint());
    page.printQueue();
    EXPECT_EQ(page.banner(), QStringLiteral("Seleccione al menos un campo y agregue productos."));
    EXPECT_FALSE(page.bannerOK());

    // The English program says them in English.
    AppAppearance::shared().setLanguage(AppLang::en);
    page.printQueue();
    EXPECT_EQ(page.banner(), QStringLiteral("Choose at least one field and add products."));
    page.setQuery(QStringLiteral("CAFE-01"));
    page.consumeScanner();
    EXPECT_EQ(page.banner(), QStringLiteral("Added: Funda Café"));
}

// Two entries of 3 and 2 copies print as one job of 5 pages.
TEST_F(PagesTest, LabelQueuePrintsThroughTheSpooler)
{
    PrivateCups cups;
    if (!cups.start())
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    const PdfTitleLock title(QStringLiteral("Etiquetas OrbelPos"));
    // The lock on the job title must be held before anything is printed under that title; without
    // it the test stops here.
    ASSERT_TRUE(title.held());
    for (const CatalogItem& i : {item(1, 11, "Funda", "FUN-1"), item(2, 21, "Mica", "")})
        AppDatabase::shared().upsertCatalogItem(i, std::nullopt);
    PrintSettings::shared().setLabelPrinter(QStringLiteral("TestPDF"));
    PrintSettings::shared().setLabelPaper(PrintPaperKind::label50x30);
    ProductLabelPrintController page;
    page.reloadCatalog();
    // The default is read at the moment of adding, so changing it between the two calls gives 3
    // copies of Funda and 2 of Mica without altering the first entry.
    page.setCopiesDefault(3);
    page.add(page.catalog()[0]);
    page.setCopiesDefault(2);
    page.add(page.catalog()[1]);
    page.printQueue();
    // printQueue returns while the job is still under way, and canPrint is false until it ends,
    // which keeps a second job from being started. The banner can be read only after the wait.
    EXPECT_TRUE(page.printing());
    EXPECT_FALSE(page.canPrint());
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!page.printing(), 60000);
    EXPECT_EQ(page.banner(), QStringLiteral("Enviado: 5 etiqueta(s) a TestPDF."));
    EXPECT_TRUE(page.bannerOK());
    // A sent job leaves the queue in place, so the same labels can be printed again. The second
    // half of this test relies on that.
    EXPECT_EQ(page.queue().size(), 2);
    const QString printed = takePrintedLabels(5);
    EXPECT_FALSE(printed.isEmpty());
    QFile::remove(printed);

    // A printer that is not there: lp picks the system's, and this
    // scheduler has none, so lp refuses and the page says why.
    PrintSettings::shared().setLabelPrinter(QStringLiteral("NoSuchPrinter"));
    page.printQueue();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!page.printing(), 60000);
    EXPECT_TRUE(page.banner()->startsWith(QStringLiteral("La impresora no aceptó el trabajo: "))) << page.banner()->toStdString();
    // The prefix alone would also satisfy startsWith, so the length shows that a reason follows
    // it.
    EXPECT_GT(page.banner()->size(), QStringLiteral("La impresora no aceptó el trabajo: ").size());
    EXPECT_FALSE(page.bannerOK());
}

// A scheduler with no queue at all: the labels are offered as a PDF, and a
// refusal says where a printer is set up.
TEST_F(PagesTest, WithoutAnyPrinterLabelsAreSavedAsAPdfOrTheBannerSaysWhereToSetOne)
{
    PrivateCups cups;
    if (!cups.start())
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    // The private scheduler comes with these two queues. Both are deleted so that there is no
    // printer left to fall back on.
    for (const char* queue : {"TestPDF", "Drawer"})
        ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/sbin/lpadmin"), {QStringLiteral("-x"), QString::fromLatin1(queue)}), 0);
    AppDatabase::shared().upsertCatalogItem(item(1, 11, "Funda", "FUN-1"), std::nullopt);
    PrintSettings::shared().setLabelPrinter(QString());
    ProductLabelPrintController page;
    page.reloadCatalog();
    page.add(page.catalog()[0]);

    QTemporaryDir dir;
    QString target = dir.filePath(QStringLiteral("etiquetas.pdf"));
    QStringList offered;
    // Stands in for the file dialog, which would wait for a user. It holds offered and target by
    // reference, so clearing target later changes its answer to a refusal, and it has to be taken
    // out before those locals go away.
    NoPrinterOffer::setChooser([&](const QString& suggested) {
        offered << suggested;
        return target;
    });
    page.printQueue();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!page.printing(), 60000);
    EXPECT_EQ(offered, QStringList{QStringLiteral("Etiquetas OrbelPos.pdf")});
    // Where the file went, as every print saved as a PDF says it.
    EXPECT_EQ(page.banner(), QStringLiteral("PDF guardado en ") + QDir::toNativeSeparators(target));
    EXPECT_TRUE(page.bannerOK());
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.read(5).startsWith("%PDF"));

    target.clear(); // declined
    page.printQueue();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!page.printing(), 60000);
    EXPECT_EQ(page.banner(), NoPrinterOffer::whereToSetAPrinter());
    EXPECT_TRUE(page.banner()->contains(QStringLiteral("Ajustes de impresión")));
    EXPECT_FALSE(page.bannerOK());
    NoPrinterOffer::setChooser({});
}

// The destination line names the printer, the paper and its size, in that
// order in every language: in Arabic from the right, each Latin part whole
// and the parenthesis beside the size it opens, whatever script the
// printer's name is in.
TEST_F(PagesTest, LabelDestinationReadsPrinterPaperAndSizeInEveryLanguage)
{
    const PrintPaperKind paperBefore = PrintSettings::shared().labelPaper();
    // Runs however the test ends, including a failed ASSERT, which returns from the body at once.
    // Without it the paper, printer and language of the last round would stay set for later tests.
    const auto restore = qScopeGuard([paperBefore] {
        PrintSettings::shared().setLabelPrinter(QString());
        PrintSettings::shared().setLabelPaper(paperBefore);
        AppAppearance::shared().setLanguage(AppLang::es);
    });
    PrintSettings::shared().setLabelPaper(PrintPaperKind::label50x30);
    // The paper's name and its size differ only in the spaces around the sign, which is enough for
    // indexOf to find each one separately in the line.
    const QString paper = QStringLiteral("50\u00D730 mm");
    const QString size = QStringLiteral("50 \u00D7 30 mm");
    for (const QString& printer : {QStringLiteral("Zebra_GK420"), QString()}) {
        PrintSettings::shared().setLabelPrinter(printer);
        for (const AppLang lang : {AppLang::es, AppLang::en, AppLang::ar}) {
            AppAppearance::shared().setLanguage(lang);
            // With no printer chosen the line shows the translated words for the system's printer,
            // so the Arabic round also covers a name that is not Latin.
            const QString name = printer.isEmpty() ? L10n::t(QStringLiteral("labels.systemPrinter")) : printer;
            SCOPED_TRACE(rawValue(lang).toStdString() + " " + name.toStdString());
            ProductLabelPrintView view;
            view.resize(1100, 700);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            auto* line = view.findChild<QLabel*>(QStringLiteral("labelDestination"));
            ASSERT_TRUE(line);
            const QString text = line->text();
            // The comparison is made on the text without its direction marks. The raw text still
            // has them, as the next loop looks for the isolate characters U+2068 and U+2069 around
            // each part.
            EXPECT_EQ(DisplayFormat::outsideName(text), name + QStringLiteral("  \u00B7  ") + paper + QStringLiteral(" (") + size
                                                            + QStringLiteral(")"));
            // Each part is set apart from the bidi reordering around it.
            for (const QString& part : {name, paper, size})
                EXPECT_TRUE(text.contains(QChar(0x2068) + part + QChar(0x2069))) << part.toStdString();

            // Laid out as the label draws it: on one line, in the direction of
            // its first letter outside the isolated parts.
            const bool rtl = lang == AppLang::ar;
            EXPECT_EQ(text.isRightToLeft(), rtl);
            QTextLayout layout(text, line->font());
            QTextOption option;
            option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
            layout.setTextOption(option);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            // Gives the area that a stretch of characters covers once drawn. One stretch may be
            // split into several glyph runs, by font or direction, so their boxes are joined.
            const auto drawn = [&](qsizetype from, qsizetype length) {
                QRectF box;
                for (const QGlyphRun& run : layout.glyphRuns(int(from), int(length)))
                    box |= run.boundingRect();
                return box;
            };
            const QRectF printerBox = drawn(text.indexOf(name), name.size());
            const QRectF paperBox = drawn(text.indexOf(paper), paper.size());
            const QRectF sizeBox = drawn(text.indexOf(size), size.size());
            const QRectF openBox = drawn(text.indexOf(QLatin1Char('(')), 1);
            // `a` comes before `b` in the reading order.
            const auto before = [rtl](const QRectF& a, const QRectF& b) {
                // Half a pixel of overlap is allowed, as glyph boxes do not fall on whole pixels.
                // From the left, a box ending at 100.3 still comes before one starting at 100;
                // from the right the same test is made with the sides exchanged.
                return rtl ? a.left() >= b.right() - 0.5 : a.right() <= b.left() + 0.5;
            };
            EXPECT_TRUE(before(printerBox, paperBox)) << printerBox.x() << " " << paperBox.x();
            EXPECT_TRUE(before(paperBox, openBox)) << paperBox.x() << " " << openBox.x();
            EXPECT_TRUE(before(openBox, sizeBox)) << openBox.x() << " " << sizeBox.x();
            // Nothing between the parenthesis and its size.
            EXPECT_LT(rtl ? openBox.left() - sizeBox.right() : sizeBox.left() - openBox.right(), 2.0)
                << openBox.x() << " " << sizeBox.x();
        }
    }
}

} // namespace cattest

// ---- rich text ----

TEST(RichText, LoadsNoResourcesAndReadsTagsAsHtml)
{
    QTemporaryDir dir;
    // The picture really exists on disk, so a null resource below means that the editor did not
    // load it, not that the file was missing.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString file = dir.filePath("secret.png");
    ASSERT_TRUE(picture.save(file));
    OrbelRichTextEditor editor;
    editor.resize(400, 300);
    editor.show();
    editor.setHtml(QStringLiteral("<p>Foto <img src=\"file://%1\"></p>").arg(file));
    // Lets the pending layout and painting run, which is when the document would ask for its
    // images.
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor.textView()->document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(file)).isNull());
    EXPECT_EQ(editor.textView()->toPlainText().trimmed().left(4), QStringLiteral("Foto"));

    editor.setHtml(QStringLiteral("a < b y c > d"));
    // A "<" with a ">" somewhere after it is enough to be taken as HTML, even in plain prose. A
    // ">" alone, or one that comes before the "<", is not, so such text is shown as typed.
    EXPECT_TRUE(OrbelRichTextEditor::looksLikeHTML(QStringLiteral("a < b y c > d")));
    editor.setHtml(QStringLiteral("Sin etiquetas 2 > 1"));
    EXPECT_EQ(editor.textView()->toPlainText(), QStringLiteral("Sin etiquetas 2 > 1"));
    EXPECT_FALSE(OrbelRichTextEditor::looksLikeHTML(QStringLiteral("2 > 1 <")));
}

TEST(RichText, EditsExportTheWholeDocumentAndAlignTouchedBlocks)
{
    OrbelRichTextEditor editor;
    editor.resize(400, 300);
    editor.show();
    QSignalSpy changed(&editor, &OrbelRichTextEditor::htmlChanged);
    editor.setHtml(QStringLiteral("<p>uno</p><p>dos</p><p>tres</p>"));
    EXPECT_EQ(changed.count(), 0); // a value from outside is not an edit
    // In the document uno fills positions 0 to 2 and its block separator is 3, dos fills 4 to 6,
    // and tres starts at 8. The selection from 2 to 6 therefore touches two paragraphs only in
    // part and leaves the third out.
    QTextCursor cursor(editor.textView()->document());
    cursor.setPosition(2);
    cursor.setPosition(6, QTextCursor::KeepAnchor); // "o" of uno to "d" of dos
    editor.textView()->setTextCursor(cursor);
    editor.applyAlignment(Qt::AlignHCenter);
    const QTextDocument* doc = editor.textView()->document();
    // Alignment belongs to the paragraph, so a partly selected one is centred as a whole. The mask
    // leaves out the vertical flags, which could otherwise make the comparison fail.
    EXPECT_EQ(doc->findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(doc->findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_NE(doc->findBlockByNumber(2).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    editor.applyBold();
    ASSERT_GE(changed.count(), 1);
    // The signal carries the complete document and not just the selected part, and its last value
    // must match html(), so a listener can store it without asking again.
    const QString html = changed.last().first().toString();
    EXPECT_TRUE(html.contains(QStringLiteral("<html"))) << html.toStdString();
    EXPECT_EQ(editor.html(), html);

    // While the user types, a value from outside does not replace the text.
    QApplication::setActiveWindow(&editor);
    editor.textView()->setFocus();
    // Keeping the text depends on the editor having the focus, so the test waits for it before
    // typing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.textView()->hasFocus(); }, 5000));
    QTest::keyClicks(editor.textView(), QStringLiteral("x"));
    editor.setHtml(QStringLiteral("<p>otro</p>"));
    EXPECT_FALSE(editor.textView()->toPlainText().contains(QStringLiteral("otro")));
    // The third paragraph lies outside the selection, so it must still be there whatever the typed
    // x replaced.
    EXPECT_TRUE(editor.textView()->toPlainText().contains(QStringLiteral("tres")));
}
