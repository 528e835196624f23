#pragma once

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace orbel::test {

class FakeBackend;

// The contacts desk of the business system served by FakeBackend from
// records kept in memory: GET "contactapi" paged and filtered by "type"
// ("customer" and "supplier" also list "both"), "name" (name, company or
// mobile) and "is_default", with the dues only under "with_due"; one
// contact by id (PINs included); POST and PUT "contactapi" (the body kept,
// an edit keeping what it does not send, the dues among them, answered
// under "data"); and GET "sell" by "contact_id", paged. Tests change the
// public lists; the development shop passes its own.
class ContactsShop
{
public:
    // `externalContacts` and `externalSales`: serve those lists instead of
    // the shop's own (the development shop shares them with its counter and
    // sales desk). `salesRoute` false leaves GET "sell" to the routes there.
    explicit ContactsShop(FakeBackend& server, QList<QJsonObject>* externalContacts = nullptr,
                          QList<QJsonObject>* externalSales = nullptr, bool salesRoute = true);

    QList<QJsonObject> ownContacts;
    QList<QJsonObject> ownSales; // newest first
    QList<QJsonObject>& contacts() { return m_contacts ? *m_contacts : ownContacts; }
    QList<QJsonObject>& sales() { return m_sales ? *m_sales : ownSales; }
    qint64 nextId = 900;

    // The contacts a GET "contactapi" with these items lists (all pages).
    QList<QJsonObject> filtered(const QString& type, const QString& name, bool defaultsOnly, bool withDue);
    QJsonObject* contactById(qint64 id);

    // A customer, supplier or "both" contact with its dues.
    static QJsonObject contact(qint64 id, const QString& firstName, const QString& lastName, const QString& type,
                               double sellDue = 0, double purchaseDue = 0);
    // A final sale of `contactId` with its paid amount ("total_paid").
    static QJsonObject linkedSale(qint64 id, const QString& invoice, qint64 contactId, const QString& contactName,
                                  double total, double paid, const QDate& day);
    // Customers, suppliers with a company name, a "both" contact, the
    // walk-in default customer, debtors with PINs under each of the three
    // keys, a supplier the business owes (ids 200 to 211).
    static QList<QJsonObject> seedContacts();
    // The debtors' partial and due sales and a paid one (ids 8201 to 8205),
    // newest first.
    static QList<QJsonObject> seedSales(const QDate& today);

private:
    void serve(bool salesRoute);
    FakeBackend& m_server;
    QList<QJsonObject>* m_contacts = nullptr;
    QList<QJsonObject>* m_sales = nullptr;
};

} // namespace orbel::test
