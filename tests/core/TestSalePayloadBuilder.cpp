/*
 * Checks the JSON record that SalePayloadBuilder::build makes from a sale's kind, lines and
 * payments. Small helpers build an input from drafts and take the sale object out of the result,
 * and the tests compare it, or parts of it, with JSON literals. QJsonObject equality ignores key
 * order but fails on a missing or an extra key, so the exact comparisons also prove which optional
 * keys stay out. Further tests cover lines of a stored sale, drafts made from cart and payment
 * lines, the envelope around the record, and the raw texts of SaleKind.
 */
#include "core/POSCartLine.h"
#include "core/POSPaymentLine.h"
#include "core/SalePayloadBuilder.h"
#include "core/SalePayloadInput.h"
#include "core/SalePayloadResult.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// The same text is expected as the sale's transaction_date and as each payment's paid_on, since
// the payment drafts carry no date.
const QString kDate = QStringLiteral("2024-05-17 14:03:09");

// A broken literal is reported with EXPECT, because gtest's ASSERT macros return without a value
// and cannot be used in a function that returns one. The test is then marked failed and goes on
// with an empty object.
QJsonObject parse(const char* json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return doc.object();
}

// Compact JSON for failure messages, and for checks where the written form matters, such as 1
// against true.
std::string text(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// Without note, warranty or discount, such a line is sent with its four basic keys alone.
SaleLineDraft plainLine(double quantity = 1, double unitPrice = 10)
{
    return SaleLineDraft(7, 70, quantity, unitPrice, QString(), std::nullopt, QStringLiteral("fixed"), 0);
}

// The invoice discount starts as fixed 0. Tests that need another one change the returned input's
// fields before building.
SalePayloadInput saleInput(SaleKind kind, QList<SaleLineDraft> lines, QList<SalePaymentDraft> payments)
{
    return SalePayloadInput(3, 41, QStringLiteral("orbelpos-mac"), QStringLiteral("0003-000125"), kDate, kind,
                            std::move(lines), std::move(payments), QStringLiteral("fixed"), 0);
}

QJsonObject built(const SalePayloadInput& in)
{
    return SalePayloadBuilder::build(in).sale;
}

TEST(SalePayloadBuilderTest, FinalSaleWithOneCashPaymentGivesTheExactRecord)
{
    const QJsonObject sale = built(saleInput(SaleKind::final, {plainLine()},
                                             {SalePaymentDraft(std::nullopt, QStringLiteral("cash"), std::nullopt, 10)}));
    const QJsonObject expected = parse(R"({
        "type": "sell", "location_id": 3, "contact_id": 41, "status": "final",
        "source": "orbelpos-mac", "invoice_no": "0003-000125",
        "transaction_date": "2024-05-17 14:03:09",
        "products": [{"product_id": 7, "variation_id": 70, "quantity": 1, "unit_price": 10}],
        "discount_type": "fixed", "discount_amount": 0,
        "payments": [{"amount": 10, "method": "cash", "paid_on": "2024-05-17 14:03:09"}]
    })");
    EXPECT_EQ(sale, expected) << text(sale);
}

// Status alone does not tell the kinds apart: a quotation is a draft with is_quotation, and a
// suspended sale is final with is_suspend. The other kinds must leave both keys out rather than
// send them as false.
TEST(SalePayloadBuilderTest, EachKindSetsStatusAndItsOwnFlag)
{
    struct Case {
        SaleKind kind;
        const char* status;
        bool quotationFlag;
        bool suspendFlag;
    };
    const Case cases[] = {
        {SaleKind::final, "final", false, false},
        {SaleKind::draft, "draft", false, false},
        {SaleKind::quotation, "draft", true, false},
        {SaleKind::suspend, "final", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.kind).toStdString());
        const QJsonObject sale = built(saleInput(c.kind, {plainLine()}, {}));
        EXPECT_EQ(sale.value(QStringLiteral("status")).toString(), QLatin1String(c.status));
        EXPECT_EQ(sale.contains(QStringLiteral("is_quotation")), c.quotationFlag);
        EXPECT_EQ(sale.contains(QStringLiteral("is_suspend")), c.suspendFlag);
        if (c.quotationFlag) {
            EXPECT_TRUE(sale.value(QStringLiteral("is_quotation")).isBool());
            EXPECT_TRUE(sale.value(QStringLiteral("is_quotation")).toBool());
        }
        if (c.suspendFlag) {
            // Compared as text to pin the number 1: a JSON true would be written as {"s":true},
            // unlike is_quotation, which has to be a real boolean.
            EXPECT_EQ(text(QJsonObject{{QStringLiteral("s"), sale.value(QStringLiteral("is_suspend"))}}),
                      R"({"s":1})");
        }
        // The 10 are the keys of the exact record above without payments, as no payment is passed
        // here. A flag adds one, so any other stray key fails the count.
        EXPECT_EQ(sale.size(), 10 + (c.quotationFlag || c.suspendFlag ? 1 : 0)) << text(sale);
    }
}

