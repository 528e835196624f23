// A selected contact's profile: local values first, then the server's
// draft, dues and PIN, the linked invoices with their caching and local
// fallback, loads that end after the selection moved on, and the debt
// lines computed from all of it.
#include "ContactsFixture.h"

#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/QtWait.h"

#include <QJsonArray>

using orbel::test::awaitTask;
using orbel::test::ContactsShop;
using orbel::test::FakeBackend;

namespace contactstest {

namespace {

QList<qint64> invoiceIds(const QList<ContactInvoiceRow>& rows)
{
    QList<qint64> ids;
    for (const ContactInvoiceRow& row : rows)
        ids << row.id;
    return ids;
}

} // namespace

TEST_F(ContactsFixture, ProfileShowsLocalValuesAtOnceThenTheServersAndWritesTheDuesBack)
{
    shop->ownContacts = ContactsShop::seedContacts();
    shop->ownSales = ContactsShop::seedSales(QDate(2025, 6, 30));
    const LocalContact rosa = store(201, QStringLiteral("Rosa Méndez"), "customer", 10, 0, "6201-4201");
    storeSale(7001, 201, rosa.name, 20, 5, QStringLiteral("2025-05-01 10:00:00"));
    vm->reload();

    vm->select(rosa);
    // Before any reply: the local row's dues, its local sale, no PIN.
    EXPECT_TRUE(vm->profileLoading());
    EXPECT_EQ(vm->profileSellDue(), 10);
    EXPECT_TRUE(vm->profilePin().isEmpty());
    EXPECT_EQ(invoiceIds(vm->profileInvoices()), QList<qint64>{7001});
    EXPECT_EQ(vm->facts(), (QList<QPair<QString, QString>>{{"Móvil", "6201-4201"}}));

    settle();
    EXPECT_FALSE(vm->profileLoading());
    ASSERT_TRUE(vm->profile());
    EXPECT_EQ(vm->profile()->email, QStringLiteral("rosa.mendez@example.com"));
    EXPECT_EQ(vm->profileSellDue(), 130);
    EXPECT_EQ(vm->profilePin(), QStringLiteral("4821"));
    // Written back: the list row and the store carry the server's dues.
    EXPECT_EQ(AppDatabase::shared().contact(201)->sellDue, 130);
    EXPECT_EQ(vm->selected()->sellDue, 130);
    // The server's three sales replace the local one, the largest due first.
    EXPECT_EQ(invoiceIds(vm->profileInvoices()), (QList<qint64>{8202, 8201, 8203}));
    const auto request = server.requests("GET", QStringLiteral("sell")).last();
    EXPECT_EQ(request.queryValue("contact_id"), QStringLiteral("201"));
    EXPECT_EQ(request.queryValue("per_page"), QStringLiteral("40"));
    EXPECT_EQ(request.queryValue("order_by_date"), QStringLiteral("desc"));
    // Cached: a later offline load finds them.
    EXPECT_EQ(AppDatabase::shared().salesForContact(201, QString(), 40).size(), 4);
    EXPECT_EQ(vm->facts(), (QList<QPair<QString, QString>>{{"Móvil", "6201-4201"},
                                                         {"Correo", "rosa.mendez@example.com"},
                                                         {"Teléfono", "225-3344"},
                                                         {"Código", "CO201"},
                                                         {"RUC / fiscal", "8-123-456"},
                                                         {"Ciudad", "Panamá"},
                                                         {"Dirección", "Calle 50, Edificio Sol, local 3"},
                                                         {"Plazo", "30 días"}}));
}

TEST_F(ContactsFixture, PinComesFromTheFirstKeyHeldAsTextAndTheDraftsWins)
{
    struct Case
    {
        const char* name;
        QJsonObject keys;
        QString pin;
    };
    const Case cases[] = {
        {"customer pin first", {{"customer_pin", "1111"}, {"repair_portal_pin", "2222"}, {"pin", "3333"}}, "1111"},
        {"repair portal pin as a number", {{"repair_portal_pin", 7315}, {"pin", "3333"}}, "7315"},
        {"plain pin", {{"pin", "0099"}}, "0099"},
        {"an empty customer pin stops the search", {{"customer_pin", ""}, {"repair_portal_pin", "2222"}}, ""},
        {"none", {}, ""},
    };
    qint64 id = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        QJsonObject contact = ContactsShop::contact(id, "Cliente", QString::number(id), "customer");
        for (auto it = c.keys.begin(); it != c.keys.end(); ++it)
            contact.insert(it.key(), it.value());
        shop->ownContacts = {contact};
        vm->select(store(id, QStringLiteral("Cliente %1").arg(id)));
        settle();
        EXPECT_EQ(vm->profilePin(), c.pin);
        EXPECT_EQ(vm->profile()->pin, c.pin);
    }

