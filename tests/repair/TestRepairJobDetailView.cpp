// The job sheet page in the repair hub, real widgets offscreen: the page
// follows the selection, its cards show the record, the PIN stays hidden
// until asked, a job made offline keeps its id-bound actions off, and the
// status and comment sheets save through the page.
#include "RepairFixture.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "core/DisplayFormat.h"
#include "repair/RepairActionSheet.h"
#include "repair/RepairCommentSheet.h"
#include "repair/RepairJobCards.h"
#include "repair/RepairJobDetailController.h"
#include "repair/RepairJobDetailView.h"
#include "repair/RepairListController.h"
#include "repair/RepairListView.h"
#include "repair/RepairPayButton.h"
#include "repair/RepairStatusSheet.h"
#include "repair/RepairSignatureController.h"
#include "repair/RepairSignatureSheet.h"
#include "store/AppDatabase.h"
#include "printing/PrintSettings.h"
#include "support/AwaitTask.h"
#include "support/PrivateCups.h"
#include "support/QtWait.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"
#include "support/SignedInAccount.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSplitter>
#include "ui/AppAppearance.h"

#include <QTest>

using orbel::test::awaitTask;

namespace repairtest {

namespace {

// Finds a card's shown text by the label it stands under, matched on the accessible name. Cards
// build their rows in two shapes, so both are searched, plain pairs first; the first match wins.
QString valueOf(QWidget* card, const QString& label)
{
    for (QLabel* value : card->findChildren<QLabel*>(QStringLiteral("pairValue"))) {
        if (value->accessibleName() == label)
            return value->text();
    }
    // In this shape the accessible name sits on the wrapper and the text on a label inside it, so
    // the match and the read are on different widgets.
    for (QWidget* item : card->findChildren<QWidget*>(QStringLiteral("summary"))) {
        if (item->accessibleName() == label)
            return item->findChild<QLabel*>(QStringLiteral("summaryValue"))->text();
    }
    // A marker no card shows, so a missing row can't pass for an empty one, which the cards show
    // as "—".
    return QStringLiteral("<none>");
}

} // namespace

// Builds the whole hub, list and page together, on the view model from the base fixture, so a test
// drives the page by opening a record and then reads the widgets by object name. Tests that need
// rights or a signed-in user replace the hub with one built on their own session.
class RepairJobDetailViewTest : public RepairFixture
{
protected:
    void SetUp() override
    {
        RepairFixture::SetUp();
        // Stored before the hub is built. The status test depends on this set: three statuses make
        // three stage buttons, and id 5 is the one flagged as completed, which moves the completed
        // tile.
        AppDatabase::shared().setMeta(
            QStringLiteral("repair_metadata"),
            QStringLiteral(R"({"statuses":[{"id":1,"name":"Recibido"},{"id":2,"name":"En reparación"},)"
                           R"({"id":5,"name":"Terminado","is_completed_status":true}]})"));
        hub = std::make_unique<RepairListView>(*vm, session, nav);
        hub->resize(1300, 900);
        hub->show();
    }
    void TearDown() override
    {
        // The hub was built on the view model the base fixture provides, so it has to go before
        // the base takes its own parts down.
        hub.reset();
        RepairFixture::TearDown();
    }
    // Puts the record in the local database, has the view model reread it, opens it through the
    // list controller and waits for the page to show it. A timeout is reported with EXPECT, since
    // ASSERT can't be used in a function that returns a value; the result may then be null, which
    // is why callers assert on it.
    RepairJobDetailView* open(const QJsonObject& raw)
    {
        const qint64 id = raw.value("id").toInteger();
        AppDatabase::shared().cacheRepairJob(id, raw);
        vm->applyLocal(false);
        // The mapping result is dereferenced straight away, so raw must be a record that
        // RepairJob::map accepts.
        hub->controller()->open(*RepairJob::map(raw));
        // The id is part of the condition because the page is reused: on a second open it already
        // exists and is visible, and only the id tells that the new record has arrived.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return hub->detailPage() && hub->detailPage()->isVisible() && hub->detailController()->job().id == id; }));
        return hub->detailPage();
    }

