/*
 * Holds what the customer screen shows and signals each change of it. publish() copies the cart's
 * lines into display lines, while celebrate() swaps them for the thank-you state and starts a
 * single-shot timer whose timeout returns the session to idle. Both go through private setters
 * that compare first, so a signal means a real change. The setters signal on the spot, so their
 * order decides which half-updated states a listener can see.
 */
#include "display/CustomerDisplaySession.h"

#include "core/FreshStart.h"
#include "core/POSCartLine.h"

#include <QTimer>

CustomerDisplaySession::CustomerDisplaySession(QObject* parent)
    : QObject(parent)
    , m_thankYouTimer(new QTimer(this))
{
    m_thankYouTimer->setSingleShot(true);
    // The customer gets the whole time: a coarse timer may end it 5% early.
    m_thankYouTimer->setTimerType(Qt::PreciseTimer);
    connect(m_thankYouTimer, &QTimer::timeout, this, [this] {
        // publish() drops the flag for a new cart but leaves the timer running, so a timeout may
        // arrive in the middle of the next sale and must not wipe it.
        if (!m_thankYou)
            return;
        setThankYou(false);
        setInvoice(QString());
        setTotal(0);
        setCustomer(QString());
    });
}

CustomerDisplaySession::~CustomerDisplaySession() = default;

CustomerDisplaySession& CustomerDisplaySession::shared()
{
    static CustomerDisplaySession* instance = [] {
        auto* built = new CustomerDisplaySession();
        // A program starting shows no sale and no thank-you yet.
        FreshStart::add([built] {
            built->m_thankYouTimer->stop();
            built->setThankYou(false);
            built->setLines({});
            built->setInvoice(QString());
            built->setTotal(0);
            built->setCustomer(QString());
        });
        return built;
    }();
    return *instance;
}

void CustomerDisplaySession::publish(const QString& customer, const QList<POSCartLine>& lines, double total)
{
    if (m_thankYou && lines.isEmpty())
        return;
    QList<CustomerDisplayLine> shown;
    shown.reserve(lines.size());
    for (const POSCartLine& line : lines)
        shown.append(CustomerDisplayLine{line.id(), line.name(), line.quantity(), line.subtotal()});
    setCustomer(customer);
    setLines(shown);
    setTotal(total);
    if (!lines.isEmpty()) {
        setThankYou(false);
        setInvoice(QString());
    }
}

void CustomerDisplaySession::celebrate(const QString& invoice, double total, const QString& customer)
{
    setInvoice(invoice);
    setTotal(total);
    setCustomer(customer);
    // Raised before the lines are emptied, so a listener to linesChanged already finds the
    // thank-you state and not an empty sale.
    setThankYou(true);
    setLines({});
    // One timer, started again by every sale: an earlier sale's timer must
    // not cut the next sale's thank-you short.
    m_thankYouTimer->start(m_thankYouDuration);
}

void CustomerDisplaySession::setCustomer(const QString& value)
{
    if (m_customer == value)
        return;
    m_customer = value;
    Q_EMIT customerChanged();
}

void CustomerDisplaySession::setLines(const QList<CustomerDisplayLine>& value)
{
    // Compares line by line, so publishing an unchanged cart emits nothing and the view keeps its
    // rows.
    if (m_lines == value)
        return;
    m_lines = value;
    Q_EMIT linesChanged();
}

void CustomerDisplaySession::setTotal(double value)
{
    if (m_total == value)
        return;
    m_total = value;
    Q_EMIT totalChanged();
}

void CustomerDisplaySession::setThankYou(bool value)
{
    if (m_thankYou == value)
        return;
    m_thankYou = value;
    Q_EMIT thankYouChanged();
}

void CustomerDisplaySession::setInvoice(const QString& value)
{
    if (m_invoice == value)
        return;
    m_invoice = value;
    Q_EMIT invoiceChanged();
}
