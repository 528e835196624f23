// Creating and editing contacts: the request body byte for byte, every
// refusal and where it shows, the dues an edit keeps, the second confirm,
// the walk-in customer and the draft loaded from the server.
#include "ContactsFixture.h"

#include "store/AppDatabase.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"
#include "support/RebuildingRecords.h"
#include "ui/FiscalProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

using orbel::test::awaitTask;
using orbel::test::ContactsShop;
using orbel::test::FakeBackend;
using Sort = AppDatabase::ContactListSort;

namespace contactstest {

namespace {

// Leaves every field but type and kind at its default, so a case states just what it is about.
ContactDraft draftOf(const QString& type, const QString& kind)
{
    ContactDraft d;
    d.type = type;
    d.kind = kind;
    return d;
}

} // namespace

TEST_F(ContactsFixture, SaveSendsTrimmedFieldsAndLeavesBlanksOut)
{
    // Bodies are compared as bytes, so key order counts. QJsonObject writes its keys sorted, which
    // is why the expected texts run alphabetically; a new field has to be added at its sorted
    // place.
    struct Case
    {
        const char* name;
        ContactDraft draft;
        QByteArray body;
    };
    // Two kinds of blank at once: padding of spaces, tab and newline is cut from the values, while
    // the last name and email hold nothing but whitespace, so their keys must be missing rather
    // than sent as "".
    ContactDraft customer = draftOf("customer", "person");
    customer.firstName = QStringLiteral(" Ana \n");
    customer.mobile = QStringLiteral("\t6000-0000 ");
    customer.lastName = QStringLiteral("  ");
    customer.email = QStringLiteral("\n");

    // No first name is set: the trimmed company name has to fill both first_name and
    // supplier_business_name in the body.
    ContactDraft supplier = draftOf("supplier", "company");
    supplier.companyName = QStringLiteral("  Istmo SA ");
    supplier.mobile = QStringLiteral("6000");

    ContactDraft companyCustomer = draftOf("customer", "company");
    companyCustomer.firstName = QStringLiteral("Hugo");
    companyCustomer.companyName = QStringLiteral(" La Union ");
    companyCustomer.mobile = QStringLiteral("6001");

    // Still holds the company name " La Union "; only the kind differs from the case before. That
    // supplier_business_name disappears from the body shows that the kind decides whether it is
    // sent, not whether the field is filled.
    ContactDraft personCustomer = companyCustomer;
    personCustomer.kind = QStringLiteral("person");

    ContactDraft terms = draftOf("customer", "person");
    terms.firstName = QStringLiteral("Beto");
    terms.mobile = QStringLiteral("6002");
    terms.payTerm = QStringLiteral("30");
    terms.payTermType = QStringLiteral("months");

    // A unit is still chosen, but the number is whitespace. Both pay_term keys must go together,
    // since a unit without a number says nothing.
    ContactDraft blankTerm = terms;
    blankTerm.payTerm = QStringLiteral("  ");
    blankTerm.payTermType = QStringLiteral("days");

    ContactDraft everything = draftOf("customer", "person");
    everything.firstName = QStringLiteral("Caro");
    everything.lastName = QStringLiteral(" Vega ");
    everything.mobile = QStringLiteral("6003");
    everything.email = QStringLiteral(" caro@example.com ");
    everything.landline = QStringLiteral(" 225-0000 ");
    everything.address = QStringLiteral(" Calle 1 ");
    everything.city = QStringLiteral(" David ");
    everything.taxNumber = QStringLiteral(" 4-55-66 ");
    everything.contactCode = QStringLiteral(" CL-9 ");
    // Every other field the sheet offers goes too; the PIN is the server's.
    everything.alternate = QStringLiteral("6999");
    everything.taxIdType = QStringLiteral("cedula");
    // Joined to the tax number after trimming: " 4-55-66 " and "12" become "4-55-66-12". The
    // dgiIdNumber below stays as typed, without the digit.
    everything.taxDV = QStringLiteral("12");
    everything.dgiIdNumber = QStringLiteral("4-55-66");
    everything.address2 = QStringLiteral("Piso 2");
    everything.state = QStringLiteral("Chiriquí");
    everything.country = QStringLiteral("Panamá");
    everything.zip = QStringLiteral("0401");
    everything.shipping = QStringLiteral("Bodega");
    everything.creditLimit = QStringLiteral("500");
    everything.pin = QStringLiteral("1234");

    // The tax number carries its check digit, and the identity type and the
    // kind go where the counter's sheet writes them too.
    const Case cases[] = {
        {"blank and padded customer", customer,
         R"({"custom_field2":"person","first_name":"Ana","mobile":"6000-0000","type":"customer"})"},
        {"supplier by company name", supplier,
         R"({"custom_field2":"company","first_name":"Istmo SA","mobile":"6000","supplier_business_name":"Istmo SA",)"
         R"("type":"supplier"})"},
        {"company customer", companyCustomer,
         R"({"custom_field2":"company","first_name":"Hugo","mobile":"6001","supplier_business_name":"La Union",)"
         R"("type":"customer"})"},
        {"person customer", personCustomer,
         R"({"custom_field2":"person","first_name":"Hugo","mobile":"6001","type":"customer"})"},
        {"pay term", terms,
         R"({"custom_field2":"person","first_name":"Beto","mobile":"6002","pay_term_number":"30",)"
         R"("pay_term_type":"months","type":"customer"})"},
        {"blank pay term", blankTerm,
         R"({"custom_field2":"person","first_name":"Beto","mobile":"6002","type":"customer"})"},
        {"every field", everything,
         R"({"address_line_1":"Calle 1","address_line_2":"Piso 2","alternate_number":"6999","city":"David",)"
         R"("contact_id":"CL-9","country":"Panamá","credit_limit":"500","custom_field1":"cedula",)"
         R"("custom_field2":"person","dgi_id_number":"4-55-66","email":"caro@example.com","first_name":"Caro",)"
         R"("landline":"225-0000","last_name":"Vega","mobile":"6003","shipping_address":"Bodega",)"
         R"("state":"Chiriquí","tax_number":"4-55-66-12","type":"customer","zip_code":"0401"})"},
    };
    // All cases share one controller and one fake server, so each turn forgets the earlier
    // requests first; otherwise the count of one POST would hold for the first case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        // Opens the editor, so that finding it closed after the save means something. The draft
        // set next replaces the one made here, so it must come second.
        vm->startNew(c.draft.type);
        vm->setDraft(c.draft);
        awaitTask(vm->saveDraft());
        const auto posts = server.requests("POST", QStringLiteral("contactapi"));
        // Stops the test when the count is wrong, because first() on an empty list is not allowed.
        ASSERT_EQ(posts.size(), 1);
        EXPECT_EQ(posts.first().body, c.body);
        EXPECT_EQ(vm->alert(), std::nullopt);
        EXPECT_FALSE(vm->showEditor());
    }
}