    // Declared before the hub, which is built on both session and nav: members are destroyed in
    // reverse order, so the hub can't outlive them.
    AuthSession session;
    AppNav nav;
    std::unique_ptr<RepairListView> hub;
};

TEST_F(RepairJobDetailViewTest, ThePageFollowsTheSelectionAndShowsTheRecord)
{
    setOnline(false);
    QJsonObject first = job(7);
    // An empty string rather than a missing key: the overview must show it as a dash.
    first.insert("delivery_date", "");
    RepairJobDetailView* page = open(first);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("detailNumber"))->text(), QStringLiteral("JS-0007"));
    auto* overview = page->findChild<QWidget*>(QStringLiteral("overviewHost"));
    EXPECT_EQ(valueOf(overview, QStringLiteral("Entrega")), QStringLiteral("—"));
    // Money reads as an amount even at zero, unlike the empty date above, which reads as a dash.
    EXPECT_EQ(valueOf(overview, QStringLiteral("Costo estimado")), QStringLiteral("$0.00"));
    auto* customer = page->findChild<QWidget*>(QStringLiteral("customerCard"));
    EXPECT_EQ(valueOf(customer, QStringLiteral("Nombre")), QStringLiteral("Cliente 7"));
    EXPECT_EQ(valueOf(customer, QStringLiteral("Sucursal")), QStringLiteral("—"));
    // Both cards exist and are merely hidden when the record has no parts or invoices, so the
    // check is on visibility, not on the lookup coming back null.
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("partsCard"))->isVisible());
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("invoiceCard"))->isVisible());
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("checklistCard"))->findChild<QLabel*>(QStringLiteral("checklistEmpty"))->text(),
              QStringLiteral("Sin inspección registrada"));
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("activityEmpty")));

    // Another row: the same page, its state kept, the new record shown.
    hub->detailController()->setNote(QStringLiteral("borrador"));
    QJsonObject second = job(8);
    second.insert("security_pwd", "1234");
    second.insert("service_type", "pick_up");
    second.insert("custom_field_2", "Caja");
    // Two incomplete parts on purpose. The first has a name and quantity but no price; the second
    // has only a price, sent as text, so its name falls back to "Pieza" and "12.5" is shown as
    // "$12.50".
    second.insert("parts_used", QJsonArray{QJsonObject{{"name", "Filtro"}, {"quantity", 2}},
                                           QJsonObject{{"unit_price_inc_tax", "12.5"}}});
    second.insert("linked_invoices", QJsonArray{QJsonObject{{"invoice_no", "F-1"}}});
    // Comparing pointers proves the widget itself is kept between records, not rebuilt with the
    // same look.
    EXPECT_EQ(open(second), page);
    EXPECT_EQ(hub->detailController()->note(), QStringLiteral("borrador"));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("detailNumber"))->text(), QStringLiteral("JS-0008"));
    EXPECT_EQ(valueOf(page->findChild<QWidget*>(QStringLiteral("deviceCard")), QStringLiteral("Tipo de servicio")),
              QStringLiteral("Recoger"));
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("partsCard"))->isVisible());
    const auto names = page->findChildren<QLabel*>(QStringLiteral("partName"));
    // An ASSERT, since the next line indexes the list and a shorter one would crash the run
    // instead of failing the test.
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names.at(1)->text(), QStringLiteral("Pieza"));
    // Index 1 is the second part only because the first, though it has no price, still gets a
    // price label of its own.
    EXPECT_EQ(page->findChildren<QLabel*>(QStringLiteral("partPrice")).at(1)->text(), QStringLiteral("$12.50"));
    EXPECT_EQ(page->findChildren<QLabel*>(QStringLiteral("partQuantity")).at(0)->text(), QStringLiteral("× 2"));
    // An invoice without a sale id: the card shows, "Ver factura" does not.
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("invoiceCard"))->isVisible());
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("detailViewInvoice"))->isVisible());

    // The PIN is hidden until asked for; the pattern is empty.
    auto* pin = page->findChild<QWidget*>(QStringLiteral("pinBlock"));
    // The same label is read before and after the click, so revealing has to change its text in
    // place.
    auto* pinValue = pin->findChild<QLabel*>(QStringLiteral("noteValue"));
    // Checks that the digits are absent rather than comparing with a given mask, so the mask's
    // look can change freely.
    EXPECT_FALSE(pinValue->text().contains(QStringLiteral("1234")));
    QTest::mouseClick(pin->findChild<QPushButton*>(QStringLiteral("revealButton")), Qt::LeftButton);
    EXPECT_EQ(pinValue->text(), QStringLiteral("1234"));
    auto* pattern = page->findChild<QWidget*>(QStringLiteral("patternBlock"));
    EXPECT_EQ(pattern->findChild<QLabel*>(QStringLiteral("noteValue"))->text(), QStringLiteral("—"));
    // With no pattern stored there is nothing to reveal, so the block has no button at all.
    EXPECT_FALSE(pattern->findChild<QPushButton*>(QStringLiteral("revealButton")));
    // Custom fields get a block only when filled: the record sets field 2, so "Campo 2" is listed
    // and "Campo 1" is not.
    QStringList blocks;
    for (QWidget* block : page->findChild<QWidget*>(QStringLiteral("additionalCard"))->findChildren<QWidget*>(QStringLiteral("noteBlock")))
        blocks << block->accessibleName();
    EXPECT_TRUE(blocks.contains(QStringLiteral("Campo 2")));
    EXPECT_FALSE(blocks.contains(QStringLiteral("Campo 1")));
}