// The limit is strict: 0.0001 itself is dropped and 0.0002 is sent. Negative amounts fall below it
// too, and what passes keeps its order.
TEST(SalePayloadBuilderTest, OnlyPaymentsAboveTheThresholdAreSent)
{
    struct Case {
        const char* label;
        QList<double> amounts;
        QList<double> sent;
    };
    const Case cases[] = {
        {"no payments", {}, {}},
        {"only zero", {0}, {}},
        {"tiny, negative and just above", {0.00005, -5, 0.0001, 0.0002}, {0.0002}},
        {"order kept", {4, 0, 6}, {4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QList<SalePaymentDraft> payments;
        for (double amount : c.amounts)
            payments.append(SalePaymentDraft(std::nullopt, QStringLiteral("card"), std::nullopt, amount));
        const QJsonObject sale = built(saleInput(SaleKind::draft, {plainLine()}, payments));
        // When nothing passes the threshold the key must be absent, not an empty array. The
        // contains check matters, since toArray gives an empty array in both cases.
        if (c.sent.isEmpty()) {
            EXPECT_FALSE(sale.contains(QStringLiteral("payments"))) << text(sale);
            continue;
        }
        const QJsonArray sent = sale.value(QStringLiteral("payments")).toArray();
        // ASSERT stops the test here, so the loop below cannot read past the end of c.sent.
        ASSERT_EQ(sent.size(), c.sent.size());
        for (qsizetype i = 0; i < sent.size(); ++i)
            EXPECT_EQ(sent.at(i).toObject().value(QStringLiteral("amount")).toDouble(), c.sent.at(i));
    }
}

// Each payment carries one of the two ids, so the exact comparison shows that one does not bring
// the other along and that an absent id is left out rather than sent as null.
TEST(SalePayloadBuilderTest, PaymentIdsAreSentOnlyWhenPresent)
{
    const QJsonObject sale = built(saleInput(
        SaleKind::final, {plainLine()},
        {SalePaymentDraft(88, QStringLiteral("cash"), std::nullopt, 5),
         SalePaymentDraft(std::nullopt, QStringLiteral("card"), 12, 5)}));
    const QJsonArray payments = sale.value(QStringLiteral("payments")).toArray();
    ASSERT_EQ(payments.size(), 2);
    EXPECT_EQ(payments.at(0).toObject(),
              parse(R"({"amount": 5, "method": "cash", "paid_on": "2024-05-17 14:03:09", "payment_id": 88})"));
    EXPECT_EQ(payments.at(1).toObject(),
              parse(R"({"amount": 5, "method": "card", "paid_on": "2024-05-17 14:03:09", "account_id": 12})"));
}

// A line discount is sent when it is above 0.0001, so 0, 0.0001 and -1 leave out both the type and
// the amount. A note is tested for blankness without its outer white space but sent as typed: "
// sin caja " keeps its spaces, while " \n\t " sends no note key.
TEST(SalePayloadBuilderTest, LineKeysFollowNoteWarrantyAndDiscount)
{
    struct Case {
        const char* label;
        SaleLineDraft line;
        const char* expected;
    };
    const Case cases[] = {
        {"discount 0 not sent", SaleLineDraft(1, 2, 1, 5, QString(), std::nullopt, QStringLiteral("fixed"), 0),
         R"({"product_id":1,"variation_id":2,"quantity":1,"unit_price":5})"},
        {"discount at threshold not sent",
         SaleLineDraft(1, 2, 1, 5, QString(), std::nullopt, QStringLiteral("fixed"), 0.0001),
         R"({"product_id":1,"variation_id":2,"quantity":1,"unit_price":5})"},
        {"negative discount not sent",
         SaleLineDraft(1, 2, 1, 5, QString(), std::nullopt, QStringLiteral("fixed"), -1),
         R"({"product_id":1,"variation_id":2,"quantity":1,"unit_price":5})"},
        {"fixed 0.5 sent", SaleLineDraft(1, 2, 1, 5, QString(), std::nullopt, QStringLiteral("fixed"), 0.5),
         R"({"product_id":1,"variation_id":2,"quantity":1,"unit_price":5,
             "discount_type":"fixed","discount_amount":0.5})"},
        {"blank note not sent",
         SaleLineDraft(1, 2, 1, 5, QStringLiteral(" \n\t "), std::nullopt, QStringLiteral("fixed"), 0),
         R"({"product_id":1,"variation_id":2,"quantity":1,"unit_price":5})"},
        {"note sent untrimmed",
         SaleLineDraft(1, 2, 1, 5, QStringLiteral(" sin caja "), std::nullopt, QStringLiteral("fixed"), 0),
         R"({"product_id":1,"variation_id":2,"quantity":1,"unit_price":5,"note":" sin caja "})"},
        {"warranty sent", SaleLineDraft(1, 2, 2.5, 5, QString(), 9, QStringLiteral("fixed"), 0),
         R"({"product_id":1,"variation_id":2,"quantity":2.5,"unit_price":5,"warranty_id":9})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QJsonObject sale = built(saleInput(SaleKind::final, {c.line}, {}));
        const QJsonArray products = sale.value(QStringLiteral("products")).toArray();
        ASSERT_EQ(products.size(), 1);
        EXPECT_EQ(products.at(0).toObject(), parse(c.expected)) << text(products.at(0).toObject());
    }
}

// A line of a stored sale goes back whole, named by its id, with only what
// was changed written over it, under the line's own names too.
TEST(SalePayloadBuilderTest, StoredLineGoesBackWithOnlyItsChanges)
{
    // The stored record has names a new line does not use, line_discount_type and
    // line_discount_amount, and fields the draft does not know, such as lot_no_line_id, which must
    // survive the round trip.
    const QJsonObject stored = parse(R"({"id":81,"product_id":1,"variation_id":2,"quantity":1,"unit_price":5,
        "unit_price_inc_tax":0,"line_discount_type":"fixed","line_discount_amount":1,"lot_no_line_id":4})");
    // As the counter loads it: the price without tax, the discount of 1.
    const SaleLineDraft loaded(1, 2, 1, 5, QString(), std::nullopt, QStringLiteral("fixed"), 1);
    struct Case {
        const char* label;
        SaleLineDraft now;
        const char* expected;
    };
    // The unchanged row gains sell_line_id but no discount_type or discount_amount, although its
    // discount is 1, because nothing differs from what was loaded. A change is written under both
    // sets of names. Taking the discount off must send an explicit 0: leaving the keys out, as a
    // new line does, would let the stored amount of 1 stand. unit_price_inc_tax stays 0 even when
    // the price goes from 5 to 6.
    const Case cases[] = {
        {"unchanged", loaded,
         R"({"id":81,"sell_line_id":81,"product_id":1,"variation_id":2,"quantity":1,"unit_price":5,
             "unit_price_inc_tax":0,"line_discount_type":"fixed","line_discount_amount":1,"lot_no_line_id":4})"},
        {"discount and price changed",
         SaleLineDraft(1, 2, 3, 6, QString(), std::nullopt, QStringLiteral("percentage"), 10),
         R"({"id":81,"sell_line_id":81,"product_id":1,"variation_id":2,"quantity":3,"unit_price":6,
             "unit_price_inc_tax":0,"discount_type":"percentage","discount_amount":10,
             "line_discount_type":"percentage","line_discount_amount":10,"lot_no_line_id":4})"},
        {"discount taken off", SaleLineDraft(1, 2, 1, 5, QString(), std::nullopt, QStringLiteral("fixed"), 0),
         R"({"id":81,"sell_line_id":81,"product_id":1,"variation_id":2,"quantity":1,"unit_price":5,
             "unit_price_inc_tax":0,"discount_amount":0,"line_discount_type":"fixed","line_discount_amount":0,
             "lot_no_line_id":4})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SaleLineDraft line = c.now;
        line.stored = stored;
        // The fields as they were on loading are the base for finding changes. They come from the
        // loaded draft and not from the stored record, whose names differ, so that like is
        // compared with like.
        line.opened = SalePayloadBuilder::lineFields(loaded);
        const QJsonArray products = built(saleInput(SaleKind::final, {line}, {})).value(QStringLiteral("products")).toArray();
        ASSERT_EQ(products.size(), 1);
        EXPECT_EQ(products.at(0).toObject(), parse(c.expected)) << text(products.at(0).toObject());
    }
}

