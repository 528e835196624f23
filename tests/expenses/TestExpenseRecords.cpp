// The record operations of the expenses section: mapping, paid amount,
// completion from the reference tables, detail unwrapping and merging,
// the blank test and the attachment list.
#include "ExpensesFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace expensestest {

namespace {

// Text that does not parse, or whose top level is not an object, becomes an empty object, so a
// typo in a case shows up as missing keys and not as a parse error.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// Runs map() over small server records, each leaving out or contradicting some keys, to fix which
// source wins for a field and what stands in when there is none.
TEST_F(ExpensesFixture, MapFillsEveryFieldWithItsFallbacks)
{
    struct Case {
        const char* json;
        const char* refNo;
        const char* category;
        const char* status;
        bool refund;
        bool recurring;
        double paid;
    };
    // Without "ref_no" the reference is built from the id, unpadded: 17 gives "EP-17". An id sent
    // as text is accepted. The type "expense_refund" makes a refund even beside "is_refund" false,
    // a nested category name beats the flat one, and flags may come as 1, "1" or "yes". With no
    // amount given, a "paid" expense counts its whole total, 40, while a "partial" one counts 0,
    // since its share is unknown.
    const Case cases[] = {
        {R"({"id":17})", "EP-17", "Sin categoría", "due", false, false, 0},
        {R"({"id":"18","ref_no":"G-1","expense_category_name":"Luz","type":"expense_refund","is_refund":false})",
         "G-1", "Luz", "due", true, false, 0},
        {R"({"id":1,"expense_category":{"name":"Agua"},"expense_category_name":"Luz","is_recurring":"yes"})", "EP-1",
         "Agua", "due", false, true, 0},
        {R"({"id":1,"is_recurring":1,"is_refund":"1"})", "EP-1", "Sin categoría", "due", true, true, 0},
        // Paid: "amount_paid" 0 falls to the lines, amounts as text or numbers.
        {R"({"id":1,"amount_paid":0,"payments":[{"amount":"10"},{"amount":5}]})", "EP-1", "Sin categoría", "due",
         false, false, 15},
        {R"({"id":1,"payment_status":"paid","final_total":40})", "EP-1", "Sin categoría", "paid", false, false, 40},
        {R"({"id":1,"payment_status":"partial","final_total":40})", "EP-1", "Sin categoría", "partial", false, false,
         0},
        {R"({"id":1,"amount_paid":"12.5","final_total":40})", "EP-1", "Sin categoría", "due", false, false, 12.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const std::optional<RemoteExpense> e = ExpensesController::map(obj(c.json));
        // Stops here on an empty result, because the lines below dereference the optional.
        ASSERT_TRUE(e);
        EXPECT_EQ(e->refNo, QString::fromUtf8(c.refNo));
        EXPECT_EQ(e->category, QString::fromUtf8(c.category));
        EXPECT_EQ(e->paymentStatus, QString::fromUtf8(c.status));
        EXPECT_EQ(e->isRefund, c.refund);
        EXPECT_EQ(e->isRecurring, c.recurring);
        EXPECT_DOUBLE_EQ(e->paid, c.paid);
    }
    // The id is the one key map() can't do without: a missing id, or "12b", which is not wholly a
    // number, gives no expense.
    EXPECT_FALSE(ExpensesController::map(obj(R"({"ref_no":"x"})")));
    EXPECT_FALSE(ExpensesController::map(obj(R"({"id":"12b"})")));

    // The nested "business_location" name wins over "location_name" here and over a plain
    // "location" below. The date is passed on as sent, without seconds being added.
    const RemoteExpense located = *ExpensesController::map(
        obj(R"({"id":2,"business_location":{"name":"Centro"},"location_name":"X","transaction_date":"2025-03-01 10:00"})"));
    EXPECT_EQ(located.location, QStringLiteral("Centro"));
    EXPECT_EQ(located.date, QStringLiteral("2025-03-01 10:00"));
    EXPECT_EQ(ExpensesController::map(obj(R"({"id":2,"location":"Centro","business_location":{"name":"B"}})"))->location,
              QStringLiteral("B"));
}

// When a record has no payment list, paymentLines() makes a single line from the paid amount, so
// an expense marked as paid still has a payment to show. An unpaid one gives an empty list.
TEST_F(ExpensesFixture, PaymentLinesSynthesiseOneFromAPaidExpense)
{
    EXPECT_TRUE(ExpensesController::paymentLines(obj(R"({"payment_status":"due","final_total":5})")).isEmpty());
    const auto paid = ExpensesController::paymentLines(
        obj(R"({"payment_status":"paid","final_total":40,"transaction_date":"2025-03-01"})"));
    ASSERT_EQ(paid.size(), 1);
    EXPECT_EQ(paid.first().value("method").toString(), QStringLiteral("Pago"));
    EXPECT_DOUBLE_EQ(paid.first().value("amount").toDouble(), 40);
    EXPECT_EQ(paid.first().value("paid_on").toString(), QStringLiteral("2025-03-01"));
    // No status is given here: the amount paid, 7, is enough to make a line, and it is that amount
    // and not the total of 40. The record's own method takes the place of the "Pago" default.
    const auto partial = ExpensesController::paymentLines(obj(R"({"amount_paid":7,"final_total":40,"method":"card"})"));
    ASSERT_EQ(partial.size(), 1);
    EXPECT_EQ(partial.first().value("method").toString(), QStringLiteral("card"));
    EXPECT_DOUBLE_EQ(partial.first().value("amount").toDouble(), 7);
    // The first non-empty list wins.
    const auto listed = ExpensesController::paymentLines(
        obj(R"({"payment_lines":[],"transaction_payments":[{"amount":1}],"payments":[{"amount":2},{"amount":3}]})"));
    // One line means "transaction_payments" was taken: the empty "payment_lines" was passed over,
    // "payments" would have given two, and joining the lists three.
    ASSERT_EQ(listed.size(), 1);
}

// enrich() turns ids into names from the local tables. The first record needs each lookup; the
// second has values in place that must survive, though its ids would find other names.
TEST_F(ExpensesFixture, EnrichLooksUpNamesInTheReferenceTables)
{
    run(QStringLiteral("INSERT INTO ob_desk(id,name) VALUES(1,'Centro')"));
    run(QStringLiteral("INSERT INTO ob_gasto_rubro(id,name,parent_id) VALUES(3,'Servicios',NULL),(4,'Luz',3)"));
    run(QStringLiteral("INSERT INTO ob_gasto_staff(id,name) VALUES(7,'Ana'),(8,'Luis')"));

    // The category id is text and the sub-category id a number, so both forms have to match the
    // integer keys of the table.
    const QJsonObject full = ExpensesController::enrich(obj(
        R"({"location_id":1,"expense_category_id":"3","expense_sub_category_id":4,"expense_sub_category_name":"x",
            "created_by":7,"expense_for_id":8,"payments":[{"amount":1}]})"));
    EXPECT_EQ(full.value("location_name").toString(), QStringLiteral("Centro"));
    EXPECT_EQ(full.value("location").toObject().value("name").toString(), QStringLiteral("Centro"));
    EXPECT_EQ(full.value("expense_category").toObject().value("name").toString(), QStringLiteral("Servicios"));
    // A plain sub-category name does not stop the lookup.
    EXPECT_EQ(full.value("expense_sub_category").toObject().value("name").toString(), QStringLiteral("Luz"));
    EXPECT_EQ(full.value("created_by_user").toObject().value("user_full_name").toString(), QStringLiteral("Ana"));
    EXPECT_EQ(full.value("expense_for").toObject().value("user_full_name").toString(), QStringLiteral("Luis"));
    // The lines came under "payments" and are copied to "payment_lines", the key the rest of the
    // assertions about payments read.
    EXPECT_EQ(full.value("payment_lines").toArray().size(), 1);

    // Names already present, unknown ids, zero ids: nothing is touched.
    const QJsonObject kept = ExpensesController::enrich(obj(
        R"({"location_name":"Norte","location_id":1,"expense_category":{"name":"Otro"},"expense_category_id":3,
            "created_by":0,"created_by_id":7,"expense_for":{"id":9},"expense_for_id":8,"location":"t"})"));
    // Having "location_name" is enough to skip the lookup of desk 1, so the plain text in
    // "location" is not replaced by an object.
    EXPECT_EQ(kept.value("location").toString(), QStringLiteral("t"));
    EXPECT_EQ(kept.value("expense_category").toObject().value("name").toString(), QStringLiteral("Otro"));
    // A present "created_by" of 0 blocks "created_by_id".
    EXPECT_FALSE(kept.contains("created_by_user"));
    // An "expense_for" object counts as present even without a name: it keeps id 9 and is not
    // replaced by staff member 8.
    EXPECT_EQ(kept.value("expense_for").toObject().value("id").toInt(), 9);
    EXPECT_FALSE(kept.contains("payment_lines"));
    EXPECT_FALSE(ExpensesController::enrich(obj(R"({"location_id":55})")).contains("location_name"));
}

// Fixes what enrich() leaves under "payment_lines" when the lists hold something other than
// objects. Stray values are dropped from a list that has at least one object; a list with none, or
// a value that is not a list, gives way to the next key. If no other key has lines, the original
// stays untouched, as with [1], and an empty "payments" adds no key.
TEST_F(ExpensesFixture, EnrichWritesThePaymentLinesAsDictionariesOnly)
{
    const struct
    {
        const char* raw;
        const char* lines; // JSON of "payment_lines" after enrich(); null: absent
    } cases[] = {
        {R"({"payment_lines":[{"amount":1},{"amount":2}]})", R"([{"amount":1},{"amount":2}])"},
        {R"({"payment_lines":[{"amount":1},2,"x"]})", R"([{"amount":1}])"},
        {R"({"payment_lines":[1,2],"payments":[{"amount":3},{"amount":4}]})", R"([{"amount":3},{"amount":4}])"},
        {R"({"payment_lines":"x","transaction_payments":[{"amount":5}]})", R"([{"amount":5}])"},
        {R"({"payment_lines":[1]})", "[1]"},
        {R"({"payments":[]})", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const QJsonObject enriched = ExpensesController::enrich(obj(c.raw));
        // The expected text is wrapped in an array because QJsonDocument parses only an object or
        // an array at the top level, while the cases also need a bare null.
        const QJsonValue expected = QJsonDocument::fromJson(QByteArray("[") + c.lines + "]").array().first();
        // An absent key reads as Undefined, which is not equal to a JSON null, so absence is
        // tested with contains().
        if (QByteArray(c.lines) == "null")
            EXPECT_FALSE(enriched.contains("payment_lines"));
        else
            EXPECT_EQ(enriched.value("payment_lines"), expected);
    }
}

// The detail may come bare, under "data", one level deeper under "expense" or "transaction", or as
// the element of a one-item list. unwrapExpense() has to reduce each to the same record before
// mergeExpense() lays it over the base.
TEST_F(ExpensesFixture, DetailRepliesInEveryShapeGiveTheSameMerge)
{
    const QJsonObject expense = obj(R"({"id":9,"additional_notes":"n","final_total":12})");
    const QJsonObject shapes[] = {
        expense,
        QJsonObject{{"data", expense}},
        QJsonObject{{"data", QJsonObject{{"expense", expense}}}},
        QJsonObject{{"data", QJsonObject{{"transaction", expense}}}},
        QJsonObject{{"data", QJsonArray{expense}}},
    };
    const QJsonObject base = obj(R"({"id":9,"ref_no":"EP9"})");
    const QJsonObject expected = ExpensesController::mergeExpense(base, expense);
    // Checks the reference result itself: the base has no notes, so "n" can only come from the
    // reply. Without this, a merge that ignored its second argument would pass the loop below.
    EXPECT_EQ(expected.value("additional_notes").toString(), QStringLiteral("n"));
    for (const QJsonObject& reply : shapes)
        EXPECT_EQ(ExpensesController::mergeExpense(base, ExpensesController::unwrapExpense(reply)), expected)
            << QJsonDocument(reply).toJson().toStdString();
}

// Merges one incoming key at a time into the same base, to show when the stored value holds and
// when the new one replaces it.
TEST_F(ExpensesFixture, MergeNeverLetsABlankOrAWeakerValueWin)
{
    const QJsonObject base = obj(
        R"({"ref_no":"EP1","title":"a","payment_lines":[{"amount":1},{"amount":2}],"location":{"id":1,"name":"C"},
            "note":"texto","nested":{"a":"1","b":"x"}})");
    struct Case {
        const char* incoming;
        const char* key;
        const char* expected; // JSON of the value after the merge
    };
    // Blank texts, null and empty lists leave the stored value alone, and so does a value of a
    // poorer kind: a list of plain numbers against one of objects, or a text against an object. A
    // shorter list of objects does win, so two payments become one. Objects merge key by key: "b"
    // turns into "y", "a" stays and the blank "c" is left out. 0 and false are real values, and "
    // EP2" keeps its leading space.
    const Case cases[] = {
        {R"({"ref_no":"-"})", "ref_no", R"("EP1")"},
        {R"({"ref_no":"null"})", "ref_no", R"("EP1")"},
        {R"({"ref_no":""})", "ref_no", R"("EP1")"},
        {R"({"ref_no":"  \n"})", "ref_no", R"("EP1")"},
        {R"({"ref_no":null})", "ref_no", R"("EP1")"},
        {R"({"ref_no":" EP2"})", "ref_no", R"(" EP2")"},
        {R"({"title":"b"})", "title", R"("b")"},
        {R"({"payment_lines":[]})", "payment_lines", R"([{"amount":1},{"amount":2}])"},
        {R"({"payment_lines":[1,2]})", "payment_lines", R"([{"amount":1},{"amount":2}])"},
        {R"({"payment_lines":[{"amount":9}]})", "payment_lines", R"([{"amount":9}])"},
        {R"({"location":"Centro"})", "location", R"({"id":1,"name":"C"})"},
        {R"({"note":0})", "note", "0"},
        {R"({"nested":{"b":"y","c":"-"}})", "nested", R"({"a":"1","b":"y"})"},
        {R"({"fresh":"-"})", "fresh", "null"},
        {R"({"fresh":false})", "fresh", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.incoming);
        const QJsonObject merged = ExpensesController::mergeExpense(base, obj(c.incoming));
        const QJsonValue expected = QJsonDocument::fromJson(QByteArray("[") + c.expected + "]").array().first();
        // In this table "null" means the key must be missing after the merge: a blank is not
        // stored even where the base had nothing to protect.
        if (QByteArray(c.expected) == "null")
            EXPECT_FALSE(merged.contains(QString::fromLatin1(c.key)));
        else
            EXPECT_EQ(merged.value(QString::fromLatin1(c.key)), expected);
    }
}

// Text made of spaces and line breaks is blank, but the markers "null" and "-" must match exactly:
// " -" and "NULL" count as content. Numbers and booleans are never blank in these cases, which
// lets a 0 or a false replace an older value.
TEST_F(ExpensesFixture, BlankValues)
{
    const std::pair<QJsonValue, bool> cases[] = {
        {QJsonValue(QJsonValue::Null), true}, {QJsonValue(QStringLiteral(" \n ")), true},
        {QJsonValue(QStringLiteral("null")), true}, {QJsonValue(QStringLiteral("-")), true},
        {QJsonValue(QStringLiteral(" -")), false}, {QJsonValue(QStringLiteral("NULL")), false},
        {QJsonValue(QJsonArray()), true}, {QJsonValue(QJsonObject()), true},
        {QJsonValue(0), false}, {QJsonValue(false), false}, {QJsonValue(QJsonArray{1}), false},
    };
    // The value is put in an array just for the failure message, since QJsonDocument can't print a
    // bare one.
    for (const auto& [value, blank] : cases)
        EXPECT_EQ(ExpensesController::isBlank(value), blank) << QJsonDocument(QJsonArray{value}).toJson().toStdString();
}

// mediaItems() gives attachments one form, with "display_url" and "display_name", whether the
// record holds a list of them or a single path.
TEST_F(ExpensesFixture, MediaItemsFromListsOrASinglePath)
{
    const auto fromList =
        ExpensesController::mediaItems(obj(R"({"media":[],"documents":[{"url":"a/b.png","full_url":"http://x/b.png"},
                                            {"file_name":"c.pdf"}]})"));
    // The empty "media" list is passed over for "documents". There the full URL is preferred for
    // display while "url" keeps its relative path, and an item with nothing but a file name uses
    // that as its display URL.
    ASSERT_EQ(fromList.size(), 2);
    EXPECT_EQ(fromList.at(0).value("display_url").toString(), QStringLiteral("http://x/b.png"));
    EXPECT_EQ(fromList.at(0).value("display_name").toString(), QStringLiteral("b.png"));
    EXPECT_EQ(fromList.at(0).value("url").toString(), QStringLiteral("a/b.png"));
    EXPECT_EQ(fromList.at(1).value("display_url").toString(), QStringLiteral("c.pdf"));

    // A single path becomes a one-item list: the whole path serves as both URLs and its last
    // segment, "recibo.jpg", as the name.
    const auto single = ExpensesController::mediaItems(obj(R"({"document":"uploads/docs/recibo.jpg"})"));
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single.first().value("display_url").toString(), QStringLiteral("uploads/docs/recibo.jpg"));
    EXPECT_EQ(single.first().value("url").toString(), QStringLiteral("uploads/docs/recibo.jpg"));
    EXPECT_EQ(single.first().value("display_name").toString(), QStringLiteral("recibo.jpg"));

    // The text "null" counts as no document, so "file" is tried next. The slash at the end of
    // "f/x.pdf/" must not leave the name empty.
    const auto skipped = ExpensesController::mediaItems(obj(R"({"document":"null","file":"f/x.pdf/"})"));
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_EQ(skipped.first().value("display_name").toString(), QStringLiteral("x.pdf"));
    EXPECT_TRUE(ExpensesController::mediaItems(obj(R"({"document":""})")).isEmpty());
}

} // namespace expensestest