// Every action of the page shows its whole word, at the window widths the
// program runs at and in each language: short of room the row takes a second
// line instead of squeezing "Nueva factura" to "Nueva factur".
TEST_F(RepairJobDetailViewTest, EveryActionShowsItsWholeWord)
{
    setOnline(true);
    QJsonObject record = job(9);
    // This invoice has an id, unlike the one in the first test, where the missing id keeps the
    // "Ver factura" button hidden.
    record.insert("linked_invoices", QJsonArray{QJsonObject{{"id", 4}, {"invoice_no", "F-4"}}});
    RepairJobDetailView* page = open(record);
    ASSERT_TRUE(page);
    // Spanish and Arabic differ in both word lengths and reading direction, so the row is measured
    // in two quite different layouts.
    for (const AppLang language : {AppLang::es, AppLang::ar}) {
        AppAppearance::shared().setLanguage(language);
        for (const int width : {1024, 1100, 1440}) {
            SCOPED_TRACE(std::to_string(int(language)) + " at " + std::to_string(width));
            hub->resize(width, 800);
            // The resize and the language change reach the layout through events; geometry read
            // before they are handled would be the old one.
            QTest::qWait(50);
            QCoreApplication::processEvents();
            int shown = 0;
            for (QWidget* button : page->findChildren<QWidget*>()) {
                // The name prefix alone isn't enough, as labels such as detailNumber share it, so
                // the class is checked too. inherits() compares the class name as text, and the
                // compiler won't notice if the class is renamed.
                if (!button->objectName().startsWith(QStringLiteral("detail")) || !button->inherits("RepairPayButton")
                    || !button->isVisible())
                    continue;
                ++shown;
                // The size hint is the width the button asks for; a layout short of room can give
                // it less, and that is when its caption gets cut.
                EXPECT_GE(button->width(), button->sizeHint().width()) << qPrintable(button->objectName());
                // The button's corner is mapped into page coordinates, so one that keeps its width
                // but is pushed past the page's edge fails as well.
                EXPECT_TRUE(page->rect().contains(QRect(button->mapTo(page, QPoint()), button->size())))
                    << qPrintable(button->objectName());
            }
            // Keeps the loop honest: if the filter matched nothing, the checks above would never
            // run and the test would pass empty.
            EXPECT_GE(shown, 5);
        }
    }
    // The appearance object is shared by the whole process, so the language is put back for the
    // tests that follow.
    AppAppearance::shared().setLanguage(AppLang::es);
}

