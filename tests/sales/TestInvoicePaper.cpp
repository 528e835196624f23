/*
 * Checks the figures and words the invoice pane draws from a sale's JSON, and what its buttons do
 * with that sale. The plain tests call static functions of InvoicePaperView, while the fixture
 * tests run with a session, a navigator and a shown view. Most of what they check goes in through
 * setDocument, as a full detail, a row of the sales list or both, and comes back as label texts
 * found by object name, so renaming a label or changing its Spanish wording breaks them. Shared
 * print status and stored settings outlive a single test, so the tests that depend on them set
 * them first.
 */
#include "SalesFixture.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "printing/InvoicePrintTemplate.h"
#include "sales/InvoicePaperView.h"
#include "core/DisplayFormat.h"
#include <QApplication>
#include "sales/InvoiceEditView.h"
#include "sales/PaperLine.h"
#include "sales/InvoicePrinter.h"
#include "printing/PrintTypes.h"
#include "support/AwaitTask.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include "app/MainShellController.h"
#include "pos/CounterController.h"
#include "support/QtWait.h"

namespace salestest {
namespace {

TEST(InvoicePaperRules, ChangeGivenBackIsToldApartFromPayments)
{
    // Numbers and strings follow different rules: the number 2 counts as yes, but the string "2"
    // does not. Among strings, "1", "yes" and "TRUE" in capitals count.
    const QList<QPair<QJsonValue, bool>> cases = {
        {1, true}, {2, true}, {true, true}, {"1", true}, {"TRUE", true}, {"yes", true},
        {0, false}, {false, false}, {"2", false}, {"no", false}, {QJsonValue(QJsonValue::Undefined), false},
    };
    for (const auto& [value, expected] : cases) {
        // The Undefined case stands for a payment that has no is_return key at all, so the key is
        // left out and the answer must be false.
        QJsonObject entry{{"amount", 5}};
        if (!value.isUndefined())
            entry.insert("is_return", value);
        EXPECT_EQ(InvoicePaperView::isReturnPayment(entry), expected) << QJsonDocument(entry).toJson().constData();
    }
    // Numbers and numeric strings add up alike: 60 + "40.00" = 100. The 5 of change is left out
    // altogether, neither added (105) nor taken off (95).
    const QJsonObject record{{"payment_lines", QJsonArray{QJsonObject{{"amount", 60}}, QJsonObject{{"amount", "40.00"}},
                                                          QJsonObject{{"amount", 5}, {"is_return", 1}}}}};
    EXPECT_DOUBLE_EQ(InvoicePaperView::paidOf(record), 100);
    // A payment without a readable amount leaves the paid sum unknown.
    const QJsonObject unreadable{{"payment_lines", QJsonArray{QJsonObject{{"amount", 60}}, QJsonObject{{"amount", " 7"}}}}};
    // The leading space in " 7" is enough to make an amount unreadable. The result is NaN, which
    // equals nothing, not even itself, so it has to be tested with isnan.
    EXPECT_TRUE(std::isnan(InvoicePaperView::paidOf(unreadable)));
}

TEST(InvoicePaperRules, DatesLabelsAndStatus)
{
    const QString withTime = InvoicePaperView::prettyDate("2024-03-05 14:30:00");
    // Only the start and the end of the text are pinned, which leaves the wording between the
    // month and the time open.
    EXPECT_TRUE(withTime.startsWith("5 mar")) << withTime.toStdString();
    EXPECT_TRUE(withTime.endsWith(", 14:30")) << withTime.toStdString();
    // The fraction and the Z are accepted but do not shift the hour: 14:30 stays 14:30 and is not
    // converted to local time.
    EXPECT_EQ(InvoicePaperView::prettyDate("2024-03-05T14:30:00.000000Z"), withTime);
    EXPECT_EQ(InvoicePaperView::prettyDate("2024-03-05T14:30:00"), withTime);
    // A date without a time must not gain an invented 00:00.
    EXPECT_FALSE(InvoicePaperView::prettyDate("2024-03-05").contains(":"));
    // Text in a form the function does not read comes back unchanged rather than as a dash, so the
    // reader still sees what was stored.
    EXPECT_EQ(InvoicePaperView::prettyDate("05/03/2024"), "05/03/2024");
    EXPECT_EQ(InvoicePaperView::prettyDate("  "), "—");
    // The dash maps to itself, so text that has already been formatted can go through again.
    EXPECT_EQ(InvoicePaperView::prettyDate("—"), "—");

    EXPECT_EQ(InvoicePaperView::payLabel("partial"), "Parcial");
    EXPECT_EQ(InvoicePaperView::payLabel("overdue"), "Pendiente");
    // A status without a label of its own is shown as its raw code; only an empty one becomes the
    // dash.
    EXPECT_EQ(InvoicePaperView::payLabel("refunded"), "refunded");
    EXPECT_EQ(InvoicePaperView::payLabel(""), "—");
    // The quotation flag is looked at before the status, so a draft quotation reads "Cotización"
    // and not "Borrador".
    EXPECT_EQ(InvoicePaperView::statusLabel({{"is_quotation", 1}, {"status", "draft"}}), "Cotización");
    EXPECT_EQ(InvoicePaperView::statusLabel({{"status", "draft"}}), "Borrador");
    // The status is compared with its case: "DRAFT" is not a draft and falls through to "Final",
    // just as an empty record does.
    EXPECT_EQ(InvoicePaperView::statusLabel({{"status", "DRAFT"}}), "Final");
    EXPECT_EQ(InvoicePaperView::statusLabel({}), "Final");
}

class InvoicePaperTest : public SalesFixture
{
protected:
    void SetUp() override
    {
        SalesFixture::SetUp();
        // The template is one shared object, so a status set by an earlier test would still be
        // there. It is cleared before the view is built.
        InvoicePrintTemplate::shared().setLastStatus(QString());
        session = std::make_unique<AuthSession>();
        paper = std::make_unique<InvoicePaperView>(*session, nav);
        paper->resize(1000, 900);
        // Qt reports a child as visible only when its parents are shown too, so without this the
        // isVisible check on the empty page would fail.
        paper->show();
    }

