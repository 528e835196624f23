#pragma once

#include "RepairJob.h"

#include <QJsonObject>
#include <QList>
#include <QObject>

#include <optional>

class AppNav;

// The job sheet page's side of invoicing: the invoices the server links to
// the job sheet, a sale made on this computer for it that the server has not
// acknowledged yet, opening an invoice in the sales list and starting a new
// one at the counter. Main thread.
class RepairInvoiceController : public QObject
{
    Q_OBJECT

public:
    explicit RepairInvoiceController(AppNav& nav, QObject* parent = nullptr);

    void setJob(const RepairJob& job);
    const RepairJob& job() const { return m_job; }

    // "linked_invoices" when it holds an object, else "invoices".
    static QList<QJsonObject> invoices(const QJsonObject& raw);
    // "id", else "transaction_id"; an invoice may have neither.
    static std::optional<qint64> saleId(const QJsonObject& invoice);
    // The sale of the first linked invoice: "Ver factura" shows only with it.
    static std::optional<qint64> firstInvoiceSaleId(const QJsonObject& raw);
    // "invoice_no", else "Factura".
    static QString invoiceTitle(const QJsonObject& invoice);
    // "payment_status" with every word capitalised; empty when absent.
    static QString paymentStatus(const QJsonObject& invoice);
    // The line under "Factura local vinculada".
    static QString pendingDetail(bool online);

    // An unacknowledged outbox sale names this job sheet (read each time).
    bool hasPendingLocal() const;
    // The card shows with linked invoices, else only with a pending sale.
    bool shouldShow() const;

    void openFirstInvoice();
    void openSale(qint64 saleId);
    // "Nueva factura" works once the server has the job sheet (id 1 or more).
    bool mayStartInvoice() const { return m_job.id >= 1; }
    // The counter takes the job sheet as the seed of a new sale.
    void startInvoice();

private:
    AppNav& m_nav;
    RepairJob m_job;
};