// At the smallest window the page's cards stay inside it and read whole,
// with a delivery time and a technician's full name in the overview.
TEST_F(RepairJobDetailViewTest, EveryCardStaysInsideThePageAtTheSmallestWindow)
{
    setOnline(true);
    QJsonObject record = job(9);
    // A full name and a delivery date with a time make long values, which put more strain on the
    // narrow overview.
    record.insert("technician_name", "Luis Ortega");
    record.insert("delivery_date", "2026-05-19 11:00:00");
    RepairJobDetailView* page = open(record);
    ASSERT_TRUE(page);
    for (const AppLang language : {AppLang::es, AppLang::en, AppLang::ar}) {
        AppAppearance::shared().setLanguage(language);
        SCOPED_TRACE(int(language));
        hub->resize(1024, 690);
        QTest::qWait(50);
        QCoreApplication::processEvents();
        auto* scroll = page->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        QWidget* viewport = scroll->viewport();
        // Positions are compared in viewport coordinates, and only left and right are checked
        // below: the page scrolls down, so cards lying below the visible part are normal.
        const QRect inside(QPoint(0, 0), viewport->size());
        for (QWidget* w : scroll->widget()->findChildren<QWidget*>()) {
            // isVisibleTo(page) leaves out cards the record keeps hidden, whose geometry means
            // nothing.
            if (!w->isVisibleTo(page) || !(w->inherits("RepairCard") || w->objectName() == u"summary"))
                continue;
            // QRect::right() is x + width - 1 on both sides of the comparison. In a viewport 600
            // wide the limit is 599, so a card at x 0 with width 600 just fits, and one pixel more
            // fails.
            const QRect at(w->mapTo(viewport, QPoint()), w->size());
            EXPECT_LE(at.right(), inside.right()) << qPrintable(w->objectName()) << " " << qPrintable(w->accessibleName());
            EXPECT_GE(at.left(), 0) << qPrintable(w->objectName());
        }
        // The geometry checks can't see a text cut short inside a card that itself fits, so the
        // texts are checked separately.
        const QList<orbel::test::ScreenFinding> cut = orbel::test::clippedTexts(scroll->widget());
        EXPECT_TRUE(cut.isEmpty()) << orbel::test::describe(cut);
    }
    AppAppearance::shared().setLanguage(AppLang::es);
}

// The list beside the page, squeezed to its narrowest (the divider dragged
// over it, or a wide page beside it), keeps its header's words whole.
TEST_F(RepairJobDetailViewTest, TheListHeaderReadsWholeAtItsNarrowest)
{
    setOnline(true);
    // With "Nueva" beside "Filtros" in the header.
    hub.reset();
    // Rights are granted before the session and the hub are made, so both start out with them and
    // the "Nueva" button is there to be measured.
    orbel::test::grantAllRights();
    AuthSession granted;
    hub = std::make_unique<RepairListView>(*vm, granted, nav);
    // The new hub uses a session local to this test. The guard is declared after that session, so
    // it runs first on every way out, a failed ASSERT included, and the hub is gone before its
    // session.
    const auto done = qScopeGuard([this] { hub.reset(); });
    hub->show();
    ASSERT_TRUE(open(job(9)));
    auto* split = hub->findChild<QSplitter*>();
    ASSERT_TRUE(split);
    for (const AppLang language : {AppLang::es, AppLang::en, AppLang::ar}) {
        AppAppearance::shared().setLanguage(language);
        SCOPED_TRACE(int(language));
        hub->resize(1024, 690);
        // Asking for a width of zero pushes the list down to the least the splitter grants it. The
        // check below that the new button is visible makes sure the list wasn't simply collapsed,
        // which would leave no text to find cut.
        split->setSizes({0, 1024});
        QTest::qWait(50);
        QCoreApplication::processEvents();
        auto* header = hub->findChild<QWidget*>(QStringLiteral("repairListHeader"));
        ASSERT_TRUE(header);
        ASSERT_TRUE(hub->findChild<QWidget*>(QStringLiteral("newButton"))->isVisible());
        const QList<orbel::test::ScreenFinding> cut = orbel::test::clippedTexts(header);
        EXPECT_TRUE(cut.isEmpty()) << orbel::test::describe(cut);
    }
    AppAppearance::shared().setLanguage(AppLang::es);
}

