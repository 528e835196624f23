#pragma once

#include "support/WriteFates.h"

#include "support/FakeBackend.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace orbel::test {
class CounterShop;
class FakeBackend;
class SalesShop;
class ProductShop;
class CatalogHubShop;
class ContactsShop;
class PurchaseShop;
class SignatureShop;
class PanicShop;
class ReportsShop;
class RepairCatalogShop;
}

namespace orbel::dev {

// A small seeded shop served by FakeBackend: two locations, taxes, a
// catalogue with variable products, contacts, a year of sales, expense
// lists, and the pairing and sign-in calls. Pairings are approved
// automatically after `approveAfterMs` (negative: only by approvePending()).
// Every route but pairing and sign-in asks for a token it issued; any other
// token gets 401, so a session of an earlier run signs out cleanly. Sales
// the program posts are kept: they join the sales list with a server id and
// an invoice number of the shop, and their fiscal documents are "queued"
// for a few status polls, then authorised.
class DevShop : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString username = QStringLiteral("cajero");
        QString password = QStringLiteral("demo-1234");
        QString confirmCode = QStringLiteral("482913");
        int approveAfterMs = 1500;
        // The day the year of sales ends on.
        QDate today = QDate::currentDate();
        // Electronic invoicing on in the served fiscal configuration.
        bool fiscal = false;
        // Status polls a posted sale's document stays queued before it is authorised.
        int fiscalPollsToAuthorise = 3;
        // The product and contact lists lose their first record right after
        // each page 1 they serve (tests/support/FAKES.md).
        bool shiftingLists = false;
        // What happens to each posted sale, in order (answered when empty):
        // stored, then the reply lost or a gateway's page (tests/support/FAKES.md).
        QList<orbel::test::WriteFate> saleFates;
    };

    DevShop(orbel::test::FakeBackend& server, Options options, QObject* parent = nullptr);
    ~DevShop() override;

    // The access code a user pastes: Base64 of the pairing JSON.
    QString accessCode() const;
    // The same JSON without the confirmation code: a direct password sign-in.
    QString directAccessCode() const;
    // Approves every waiting pairing now; returns how many.
    int approvePending();
    int pendingCount() const;
    const Options& options() const { return m_options; }
    // The sales list as served, newest first (posted sales included).
    const QList<QJsonObject>& sales() const { return m_sales; }
    // The expenses as served, newest first (posted and edited ones included).
    const QList<QJsonObject>& expenses() const { return m_expenses; }
    // The purchases desk (its records, newest first, and suppliers).
    orbel::test::PurchaseShop& purchases() const { return *m_purchases; }
    static constexpr int expenseCount = 150;

    // A repair sale whose record carries a USB examination ("usb_exam") and
    // the examination block in its comment; listed first among the sales.
    static QJsonObject repairSale(const QDate& day);

    static constexpr int productCount = 40;
    // The one brand of the catalogue.
    static constexpr qint64 brandId = 3;
    // Job sheets of the repair workshop (besides the counter's JS-0071).
    static constexpr int repairJobCount = 80;
    static constexpr int contactCount = 30;

Q_SIGNALS:
    void pairingRequested(const QString& pairingId, const QString& deviceName);
    void pairingApproved(const QString& pairingId);
    void signedIn(const QString& username);

private:
    void serveExpenses();
    // The repair workshop's job sheets, metadata and pictures.
    void serveRepair();
    // A year of purchases from a dozen suppliers, over the counter's
    // contacts and locations.
    void servePurchases();
    void serveSession();
    void servePairing();
    void serveCatalogue();
    // The counter's routes (settings, references, sales, Yappy, repair),
    // over this shop's catalogue, contacts and history.
    void serveCounter();
    void servePanic();
    void serveSales();
    // The token check in front of every route.
    void guardRoutes();
    QJsonObject keepPostedSale(const QJsonObject& record);
    QJsonObject fiscalStatus(qint64 saleId);
    QString issueToken();
    bool tokenKnown(const QString& token) const;

    orbel::test::FakeBackend& m_server;
    Options m_options;
    QHash<QString, QDateTime> m_pending;   // pairing id -> when it was asked for
    QHash<QString, QString> m_approved;    // pairing id -> token
    QSet<QString> m_tokens;
    int m_nextPairing = 1;
    std::unique_ptr<orbel::test::CounterShop> m_counter;
    // The sales desk over m_sales: filters, updates, notify, receipts.
    std::unique_ptr<orbel::test::SalesShop> m_desk;
    // The products screen's routes over the counter's catalogue.
    std::unique_ptr<orbel::test::ProductShop> m_products;
    std::unique_ptr<orbel::test::CatalogHubShop> m_hub;
    // The contacts section's routes over the counter's contacts.
    std::unique_ptr<orbel::test::ContactsShop> m_contacts;
    std::unique_ptr<orbel::test::PurchaseShop> m_purchases;
    // Job sheet signatures over the counter's job sheets.
    std::unique_ptr<orbel::test::SignatureShop> m_signatures;
    std::unique_ptr<orbel::test::PanicShop> m_panic;
    // The report routes over m_sales.
    std::unique_ptr<orbel::test::ReportsShop> m_reports;
    // The repair catalogue (brands, device types, models) the metadata lists.
    std::unique_ptr<orbel::test::RepairCatalogShop> m_repairCatalog;
    QList<QJsonObject> m_sales;
    // The changes --shifting-lists plans again after each page 1.
    QList<std::shared_ptr<std::function<void(orbel::test::FakeBackend::ShiftingList&)>>> m_shiftingChanges;
    QList<QJsonObject> m_expenses;
    qint64 m_nextExpenseId = 5001;
    qint64 m_nextSaleId = 9001;
    QHash<qint64, int> m_fiscalPolls; // posted sale id -> status polls so far
};

} // namespace orbel::dev
