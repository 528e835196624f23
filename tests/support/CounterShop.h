#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "support/WriteFates.h"

namespace orbel::test {

class FakeBackend;

// The routes the point-of-sale counter calls, served by FakeBackend from a
// small shop kept in memory: two locations with cash, card and Yappy, POS
// settings, reference lists, repair metadata, a catalogue with stock per
// location, contacts with a walk-in customer, sales (stock refusals, Yappy
// orders), the Yappy payment status, job sheets and held sales. Tests change
// the public fields to steer the replies; the development shop uses it as is.
class CounterShop
{
public:
    explicit CounterShop(FakeBackend& server);

    // One sellable variation with its stock per location id.
    struct Stock {
        qint64 productId = 0;
        QString name;
        QHash<qint64, double> qty;
    };

    // ---- steering ----
    bool allowOverselling = false;
    bool yappyEnabled = true;
    // What a sale with "yappy_phone" gets back: "order" (an order number),
    // "error" ("yappy_error"), "none" (neither).
    QString yappyReply = QStringLiteral("order");
    // The payment-status answer: "paid" after `yappyPollsUntilPaid` polls,
    // "rejected" at once, "pending" for ever.
    QString yappyOutcome = QStringLiteral("paid");
    int yappyPollsUntilPaid = 3;
    // Sales answered inside a "data" list instead of at the top level.
    bool saleReplyInDataList = false;
    // How a stored sale is numbered. The shop's server gives each sale its
    // own number; it may keep the till's number in "local_invoice_no", or
    // nowhere; an older one echoes the till's number back.
    enum class Numbering { own, ownKeepingTillNumber, echo };
    Numbering numbering = Numbering::own;
    // What happens to each posted sale, in order (answered when empty).
    QList<WriteFate> saleFates;
    // Sales stored late (WriteFate::storedLate) land in `sales` when
    // landLateSales() is called, or by themselves this long after they
    // arrived when above 0.
    int lateSalesLandAfterMs = 0;
    void landLateSales();

    // ---- what happened ----
    QList<QJsonObject> sales;          // every sale record received, in order
    QHash<QString, int> yappyPolls;    // order -> polls answered
    QList<QJsonObject> lateSales;      // taken, not yet stored (storedLate)

    // ---- the shop ----
    QList<QJsonObject> locations;
    QList<QJsonObject> products;
    QList<QJsonObject> contacts;
    QList<QJsonObject> jobSheets;
    QList<QJsonObject> heldSales;
    QHash<qint64, Stock> stock; // by variation id

    // Adds a product with one variation (or several, named) and its stock at
    // location 1 (and 2 when given); returns the record.
    QJsonObject addProduct(qint64 id, const QString& name, double price, double qtyAt1, double qtyAt2 = 0,
                           const QStringList& variationNames = {}, const QString& category = QStringLiteral("Accesorios"));
    // Serves these products instead of the built-in ones; the stock table
    // follows their "variation_location_details".
    void replaceCatalogue(const QList<QJsonObject>& records);
    // Sales listed by GET "sell" after the ones recorded here (a shop's history).
    QList<QJsonObject> history;
    // The walk-in customer's id.
    static constexpr qint64 walkInId = 1;

private:
    void serveSettings();
    void serveReferences();
    void serveCatalogue();
    void serveContacts();
    void serveSales();
    void serveRepair();
    QJsonObject productForLocation(const QJsonObject& product, qint64 locationId) const;

    FakeBackend& m_server;
    int m_nextSaleId = 9001;
    int m_nextContactId = 500;
    int m_nextOrder = 7001;
};

} // namespace orbel::test