// The negative id stands for a job the server hasn't numbered yet. The test starts online so that
// the disabled buttons come from the job and not from the connection.
TEST_F(RepairJobDetailViewTest, AJobMadeOfflineOnlyPrints)
{
    setOnline(true);
    RepairJobDetailView* page = open(job(-4));
    ASSERT_TRUE(page);
    // These actions need the server's id for the job; printing doesn't, so it is checked apart as
    // still enabled.
    for (const char* name : {"detailEdit", "detailNewInvoice", "detailStatus", "detailComment", "detailSignature"})
        EXPECT_FALSE(page->findChild<QWidget*>(QLatin1String(name))->isEnabled()) << name;
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("detailPrint"))->isEnabled());
    // Clicks the disabled button anyway, to prove that no sheet opens behind it.
    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("detailStatus")), Qt::LeftButton);
    EXPECT_FALSE(page->statusSheet());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("bannerTitle"))->text(), QStringLiteral("Pendiente de sincronización"));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("bannerReason"))->text(), QStringLiteral("Esperando turno de sincronización"));
    auto* retry = page->findChild<RepairPayButton*>(QStringLiteral("bannerRetry"));
    EXPECT_TRUE(retry->isVisible());
    EXPECT_EQ(retry->text(), QStringLiteral("Reintentar"));

    setOnline(false);
    // The caption is waited for, as the page may learn of the lost connection a moment later; the
    // plain checks after it rely on the banner having turned by then.
    ORBEL_TRY_COMPARE(retry->text(), QStringLiteral("Sin conexión"));
    EXPECT_FALSE(retry->isEnabled());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("bannerReason"))->text(),
              QStringLiteral("Sin conexión. Sin conexión a Internet"));
}

// The server's print format cannot be had, so the page prints its own copy:
// once that copy is out, the page says nothing of a failure; when it is
// refused too, the page says once that the sheet was not printed, and why.
TEST_F(RepairJobDetailViewTest, APrintTellsWhatCameOutNotWhatTheServerSaidOnTheWay)
{
    PrivateCups cups;
    if (!cups.start())
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    // The panel is off and the printer, paper and copies are fixed, so a click on print goes
    // through with no dialog waiting for an answer.
    PrintSettings& settings = PrintSettings::shared();
    settings.setShowInvoicePrintPanel(false);
    settings.setInvoiceCopies(1);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    settings.setInvoicePaper(PrintPaperKind::a4);
    // The server refuses its own format with a 500 on both passes, so whatever comes out is the
    // page's own copy.
    server.on("GET", "repair/job-sheets/7/print",
              orbel::test::FakeBackend::Reply::json(QJsonObject{{"message", "Formato no disponible."}}, 500));
    setOnline(true);
    // Signed in, so the server's format is asked for.
    KeychainHelper::save(token, QStringLiteral("orbelpos_access_token"));
    // Made after the token is saved, so that the session can find it. It is local to the test,
    // hence the guard below that drops the hub first.
    AuthSession signedIn;
    hub = std::make_unique<RepairListView>(*vm, signedIn, nav);
    hub->resize(1300, 900);
    hub->show();
    const auto closeHub = qScopeGuard([this] { hub.reset(); });
    QJsonObject raw = job(7);
    // A number of its own, since the printed files are found, and later removed, by names that
    // begin with it.
    raw.insert("job_sheet_no", "JS-DETAIL-PRINT");
    RepairJobDetailView* page = open(raw);
    ASSERT_TRUE(page);
    auto* message = page->findChild<QLabel*>(QStringLiteral("detailError"));
    // The order matters: once the printer is set to refuse jobs nothing here sets it back, so the
    // successful pass has to come first.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "copy refused" : "copy printed");
        if (refused) {
            ASSERT_TRUE(cups.refuseJobs());
        }
        // Taken on the same text the output files are named by, and held until the pass ends, so
        // removing the files still falls under it.
        PdfTitleLock lock(QStringLiteral("JS-DETAIL-PRINT"));
        QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("detailPrint")), Qt::LeftButton);
        // Waits for printing to start before waiting for it to end. Without this the next wait
        // could succeed before the click had taken effect, and the checks would read the old
        // state.
        ORBEL_TRY_VERIFY(hub->detailController()->printing());
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(!hub->detailController()->printing(), 90000);
        QCoreApplication::processEvents();
        // The count runs on over both passes: 1 after the first and 2 after the second means one
        // request for each click, with no retry.
        EXPECT_EQ(server.requestCount("GET", "repair/job-sheets/7/print"), refused ? 2 : 1);
        if (!refused) {
            // Either a hidden label or an empty one counts as saying nothing.
            EXPECT_FALSE(message->isVisible() && !message->text().isEmpty()) << message->text().toStdString();
            // Removes the printed files so they don't pile up or get taken for those of a later
            // run.
            const QDir dir(PrivateCups::pdfOutputFolder());
            for (const QString& done : dir.entryList({QStringLiteral("JS-DETAIL-PRINT*.pdf")}, QDir::Files))
                QFile::remove(dir.filePath(done));
            continue;
        }
        EXPECT_TRUE(message->isVisible());
        const QString text = message->text();
        EXPECT_TRUE(text.contains(QStringLiteral("JS-DETAIL-PRINT")) && text.contains(QStringLiteral("no se imprimió")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("no aceptó el trabajo"))) << text.toStdString();
        // Two things failed on the way, the server's format and the local copy, yet the user must
        // read the failure once, not once for each.
        EXPECT_EQ(text.count(QStringLiteral("no se imprimió")), 1) << text.toStdString();
    }
}