TEST_F(ContactsFixture, EveryRefusalShowsInTheSheetAndStoresNothing)
{
    // One refusal: what makes it happen, the alert it must show, and whether the request went out.
    struct Case
    {
        const char* name;
        ContactDraft draft;
        // Left empty when the draft alone causes the refusal.
        std::function<void()> setUp;
        QString alert;
        // 0 when the save must stop before any request, 1 when the server is asked and its answer
        // is the refusal.
        int posts;
    };
    ContactDraft valid = draftOf("customer", "person");
    valid.firstName = QStringLiteral("Ana");
    valid.mobile = QStringLiteral("6000");
    // A company name does not stand in for a customer's missing name, although for a supplier it
    // fills first_name.
    ContactDraft companyOnly = valid;
    companyOnly.firstName = QStringLiteral("  ");
    companyOnly.companyName = QStringLiteral("Istmo");
    // The reverse case: a supplier with a first name and a mobile is still refused for want of a
    // company name.
    ContactDraft supplierWithoutCompany = draftOf("supplier", "company");
    supplierWithoutCompany.firstName = QStringLiteral("Raúl");
    supplierWithoutCompany.mobile = QStringLiteral("6000");
    ContactDraft noMobile = valid;
    noMobile.mobile = QStringLiteral(" \n");
    // Returns a function instead of setting the reply at once, so that each answer is installed
    // when its case's turn comes. Built directly in the table, the last one would replace all the
    // others. Body and status are captured by value because they are gone by the time it runs.
    const auto reply = [this](const QJsonObject& body, int status = 200) {
        return [this, body, status] {
            server.on("POST", QStringLiteral("contactapi"), FakeBackend::Reply::json(body, status));
        };
    };

    // The replies with status 200 are refusals too: success may be false or the text "0", msg wins
    // over message ("Contacto duplicado", not "otro"), and the words are trimmed. With no words a
    // fixed text is shown, and success without an id still counts as a failure.
    const Case cases[] = {
        {"customer without a name", companyOnly, {}, "El nombre es obligatorio.", 0},
        {"supplier without a company", supplierWithoutCompany, {}, "Razón social obligatoria.", 0},
        {"no mobile", noMobile, {}, "El móvil es obligatorio.", 0},
        {"offline", valid, [] { setOnline(false); }, "Se necesita conexión para guardar en el sistema.", 0},
        {"signed out", valid, [this] { signOut(); }, "Se necesita conexión para guardar en el sistema.", 0},
        {"server error", valid, reply({{"message", "El móvil ya está registrado."}}, 422), "El móvil ya está registrado.", 1},
        {"refused with msg", valid, reply({{"success", false}, {"msg", "Contacto duplicado"}, {"message", "otro"}}),
         "Contacto duplicado", 1},
        {"refused with message", valid, reply({{"success", "0"}, {"message", " Sin permiso "}}), "Sin permiso", 1},
        {"refused without words", valid, reply({{"success", false}}), "El sistema no guardó el contacto.", 1},
        {"created without an id", valid, reply({{"success", true}, {"data", QJsonObject{{"name", "Ana"}}}}),
         "El sistema no devolvió el contacto.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the offline and signed-out cases changed; without these two lines every
        // later case would stop before its request.
        signIn();
        setOnline(true);
        // Calling an empty std::function throws, so cases without a set-up are skipped here.
        if (c.setUp)
            c.setUp();
        server.clearRequests();
        vm->startNew(c.draft.type);
        vm->setDraft(c.draft);
        awaitTask(vm->saveDraft());
        EXPECT_EQ(vm->alert(), c.alert);
        EXPECT_TRUE(vm->showEditor());
        EXPECT_FALSE(vm->busy());
        // The draft must come back exactly as typed, blanks included: the "  " of the nameless
        // customer is not trimmed in place, and the user can correct it and save again.
        EXPECT_EQ(vm->draft(), c.draft);
        EXPECT_EQ(server.requestCount("POST", QStringLiteral("contactapi")), c.posts);
        // The table is not emptied between cases, so a row left behind by one refusal also fails
        // those after it.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ob_party")), 0);
    }
}

TEST_F(ContactsFixture, ACreatedContactIsStoredAtZeroAndSelectedWhenListed)
{
    // A row with a due of 3 already in the list, so the new contact is neither alone there nor
    // able to pass by sharing its zero.
    store(1, QStringLiteral("Beto"), "customer", 3);
    vm->reload();
    vm->startNew(QStringLiteral("customer"));
    ContactDraft d = vm->draft();
    d.firstName = QStringLiteral("Ana");
    d.lastName = QStringLiteral("Paz");
    d.mobile = QStringLiteral("6000-1234");
    vm->setDraft(d);
    awaitTask(vm->saveDraft());
    EXPECT_FALSE(vm->showEditor());
    EXPECT_FALSE(vm->busy());
    // Read after the save, when nextId has already moved past the id just given out; hence the
    // minus one.
    const auto created = AppDatabase::shared().contact(shop->nextId - 1);
    ASSERT_TRUE(created);
    // First and last name are joined into "Ana Paz", and both dues start at 0.
    EXPECT_EQ(*created, (LocalContact{shop->nextId - 1, "Ana Paz", "customer", "6000-1234", 0, 0, false}));
    ASSERT_TRUE(vm->selected());
    EXPECT_EQ(vm->selected()->id, created->id);
    settle();

    // A supplier saved while the list shows customers: nothing selected.
    vm->startNew(QStringLiteral("supplier"));
    // Taken from the controller rather than from draftOf, so the kind a new supplier starts with
    // is checked as well.
    d = vm->draft();
    EXPECT_EQ(d.kind, QStringLiteral("company"));
    d.companyName = QStringLiteral("Istmo SA");
    d.mobile = QStringLiteral("6000-9999");
    vm->setDraft(d);
    awaitTask(vm->saveDraft());
    EXPECT_FALSE(vm->showEditor());
    // Ana was selected before this save. The selection must end empty and not stay on her.
    EXPECT_EQ(vm->selected(), std::nullopt);
    EXPECT_EQ(AppDatabase::shared().contact(shop->nextId - 1)->name, QStringLiteral("Istmo SA"));
}

TEST_F(ContactsFixture, AnEditedDebtorKeepsItsDuesAndStaysAmongTheDebtors)
{
    // Gives the fake server its own record of contact 201, with the email and PIN that the local
    // row does not hold.
    shop->ownContacts = ContactsShop::seedContacts();
    store(201, QStringLiteral("Rosa Méndez"), "customer", 130, 0, "6201-4201");
    store(207, QStringLiteral("Marta Ruiz"));
    // Sorting by debt also filters: Rosa, who owes 130, is listed and Marta, who owes nothing, is
    // not.
    vm->setSortMode(Sort::debt);
    ASSERT_EQ(rowIds(), QList<qint64>{201});
    vm->select(vm->rows().first());
    settle();

    awaitTask(vm->openEdit());
    ASSERT_TRUE(vm->showEditor());
    ContactDraft d = vm->draft();
    EXPECT_EQ(d.id, 201);
    EXPECT_EQ(d.email, QStringLiteral("rosa.mendez@example.com"));
    // The PIN does reach the draft, which gives the later check its weight: it is held at the time
    // of saving and still left out of the body.
    EXPECT_EQ(d.pin, QStringLiteral("4821"));
    d.email = QStringLiteral("rosa@example.com");
    vm->setDraft(d);
    awaitTask(vm->saveDraft());

    // An edit goes out as PUT to the contact's own id, not as another POST.
    const auto puts = server.requests("PUT", QStringLiteral("contactapi/201"));
    ASSERT_EQ(puts.size(), 1);
    // The PIN is never sent back.
    EXPECT_FALSE(puts.first().json().contains("customer_pin"));
    EXPECT_FALSE(vm->showEditor());
    // The save rewrites the local row from a form that has no dues. Were they reset to 0, Rosa
    // would also drop out of the debt list checked next.
    EXPECT_EQ(AppDatabase::shared().contact(201)->sellDue, 130);
    EXPECT_EQ(rowIds(), QList<qint64>{201});
    ASSERT_TRUE(vm->selected());
    EXPECT_EQ(vm->selected()->sellDue, 130);
    // The detail shows the saved facts.
    settle();
    // Checked after settling, because the detail is loaded apart from the save that awaitTask
    // waited for.
    EXPECT_EQ(vm->profile()->email, QStringLiteral("rosa@example.com"));

    // Dues in the reply win; a reply without an id keeps the draft's.
    server.on("PUT", QStringLiteral("contactapi/:id"), FakeBackend::Reply::json(QJsonObject{
                                                           {"success", true}, {"sell_due", "7.5"}, {"name", "Rosa M."}}));
    awaitTask(vm->openEdit());
    awaitTask(vm->saveDraft());
    // Name and due come from the reply, with the text "7.5" read as a number. The reply has no id,
    // type or mobile, so 201, "customer" and "6201-4201" are kept.
    EXPECT_EQ(*AppDatabase::shared().contact(201), (LocalContact{201, "Rosa M.", "customer", "6201-4201", 7.5, 0, false}));
}

// Against a server that rebuilds the contact from the body (a key left out
// is lost), an edit of one field keeps every other one the server holds,
// those the form never shows included; its own PIN is the server's to keep.
TEST_F(ContactsFixture, AnEditChangesTheFieldEditedAndNothingElse)
{
    orbel::test::RebuildingRecords contacts(QStringLiteral("contactapi"));
    // Kept by the fake server even when the body lacks it. The save never sends the PIN, so
    // without this entry the final comparison would fail on a lost customer_pin.
    contacts.ownKeys = {QStringLiteral("customer_pin")};
    contacts.serve(server, false);
    // Some values are here to be lost by a careless save: customer_group_id, which no draft field
    // carries, and "VIP" in custom_field1, the key where a new contact puts its identity type.
    // There is no custom_field2 either, and the edit must not leave one behind.
    const QJsonObject record{{"id", 201},
                             {"type", "customer"},
                             {"name", "Rosa Méndez"},
                             {"first_name", "Rosa"},
                             {"last_name", "Méndez"},
                             {"mobile", "6201-4201"},
                             {"landline", "220-1111"},
                             {"alternate_number", "6999-0000"},
                             {"email", "rosa.mendez@example.com"},
                             {"tax_number", "8-123-456"},
                             {"contact_id", "CO0201"},
                             {"customer_pin", "4821"},
                             {"address_line_1", "Calle 50"},
                             {"address_line_2", "Edificio Sol"},
                             {"city", "Panamá"},
                             {"state", "Panamá"},
                             {"country", "PA"},
                             {"zip_code", "0801"},
                             {"shipping_address", "Oficina 3"},
                             {"credit_limit", "500.00"},
                             {"pay_term_number", 30},
                             {"pay_term_type", "days"},
                             {"customer_group_id", 2},
                             {"custom_field1", "VIP"}};
    contacts.records[201] = record;
    // The local row has the same id as the server's record, which is how openEdit finds the record
    // to load.
    vm->select(store(201, QStringLiteral("Rosa Méndez"), "customer", 0, 0, "6201-4201"));
    settle();

    awaitTask(vm->openEdit());
    ASSERT_TRUE(vm->showEditor());
    ContactDraft d = vm->draft();
    // Loaded whole: what the sheet shows is the server's.
    EXPECT_EQ(d.creditLimit, QStringLiteral("500.00"));
    EXPECT_EQ(d.address2, QStringLiteral("Edificio Sol"));
    d.email = QStringLiteral("rosa@example.com");
    d.creditLimit = QStringLiteral("750");
    d.zip = QStringLiteral("0802");
    vm->setDraft(d);
    awaitTask(vm->saveDraft());
    ASSERT_FALSE(vm->showEditor()) << vm->alert().value_or(QString()).toStdString();

    // A copy of the original with just the three edited values replaced, so a key lost, added or
    // altered anywhere else shows as a difference.
    QJsonObject expected = record;
    expected.insert("email", "rosa@example.com");
    expected.insert("credit_limit", "750");
    expected.insert("zip_code", "0802");
    // A copy, so the adjustment below leaves the server's record alone. toString() gives an empty
    // string for a JSON number, so a term that is still the number 30 passes through untouched and
    // only the text "30" is turned back.
    QJsonObject after = contacts.records[201];
    // The number a form shows as text may come back as text.
    if (after.value("pay_term_number").toString() == QLatin1String("30"))
        after.insert("pay_term_number", 30);
    // Compared as text so that a failure prints both records. Keys come out sorted, so the order
    // of insertion does not matter.
    EXPECT_EQ(QJsonDocument(after).toJson().toStdString(), QJsonDocument(expected).toJson().toStdString());
}

TEST_F(ContactsFixture, ASecondConfirmWhileSavingDoesNothing)
{
    // The delay holds the first save open while the second is tried. The reply carries no success
    // key, and an id under data is enough for the save to succeed.
    server.on("POST", QStringLiteral("contactapi"),
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 77}, {"name", "Ana"}}}}).delayed(300));
    vm->startNew(QStringLiteral("customer"));
    ContactDraft d = vm->draft();
    d.firstName = QStringLiteral("Ana");
    d.mobile = QStringLiteral("6000");
    vm->setDraft(d);
    // Kept without waiting: the save has to be under way, and busy already set, by the time the
    // call returns.
    auto first = vm->saveDraft();
    EXPECT_TRUE(vm->busy());
    // Even with the draft made invalid, the second confirm checks nothing.
    d.firstName.clear();
    // With the name gone, a second save that got as far as its checks would raise "El nombre es
    // obligatorio."; the missing alert below shows it turned back before them.
    vm->setDraft(d);
    awaitTask(vm->saveDraft());
    EXPECT_EQ(vm->alert(), std::nullopt);
    // The first save still ends well although the draft was emptied meanwhile: one request, and
    // the editor closes.
    awaitTask(std::move(first));
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("contactapi")), 1);
    EXPECT_FALSE(vm->busy());
    EXPECT_FALSE(vm->showEditor());
}

