#pragma once

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace orbel::test {

class FakeBackend;

// The purchases desk of the business system, served by FakeBackend from
// records kept in memory: GET "purchase" filtered by dates, payment status,
// location, reception status and supplier, newest first and paged; one
// purchase by id; creation and edit; payments added, edited and deleted
// (the payment status recomputed); reception status; attachments. With
// `partyRoutes` it also serves suppliers ("contactapi" by name and type,
// and POST) and the locations with their payment methods and accounts.
class PurchaseShop
{
public:
    explicit PurchaseShop(FakeBackend& server, bool partyRoutes = true);

    QList<QJsonObject> purchases; // newest first
    QList<QJsonObject> suppliers;
    QList<QJsonObject> locations;
    // Writes answer {"success": false, "msg": refusal} while it is set.
    QString refusal;
    // Writes answer a bare {"success": true} (no purchase) while set.
    bool acknowledgeOnly = false;
    // How long a GET "purchase" list waits before it answers.
    int listDelayMs = 0;
    int attachmentsReceived = 0;

    QJsonObject* byId(qint64 id);
    // The purchase a POST of `record` (as sent) creates, numbered, not yet
    // stored: a test's own handler stores it when its fate says so.
    QJsonObject created(const QJsonObject& record);
    // The purchases a GET "purchase" with these query items lists (all pages).
    QList<QJsonObject> filtered(const QHash<QString, QString>& query) const;

    // A purchase of `supplier` (one of `suppliers`) on `day`, with lines.
    static QJsonObject purchase(qint64 id, const QJsonObject& supplier, const QDate& day, const QJsonArray& lines,
                                const QString& status = QStringLiteral("received"));
    static QJsonObject line(qint64 id, qint64 variationId, const QString& name, double quantity, double cost,
                            double sold = 0);
    static QJsonObject supplier(qint64 id, const QString& company, const QString& mobile);
    // A dozen suppliers, two locations with methods, and a year of purchases
    // before `today` (lines partly sold, payments, one return).
    void seedYear(const QDate& today);
    // Payment status and total recomputed from lines and payments.
    static void settle(QJsonObject& purchase);

private:
    void serve(bool partyRoutes);
    // The record's keys, supplier, location and lines written into `p`.
    void fill(QJsonObject& p, const QJsonObject& sent) const;
    FakeBackend& m_server;
    qint64 m_nextId = 7001;
    qint64 m_nextPayment = 90001;
    qint64 m_nextSupplier = 6001;
};

} // namespace orbel::test