// In English and Arabic the page and the sheets its buttons open read in
// that language: the program's own captions, buttons and words, the server's
// dates in the program's one format; the shop's own texts stay as written.
TEST_F(RepairJobDetailViewTest, ThePageAndItsSheetsReadInTheChosenLanguage)
{
    setOnline(false);
    // A guard rather than a last line, because the ASSERTs in the loop can leave the test early
    // and the language would stay changed for others.
    const auto restore = qScopeGuard([] { orbel::test::restoreAppearance(); });
    QJsonObject raw = job(7);
    raw.insert("status_id", 1);
    raw.insert("service_type", "carry_in");
    raw.insert("delivery_date", "2026-12-20");
    raw.insert("checklist", QJsonObject{{"Pantalla", "damaged"}});
    raw.insert("custom_field_1", "Caja");
    raw.insert("customer_signature", "data:image/png;base64,xx");
    raw.insert("customer_signed_at", "2026-12-01 10:05:00");
    raw.insert("recent_events", QJsonArray{QJsonObject{{"description", "comment"}, {"created_at", "2026-12-17 10:15:00"},
                                                       {"update_note", "Cliente avisado"}}});
    // Expected texts for one language. The rows below fill it by position, so a new field must be
    // added at the same place in both. The texts are UTF-8 and are read with fromUtf8, which the
    // Arabic row needs.
    struct Case {
        AppLang lang;
        const char* banner;
        const char* serviceType;
        const char* verdict;
        const char* activity;
        const char* trailing;
        const char* signedPrefix;
        const char* statusTitle;
        const char* examTest;
    };
    const Case cases[] = {
        {AppLang::en, "Synced with the server", "In the workshop", "Damaged", "New comment", "1 of 10", "Signed · ", "Change status", "Display"},
        {AppLang::ar, "متزامنة مع الخادم", "في الورشة", "تالف", "تعليق جديد", "1 من 10", "موقّعة · ", "تغيير الحالة", "الشاشة"},
    };
    // What reads as Spanish once the shop's own texts are taken out.
    const QSet<QString> shop{QStringLiteral("Recibido"), QStringLiteral("En reparación"), QStringLiteral("Terminado"),
                             QStringLiteral("Caja"), QStringLiteral("Cliente 7"),
                             QStringLiteral("Cliente avisado"), QStringLiteral("JS-0007")};
    // Returns what is still Spanish in a widget, joined with "|", so a failed comparison with ""
    // prints the very words left over.
    const auto spanishLeft = [&shop](QWidget* root) {
        return orbel::test::spanishIn(orbel::test::visibleTexts(root), shop).join(u'|').toStdString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.lang));
        AppAppearance::shared().setLanguage(c.lang);
        // The hub is built anew after the language is set, so everything is made in that language
        // from the start. This doesn't test switching the language under an open page.
        hub = std::make_unique<RepairListView>(*vm, session, nav);
        hub->resize(1300, 900);
        hub->show();
        RepairJobDetailView* page = open(raw);
        ASSERT_TRUE(page);
        EXPECT_EQ(spanishLeft(page), "");
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("bannerTitle"))->text(), QString::fromUtf8(c.banner));
        auto* device = page->findChild<QWidget*>(QStringLiteral("deviceCard"));
        // valueOf needs the row's label, which the cases don't carry, so the card's values are
        // gathered and the expected one is looked for among them.
        QStringList deviceValues;
        for (QLabel* value : device->findChildren<QLabel*>(QStringLiteral("pairValue")))
            deviceValues << value->text();
        EXPECT_TRUE(deviceValues.contains(QString::fromUtf8(c.serviceType))) << deviceValues.join(u'|').toStdString();
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("verdictBadge"))->text(), QString::fromUtf8(c.verdict));
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("activityTitle"))->text(), QString::fromUtf8(c.activity));
        // The record has a single event, hence the 1 in "1 of 10".
        EXPECT_EQ(page->findChild<RepairCard*>(QStringLiteral("activityCard"))->trailing(), QString::fromUtf8(c.trailing));
        // The server's stamps in the program's format, not as sent.
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("activityDate"))->text(),
                  DisplayFormat::dateText(QStringLiteral("2026-12-17 10:15:00")));
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("signatureCaption"))->text(),
                  QString::fromUtf8(c.signedPrefix) + DisplayFormat::dateText(QStringLiteral("2026-12-01 10:05:00")));
        // A USB exam's test is the program's own: named in the chosen language.
        EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("inspectionRow"))->accessibleName(), QString::fromUtf8(c.examTest));

        QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("detailStatus")), Qt::LeftButton);
        // The pointer is tested first because the sheet doesn't exist until the click has been
        // handled.
        ORBEL_TRY_VERIFY(page->statusSheet() && page->statusSheet()->isVisible());
        EXPECT_EQ(page->statusSheet()->titleText(), QString::fromUtf8(c.statusTitle));
        EXPECT_EQ(spanishLeft(page->statusSheet()), "");
        // Each sheet is closed through the controller's flag, without saving, and its pointer is
        // waited on until null, so the next click meets a page with no sheet over it.
        hub->detailController()->setShowStatus(false);
        ORBEL_TRY_VERIFY(!page->statusSheet());
        QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("detailComment")), Qt::LeftButton);
        ORBEL_TRY_VERIFY(page->commentSheet() && page->commentSheet()->isVisible());
        EXPECT_EQ(spanishLeft(page->commentSheet()), "");
        hub->detailController()->setShowComment(false);
        ORBEL_TRY_VERIFY(!page->commentSheet());
        QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("detailSignature")), Qt::LeftButton);
        ORBEL_TRY_VERIFY(page->signatureSheet() && page->signatureSheet()->isVisible());
        EXPECT_EQ(spanishLeft(page->signatureSheet()), "");
        hub->detailController()->setShowSignature(false);
        ORBEL_TRY_VERIFY(!page->signatureSheet());
    }
}