TEST_F(ContactsFixture, TheWalkInCustomerCannotBeEdited)
{
    // Each row carries a single mark of the default customer: the flag, the name "Cliente
    // Genérico", or the type "walk_in". Any one of them must be enough.
    for (const LocalContact& walkIn : {LocalContact{1, "Mostrador", "customer", {}, 0, 0, true},
                                       LocalContact{2, "Cliente Genérico", "customer", {}, 0, 0, false},
                                       LocalContact{3, "Caja", "walk_in", {}, 0, 0, false}}) {
        SCOPED_TRACE(walkIn.name.toStdString());
        AppDatabase::shared().upsertContact(walkIn, std::nullopt);
        vm->select(walkIn);
        EXPECT_TRUE(vm->selectedIsDefault());
        awaitTask(vm->openEdit());
        EXPECT_FALSE(vm->showEditor());
        EXPECT_EQ(vm->alert(), QStringLiteral("El cliente predeterminado del sistema no se puede editar."));
    }
    settle();
}

TEST_F(ContactsFixture, ANewDraftTakesTheFirstIdentityTypeWhenInvoicingIsOn)
{
    vm->startNew(QStringLiteral("customer"));
    // With invoicing not switched on, no identity type is filled in.
    EXPECT_EQ(vm->draft().taxIdType, QString());
    EXPECT_EQ(vm->draft().payTermType, QStringLiteral("days"));
    // The same controller goes on being used, so the setting must be looked up for each new draft
    // and not remembered from the first.
    QSettings().setValue(QStringLiteral("orbelpos_facturacion_enabled"), true);
    FiscalProfile::setTypes({});
    vm->startNew(QStringLiteral("customer"));
    // With invoicing on but no types known, "none" is used instead of an empty value.
    EXPECT_EQ(vm->draft().taxIdType, QStringLiteral("none"));
    FiscalProfile::setTypes({{QStringLiteral("ruc"), QStringLiteral("RUC")}, {QStringLiteral("cip"), QStringLiteral("Cédula")}});
    vm->startNew(QStringLiteral("supplier"));
    // The first of the list in its given order, "ruc" before "cip", and for suppliers as well as
    // customers.
    EXPECT_EQ(vm->draft().taxIdType, QStringLiteral("ruc"));
    EXPECT_EQ(vm->draft().kind, QStringLiteral("company"));
}

