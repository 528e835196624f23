#pragma once

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace orbel::test {

class FakeBackend;

// The sales desk of the business system served by FakeBackend from records
// kept in memory: GET "sell" filtered by every list query item (mode flags,
// payment status, location, dates, shipping status, source, contact, search)
// and paged; one sale by id (GET) and its update (PUT, payments applied and
// the payment status recomputed); "notify"; "print-receipt"; warranties;
// contacts by id; products by "product_ids". Tests change the public fields;
// the development shop seeds it with `seedShop`.
class SalesShop
{
public:
    // With `external`, the sales are that list (the development shop's own,
    // which its sale posts fill); `partyRoutes` false leaves contacts,
    // warranties and products to the routes already there.
    explicit SalesShop(FakeBackend& server, QList<QJsonObject>* external = nullptr, bool partyRoutes = true);

    QList<QJsonObject> sales;    // newest first, as the list answers
    QList<QJsonObject>& records() { return m_external ? *m_external : sales; }
    const QList<QJsonObject>& records() const { return m_external ? *m_external : sales; }
    QList<QJsonObject> contacts; // by "id" for contactapi/{id}
    QList<QJsonObject> products; // by "id" for product?product_ids=
    QList<QJsonObject> warranties;
    // What notify answers; "success" true by default.
    QJsonObject notifyReply{{QStringLiteral("success"), true}, {QStringLiteral("msg"), QStringLiteral("Enviado")}};
    // The receipt page of a sale (empty: a short page the client ignores).
    QHash<qint64, QString> receipts;

    // The sales a GET "sell" with these query items lists (all pages).
    QList<QJsonObject> filtered(const QHash<QString, QString>& query) const;
    QJsonObject* saleById(qint64 id);

    // A plain final sale of one line, paid in cash unless `status` says otherwise.
    static QJsonObject sale(qint64 id, const QString& invoice, const QString& contact, double total,
                            const QString& paymentStatus, const QDate& day);
    // Drafts, quotations, held, partial and due sales, a repair sale with
    // checklist and defects, one with change given back, a taxed line.
    void seedShop(const QDate& today);
    // Those sales alone (ids 8101 to 8108), newest first.
    static QList<QJsonObject> seedSales(const QDate& today);

private:
    void serve(bool partyRoutes);
    FakeBackend& m_server;
    QList<QJsonObject>* m_external = nullptr;
};

} // namespace orbel::test