TEST_F(RepairJobDetailViewTest, TheStatusAndCommentSheetsSaveThroughThePage)
{
    setOnline(false);
    QJsonObject raw = job(9);
    raw.insert("status_id", 1);
    RepairJobDetailView* page = open(raw);
    ASSERT_TRUE(page);
    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("detailStatus")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(page->statusSheet() && page->statusSheet()->isVisible());
    // The page hands out a more general type; the cast is unchecked and holds because the status
    // button opens this kind of sheet.
    auto* sheet = static_cast<RepairStatusSheet*>(page->statusSheet());
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Cambiar estado"));
    // One button for each status stored in SetUp, in that order: the job's status 1 is therefore
    // index 0.
    ASSERT_EQ(sheet->stageButtons().size(), 3);
    EXPECT_TRUE(sheet->stageButtons().at(0)->isChecked()); // the job's own stage
    // Stage buttons are named by status id, not by position: stage_5 is "Terminado", the third
    // one.
    QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("stage_5")), Qt::LeftButton);
    // The choice reaches the controller on the click, before anything is saved.
    EXPECT_EQ(hub->detailController()->statusID(), 5);
    QTest::keyClicks(sheet->noteEditor(), QStringLiteral("Pantalla cambiada"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // The sheet closes although there is no connection: the change is kept locally and queued, as
    // the banner and the spool count below show.
    ORBEL_TRY_VERIFY(!page->statusSheet());

    ORBEL_TRY_VERIFY(!page->findChildren<QLabel*>(QStringLiteral("activityTitle")).isEmpty());
    // The newest entry comes first; the comment published later takes this same place.
    EXPECT_EQ(page->findChildren<QLabel*>(QStringLiteral("activityTitle")).first()->text(), QStringLiteral("Cambio de estado"));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("activityStatus"))->text(), QStringLiteral("Terminado"));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("activityNote"))->text(), QStringLiteral("Pantalla cambiada"));
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("activityNew")));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("detailStatusBadge"))->text(), QStringLiteral("Terminado"));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("bannerTitle"))->text(), QStringLiteral("Pendiente de sincronización"));
    // Status 5 is flagged as completed in SetUp, so the save must also move this job in the list's
    // counts, not just on the page.
    EXPECT_EQ(hub->controller()->tileCount(RepairListController::Tile::completed), 1);

    // A comment of blanks cannot be published.
    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("detailComment")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(page->commentSheet() && page->commentSheet()->isVisible());
    auto* comment = static_cast<RepairCommentSheet*>(page->commentSheet());
    // The comment starts empty: the note typed in the status sheet mustn't carry over.
    EXPECT_TRUE(comment->editor()->toPlainText().isEmpty());
    QTest::keyClicks(comment->editor(), QStringLiteral("   "));
    EXPECT_FALSE(comment->publishButton()->isEnabled());
    // The blanks stay in front, giving "   Cliente avisado"; the button turns on because the text
    // now holds more than blanks.
    QTest::keyClicks(comment->editor(), QStringLiteral("Cliente avisado"));
    EXPECT_TRUE(comment->publishButton()->isEnabled());
    QTest::mouseClick(comment->publishButton(), Qt::LeftButton);
    ORBEL_TRY_VERIFY(!page->commentSheet());
    // Entries already exist here, so waiting for a non-empty list would prove nothing; the wait is
    // for the first title to change.
    ORBEL_TRY_COMPARE(page->findChildren<QLabel*>(QStringLiteral("activityTitle")).first()->text(), QStringLiteral("Comentario nuevo"));
    // One row for the status and one for the comment: two updates to the same job are queued
    // apart, not merged.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE kind='repair_update'")), 2);
}