// The price sent is 50 together with the 10 percent discount, not the net 45. Sending 45 with the
// discount would let it be taken off a second time.
TEST(SalePayloadBuilderTest, CartLineSendsThePriceBeforeItsDiscount)
{
    POSCartLine cart(QUuid::createUuid(), 7, 70, QStringLiteral("Funda"), QStringLiteral("F"), 50, std::nullopt, 2,
                     std::nullopt, true, std::nullopt, std::nullopt, QStringLiteral("azul"), 4,
                     QStringLiteral("percentage"), 10);
    const SaleLineDraft line(cart);
    // Name, code and the other display fields of the cart line have no place in the draft.
    // Quantity, price, note, warranty and discount do.
    EXPECT_EQ(line, SaleLineDraft(7, 70, 2, 50, QStringLiteral("azul"), 4, QStringLiteral("percentage"), 10));

    const QJsonObject sale = built(saleInput(SaleKind::final, {line}, {}));
    EXPECT_EQ(sale.value(QStringLiteral("products")).toArray().at(0).toObject(),
              parse(R"({"product_id":7,"variation_id":70,"quantity":2,"unit_price":50,"note":"azul",
                        "warranty_id":4,"discount_type":"percentage","discount_amount":10})"));

    // The payment line's own QUuid is dropped. The 5 and the 2 are its payment id and account id,
    // and they must not change places.
    const POSPaymentLine payment(QUuid::createUuid(), 5, QStringLiteral("yappy"), 2, 12.5);
    EXPECT_EQ(SalePaymentDraft(payment), SalePaymentDraft(5, QStringLiteral("yappy"), 2, 12.5));
}