    // The draft loader's PIN wins over the second reply's.
    int replies = 0;
    server.on("GET", QStringLiteral("contactapi/:id"), [&replies](const FakeBackend::Request&) {
        ++replies;
        return FakeBackend::Reply::json(
            QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 600}, {"customer_pin", QStringLiteral("reply %1").arg(replies)}}}}});
    });
    vm->select(store(600, QStringLiteral("Doble")));
    settle();
    EXPECT_EQ(replies, 2);
    EXPECT_EQ(vm->profilePin(), QStringLiteral("reply 1"));
}

TEST_F(ContactsFixture, PinIsMaskedUntilRevealedAndMaskedAgainOnANewSelection)
{
    QJsonObject a = ContactsShop::contact(1, "Ana", QString(), "customer");
    a.insert("customer_pin", "4821");
    QJsonObject b = ContactsShop::contact(2, "Beto", QString(), "customer");
    b.insert("customer_pin", "1357");
    shop->ownContacts = {a, b};
    vm->select(store(1, QStringLiteral("Ana")));
    settle();
    EXPECT_EQ(vm->pinDisplay(), QStringLiteral("••••••"));
    vm->setPinRevealed(true);
    EXPECT_EQ(vm->pinDisplay(), QStringLiteral("4821"));
    vm->select(store(2, QStringLiteral("Beto")));
    EXPECT_FALSE(vm->pinRevealed());
    settle();
    EXPECT_EQ(vm->pinDisplay(), QStringLiteral("••••••"));
}

TEST_F(ContactsFixture, OfflineTheProfileIsTheLocalDraftAndTheLocalInvoices)
{
    setOnline(false);
    signOut();
    const LocalContact supplier = store(204, QStringLiteral("Distribuidora Istmo"), "supplier", 0, 350);
    storeSale(7001, 204, supplier.name, 10, 0, QStringLiteral("2025-01-01"));
    storeSale(7002, 204, supplier.name, 30, 0, QStringLiteral("2025-01-02"));
    vm->select(supplier);
    settle();
    EXPECT_EQ(server.requests().size(), 0);
    ASSERT_TRUE(vm->profile());
    EXPECT_EQ(vm->profile()->companyName, supplier.name);
    EXPECT_EQ(vm->profile()->kind, QStringLiteral("company"));
    EXPECT_EQ(vm->profilePurchaseDue(), 350);
    // Newest first as stored; the invoice load (and its sort) needs the server.
    EXPECT_EQ(invoiceIds(vm->profileInvoices()), (QList<qint64>{7002, 7001}));
    EXPECT_EQ(vm->debtBanner().first, QStringLiteral("A favor $350.00"));
}

// A sale edited at the counter keeps a row of its own beside the server's
// copy: the customer's count and invoices hold the sale once, as edited;
// moved to another customer it is theirs alone; refused, it is the server's
// copy again, for the customer that copy names.
TEST_F(ContactsFixture, ASaleEditedHereCountsOnceForTheCustomerItHasNow)
{
    setOnline(false);
    signOut();
    const LocalContact ana = store(1, QStringLiteral("Ana"));
    const LocalContact beto = store(2, QStringLiteral("Beto"));
    storeSale(7001, 1, ana.name, 20, 0, QStringLiteral("2025-01-01 10:00:00"));
    const auto editFor = [](const LocalContact& customer, double total) {
        const QString uuid = AppDatabase::newOutboxUuid();
        const QJsonObject sale{{"contact_id", customer.id}, {"final_total", total}, {"status", "final"}};
        EXPECT_TRUE(AppDatabase::shared().insertSale(uuid, QStringLiteral("L-7001"), 1, customer, total, sale, {},
                                                     qint64(7001), QJsonObject{{"id", 7001}}));
        return uuid;
    };
    // Contactos opened afresh, sorted by sales, the customer chosen.
    const auto shown = [this](const LocalContact& customer) {
        makeController();
        vm->reload();
        vm->setSortMode(AppDatabase::ContactListSort::invoices);
        vm->select(customer);
        settle();
        QList<double> totals;
        for (const ContactInvoiceRow& row : vm->profileInvoices()) {
            EXPECT_EQ(row.id, 7001);
            totals << row.total;
        }
        return std::pair{vm->invoiceCounts().value(customer.id), totals};
    };
    using Shown = std::pair<qint64, QList<double>>;

    editFor(ana, 30);
    EXPECT_EQ(shown(ana), (Shown{1, {30}}));
    const QString moved = editFor(beto, 35);
    EXPECT_EQ(shown(ana), (Shown{0, {}}));
    EXPECT_EQ(shown(beto), (Shown{1, {35}}));

    AppDatabase::shared().markOutboxRejected(0, moved, QStringLiteral("El servidor rechazó la edición."));
    EXPECT_EQ(shown(beto), (Shown{0, {}}));
    EXPECT_EQ(shown(ana), (Shown{1, {30}}));
}