TEST_F(RepairJobDetailViewTest, ASignatureReachesTheListAndClosesItsSheet)
{
    setOnline(false);
    RepairJobDetailView* page = open(job(12));
    ASSERT_TRUE(page);
    QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("detailSignature")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(page->signatureSheet() && page->signatureSheet()->isVisible());
    // The controller is reached through the sheet, so this reference must not be used once the
    // sheet has closed.
    RepairSignatureController& pad = page->signatureSheet()->controller();
    pad.addStroke({QPointF(0.1, 0.2), QPointF(0.6, 0.7)});
    // Saves through the controller instead of a button and waits for the task to finish, so the
    // record can be checked right after the sheet is gone.
    awaitTask(pad.saveDirect());
    ORBEL_TRY_VERIFY(!page->signatureSheet());
    // Closing must also clear the flag that opened the sheet, or the controller would still count
    // it as open.
    EXPECT_FALSE(hub->detailController()->showSignature());
    // Offline, the record carries a marker in place of the image. It is checked both in the stored
    // copy and, below, in the job the page holds, since the two could drift apart.
    EXPECT_EQ(AppDatabase::shared().cachedRepairJob(12)->value("customer_signature").toString(),
              QStringLiteral("pending-local-signature"));
    EXPECT_EQ(hub->detailController()->job().raw.value("customer_signature").toString(), QStringLiteral("pending-local-signature"));
    ORBEL_TRY_COMPARE(page->findChild<QLabel*>(QStringLiteral("bannerTitle"))->text(), QStringLiteral("Pendiente de sincronización"));
}

} // namespace repairtest
