#include "FiscalPrintBridge.h"

#include "FiscalIssuer.h"
#include "FiscalLogging.h"
#include "printing/HTMLPrintJob.h"
#include "printing/InvoicePrintTemplate.h"
#include "printing/PrintSettings.h"

#include <QUrl>

namespace FiscalPrintBridge {

void install(FiscalIssuer* issuer)
{
    issuer->setPrintPolicy(&wantsPrint);
    issuer->setInvoicePrintHook(&printAuthorized);
}

bool wantsPrint()
{
    const PrintSettings& settings = PrintSettings::shared();
    return settings.autoPrintInvoiceAfterSale() || settings.sendFiscalAfterSale();
}

void printAuthorized(std::int64_t serverId, const QString& invoice, const QString& contact, double total,
                     const QJsonObject& raw)
{
    const PrintSettings& settings = PrintSettings::shared();
    const bool invoiceCopy = settings.autoPrintInvoiceAfterSale();
    const bool fiscalCopy = settings.fiscalEnabled() && settings.sendFiscalAfterSale();
    if (!invoiceCopy && !fiscalCopy)
        return;

    InvoiceSale sale;
    sale.id = serverId;
    sale.invoiceNo = invoice;
    sale.contactName = contact;
    sale.paymentStatus = raw.value(QStringLiteral("payment_status")).toString(QStringLiteral("paid"));
    sale.date = raw.value(QStringLiteral("transaction_date")).toString();
    sale.raw = raw;
    const QString html = InvoicePrintTemplate::shared().html(sale, raw);
    qCInfo(lcFiscal) << "printing authorised fiscal document" << invoice << "total" << total;
    if (invoiceCopy) {
        const QString title = raw.value(QStringLiteral("invoice_no")).toString(QStringLiteral("Factura"));
        HTMLPrintJob::run(html, title.isEmpty() ? QStringLiteral("Factura") : title, QUrl(), PrintRole::invoice);
    }
    if (fiscalCopy)
        HTMLPrintJob::run(html, invoice, QUrl(), PrintRole::fiscal);
}

} // namespace FiscalPrintBridge
