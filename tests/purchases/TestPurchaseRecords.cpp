/*
 * Checks how purchase data from the server is read, combined and labelled, and how a payment is
 * read from typed text and built for sending. The functions under test are called directly on
 * literal input, so no controller, window or backend is created and no test depends on another.
 * Most server-side cases start as JSON text, pass through one small parsing helper and are
 * compared with plain expected values. Much of the input is deliberately malformed, because the
 * rules pinned here are mainly about when a bad value is skipped, replaced by a fallback or
 * reported as unknown.
 */
#include "core/JSONValue.h"
#include "purchases/PurchaseText.h"
#include "purchases/PurchasesController.h"
#include "purchases/PurchasePayForm.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Malformed text yields an empty object instead of an error, as does a top-level array, so a typo
// in a literal shows up only as an odd result in the test that uses it.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

// Entries that are not objects are dropped one by one without rejecting the list: of {"id":1}, 3,
// "x", null and [1] only the first is counted. A list under another key, such as "purchases", is
// not used when "data" is null.
TEST(PurchaseRecords, ExtractListTakesObjectsOfDataOrOfThePagedData)
{
    struct Case {
        const char* reply;
        int count;
    } cases[] = {
        {R"({"data":[{"id":1},{"id":2}]})", 2},
        {R"({"data":[{"id":1},3,"x",null,[1]]})", 1},
        {R"({"data":[1,2]})", 0},
        {R"({"data":{"data":[{"id":1},{"id":2},{"id":3}]}})", 3},
        {R"({"data":{"data":[]}})", 0},
        {R"({"data":null,"purchases":[{"id":1}]})", 0},
        {R"({"data":"x"})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(PurchasesController::extractList(json(c.reply)).size(), c.count);
    }
}

TEST(PurchaseRecords, MapReadsEachFieldWithItsFallback)
{
    // An id may be a number or numeric text, and 0 is accepted, while "", "4a" and null reject the
    // whole record. An empty contact object still takes precedence over the supplier object, so id
    // 4 falls through to supplier_name and gives "Own", not "X"; a null contact lets the supplier
    // object be used. Fallbacks replace absent values, not empty ones: id 6 keeps its empty name
    // and reference.
    struct Case {
        const char* purchase;
        std::optional<qint64> id;
        const char* supplier;
        const char* refNo;
        // NaN marks a missing total. It never compares equal to itself, so the check goes through
        // sameAmount, not EXPECT_EQ.
        double total;
        const char* payment;
    } cases[] = {
        {R"({"id":"57","contact":{"display_name":"A","name":"B"}})", 57, "A", "PO-57", qQNaN(), "due"},
        {R"({"id":0,"contact":{"name":"B"},"supplier_name":"S"})", 0, "B", "PO-0", qQNaN(), "due"},
        {R"({"id":3,"contact":null,"supplier":{"supplier_business_name":"Biz"}})", 3, "Biz", "PO-3", qQNaN(), "due"},
        {R"({"id":4,"contact":{},"supplier":{"name":"X"},"supplier_name":"Own"})", 4, "Own", "PO-4", qQNaN(), "due"},
        {R"({"id":5,"contact":{}})", 5, "Proveedor", "PO-5", qQNaN(), "due"},
        {R"({"id":6,"contact":{"display_name":""},"ref_no":""})", 6, "", "", qQNaN(), "due"},
        {R"({"id":7,"ref_no":123,"final_total":"12.5","payment_status":"paid"})", 7, "Proveedor", "123", 12.5, "paid"},
        {R"({"id":8,"final_total":" 12"})", 8, "Proveedor", "PO-8", qQNaN(), "due"},
        {R"({"id":""})", std::nullopt, "", "", 0, ""},
        {R"({"id":"4a"})", std::nullopt, "", "", 0, ""},
        {R"({"id":null})", std::nullopt, "", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.purchase);
        const std::optional<RemotePurchase> row = PurchasesController::map(json(c.purchase));
        // Must be an ASSERT: it ends the test before an empty row or an empty expected id could be
        // dereferenced below.
        ASSERT_EQ(row.has_value(), c.id.has_value());
        if (!row)
            continue;
        EXPECT_EQ(row->id, *c.id);
        EXPECT_EQ(row->supplier, QString::fromUtf8(c.supplier));
        EXPECT_EQ(row->refNo, QString::fromUtf8(c.refNo));
        // A total not given, or not readable (" 12"), is missing: NaN.
        EXPECT_TRUE(JSONValue::sameAmount(row->total, c.total)) << row->total;
        EXPECT_EQ(row->paymentStatus, QString::fromUtf8(c.payment));
        EXPECT_EQ(row->raw, json(c.purchase));
    }
    const RemotePurchase dated = *PurchasesController::map(json(R"({"id":1,"transaction_date":"2025-03-05 14:30:00"})"));
    EXPECT_EQ(dated.date, QStringLiteral("2025-03-05 14:30:00"));
    EXPECT_EQ(dated.status, QString());
}

TEST(PurchaseRecords, MergeLetsTheDetailWinAndKeepsRowOnlyKeys)
{
    // The detail has no id, so the mapping at the end succeeds only because the merge keeps the
    // row's id of 1.
    const QJsonObject merged = PurchasesController::mergeDetail(json(R"({"id":1,"ref_no":"A","only_row":true})"),
                                                                json(R"({"ref_no":"B","lines":[]})"));
    EXPECT_EQ(merged.value("ref_no").toString(), QStringLiteral("B"));
    EXPECT_TRUE(merged.value("only_row").toBool());
    EXPECT_TRUE(merged.contains("lines"));
    EXPECT_EQ(PurchasesController::map(merged)->refNo, QStringLiteral("B"));
}

TEST(PurchaseRecords, SoldQuantityAddsNumbersAndNumericText)
{
    EXPECT_EQ(PurchasesController::soldQuantity(std::nullopt), 0);
    EXPECT_EQ(PurchasesController::soldQuantity(json(R"({"id":1})")), 0);
    // Numeric text counts, while the bare 3 and the unreadable "x" add nothing: 1.5 + 2 = 3.5.
    EXPECT_DOUBLE_EQ(PurchasesController::soldQuantity(
                         json(R"({"purchase_lines":[{"quantity_sold":1.5},{"quantity_sold":"2"},3,{"quantity_sold":"x"}]})")),
                     3.5);
}

TEST(PurchaseRecords, PaidSumCountsReturnsNegative)
{
    // The pane and the payment sheet read the same figure.
    const QJsonObject purchase =
        json(R"({"payment_lines":[{"amount":100},{"amount":"30","is_return":1},{"amount":5,"is_return":"x"}]})");
    // The is_return value 1 subtracts, but the text "x" does not mark a return: 100 - 30 + 5 = 75.
    EXPECT_DOUBLE_EQ(PurchasesController::paidSum(purchase), 75);
    // One payment without a readable amount leaves the sum unknown, not 75.
    EXPECT_TRUE(std::isnan(PurchasesController::paidSum(
        json(R"({"payment_lines":[{"amount":100},{"amount":"30","is_return":1},{"amount":"12,5"}]})"))));
}

TEST(PurchaseRecords, LabelsOfStatusesAndMethods)
{
    struct Case {
        // A function pointer lets one table cover the three label functions, which must therefore
        // share this exact signature.
        QString (*fn)(const QString&);
        const char* in;
        const char* out;
    } cases[] = {
        {PurchaseText::payLabel, "PAID", "Pagada"},
        {PurchaseText::payLabel, "partial", "Parcial"},
        {PurchaseText::payLabel, "overdue", "Pendiente"},
        {PurchaseText::payLabel, "refund_pending", "Refund_pending"},
        {PurchaseText::statusLabel, "ordered", "Solicitado"},
        {PurchaseText::statusLabel, "", ""},
        {PurchaseText::statusLabel, "en camino", "En Camino"},
        {PurchaseText::paymentMethod, "CASH", "Efectivo"},
        {PurchaseText::paymentMethod, "", "Pago"},
        {PurchaseText::paymentMethod, "custom pay 1", "Custom Pay 1"},
        {PurchaseText::paymentMethod, "bank_transfer", "Transferencia"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.fn(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
    // The minus sign goes before the currency symbol.
    EXPECT_EQ(PurchaseText::money(-5), QStringLiteral("-$5.00"));
    EXPECT_EQ(PurchaseText::money(1234.5), QStringLiteral("$1,234.50"));
}

TEST(PurchaseRecords, PaymentAmountsReadCommasAndRefuseTheRest)
{
    // The digits after the comma decide its meaning: "12,50" is a decimal 12.5, while "1,500" is
    // one thousand five hundred. Zero is a readable amount, distinct from the empty result for bad
    // text.
    EXPECT_EQ(PurchasePayForm::parseAmount(QStringLiteral("12,50")), 12.5);
    EXPECT_EQ(PurchasePayForm::parseAmount(QStringLiteral("0")), 0.0);
    EXPECT_EQ(PurchasePayForm::parseAmount(QStringLiteral("1,500")), 1500.0);
    for (const char* bad : {"12.5.1", "1.500", " 12", "abc", "", "12a"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(PurchasePayForm::parseAmount(QString::fromUtf8(bad)).has_value());
    }
}

TEST(PurchaseRecords, PaymentObjectSendsOnlyWhatIsFilled)
{
    const QDateTime when(QDate(2025, 3, 5), QTime(14, 30));
    const QJsonObject bare = PurchasesController::paymentObject(50, QStringLiteral("cash"), std::nullopt, {}, {}, when);
    // QJsonObject returns its keys sorted, so the expected list must be alphabetical. The absent
    // account and the empty reference and note leave no keys behind.
    EXPECT_EQ(bare.keys(), (QStringList{"amount", "method", "paid_on"}));
    EXPECT_EQ(bare.value("paid_on").toString(), QStringLiteral("2025-03-05 14:30:00"));
    const QJsonObject full =
        PurchasesController::paymentObject(50, QStringLiteral("card"), 12, QStringLiteral("R1"), QStringLiteral("  "), when);
    EXPECT_EQ(full.value("account_id").toInt(), 12);
    EXPECT_EQ(full.value("payment_ref_no").toString(), QStringLiteral("R1"));
    // A note of spaces counts as filled and is sent untrimmed.
    EXPECT_EQ(full.value("note").toString(), QStringLiteral("  "));
}
