// What counts as a change of a stored sale between the copy an edit was made
// over and the server's sale now: what the cashier and the owner see, never
// the server's time alone, the order it lists lines in, or a key the copy
// kept here does not hold.
#include "core/StoredSaleChanges.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Two lines, $50 paid by card, shipping details, notes and the flags.
QJsonObject sale()
{
    // The total follows from the lines: 50 × 1 + 10 × 2 = 70. The card payment covers 50, so 20 is
    // still owed. The cases below work out their new totals and payments from these figures.
    return QJsonObject{
        {"id", 9601},
        {"invoice_no", "FAC9601"},
        {"location_id", 1},
        {"contact_id", 101},
        {"status", "final"},
        {"is_suspend", 0},
        {"is_quotation", 0},
        {"discount_type", "fixed"},
        {"discount_amount", 0},
        {"shipping_charges", 0},
        {"shipping_details", "Entregar en taller"},
        {"sale_note", "Cliente frecuente"},
        {"final_total", 70},
        {"updated_at", "2026-12-01 10:00:00"},
        {"sell_lines", QJsonArray{QJsonObject{{"id", 71}, {"variation_id", 20}, {"unit_price", 50}, {"quantity", 1}},
                                  QJsonObject{{"id", 72}, {"variation_id", 10}, {"unit_price", 10}, {"quantity", 2}}}},
        {"payment_lines", QJsonArray{QJsonObject{{"id", 901}, {"method", "card"}, {"amount", 50}}}},
    };
}

using Change = std::function<void(QJsonObject&)>;

void addPayment(QJsonObject& s, qint64 id, double amount)
{
    // toArray() returns a copy, so the longer list has to be inserted back or the sale would not
    // change. Were the key absent, the copy would start as an empty array.
    QJsonArray payments = s.value("payment_lines").toArray();
    payments.append(QJsonObject{{"id", id}, {"method", "card"}, {"amount", amount}});
    s.insert("payment_lines", payments);
}

// Each case edits two equal sales, one as the copy kept here and one as the server's, and compares
// what since() reports. any() is wider than the two flags: new shipping details or a new note set
// it while sale and payments stay false.
TEST(StoredSaleChanges, WhatCountsAsAChange)
{
    struct Case {
        const char* name;
        Change opened; // the copy kept here
        Change fresh;  // the server's sale now
        bool any;
        bool sale;
        bool payments;
        const char* said;
    };
    // Leaves a side exactly as sale() built it, so the difference in a case comes from the other
    // side alone.
    const Change none = [](QJsonObject&) {};
    const Case cases[] = {
        {"nothing", none, none, false, false, false, nullptr},
        {"only the stamp moved", none, [](QJsonObject& s) { s.insert("updated_at", "2026-12-02 08:00:00"); },
         false, false, false, nullptr},
        {"lines listed in another order", none,
         [](QJsonObject& s) {
             // The same lines, ids 72 then 71, with their contents untouched: position alone must
             // not count.
             const QJsonArray lines = s.value("sell_lines").toArray();
             s.insert("sell_lines", QJsonArray{lines.at(1), lines.at(0)});
         },
         false, false, false, nullptr},
        {"flags absent on the server", none,
         [](QJsonObject& s) {
             s.remove("is_suspend");
             s.remove("is_quotation");
         },
         false, false, false, nullptr},
        {"flags absent here, held on the server",
         [](QJsonObject& s) {
             // The copy has no is_suspend to compare, so the server's 1 is not reported. In "held
             // on the server" below the copy holds 0, and the same 1 counts as a change of the
             // sale.
             s.remove("is_suspend");
             s.remove("is_quotation");
         },
         [](QJsonObject& s) { s.insert("is_suspend", 1); }, false, false, false, nullptr},
        {"a list's copy without payment lines",
         [](QJsonObject& s) { s.remove("payment_lines"); }, none, false, false, false, nullptr},
        {"a list's copy, paid elsewhere since",
         [](QJsonObject& s) {
             // Without payment lines the copy still knows that 50 was paid. The server's payments
             // come to 50 + 5 = 55, so the expected payment is the difference, $5.00, and not the
             // whole sum.
             s.remove("payment_lines");
             s.insert("total_paid", 50);
         },
         [](QJsonObject& s) { addPayment(s, 905, 5); }, true, false, true, "se registró un pago de $5.00"},
        {"another till's payment", none, [](QJsonObject& s) { addPayment(s, 905, 5); }, true, false, true,
         "se registró un pago de $5.00"},
        {"a line's quantity", none,
         [](QJsonObject& s) {
             QJsonArray lines = s.value("sell_lines").toArray();
             QJsonObject line = lines.at(1).toObject();
             line.insert("quantity", 3);
             lines.replace(1, line);
             s.insert("sell_lines", lines);
             // The second line goes from 2 to 3 units at 10 each, so the total becomes 50 + 30 =
             // 80.
             s.insert("final_total", 80);
         },
         true, true, false, "cambiaron sus productos"},
        {"a line's tax", none,
         [](QJsonObject& s) {
             // The total stays at 70 here, so the change has to be found in the line itself. The
             // copy's line holds neither tax key, yet the case expects a change, unlike the sale's
             // absent flags.
             QJsonArray lines = s.value("sell_lines").toArray();
             QJsonObject line = lines.at(0).toObject();
             line.insert("item_tax", 3.5);
             line.insert("unit_price_inc_tax", 53.5);
             lines.replace(0, line);
             s.insert("sell_lines", lines);
         },
         true, true, false, "cambiaron sus productos"},
        {"the customer", none, [](QJsonObject& s) { s.insert("contact_id", 102); }, true, true, false,
         "cambió su cliente"},
        {"held on the server", none, [](QJsonObject& s) { s.insert("is_suspend", 1); }, true, true, false,
         "cambiaron sus datos"},
        {"the shipping details", none, [](QJsonObject& s) { s.insert("shipping_details", "Recoge en tienda"); },
         true, false, false, "cambiaron los datos de su envío"},
        {"the note", none, [](QJsonObject& s) { s.insert("sale_note", "Pagará el viernes"); }, true, false, false,
         "cambiaron sus notas"},
        {"the invoice discount", none,
         [](QJsonObject& s) {
             s.insert("discount_amount", 7);
             // 70 less the new discount of 7.
             s.insert("final_total", 63);
         },
         true, true, false, "cambió su descuento"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sales are built anew for each case, so one case's edits cannot reach the next.
        QJsonObject opened = sale();
        QJsonObject fresh = sale();
        c.opened(opened);
        c.fresh(fresh);
        const StoredSaleChanges::Changes changes = StoredSaleChanges::since(opened, fresh);
        EXPECT_EQ(changes.any(), c.any) << changes.said.join("; ").toStdString();
        EXPECT_EQ(changes.sale, c.sale);
        EXPECT_EQ(changes.payments, c.payments);
        // A case with nullptr checks no wording. The others look for a part of the joined text, so
        // further sentences beside it do not fail the case.
        if (c.said) {
            EXPECT_TRUE(changes.said.join("; ").contains(QString::fromUtf8(c.said))) << changes.said.join("; ").toStdString();
        }
    }
}

} // namespace
