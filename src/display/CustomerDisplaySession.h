#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>

class POSCartLine;
class QTimer;

// One cart line as the customer sees it; keeps the cart line's identifier.
struct CustomerDisplayLine {
    QUuid id;
    QString name;
    double qty = 0;
    // The line's amount after its discount.
    double total = 0;

    friend bool operator==(const CustomerDisplayLine&, const CustomerDisplayLine&) = default;
};

// What the customer display shows: the sale on the counter, or the thank-you
// screen of the sale just made. Fed by the counter; does no I/O of its own.
// Main thread.
class CustomerDisplaySession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString customer READ customer NOTIFY customerChanged)
    Q_PROPERTY(double total READ total NOTIFY totalChanged)
    Q_PROPERTY(bool thankYou READ thankYou NOTIFY thankYouChanged)
    Q_PROPERTY(QString invoice READ invoice NOTIFY invoiceChanged)

public:
    explicit CustomerDisplaySession(QObject* parent = nullptr);
    ~CustomerDisplaySession() override;

    static CustomerDisplaySession& shared();

    QString customer() const { return m_customer; }
    const QList<CustomerDisplayLine>& lines() const { return m_lines; }
    double total() const { return m_total; }
    bool thankYou() const { return m_thankYou; }
    QString invoice() const { return m_invoice; }

    // The counter's sale. While the thank-you screen is up an empty cart
    // changes nothing: the counter clears its cart right after a sale, and
    // the sale's customer and total must stay on the thank-you screen.
    void publish(const QString& customer, const QList<POSCartLine>& lines, double total);
    // The thank-you screen; back to idle thankYouDuration() after the latest
    // celebrate() unless a non-empty cart was published meanwhile.
    void celebrate(const QString& invoice, double total, const QString& customer);

    std::chrono::milliseconds thankYouDuration() const { return m_thankYouDuration; }
    // Tests shorten the 6 s of the thank-you screen.
    void setThankYouDuration(std::chrono::milliseconds duration) { m_thankYouDuration = duration; }

Q_SIGNALS:
    void customerChanged();
    void linesChanged();
    void totalChanged();
    void thankYouChanged();
    void invoiceChanged();

private:
    void setCustomer(const QString& value);
    void setLines(const QList<CustomerDisplayLine>& value);
    void setTotal(double value);
    void setThankYou(bool value);
    void setInvoice(const QString& value);

    QString m_customer;
    QList<CustomerDisplayLine> m_lines;
    double m_total = 0;
    bool m_thankYou = false;
    QString m_invoice;
    QTimer* m_thankYouTimer = nullptr;
    std::chrono::milliseconds m_thankYouDuration{6000};
};