TEST_F(ContactsFixture, ALoadThatEndsAfterTheSelectionMovedWritesNoProfileFieldButStoresItsDuesAndSales)
{
    QJsonObject slow = ContactsShop::contact(1, "Lenta", QString(), "customer", 77);
    slow.insert("customer_pin", "1111");
    slow.insert("email", "lenta@example.com");
    QJsonObject quick = ContactsShop::contact(2, "Rápida", QString(), "customer", 5);
    shop->ownContacts = {slow, quick};
    shop->ownSales = {ContactsShop::linkedSale(9100, "F-9100", 1, "Lenta", 77, 0, QDate(2025, 1, 1)),
                      ContactsShop::linkedSale(9200, "F-9200", 2, "Rápida", 5, 0, QDate(2025, 1, 2))};
    server.on("GET", QStringLiteral("contactapi/1"),
              FakeBackend::Reply::json(QJsonObject{{"data", slow}}).delayed(1500));

    const LocalContact first = store(1, QStringLiteral("Lenta local"));
    const LocalContact second = store(2, QStringLiteral("Rápida"));
    vm->select(first);
    vm->select(second);
    settle();
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(AppDatabase::shared().salesForContact(1, QString(), 40).size(), 1, 20000);

    EXPECT_EQ(vm->selected()->id, 2);
    EXPECT_EQ(vm->profile()->firstName, QStringLiteral("Rápida"));
    EXPECT_TRUE(vm->profilePin().isEmpty());
    EXPECT_EQ(vm->profileSellDue(), 5);
    EXPECT_EQ(invoiceIds(vm->profileInvoices()), QList<qint64>{9200});
    // The late load still kept its own contact's dues and sales.
    EXPECT_EQ(AppDatabase::shared().contact(1)->sellDue, 77);
    QString cachedName;
    AppDatabase::shared().store()->query(QStringLiteral("SELECT contact_name FROM ob_ticket WHERE server_id=9100"), {},
                                         [&](const SQLiteRow& row) { cachedName = row.text(0); });
    EXPECT_EQ(cachedName, QStringLiteral("Lenta local"));
}