// Unlike a line's discount, the invoice discount is sent even at 0, and a sale without lines still
// has its products key, holding an empty array.
TEST(SalePayloadBuilderTest, NoLinesGiveAnEmptyProductsArrayAndInvoiceDiscountIsAlwaysSent)
{
    SalePayloadInput in = saleInput(SaleKind::draft, {}, {});
    QJsonObject sale = built(in);
    EXPECT_TRUE(sale.value(QStringLiteral("products")).isArray());
    EXPECT_TRUE(sale.value(QStringLiteral("products")).toArray().isEmpty());
    EXPECT_EQ(sale.value(QStringLiteral("discount_type")).toString(), QStringLiteral("fixed"));
    EXPECT_TRUE(sale.contains(QStringLiteral("discount_amount")));

    in.invoiceDiscountType = QStringLiteral("percentage");
    in.invoiceDiscountAmount = 12.5;
    sale = built(in);
    EXPECT_EQ(sale.value(QStringLiteral("discount_type")).toString(), QStringLiteral("percentage"));
    EXPECT_EQ(sale.value(QStringLiteral("discount_amount")).toDouble(), 12.5);
}

TEST(SalePayloadBuilderTest, EnvelopeHoldsExactlyTheRecord)
{
    SalePayloadResult result = SalePayloadBuilder::build(saleInput(SaleKind::final, {plainLine()}, {}));
    // Added after build, so the comparison below also proves that the envelope is made from the
    // sale as it is when envelope is called, not from a copy kept at build time.
    result.sale.insert(QStringLiteral("change_return"), 2.5);
    const QJsonObject envelope = result.envelope();
    EXPECT_EQ(envelope.keys(), QStringList{QStringLiteral("sells")});
    const QJsonArray sells = envelope.value(QStringLiteral("sells")).toArray();
    ASSERT_EQ(sells.size(), 1);
    EXPECT_EQ(sells.at(0).toObject(), result.sale);
}

// The match is exact: a different case, a leading space or an empty text gives nullopt instead of
// falling back to some kind.
TEST(SaleKindTest, RawTextsRoundTripAndUnknownTextsGiveNoKind)
{
    // Going through rawValue and back proves that the kinds have distinct texts, since two kinds
    // sharing one could not both come back as themselves.
    for (SaleKind kind : {SaleKind::final, SaleKind::draft, SaleKind::quotation, SaleKind::suspend})
        EXPECT_EQ(fromRaw<SaleKind>(rawValue(kind)), kind);
    EXPECT_EQ(rawValue(SaleKind::suspend), QStringLiteral("suspend"));
    for (const char* raw : {"Final", "FINAL", "sale", "", " final"})
        EXPECT_EQ(fromRaw<SaleKind>(QString::fromLatin1(raw)), std::nullopt) << raw;
}

} // namespace
