// The customer of the sale: walk-in, search, create and edit on the server.
#include "CounterFixture.h"

#include "backend/WriteOutcome.h"

#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"

#include <QSettings>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;

namespace postest {
namespace {

using CustomerTest = CounterFixture;

// Contact 102 is both in the store and in the server's answer. It must be listed once, under the
// server's name, which is why the stored copy starts out with a different one.
TEST_F(CustomerTest, SearchMergesLocalAndServerRowsWithoutSuppliers)
{
    AppDatabase::shared().upsertContact(LocalContact{102, QStringLiteral("Luis viejo"), QStringLiteral("customer"),
                                                     QString(), 12.5, 0, false},
                                        std::nullopt);
    // The spaces are trimmed before the text is sent: " l " reaches the server as "l".
    pos->setCustomerQuery(QStringLiteral(" l "));
    awaitTask(pos->searchCustomers(token));
    const FakeBackend::Request request = server.requests("GET", QStringLiteral("contactapi")).last();
    EXPECT_EQ(request.queryValue(QStringLiteral("name")), QStringLiteral("l"));
    QStringList names;
    for (const POSCustomer& c : pos->customers())
        names << c.name;
    // The walk-in first, then by name; the supplier is stored but not listed.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Cliente genérico (walk-in)"), QStringLiteral("Luis Gómez")}));
    EXPECT_EQ(pos->customers().last().mobile, QStringLiteral("6200-2000"));
    EXPECT_TRUE(AppDatabase::shared().contact(103).has_value());
    // The server's row replaced the name but kept the stored dues.
    EXPECT_DOUBLE_EQ(AppDatabase::shared().contact(102)->sellDue, 12.5);
}

TEST_F(CustomerTest, SavingChecksTheDraftThenCreatesOnTheServer)
{
    // Each edit spoils one thing in a draft that is otherwise complete, so the expected message
    // can come from that rule alone. A first name of two spaces counts as missing.
    struct Case {
        const char* name;
        std::function<void(ContactDraft&)> edit;
        bool online;
        const char* error;
    };
    const Case cases[] = {
        {"walk-in", [](ContactDraft& d) { d.id = 1; d.type = QStringLiteral("walk_in"); }, true,
         "El cliente predeterminado del sistema no se puede editar."},
        {"no name", [](ContactDraft& d) { d.firstName = QStringLiteral("  "); }, true, "El nombre es obligatorio."},
        {"no mobile", [](ContactDraft& d) { d.mobile.clear(); }, true, "El móvil es obligatorio (regla del sistema)."},
        {"company", [](ContactDraft& d) { d.kind = QStringLiteral("company"); }, true,
         "El nombre de la empresa es obligatorio."},
        {"offline", [](ContactDraft&) {}, false, "Se necesita conexión para crear o editar un cliente en el sistema."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactDraft draft;
        draft.firstName = QStringLiteral("Rosa");
        draft.mobile = QStringLiteral("6555-0000");
        c.edit(draft);
        setOnline(c.online);
        EXPECT_FALSE(awaitTask(pos->saveCustomer(draft, token)).has_value());
        EXPECT_EQ(pos->errorText(), QString::fromUtf8(c.error));
    }
    // All five drafts were refused before any request was sent. This also makes the first POST
    // read below the one from the successful save.
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("contactapi")), 0);

    setOnline(true);
    QSettings().setValue(QStringLiteral("orbelpos_facturacion_enabled"), true);
    ContactDraft draft;
    draft.firstName = QStringLiteral(" Rosa ");
    draft.lastName = QStringLiteral("Vega");
    draft.mobile = QStringLiteral("6555-0000");
    // Number and check digits travel joined by a hyphen: 8-123 and 45 become 8-123-45, sent both
    // as tax_number and as dgi_id_number.
    draft.taxIdType = QStringLiteral("cedula");
    draft.taxNumber = QStringLiteral("8-123");
    draft.taxDV = QStringLiteral("45");
    // Two fields the body must leave out: a payment term type with no term set beside it, and a
    // company name on a draft whose kind was not set to company.
    draft.payTermType = QStringLiteral("months");
    draft.companyName = QStringLiteral("No se envía");
    const std::optional<POSCustomer> saved = awaitTask(pos->saveCustomer(draft, token));
    ASSERT_TRUE(saved);
    const QJsonObject body = server.requests("POST", QStringLiteral("contactapi")).first().json();
    EXPECT_EQ(body.value("first_name").toString(), QStringLiteral("Rosa"));
    EXPECT_EQ(body.value("tax_number").toString(), QStringLiteral("8-123-45"));
    EXPECT_EQ(body.value("dgi_id_number").toString(), QStringLiteral("8-123-45"));
    EXPECT_EQ(body.value("dgi_id_type").toString(), QStringLiteral("cedula"));
    EXPECT_FALSE(body.contains("supplier_business_name"));
    EXPECT_FALSE(body.contains("pay_term_type"));
    EXPECT_EQ(saved->name, QStringLiteral("Rosa Vega"));
    EXPECT_EQ(pos->selectedCustomer(), saved);
    EXPECT_EQ(pos->infoText(), QStringLiteral("Cliente creado en el sistema."));
    EXPECT_TRUE(AppDatabase::shared().contact(saved->id).has_value());

