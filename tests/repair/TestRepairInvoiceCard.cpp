// The job sheet page's linked invoices: which outbox sales count as a local
// invoice of the job sheet, the invoice readers, the card's states and the
// two ways out of it (an invoice in the sales list, a new one at the counter).
#include "JobCardsFixture.h"

#include "backend/AppSection.h"
#include "repair/RepairInvoiceCard.h"
#include "repair/RepairInvoiceController.h"
#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/QtWait.h"

#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

namespace repairtest {

namespace {

// Checks repairHasQueuedInvoice, the static readers of RepairInvoiceController, the card widget
// and the controller's navigation against the real outbox table. Sales go into ob_spool through
// enqueueOutbox and are then moved to the wanted status by SQL, so a test chooses both the payload
// and the state of a row. The card is fed with setJob and read back through object names, the
// controller through what it leaves in nav: the section, the sale in focus and the counter seed.
// AppDatabase is one shared object, so the table of cases empties ob_spool before each round.
class InvoiceCardTest : public JobCardsFixture
{
protected:
    void queueSale(const QString& uuid, const QJsonObject& payload, const QString& status = QStringLiteral("queued"))
    {
        AppDatabase::shared().enqueueOutbox(uuid, QStringLiteral("sell"), QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
        // enqueueOutbox takes no status, so the wanted one is set afterwards, on this uuid alone;
        // other queued sales keep theirs.
        run(QStringLiteral("UPDATE ob_spool SET status=? WHERE uuid=?"), {status, uuid});
    }

    // Object names of the card's rows and dividers, top to bottom.
    static QStringList rows(const RepairInvoiceCard& card)
    {
        QStringList out;
        // Walks the layout and not the child list, because the order on screen is the order of the
        // layout items. Each item has to be a widget: widget() is null for a spacer or a nested
        // layout, and w is used without a check.
        for (int i = 0; i < card.layout()->count(); ++i) {
            const QWidget* w = card.layout()->itemAt(i)->widget();
            // A QLabel is a QFrame too, so a label placed directly in the layout would also come
            // out as "-". Rows must be another kind of widget for their object name to appear.
            out << (qobject_cast<const QFrame*>(w) ? QStringLiteral("-") : w->objectName());
        }
        return out;
    }
};

TEST_F(InvoiceCardTest, WhichOutboxSalesAreALocalInvoiceOfTheJobSheet)
{
    struct Case
    {
        const char* label;
        QString payload;
        QString status;
        bool counts;
    };
    const QJsonObject plain{{"repair_job_sheet_id", 7}, {"final_total", 20}};
    const auto text = [](const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); };
    // The false cases are near misses for a plain text search: 77 contains a 7, the total is a 7
    // under another key, and the broken JSON names both key and number. The id has to be parsed
    // and compared under its own key.
    const Case cases[] = {
        {"queued, key at the top", text(plain), "queued", true},
        {"id as text", text({{"repair_job_sheet_id", "7"}}), "sending", true},
        {"inside the sale object", text({{"sale", QJsonObject{{"repair_job_sheet_id", 7}}}}), "queued", true},
        {"in a list of sells", text({{"sells", QJsonArray{QJsonObject{{"repair_job_sheet_id", 7}}}}}), "queued", true},
        {"given up on by the sync engine", text(plain), "rejected", true},
        {"failed", text(plain), "failed", true},
        {"acknowledged", text(plain), "acked", false},
        {"another job sheet", text({{"repair_job_sheet_id", 77}}), "queued", false},
        {"id only in the total", text({{"final_total", 7}}), "queued", false},
        {"not JSON", QStringLiteral("{repair_job_sheet_id: 7"), "queued", false},
        {"not an object", QStringLiteral("[\"repair_job_sheet_id\", 7]"), "queued", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A row left from the case before could answer for this one, and the uuid "u1" is used
        // again in each round.
        run(QStringLiteral("DELETE FROM ob_spool"));
        AppDatabase::shared().enqueueOutbox(QStringLiteral("u1"), QStringLiteral("sell"), c.payload);
        run(QStringLiteral("UPDATE ob_spool SET status=?"), {c.status});
        EXPECT_EQ(AppDatabase::shared().repairHasQueuedInvoice(7), c.counts);
    }
    // A bad row does not hide a good one after it; other kinds never count.
    run(QStringLiteral("DELETE FROM ob_spool"));
    AppDatabase::shared().enqueueOutbox(QStringLiteral("bad"), QStringLiteral("sell"), QStringLiteral("{\"repair_job_sheet_id\": 7,"));
    AppDatabase::shared().enqueueOutbox(QStringLiteral("update"), QStringLiteral("repair_update"), text({{"id", 8}, {"repair_job_sheet_id", 8}}));
    // Sheet 8 is named only by a repair_update row, under both "id" and the invoice key, so the
    // kind of the row alone makes this false.
    EXPECT_FALSE(AppDatabase::shared().repairHasQueuedInvoice(8));
    AppDatabase::shared().enqueueOutbox(QStringLiteral("good"), QStringLiteral("sell"), text(plain));
    EXPECT_TRUE(AppDatabase::shared().repairHasQueuedInvoice(7));
    // The sale for 7 must not answer for -7: negative ids belong to sheets the server does not
    // have yet.
    EXPECT_FALSE(AppDatabase::shared().repairHasQueuedInvoice(-7));
    // The answer is kept between redraws, never past a change: not one
    // read inside a transaction that is then rolled back.
    const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store();
    store->exec("SAVEPOINT invoice_card_test");
    store->run(QStringLiteral("UPDATE ob_spool SET status='acked' WHERE uuid='good'"), {});
    EXPECT_FALSE(AppDatabase::shared().repairHasQueuedInvoice(7));
    // ROLLBACK TO undoes the update but keeps the savepoint open; RELEASE is what removes it.
    // Without the second step the later statements would still run inside the transaction.
    store->exec("ROLLBACK TO invoice_card_test; RELEASE invoice_card_test");
    EXPECT_TRUE(AppDatabase::shared().repairHasQueuedInvoice(7));
    // Uuid, status and number of rows stay as they were; only the payload moves the sale from
    // sheet 7 to sheet 9. An answer kept for either sheet has to be dropped for that as well.
    run(QStringLiteral("UPDATE ob_spool SET payload=? WHERE uuid='good'"), {text({{"repair_job_sheet_id", 9}})});
    EXPECT_FALSE(AppDatabase::shared().repairHasQueuedInvoice(7));
    EXPECT_TRUE(AppDatabase::shared().repairHasQueuedInvoice(9));
}

TEST(RepairInvoiceRules, InvoiceReaders)
{
    // The sale id may stand under "transaction_id" or "id". A missing number gives the title
    // "Factura", a missing payment status an empty text, and a missing id nullopt, not 0.
    const QJsonObject first{{"transaction_id", 40}, {"payment_status", "partial"}};
    const QJsonObject second{{"id", 41}, {"invoice_no", "F-41"}, {"payment_status", "PAID in full"}};
    const QJsonObject none{{"invoice_no", "F-42"}};
    EXPECT_EQ(RepairInvoiceController::invoiceTitle(first), QStringLiteral("Factura"));
    EXPECT_EQ(RepairInvoiceController::invoiceTitle(second), QStringLiteral("F-41"));
    EXPECT_EQ(RepairInvoiceController::paymentStatus(first), QStringLiteral("Partial"));
    EXPECT_EQ(RepairInvoiceController::paymentStatus(second), QStringLiteral("Paid In Full"));
    EXPECT_EQ(RepairInvoiceController::paymentStatus(none), QString());
    EXPECT_EQ(RepairInvoiceController::saleId(first), std::optional<qint64>(40));
    EXPECT_EQ(RepairInvoiceController::saleId(none), std::nullopt);

    // "linked_invoices" first, "invoices" when it holds no object.
    const QJsonObject both{{"linked_invoices", QJsonArray{first}}, {"invoices", QJsonArray{second}}};
    EXPECT_EQ(RepairInvoiceController::invoices(both), QList<QJsonObject>{first});
    // This array has two entries but no object, so the fallback to "invoices" must depend on the
    // objects found and not on the array being empty.
    const QJsonObject emptyLinked{{"linked_invoices", QJsonArray{"x", 3}}, {"invoices", QJsonArray{second}}};
    EXPECT_EQ(RepairInvoiceController::invoices(emptyLinked), QList<QJsonObject>{second});
    // "Ver factura" follows the first invoice only.
    EXPECT_EQ(RepairInvoiceController::firstInvoiceSaleId(QJsonObject{{"invoices", QJsonArray{none, second}}}), std::nullopt);
    EXPECT_EQ(RepairInvoiceController::firstInvoiceSaleId(both), std::optional<qint64>(40));
    EXPECT_EQ(RepairInvoiceController::firstInvoiceSaleId(QJsonObject{}), std::nullopt);
}

TEST_F(InvoiceCardTest, CardStatesFromInvoicesAndThePendingSale)
{
    QJsonObject raw = job(7);
    RepairInvoiceCard card(*nav);
    card.setJob(jobOf(raw));
    // With no invoices and no queued sale the card has no rows at all, not even a divider.
    EXPECT_FALSE(card.shouldShow());
    EXPECT_TRUE(rows(card).isEmpty());

    // A sale queued offline at the counter for this sheet: the local row only.
    queueSale(QStringLiteral("s1"), QJsonObject{{"repair_job_sheet_id", 7}});
    setOnline(false);
    card.setJob(jobOf(raw));
    EXPECT_TRUE(card.shouldShow());
    EXPECT_EQ(rows(card), QStringList{"invoicePending"});
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("invoicePendingDetail"))->text(),
              QStringLiteral("Guardada en este equipo · se enviará al recuperar Internet"));
    // No setJob follows here: the card has to notice the connection by itself. The compare waits,
    // since the new text may come only with a later turn of the event loop.
    setOnline(true);
    ORBEL_TRY_COMPARE(card.findChild<QLabel*>(QStringLiteral("invoicePendingDetail"))->text(),
                      QStringLiteral("Pendiente de sincronización con el servidor"));