    // The search goes through the whole widget tree and takes in hidden labels as well, so an
    // empty list means that no such label was made, not that it is out of sight.
    QStringList texts(const char* name) const
    {
        QStringList out;
        for (QLabel* label : paper->findChildren<QLabel*>(QLatin1String(name)))
            out << label->text();
        return out;
    }
    // When there is not exactly one match, the count comes back as text, such as "<0 labels>". A
    // failed comparison then tells a missing label from a repeated one, and a label with empty
    // text from no label at all.
    QString one(const char* name) const
    {
        const QStringList all = texts(name);
        return all.size() == 1 ? all.first() : QStringLiteral("<%1 labels>").arg(all.size());
    }

    // Members are destroyed in reverse order, so the view goes before the session and the
    // navigator it was built with. Keep this order when adding members.
    AppNav nav;
    std::unique_ptr<AuthSession> session;
    std::unique_ptr<InvoicePaperView> paper;
};

TEST_F(InvoicePaperTest, WithoutASaleOnlyTheHintShows)
{
    EXPECT_TRUE(paper->findChild<QWidget*>("invoiceEmpty")->isVisible());
    EXPECT_EQ(one("invoiceEmptyHint"), "Seleccione una venta a la izquierda para ver la factura del sistema.");
    // isHidden asks about the label's own flag, whatever its parents do, so it shows that the
    // label itself was put away.
    EXPECT_TRUE(paper->findChild<QLabel*>("invoiceEmptyStatus")->isHidden());
    // No setDocument call follows: the open view has to pick up the new status by itself and show
    // it as words, not as the key.
    InvoicePrintTemplate::shared().setLastStatus("print.systemFormat");
    EXPECT_FALSE(paper->findChild<QLabel*>("invoiceEmptyStatus")->isHidden());
    EXPECT_EQ(one("invoiceEmptyStatus"), "Formato de impresión del sistema");
}

TEST_F(InvoicePaperTest, APaperShowsItsHeaderTilesLinesPaymentsAndTotals)
{
    // Stored so that the second sale line, which has a variation id and a blank product_name, can
    // get its name from the catalogue.
    CatalogItem known;
    known.productId = 15;
    known.variationId = 150;
    known.name = "Funda de silicona";
    AppDatabase::shared().upsertCatalogItem(known, std::nullopt);
    const QJsonObject detail{
        {"id", 77}, {"invoice_no", "F-77"}, {"payment_status", "partial"}, {"transaction_date", "2024-03-05 14:30:00"},
        {"business_name", "<b>Tienda</b>"}, {"location", QJsonObject{{"name", "Sucursal Centro"}}},
        {"contact", QJsonObject{{"supplier_business_name", "Distribuidora"}, {"mobile", "6000-0000"}}},
        {"contact_name", "No se usa"},
        {"final_total", 100}, {"total_before_tax", 89.29}, {"discount_amount", 5}, {"tax_amount", 0.0005},
        {"__warranties", QJsonObject{{"7", "Garantía 90 días"}}},
        {"sell_lines", QJsonArray{
            QJsonObject{{"id", 900}, {"product_name", "Cable"}, {"quantity", 2}, {"unit_price_inc_tax", 11.5}, {"unit_price", 10}, {"warranty_id", 7}},
            QJsonObject{{"product_name", ""}, {"name", "Funda"}, {"variation_id", 150}, {"quantity", 1}, {"unit_price", 10}},
            QJsonObject{{"product_id", 16}, {"quantity", 1}, {"unit_price", 3}},
            QJsonObject{{"quantity", 1}}}},
        {"payment_lines", QJsonArray{QJsonObject{{"method", "Card"}, {"amount", 40}, {"paid_on", "2024-03-05 15:00:00"}},
                                     QJsonObject{{"method", "cash"}, {"amount", 5}, {"is_return", "yes"}}}},
        {"additional_notes", ""}, {"sale_note", "no se muestra"},
    };
    paper->setDocument(detail, std::nullopt, QString("t"));

    EXPECT_EQ(one("invoiceKind"), "Factura de venta");
    EXPECT_EQ(one("invoiceNumber"), "F-77");
    EXPECT_EQ(one("invoicePayPill"), "Parcial");
    EXPECT_EQ(one("paperBusiness"), "<b>Tienda</b>") << "server text is shown as it is";
    // By default a QLabel guesses the format and would draw the tags as bold text, so the format
    // is checked along with the string.
    EXPECT_EQ(paper->findChild<QLabel*>("paperBusiness")->textFormat(), Qt::PlainText);
    // The supplier's business name in the contact object wins over the contact_name beside it.
    EXPECT_EQ(one("paperCustomer"), "Distribuidora");
    EXPECT_EQ(one("paperCobro"), "Parcial");
    EXPECT_TRUE(texts("paperSerial").isEmpty());
    EXPECT_EQ(one("tileTotalValue"), "$100.00");
    EXPECT_EQ(one("tilePaidValue"), "$40.00");
    // 100 - 40 = 60: the 5 of change does not count as paid, or 55 would show here.
    EXPECT_EQ(one("tilePendingValue"), "$60.00");
    // The four lines walk down the name's fallbacks: the line's own product_name, the catalogue
    // name (ahead of the line's "name", here "Funda"), the product id, and last a general word.
    EXPECT_EQ(texts("lineName"), (QStringList{"Cable", "Funda de silicona", "Producto #16", "Ítem"}));
    EXPECT_EQ(texts("lineWarranty"), QStringList{"Garantía 90 días"});
    // The first three cells belong to the first line: quantity, price, total. The price with tax
    // is used, not the unit_price of 10, so 2 x 11.50 = 23.00.
    EXPECT_EQ(texts("lineCell").mid(0, 3), (QStringList{"2", "$11.50", "$23.00"}));
    EXPECT_EQ(texts("paymentAmount"), QStringList{"$40.00"});
    EXPECT_EQ(texts("changeAmount"), QStringList{QStringLiteral("-$5.00")});
    EXPECT_EQ(one("total_beforeTax"), "$89.29");
    // Without a discount_type the 5 is taken as money, not as a percentage.
    EXPECT_EQ(one("total_discount"), "-$5.00");
    // A tax of 0.0005 would print as $0.00, so its row is left out.
    EXPECT_TRUE(texts("total_tax").isEmpty());
    EXPECT_EQ(one("paperVerdict"), "Falta $60.00");
    // The bar counts in thousandths: 40 of 100 paid gives 400.
    EXPECT_EQ(paper->findChild<QProgressBar*>("paperProgress")->value(), 400);
    EXPECT_TRUE(texts("paperNoteText").isEmpty()) << "an empty additional note hides the note";
}

// A percentage off the invoice, as the server keeps it, shows as the money
// it took off the lines.
TEST_F(InvoicePaperTest, APercentageOffTheInvoiceShowsAsMoney)
{
    paper->setDocument(QJsonObject{{"id", 80}, {"invoice_no", "F-80"}, {"final_total", 48.15}, {"total_before_tax", 50},
                                   {"discount_type", "percentage"}, {"discount_amount", 10}, {"tax_amount", 3.15},
                                   {"sell_lines", QJsonArray{QJsonObject{{"product_name", "Funda"}, {"quantity", 2},
                                                                         {"unit_price_inc_tax", 25}}}}},
                       std::nullopt, QString("t"));
    // 10 percent of the 50 before tax is 5. The record agrees: 50 - 5 + 3.15 = 48.15. Printing
    // discount_amount as it stands would show 10.
    EXPECT_EQ(one("total_discount"), "-$5.00");
    EXPECT_EQ(one("total_tax"), "$3.15");
}

// A figure the server did not give, or gave beyond what money can be, is
// shown as missing on the invoice: tiles, lines, payments and totals, and
// the verdict makes up no balance.
TEST_F(InvoicePaperTest, MissingAndAbsurdAmountsShowADash)
{
    // Being a finite number is not enough: -1e20 and 1e300 both fit a double, yet neither may be
    // shown as money. Strings and real JSON numbers are both tried.
    const QList<QJsonValue> hostile = {QStringLiteral("1e308"), QStringLiteral("-1e300"), QStringLiteral("-1e20"),
                                       QStringLiteral("NaN"),   QStringLiteral("Infinity"), 1e300,
                                       QStringLiteral("doce")};
    const QString dash = QStringLiteral("\u2014");
    for (const QJsonValue& v : hostile) {
        // A JSON document holds an array or an object at its top, so the bare value is wrapped in
        // an array to print it in the trace.
        SCOPED_TRACE(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString());
        const QJsonObject detail{
            {"id", 78}, {"invoice_no", "F-78"}, {"payment_status", "paid"}, {"transaction_date", "2024-03-05 14:30:00"},
            {"final_total", v}, {"total_before_tax", v}, {"tax_amount", v},
            {"sell_lines", QJsonArray{QJsonObject{{"product_name", "Cable"}, {"quantity", 1}, {"unit_price_inc_tax", v}}}},
            {"payment_lines", QJsonArray{QJsonObject{{"method", "cash"}, {"amount", v}}}},
        };
        paper->setDocument(detail, std::nullopt, QString("t"));
        // The record says "paid", yet the verdict must stay a dash: the status alone does not
        // settle an account whose figures cannot be read.
        for (const char* name : {"tileTotalValue", "tilePaidValue", "tilePendingValue", "paymentAmount",
                                 "total_beforeTax", "total_tax", "total_total", "total_paid", "total_due", "paperVerdict"})
            EXPECT_EQ(one(name), dash) << name;
        // The first cell is the quantity, which is still readable; only the price and the line
        // total turn into dashes.
        EXPECT_EQ(texts("lineCell").mid(1, 2), (QStringList{dash, dash}));
    }
    // null: given as nothing, the same.
    paper->setDocument(QJsonObject{{"id", 79}, {"invoice_no", "F-79"}, {"final_total", QJsonValue::Null}}, std::nullopt,
                       QString("t"));
    EXPECT_EQ(one("tileTotalValue"), dash);
    EXPECT_EQ(one("total_total"), dash);
}

TEST_F(InvoicePaperTest, SettledSalesAndTheSaleRecordWhenTheDetailIsAnotherSale)
{
    InvoiceSale sale;
    sale.id = 5;
    sale.invoiceNo = "F-5";
    sale.contactName = "Lista";
    sale.paymentStatus = "paid";
    sale.raw = QJsonObject{{"id", 5}, {"final_total", 0}, {"payment_lines", QJsonArray{QJsonObject{{"amount", 10}}}}};
    // With no detail given, the view draws from the list row: the number and the customer come
    // from the sale's own fields, as raw holds neither.
    paper->setDocument(std::nullopt, sale, std::nullopt);
    EXPECT_EQ(one("paperCustomer"), "Lista");
    EXPECT_EQ(one("invoiceNumber"), "F-5");
    // 10 was paid on a total of 0, and the pending sum stops at zero instead of showing -$10.00.
    EXPECT_EQ(one("tilePendingValue"), "$0.00");
    EXPECT_EQ(one("paperVerdict"), "Cuenta cubierta");
    // With a total of 0 there is no share to work out, so the bar stays at 0 even though the
    // account is covered.
    EXPECT_EQ(paper->findChild<QProgressBar*>("paperProgress")->value(), 0);
    EXPECT_EQ(paper->liveDetail()->value("id").toInt(), 5);

    // The two ids differ on purpose, 6 in the detail and 5 in the row: sourceRecord still gives
    // the detail, while liveDetail, the record to act on, goes back to the row.
    paper->setDocument(QJsonObject{{"id", 6}, {"final_total", 100}}, sale, std::nullopt);
    EXPECT_EQ(paper->liveDetail()->value("id").toInt(), 5) << "a detail of another sale is not acted on";
    EXPECT_EQ(paper->sourceRecord().value("id").toInt(), 6);
}

// A sale still to be sent, its sending failed: "Cobro" says what was paid
// (never "failed"), the header does not call it synced, and its paper says
// "Pagada" where the server's code was printed.
TEST_F(InvoicePaperTest, ASaleStillToBeSentIsNeitherSyncedNorFailedInItsPayment)
{
    InvoicePrintTemplate::shared().setLastStatus("print.savedFormat");
    InvoiceSale sale;
    // A negative id marks a sale the server does not have yet. Here paymentStatus holds the
    // outcome of the sending, and paidState holds what the customer paid.
    sale.id = -4;
    sale.invoiceNo = "FACAPP0004";
    sale.contactName = "Ana";
    sale.total = 17;
    sale.paymentStatus = "failed";
    sale.paidState = "paid";
    sale.raw = QJsonObject{{"id", -4}, {"final_total", 17}, {"payment_lines", QJsonArray{QJsonObject{{"amount", 17}}}}};
    paper->setDocument(std::nullopt, sale, std::nullopt);
    EXPECT_EQ(one("paperCobro"), "Pagada");
    EXPECT_TRUE(texts("invoiceSynced").isEmpty());

    sale.paymentStatus = "paid";
    sale.paidState.clear();
    // Only the sale's own id changes; raw keeps its -4, so the synced mark must not be read from
    // raw.
    sale.id = 4;
    paper->setDocument(std::nullopt, sale, std::nullopt);
    EXPECT_EQ(texts("invoiceSynced"), QStringList{"Sincronizada"});

    // The printed paper is built by the template and not by the view, so its wording needs a check
    // of its own.
    const QString html = InvoicePrintTemplate::shared().html(
        std::nullopt, QJsonObject{{"invoice_no", "F-4"}, {"payment_status", "paid"}, {"final_total", 17}});
    EXPECT_TRUE(html.contains(QStringLiteral("<b>Pago</b> Pagada"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>Pago</b> paid")));
}

TEST_F(InvoicePaperTest, RepairOrderFoldsUnmarkedPointsAndListsDefects)
{
    // true and "1" are passed and false is failed. The other four values ("x", empty, null and
    // "n/a") are unmarked, even though three of them are strings.
    QJsonObject repair{{"id", 9}, {"invoice_no", "R-9"}, {"sub_type", "repair"}, {"repair_serial_no", ""},
                       {"repair_checklist", QJsonObject{{"Pantalla", true}, {"Cámara", "1"}, {"Altavoz", false},
                                                        {"Wifi", "x"}, {"Bluetooth", ""}, {"Huella", QJsonValue()}, {"Red", "n/a"}}},
                       {"repair_defects", QJsonArray{"Pantalla rota", "No carga"}}};
    paper->setDocument(repair, std::nullopt, std::nullopt);
    EXPECT_EQ(one("invoiceKind"), "Orden de reparación");
    EXPECT_EQ(one("paperSerial"), "") << "an empty serial still shows its row";
    // A QJsonObject hands out its keys sorted, which would put the failed "Altavoz" first. The
    // expected order has the passed points ahead of the failed one.
    EXPECT_EQ(texts("repairWord"), (QStringList{"OK", "OK", "Falla"}));
    auto* toggle = paper->findChild<QPushButton*>("repairToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "4 sin novedad");
    EXPECT_TRUE(texts("repairHint").isEmpty());
    EXPECT_EQ(texts("repairDefect"), (QStringList{"• Pantalla rota", "• No carga"}));
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCoreApplication::processEvents();
    // The button is looked up again after the click, because a redraw may have replaced it and the
    // old pointer could be dangling.
    EXPECT_EQ(paper->findChild<QPushButton*>("repairToggle")->text(), "Ocultar N/A");
    // Unfolded, all points are listed: 3 marked and 4 unmarked.
    EXPECT_EQ(texts("repairWord").size(), 7);

    repair.insert("repair_checklist", QJsonObject{{"Wifi", "x"}});
    repair.insert("sub_type", "Repair");
    paper->setDocument(repair, std::nullopt, std::nullopt);
    EXPECT_TRUE(texts("repairWord").isEmpty()) << "only \"repair\" makes a repair order";
    repair.insert("sub_type", "repair");
    repair.insert("repair_checklist", QJsonObject{{"Wifi", "x"}, {"Red", "y"}, {"Sim", "z"}});
    paper->setDocument(repair, std::nullopt, std::nullopt);
    // The fold survives a redraw: still showing all.
    EXPECT_EQ(paper->findChild<QPushButton*>("repairToggle")->text(), "Ocultar N/A");
    QTest::mouseClick(paper->findChild<QPushButton*>("repairToggle"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(paper->findChild<QPushButton*>("repairToggle")->text(), "3 sin novedad");
    // The hint belongs to a folded list with nothing marked, which would otherwise look empty.
    // Earlier, three marked points were enough to keep it away.
    EXPECT_EQ(one("repairHint"), "Ningún punto marcado como falla o aprobado. El resto es N/A.");
    EXPECT_TRUE(texts("repairWord").isEmpty());
}

// Who sees Edit and Pay, and when they work.
TEST_F(InvoicePaperTest, ActionsFollowPermissionsPaidStateAndServerId)
{
    // The permissions are what is tested here, so the stored admin flag is switched off first.
    QSettings().setValue("orbelpos_is_admin", false);
    // "listed" is the payment status on the list row and "recorded" the one in the record, so the
    // two can disagree. The flags are the expected results.
    struct Case {
        const char* name;
        QStringList permissions;
        QString listed;
        QString recorded;
        qint64 id;
        bool editShown, editEnabled, payShown, payEnabled;
    };
    // Edit disappears when either status says paid, in whatever case, unless edit_paid_invoice is
    // held. Being shown and being enabled are separate: a hidden Edit can still count as enabled.
    // The last two rows set the id limits: -3 disables both actions, while 0 disables only Pay.
    const QList<Case> cases = {
        {"seller, due", {"sell.update"}, "due", "due", 7, true, true, true, true},
        {"seller, row paid", {"sell.update"}, "PAID", "due", 7, false, true, true, true},
        {"seller, record paid", {"sell.update"}, "due", "Paid", 7, false, true, true, true},
        {"seller with paid rights", {"sell.update", "edit_paid_invoice"}, "paid", "paid", 7, true, true, true, true},
        {"cashier", {"sell.payments"}, "paid", "paid", 7, false, true, true, true},
        {"viewer", {"sell.view"}, "due", "due", 7, false, true, false, true},
        {"unsent sale", {"sell.update"}, "queued", "", -3, true, false, true, false},
        {"id 0", {"sell.update"}, "due", "due", 0, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().setValue("orbelpos_permissions",
                             QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(c.permissions)).toJson(QJsonDocument::Compact)));
        // The session and the view are built anew after the settings are written, so that each
        // case starts from its own permissions.
        session = std::make_unique<AuthSession>();
        paper = std::make_unique<InvoicePaperView>(*session, nav);
        InvoiceSale sale;
        sale.id = c.id;
        sale.invoiceNo = "F";
        sale.paymentStatus = c.listed;
        sale.raw = QJsonObject{{"id", c.id}, {"payment_status", c.recorded}};
        paper->setDocument(sale.raw, sale, QString("t"));
        const InvoicePaperView::Actions a = paper->actions();
        EXPECT_EQ(a.editShown, c.editShown);
        EXPECT_EQ(a.editEnabled, c.editEnabled);
        EXPECT_EQ(a.payShown, c.payShown);
        EXPECT_EQ(a.payEnabled, c.payEnabled);
        // An action that is not shown has no button at all, so the test looks for a null pointer
        // rather than a hidden widget.
        EXPECT_EQ(paper->findChild<QToolButton*>("invoiceEdit") != nullptr, c.editShown);
        EXPECT_EQ(paper->findChild<QToolButton*>("invoicePay") != nullptr, c.payShown);
        // Sending depends on none of this and stays enabled even for the unsent sale.
        EXPECT_TRUE(paper->findChild<QToolButton*>("invoiceSend")->isEnabled());
    }
    // Stored settings outlive the test, so the admin flag is turned on again for those that
    // follow.
    QSettings().setValue("orbelpos_is_admin", true);
}

// A line given away (all of its price off) is shown at 0 on the invoice pane.
TEST_F(InvoicePaperTest, ALineGivenAwayIsShownAtZero)
{
    const QJsonObject record{{"final_total", 20},
                             {"sell_lines", QJsonArray{QJsonObject{{"product_name", "Regalo"}, {"quantity", 1}, {"unit_price", 10},
                                                                   {"unit_price_inc_tax", 0}, {"line_discount_type", "percentage"},
                                                                   {"line_discount_amount", 100}},
                                                       QJsonObject{{"product_name", "Funda"}, {"quantity", 1}, {"unit_price", 20},
                                                                   {"unit_price_inc_tax", 20}}}}};
    const QList<PaperLine> lines = PaperLine::fromRecord(record);
    ASSERT_EQ(lines.size(), 2);
    // A price with tax of 0 is a real price, not a missing one. Falling back to unit_price would
    // give 10, and the lines would add up to 30 against a final total of 20.
    EXPECT_DOUBLE_EQ(lines.at(0).price, 0);
    EXPECT_DOUBLE_EQ(lines.at(0).lineTotal + lines.at(1).lineTotal, 20);
}

// A sale known from the list (its total paid, no payment lines): the
// payments editor opens on the sale read whole, with what it holds paid;
// offline it does not open on a guess and says why.
TEST_F(InvoicePaperTest, ThePaymentsEditorOpensOnTheSaleReadWholeNeverOnTheListsCopy)
{
    const QJsonArray lines{QJsonObject{{"id", 71}, {"product_id", 1}, {"variation_id", 10}, {"quantity", 1}, {"unit_price", 26}}};
    const QJsonObject listed{{"id", 32},          {"invoice_no", "F-32"},      {"contact_id", 100},
                             {"location_id", 1},  {"final_total", 26},         {"total_paid", 26},
                             {"payment_status", "paid"}, {"sell_lines", lines}};
    // Differs from the list's copy only by its payment line, which the list lacks although it
    // reports 26 as paid.
    QJsonObject whole = listed;
    whole.insert("payment_lines", QJsonArray{QJsonObject{{"id", 901}, {"method", "cash"}, {"amount", 26}}});
    server.on("GET", "sell/32", [whole](const orbel::test::FakeBackend::Request&) {
        return orbel::test::FakeBackend::Reply::json(QJsonObject{{"data", whole}});
    });
    InvoiceSale sale;
    sale.id = 32;
    sale.invoiceNo = "F-32";
    sale.total = 26;
    sale.paymentStatus = "paid";
    sale.raw = listed;
    paper->setDocument(listed, sale, token);
    // The editor opens as a window of its own, not as a child of the view, so it is searched among
    // the top-level widgets. The cast on the null return gives both returns the same type, which
    // the lambda needs.
    const auto editor = [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* view = qobject_cast<InvoiceEditView*>(w); view && view->isVisible())
                return view;
        }
        return static_cast<InvoiceEditView*>(nullptr);
    };

    setOnline(false);
    paper->findChild<QToolButton*>("invoicePay")->click();
    // The answer comes through the event loop, so the test waits for the banner first; only then
    // does the missing editor mean something.
    ORBEL_TRY_VERIFY(one("invoiceBanner").contains(QStringLiteral("conéctate para registrar un pago")));
    EXPECT_EQ(editor(), nullptr);

    setOnline(true);
    paper->findChild<QToolButton*>("invoicePay")->click();
    ORBEL_TRY_VERIFY(editor() != nullptr);
    // One request in all: the offline click never reached the server, and the online one read the
    // sale once.
    EXPECT_EQ(server.requestCount("GET", "sell/32"), 1);
    InvoiceEditView* view = editor();
    EXPECT_EQ(view->findChild<QLabel*>("editStatPaid")->text(), DisplayFormat::money(26));
    // Closed so that the window does not stay open for later tests.
    view->close();
}

TEST_F(InvoicePaperTest, PrintRunsOnceAtATimeAndEditHandsTheSaleToTheCounter)
{
    QJsonObject record{{"id", 31}, {"invoice_no", "F-31"}, {"contact_id", 100}, {"location_id", 1},
                       {"sell_lines", QJsonArray{QJsonObject{{"product_id", 1}, {"variation_id", 10}, {"quantity", 1}, {"unit_price", 5}}}}};
    InvoiceSale sale;
    sale.id = 31;
    sale.invoiceNo = "F-31";
    sale.raw = record;
    paper->setDocument(record, sale, QString("t"));
    QList<InvoicePrinter::Done> jobs;
    // Stands in for the real printing: it keeps the completion callback without calling it, so the
    // job stays unfinished for as long as the test wants.
    InvoicePrinter::setJobRunner([&](const QString&, const QString&, PrintRole, InvoicePrinter::Done done) { jobs << done; });
    paper->print();
    // Comes while the first job is still running and has to be dropped, which leaves one job and
    // not two.
    paper->print();
    ORBEL_TRY_COMPARE(jobs.size(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(paper->actions().printEnabled);
    // Takes the stored callback and calls it, which ends the job; printing must be enabled again
    // at once, with no further wait.
    jobs.first()();
    EXPECT_TRUE(paper->actions().printEnabled);

    // The shell shares the navigator with the view, and that is how the sale reaches the counter.
    // It has to exist before openInPOS runs.
    MainShellController shell(*session, nav);
    orbel::test::awaitTask(paper->openInPOS());
    EXPECT_EQ(shell.pos()->editingSaleId(), std::optional<qint64>(31));
    // The id must be gone from the navigator once taken, or the same sale could be opened for
    // editing again later.
    EXPECT_FALSE(nav.posEditSaleId()) << "the counter took the sale over once";
}

} // namespace
} // namespace salestest