TEST_F(ContactsFixture, TheDraftLoaderReadsTheServersContact)
{
    const LocalContact supplier{5, "Istmo local", "supplier", "6000", 0, 0, false};
    // No company name on the server: the local name stands in.
    QJsonObject object{{"first_name", "Raúl"}, {"mobile", 60001111}, {"repair_portal_pin", "77"}};
    // The mobile arrives as a JSON number and must come out as plain digits, "60001111". The PIN
    // is taken from repair_portal_pin, as there is no customer_pin here.
    ContactDraft d = ContactsController::draftFromServer(supplier, object);
    EXPECT_EQ(d.companyName, QStringLiteral("Istmo local"));
    EXPECT_EQ(d.kind, QStringLiteral("company"));
    EXPECT_EQ(d.mobile, QStringLiteral("60001111"));
    EXPECT_EQ(d.pin, QStringLiteral("77"));
    EXPECT_EQ(d.type, QStringLiteral("supplier"));
    // An empty company name on the server is taken as it is.
    object.insert("supplier_business_name", "");
    object.insert("name", "Ignorado");
    d = ContactsController::draftFromServer(supplier, object);
    // What counts is whether the key is there, not whether it has text: missing gives the local
    // name and kind company, while present but empty gives no company name and kind person.
    EXPECT_EQ(d.companyName, QString());
    EXPECT_EQ(d.kind, QStringLiteral("person"));
    // "Ignorado" is passed over as long as the record has a first_name.
    EXPECT_EQ(d.firstName, QStringLiteral("Raúl"));
    // Without a first name the "name" serves; every field the save sends is loaded again.
    object.remove("first_name");
    object.insert("alternate_number", "6999");
    object.insert("zip_code", "0401");
    object.insert("credit_limit", "250.00");
    d = ContactsController::draftFromServer(supplier, object);
    EXPECT_EQ(d.firstName, QStringLiteral("Ignorado"));
    EXPECT_EQ(d.alternate, QStringLiteral("6999"));
    EXPECT_EQ(d.zip, QStringLiteral("0401"));
    EXPECT_EQ(d.creditLimit, QStringLiteral("250.00"));

    // A failed load opens the editor on the local row.
    store(5, supplier.name, "supplier", 0, 0, "6000");
    vm->select(supplier);
    settle();
    awaitTask(vm->openEdit());
    EXPECT_TRUE(vm->showEditor());
    // The editor still opens when the load fails, with a draft built from the local row alone.
    EXPECT_EQ(vm->draft(), ContactsController::localDraft(supplier));
    vm->cancelEditor();
    EXPECT_FALSE(vm->showEditor());
}

} // namespace contactstest