    // With invoices: the local row first, a divider, then the invoices.
    raw.insert("invoices", QJsonArray{QJsonObject{{"id", 50}, {"invoice_no", "F-50"}, {"payment_status", "paid"}, {"transaction_date", "2026-12-01"}},
                                      QJsonObject{{"payment_status", "partial"}}});
    card.setJob(jobOf(raw));
    EXPECT_EQ(rows(card), (QStringList{"invoicePending", "-", "invoiceRow_0", "-", "invoiceRow_1"}));
    // The second invoice has neither number nor id. Its title falls back to "Factura", and with no
    // sale to open it gets no view button.
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("invoiceTitle_1"))->text(), QStringLiteral("Factura"));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("invoiceStatus_1"))->text(), QStringLiteral("Partial"));
    EXPECT_FALSE(card.findChild<QPushButton*>(QStringLiteral("invoiceView_1")));
    // The button has to hand over its own row's id, 50, and switch to the sales list as well.
    QTest::mouseClick(card.findChild<QPushButton*>(QStringLiteral("invoiceView_0")), Qt::LeftButton);
    EXPECT_EQ(nav->salesFocusId(), std::optional<qint64>(50));
    EXPECT_EQ(nav->section(), AppSection::sales);

    // Once the server acknowledged the sale, its row is gone.
    run(QStringLiteral("UPDATE ob_spool SET status='acked'"));
    card.setJob(jobOf(raw));
    // The divider below the local row goes with it, so the card starts with an invoice and not
    // with a "-".
    EXPECT_EQ(rows(card), (QStringList{"invoiceRow_0", "-", "invoiceRow_1"}));
}

