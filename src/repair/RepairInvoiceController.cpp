/*
 * Reads invoice data out of a job's server dictionary and carries out the invoice actions through
 * the app's navigation. The static functions work on the JSON passed in; the others use the job
 * stored by setJob(), which must be called first, as the default job has id 0 and no invoices.
 * Nothing is signalled here, so a view has to redraw itself after setting a job.
 */
#include "RepairInvoiceController.h"

#include "backend/AppSection.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "ui/AppNav.h"
#include "ui/L10n.h"

#include <QStringList>

RepairInvoiceController::RepairInvoiceController(AppNav& nav, QObject* parent)
    : QObject(parent)
    , m_nav(nav)
{
}

void RepairInvoiceController::setJob(const RepairJob& job)
{
    m_job = job;
}

// The two lists are never merged: with two entries in the first and five in the second, the result
// is the two.
QList<QJsonObject> RepairInvoiceController::invoices(const QJsonObject& raw)
{
    const QList<QJsonObject> linked = JSONValue::toArray(raw.value(QStringLiteral("linked_invoices")));
    return linked.isEmpty() ? JSONValue::toArray(raw.value(QStringLiteral("invoices"))) : linked;
}

std::optional<qint64> RepairInvoiceController::saleId(const QJsonObject& invoice)
{
    if (const auto id = JSONValue::toInt(invoice.value(QStringLiteral("id"))))
        return id;
    return JSONValue::toInt(invoice.value(QStringLiteral("transaction_id")));
}

// Looks at the first invoice alone; when that one names no sale the result is none, even if a
// later one does.
std::optional<qint64> RepairInvoiceController::firstInvoiceSaleId(const QJsonObject& raw)
{
    const QList<QJsonObject> list = invoices(raw);
    return list.isEmpty() ? std::nullopt : saleId(list.first());
}

QString RepairInvoiceController::invoiceTitle(const QJsonObject& invoice)
{
    const QString number = JSONValue::toString(invoice.value(QStringLiteral("invoice_no"))).value_or(QString());
    return number.isEmpty() ? L10n::t(QStringLiteral("rep.card.invoice")) : number;
}

// Lower-cases first, then raises the first character after each space: "PARTIALLY paid" becomes
// "Partially Paid". An underscore is not a space, so "past_due" becomes "Past_due".
QString RepairInvoiceController::paymentStatus(const QJsonObject& invoice)
{
    const QString status = JSONValue::toString(invoice.value(QStringLiteral("payment_status"))).value_or(QString());
    QString out = status.toLower();
    bool wordStart = true;
    for (QChar& c : out) {
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return out;
}

QString RepairInvoiceController::pendingDetail(bool online)
{
    return online ? L10n::t(QStringLiteral("rjd.invoiceWaiting"))
                  : L10n::t(QStringLiteral("rjd.invoiceKept"));
}

bool RepairInvoiceController::hasPendingLocal() const
{
    return AppDatabase::shared().repairHasQueuedInvoice(m_job.id);
}

bool RepairInvoiceController::shouldShow() const
{
    // The dictionary is checked first, so the database is asked only when no invoice is linked.
    return !invoices(m_job.raw).isEmpty() || hasPendingLocal();
}

void RepairInvoiceController::openFirstInvoice()
{
    if (const std::optional<qint64> id = firstInvoiceSaleId(m_job.raw))
        m_nav.openSale(*id);
}

void RepairInvoiceController::openSale(qint64 saleId)
{
    m_nav.openSale(saleId);
}

void RepairInvoiceController::startInvoice()
{
    // Stops both the default job with id 0 and jobs made offline, whose ids are negative.
    if (!mayStartInvoice())
        return;
    // Set before the section changes, so whatever reacts to the change already finds the seed.
    m_nav.setPosRepairSeed(m_job.raw);
    m_nav.setSection(AppSection::pos);
}
