#include "sales/InvoicePrinter.h"

#include "backend/AuthSession.h"
#include "core/JSONValue.h"
#include "printing/HTMLPrintJob.h"
#include "printing/HtmlEscape.h"
#include "printing/InvoicePrintTemplate.h"
#include "printing/InvoiceSale.h"
#include "printing/PrintSettings.h"
#include "printing/PrintTypes.h"
#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <QUrl>

#include <cmath>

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

// An authorised fiscal document prints with the authority's number and CUFE
// under whichever invoice is chosen, but only with the figures it was issued
// for: a sale edited since prints its new figures without them.
QString withAuthorityBlock(const QString& html, const QJsonObject& record, std::int64_t id, double total)
{
    const QString cufe = JSONValue::toString(record.value(QStringLiteral("cufe"))).value_or(QString());
    const QString number = JSONValue::toString(record.value(QStringLiteral("document_number"))).value_or(QString());
    if (cufe.isEmpty() && number.isEmpty())
        return html;
    if (const std::optional<double> issued = AppDatabase::shared().authorisedFiscalTotal(id, cufe, number);
        issued && std::abs(*issued - total) > 0.005)
        return html;
    QString block = QStringLiteral("<div class=\"fiscal-block\" style=\"margin-top:14px;padding:10px;border:1px solid "
                                   "#e2e8f0;border-radius:8px;font-size:12px;\">"
                                   "<p style=\"margin:0 0 4px;font-weight:800;\">Documento fiscal autorizado</p>");
    if (!number.isEmpty())
        block += QStringLiteral("<p style=\"margin:2px 0;\"><b>Nº documento:</b> ") + htmlEscape(number)
            + QStringLiteral("</p>");
    if (!cufe.isEmpty())
        block += QStringLiteral("<p style=\"margin:2px 0;word-break:break-all;\"><b>CUFE:</b> ") + htmlEscape(cufe)
            + QStringLiteral("</p>");
    block += QStringLiteral("</div>");
    const qsizetype end = html.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
    return end < 0 ? html + block : QString(html).insert(end, block);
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
    // The server's own receipt, unless an edit made here since waits to
    // be sent: then the sale is the one this computer holds.
    if (id >= 1) {
        html = templ.takeCachedSystemInvoice(id);
        if (html && AppDatabase::shared().saleEditWaiting(id))
            html.reset();
    }
    if (!html)
        html = templ.html(sale, detail);
    const QJsonObject source = detail ? *detail : sale ? sale->raw : QJsonObject();
    const double total = sale ? sale->total
                              : JSONValue::toAmount(source.value(QStringLiteral("final_total"))).value_or(0.0);
    runJob(withAuthorityBlock(*html, source, id, total), title, PrintRole::invoice, std::move(done));
}

// A sale made here as its ticket needs it. A sale reply, or the record
// sent while offline, may hold its lines as the "products" that were sent
// and no total: made whole first (lines named from the catalogue, the total
// from the cart), so the ticket never prints a sale without products.
InvoiceSale wholeSale(std::int64_t id, const QString& invoice, const QString& contact, double total,
                      const QJsonObject& reply)
{
    InvoiceSale sale;
    sale.raw = AppDatabase::shared().hydrateInvoicePayload(reply, invoice, contact, total);
    sale.id = id;
    sale.invoiceNo = invoice;
    sale.contactName = contact;
    sale.total = total;
    sale.paymentStatus =
        JSONValue::toString(sale.raw.value(QStringLiteral("payment_status"))).value_or(QStringLiteral("paid"));
    sale.date = JSONValue::toString(sale.raw.value(QStringLiteral("transaction_date"))).value_or(QString());
    return sale;
}

} // namespace

void printSmart(const std::optional<QJsonObject>& detail, const std::optional<InvoiceSale>& sale, Done done)
{
    const QJsonObject source = detail ? *detail : sale ? sale->raw : QJsonObject();
    printTask(detail, sale, titleOf(source), std::move(done));
}

void printAgain(std::int64_t id, const QString& invoice, const QString& contact, double total, const QJsonObject& raw,
                Done done)
{
    const InvoiceSale sale = wholeSale(id, invoice, contact, total, raw);
    printSmart(sale.raw, sale, std::move(done));
}

void printAfterSaleIfNeeded(std::int64_t id, const QString& invoice, const QString& contact, double total,
                            const QJsonObject& reply, Done done)
{
    const PrintSettings& settings = PrintSettings::shared();
    const bool invoiceCopy = settings.autoPrintInvoiceAfterSale();
    const bool fiscalCopy = settings.fiscalEnabled() && settings.sendFiscalAfterSale();
    if (!invoiceCopy && !fiscalCopy)
        return;
    const InvoiceSale sale = wholeSale(id, invoice, contact, total, reply);
    const QJsonObject& raw = sale.raw;

    // The print pipeline runs one job at a time and queues the next, so both
    // copies print when both are asked for.
    if (fiscalCopy) {
        const QString html = withAuthorityBlock(InvoicePrintTemplate::shared().html(sale, raw), raw, id, total);
        runJob(html, invoice, PrintRole::fiscal, done);
    }
    if (invoiceCopy)
        printSmart(raw, sale, done);
}

void setJobRunner(JobRunner runner)
{
    runnerSlot() = std::move(runner);
}

} // namespace InvoicePrinter