    // Editing keeps the dues the contacts download stored.
    AppDatabase::shared().upsertContact(LocalContact{saved->id, saved->name, QStringLiteral("customer"), saved->mobile,
                                                     30, 4, false},
                                        std::nullopt);
    // The stored number is split at its first hyphen, so 8-123-45 comes back as 8 and 123-45. Both
    // halves are set again before saving.
    ContactDraft edit = awaitTask(pos->loadContactDraft(saved->id, token));
    EXPECT_EQ(edit.taxNumber, QStringLiteral("8"));
    EXPECT_EQ(edit.taxDV, QStringLiteral("123-45"));
    EXPECT_EQ(edit.taxIdType, QStringLiteral("cedula"));
    edit.taxNumber = QStringLiteral("8-123");
    edit.taxDV = QStringLiteral("45");
    edit.mobile = QStringLiteral("6555-1111");
    // This draft carries the id it was loaded with, so the same saveCustomer call updates the
    // contact instead of creating one, and the notice differs accordingly.
    ASSERT_TRUE(awaitTask(pos->saveCustomer(edit, token)));
    EXPECT_EQ(pos->infoText(), QStringLiteral("Cliente actualizado."));
    const std::optional<LocalContact> stored = AppDatabase::shared().contact(saved->id);
    EXPECT_EQ(stored->mobile, QStringLiteral("6555-1111"));
    EXPECT_DOUBLE_EQ(stored->sellDue, 30);
    EXPECT_DOUBLE_EQ(stored->purchaseDue, 4);
}

TEST_F(CustomerTest, AContactUpdateTheServerDidNotTakeChangesNothingHere)
{
    setOnline(true);
    // The row each case is measured against. It is written once, outside the loop, so a case that
    // changed it would also fail the ones after it.
    AppDatabase::shared().upsertContact(LocalContact{41, QStringLiteral("Rosa Vega"), QStringLiteral("customer"),
                                                     QStringLiteral("6555-0000"), 0, 0, false},
                                        std::nullopt);
    struct Case {
        const char* name;
        FakeBackend::Reply reply;
        QString shown;
    };
    // A 200 can still be a refusal: success false counts as one, and its msg is shown. After a 503
    // it is unknown whether the server applied the change, so the text says it may have arrived.
    // In all three cases the local row stays as it was.
    const Case cases[] = {
        {"refused inside a 200", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "El celular ya existe."}}),
         QStringLiteral("El celular ya existe.")},
        {"refused as a 422", FakeBackend::Reply::json(QJsonObject{{"message", "Dato inválido"}}, 422),
         QString::fromUtf8("Dato inválido")},
        {"a 503 after the request left", FakeBackend::Reply::json(QJsonObject{}, 503), WriteOutcome::mayHaveArrivedText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("PUT", QStringLiteral("contactapi/41"), c.reply);
        ContactDraft draft;
        // With an id set, the save goes out as a PUT to contactapi/41, the path whose answer is
        // replaced for each case.
        draft.id = 41;
        draft.firstName = QStringLiteral("Rosa María");
        draft.mobile = QStringLiteral("6555-9999");
        EXPECT_FALSE(awaitTask(pos->saveCustomer(draft, token)).has_value());
        EXPECT_EQ(pos->errorText(), c.shown);
        EXPECT_NE(pos->infoText(), QStringLiteral("Cliente actualizado."));
        const std::optional<LocalContact> stored = AppDatabase::shared().contact(41);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->name, QStringLiteral("Rosa Vega"));
        EXPECT_EQ(stored->mobile, QStringLiteral("6555-0000"));
    }
}

TEST_F(CustomerTest, WalkInIsFoundByFlagTypeOrName)
{
    // Mostrador has an ordinary type and name, so its flag alone puts it first. The rest sort
    // without regard to case: "ana" comes before "Beto", where a plain character comparison would
    // put the capital B first.
    QList<POSCustomer> list{{5, QStringLiteral("Beto"), {}, QStringLiteral("customer"), false},
                            {6, QStringLiteral("ana"), {}, QStringLiteral("customer"), false},
                            {7, QStringLiteral("Mostrador"), {}, QStringLiteral("customer"), true}};
    QStringList names;
    for (const POSCustomer& c : CounterController::sortedCustomers(list))
        names << c.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Mostrador"), QStringLiteral("ana"), QStringLiteral("Beto")}));

    // A selected customer stays, whoever it is.
    pos->setSelectedCustomer(list.at(0));
    // Called with a customer who is not the walk-in already selected; the default fills an empty
    // selection and does not replace this one.
    pos->applyDefaultCustomerIfNeeded();
    EXPECT_EQ(pos->selectedCustomer()->id, 5);
}

TEST_F(CustomerTest, LoadingADraftFallsBackToTheSelectedCustomer)
{
    pos->setSelectedCustomer(POSCustomer{55, QStringLiteral("Rita"), QStringLiteral("6777"), QStringLiteral("customer"), false});
    // Without a token the draft is built from the selected customer, whose whole name goes into
    // the first name. The payment term type starts as days.
    const ContactDraft offline = awaitTask(pos->loadContactDraft(55, std::nullopt));
    EXPECT_EQ(offline.firstName, QStringLiteral("Rita"));
    EXPECT_EQ(offline.mobile, QStringLiteral("6777"));
    EXPECT_EQ(offline.payTermType, QStringLiteral("days"));
    // With a token the result is the same, since no details for contact 55 come back, and the
    // selected customer serves as the fallback again.
    const ContactDraft missing = awaitTask(pos->loadContactDraft(55, token));
    EXPECT_EQ(missing, offline);
    // Contact 103 is not the selected customer, so nothing here can come from the fallback: the
    // company kind and name have to be loaded for that id.
    const ContactDraft company = awaitTask(pos->loadContactDraft(103, token));
    EXPECT_EQ(company.kind, QStringLiteral("company"));
    EXPECT_EQ(company.companyName, QStringLiteral("Repuestos del Istmo"));
    EXPECT_EQ(company.taxIdType, QStringLiteral("none"));
}

} // namespace
} // namespace postest