TEST_F(ContactsFixture, InvoiceRowsFromSaleDictionaries)
{
    struct Case
    {
        const char* name;
        QJsonObject sale;
        std::optional<ContactInvoiceRow> row;
        QString label;
    };
    const Case cases[] = {
        {"due from totals", {{"id", 1}, {"final_total", 100}, {"payment_due", 0}, {"total_paid", 40}},
         ContactInvoiceRow{1, "#1", "", 100, 60, ""}, "\u2014"},
        {"overpaid", {{"id", 2}, {"final_total", 100}, {"total_paid", 120}, {"payment_status", "partial"}},
         ContactInvoiceRow{2, "#2", "", 100, 0, "partial"}, "Parcial"},
        {"paid in capitals", {{"id", 3}, {"final_total", "100"}, {"payment_due", 50}, {"payment_status", "PAID"}},
         ContactInvoiceRow{3, "#3", "", 100, 0, "PAID"}, "Pagada"},
        {"tiny due is missing", {{"id", 4}, {"final_total", 10}, {"payment_due", 0.0009}, {"total_paid", 4}},
         ContactInvoiceRow{4, "#4", "", 10, 6, ""}, "\u2014"},
        {"small due kept", {{"id", 5}, {"final_total", 10}, {"payment_due", 0.001}, {"payment_status", "due"}},
         ContactInvoiceRow{5, "#5", "", 10, 0.001, "due"}, "Pendiente"},
        // Without a total, the total and what is due are missing, not 0.
        {"transaction id and created at",
         {{"transaction_id", "512"}, {"invoice_no", "F-1"}, {"created_at", "2025-01-02"}, {"payment_status", "overdue"}},
         ContactInvoiceRow{512, "F-1", "2025-01-02", qQNaN(), qQNaN(), "overdue"}, "Pendiente"},
        {"other status", {{"id", 6}, {"transaction_date", "2025-03-03 10:00:00"}, {"payment_status", "cancelled order"}},
         ContactInvoiceRow{6, "#6", "2025-03-03 10:00:00", qQNaN(), qQNaN(), "cancelled order"}, "Cancelled Order"},
        {"absurd total", {{"id", 7}, {"final_total", "1e308"}, {"total_paid", 5}, {"payment_status", "partial"}},
         ContactInvoiceRow{7, "#7", "", qQNaN(), qQNaN(), "partial"}, "Parcial"},
        {"no id", {{"transaction_id", "x"}, {"final_total", 5}}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = ContactsController::mapContactInvoice(c.sale);
        EXPECT_EQ(row, c.row);
        if (row) {
            EXPECT_EQ(row->statusLabel(), c.label);
        }
    }
}

TEST_F(ContactsFixture, InvoicesFallBackToLocalRowsSortedByDue)
{
    const LocalContact c = store(1, QStringLiteral("Ana"));
    storeSale(7001, 1, c.name, 10, 10, QStringLiteral("2025-01-01"));
    storeSale(7002, 1, c.name, 30, 0, QStringLiteral("2025-01-02"));
    storeSale(7003, 1, c.name, 30, 0, QStringLiteral("2025-01-03"));
    vm->select(c);
    settle();
    // The server has none: the local rows, the largest due first, ties in stored order.
    EXPECT_EQ(invoiceIds(vm->profileInvoices()), (QList<qint64>{7003, 7002, 7001}));

    server.on("GET", QStringLiteral("sell"), FakeBackend::Reply::json(QJsonObject{{"message", "x"}}, 500));
    awaitTask(vm->loadContactInvoices(1));
    EXPECT_EQ(invoiceIds(vm->profileInvoices()), (QList<qint64>{7003, 7002, 7001}));

    // A server list in the "sells" key replaces them, ties in the server's order.
    const QJsonArray sells{ContactsShop::linkedSale(2, "S-2", 1, "Ana", 50, 0, QDate(2025, 2, 2)),
                           ContactsShop::linkedSale(3, "S-3", 1, "Ana", 50, 0, QDate(2025, 2, 1)),
                           ContactsShop::linkedSale(4, "S-4", 1, "Ana", 90, 0, QDate(2025, 1, 1)),
                           QJsonObject{{"invoice_no", "sin id"}}};
    server.on("GET", QStringLiteral("sell"), FakeBackend::Reply::json(QJsonObject{{"sells", sells}}));
    awaitTask(vm->loadContactInvoices(1));
    EXPECT_EQ(invoiceIds(vm->profileInvoices()), (QList<qint64>{4, 2, 3}));
    EXPECT_EQ(AppDatabase::shared().salesForContact(1, QString(), 40).size(), 6);
}

TEST_F(ContactsFixture, DebtLinesFollowTheDuesAndTheOwedInvoices)
{
    setOnline(false);
    const LocalContact c = store(1, QStringLiteral("Ana"), "customer", 120.5, 40);
    vm->select(c);
    settle();
    EXPECT_EQ(vm->debtBanner(), qMakePair(QStringLiteral("Debe $120.50"), ContactsController::BannerTone::debt));
    EXPECT_EQ(vm->debtSummary(), QStringLiteral("0 facturas en el historial."));

    for (int n = 0; n < 5; ++n)
        storeSale(7001 + n, 1, c.name, 10, n == 4 ? 10 : 0, QStringLiteral("2025-01-0%1").arg(n + 1));
    vm->select(std::nullopt);
    vm->select(c);
    settle();
    EXPECT_EQ(vm->debtBanner().first, QStringLiteral("Debe $120.50 · 4 facturas"));
    EXPECT_EQ(vm->debtSummary(), QStringLiteral("Deuda en 4 facturas: L-7004, L-7003, L-7002 y 1 más."));
    EXPECT_EQ(vm->debtHeadline(3), QStringLiteral("Debe $3.00 · 4 facturas"));

    const LocalContact settled = store(2, QStringLiteral("Beto"), "customer", 0.009, -5);
    storeSale(7101, 2, settled.name, 10, 10, QStringLiteral("2025-01-01"));
    vm->select(settled);
    settle();
    EXPECT_EQ(vm->debtBanner(), qMakePair(QStringLiteral("Al día"), ContactsController::BannerTone::settled));
    EXPECT_EQ(vm->debtSummary(), QStringLiteral("1 factura en el historial."));
    EXPECT_EQ(ContactsController::money(vm->effectivePurchaseDue()), QStringLiteral("-$5.00"));
    EXPECT_EQ(ContactsController::money(vm->effectiveSellDue()), QStringLiteral("$0.01"));
    EXPECT_FALSE(ContactsController::isOwed(vm->effectiveSellDue()));
}

} // namespace contactstest
