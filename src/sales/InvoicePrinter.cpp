#include "sales/InvoicePrinter.h"

#include "backend/AuthSession.h"
#include "backend/JSONValue.h"
#include "printing/HTMLPrintJob.h"
#include "printing/InvoicePrintTemplate.h"
#include "printing/InvoiceSale.h"
#include "printing/PrintSettings.h"
#include "printing/PrintTypes.h"
#include "sync/SyncEngine.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <QUrl>

namespace InvoicePrinter {
namespace {

JobRunner& runnerSlot()
{
    static JobRunner runner;
    return runner;
}

void runJob(const QString& html, const QString& title, PrintRole role, Done done)
{
    if (const JobRunner& runner = runnerSlot()) {
        runner(html, title, role, std::move(done));
        return;
    }
    HTMLPrintJob::run(html, title, QUrl(), role, std::move(done));
}

QString titleOf(const QJsonObject& source)
{
    return JSONValue::toString(source.value(QStringLiteral("invoice_no"))).value_or(QStringLiteral("Factura"));
}

QCoro::Task<> printTask(std::optional<QJsonObject> detail, std::optional<InvoiceSale> sale, QString title, Done done)
{
    const qint64 id = sale ? sale->id : 0;
    InvoicePrintTemplate& templ = InvoicePrintTemplate::shared();
    if (id >= 1 && SyncEngine::shared().isOnline()) {
        // The token comes through the session's accessor, never the settings file.
        const QString token = AuthSession::storedToken().value_or(QString());
        if (!token.isEmpty())
            co_await templ.prefetchPrintReceipt(id, token);
    }
    std::optional<QString> html;
    if (id >= 1)
        html = templ.cachedSystemInvoice(id);
    if (!html)
        html = templ.html(sale, detail);
    runJob(*html, title, PrintRole::invoice, std::move(done));
}

} // namespace

void printSmart(const std::optional<QJsonObject>& detail, const std::optional<InvoiceSale>& sale, Done done)
{
    const QJsonObject source = detail ? *detail : sale ? sale->raw : QJsonObject();
    printTask(detail, sale, titleOf(source), std::move(done));
}

void printAfterSaleIfNeeded(std::int64_t id, const QString& invoice, const QString& contact, double total,
                            const QJsonObject& raw)
{
    const PrintSettings& settings = PrintSettings::shared();
    const bool invoiceCopy = settings.autoPrintInvoiceAfterSale();
    const bool fiscalCopy = settings.fiscalEnabled() && settings.sendFiscalAfterSale();
    if (!invoiceCopy && !fiscalCopy)
        return;
    Q_UNUSED(total)

    InvoiceSale sale;
    sale.id = id;
    sale.invoiceNo = invoice;
    sale.contactName = contact;
    sale.paymentStatus = JSONValue::toString(raw.value(QStringLiteral("payment_status"))).value_or(QStringLiteral("paid"));
    sale.date = JSONValue::toString(raw.value(QStringLiteral("transaction_date"))).value_or(QString());
    sale.raw = raw;

    // The print pipeline runs one job at a time and queues the next, so both
    // copies print when both are asked for.
    if (fiscalCopy) {
        const QString html = InvoicePrintTemplate::shared().html(sale, raw);
        runJob(html, invoice, PrintRole::fiscal, {});
    }
    if (invoiceCopy)
        printSmart(raw, sale, {});
}

void setJobRunner(JobRunner runner)
{
    runnerSlot() = std::move(runner);
}

} // namespace InvoicePrinter