TEST_F(InvoiceCardTest, NewInvoiceSeedsTheCounterOnlyForASheetTheServerHas)
{
    RepairInvoiceController controller(*nav);
    nav->setSection(AppSection::repair);
    // Neither 0 nor a negative id is known to the server. startInvoice is called although
    // mayStartInvoice says no, because it must refuse by itself: no seed left behind and the
    // section unchanged.
    for (const qint64 id : {qint64(0), qint64(-1734000000123)}) {
        SCOPED_TRACE(id);
        controller.setJob(jobOf(job(id)));
        EXPECT_FALSE(controller.mayStartInvoice());
        controller.startInvoice();
        EXPECT_FALSE(nav->posRepairSeed().has_value());
        EXPECT_EQ(nav->section(), AppSection::repair);
    }
    const QJsonObject raw = job(7);
    controller.setJob(jobOf(raw));
    controller.startInvoice();
    // The seed is the whole raw sheet, not just its id.
    EXPECT_EQ(nav->posRepairSeed(), std::optional<QJsonObject>(raw));
    EXPECT_EQ(nav->section(), AppSection::pos);

    // "Ver factura": the first invoice's sale, else nothing.
    controller.setJob(jobOf(QJsonObject{{"id", 7}, {"invoices", QJsonArray{QJsonObject{{"transaction_id", 60}}}}}));
    controller.openFirstInvoice();
    EXPECT_EQ(nav->salesFocusId(), std::optional<qint64>(60));
}

} // namespace

} // namespace repairtest
