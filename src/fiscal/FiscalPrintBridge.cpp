#include "FiscalPrintBridge.h"

#include "FiscalIssuer.h"
#include "FiscalLogging.h"
#include "backend/JSONValue.h"
#include "printing/HTMLPrintJob.h"
#include "printing/HtmlEscape.h"
#include "printing/InvoicePrintTemplate.h"
#include "printing/PrintSettings.h"
#include "store/AppDatabase.h"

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

namespace {

QJsonObject saleRecord(std::int64_t serverId, const QString& invoice, const QString& contact, double total,
                       const QJsonObject& raw)
{
    QJsonObject record = serverId > 0 ? AppDatabase::shared().cachedSalePayload(qint64(serverId)).value_or(QJsonObject())
                                      : QJsonObject();
    record = AppDatabase::shared().hydrateInvoicePayload(record, invoice, contact, total);
    // The authority's answer is newer than the stored sale.
    for (const char* key : {"invoice_no", "cufe", "document_number"}) {
        const std::optional<QString> value = JSONValue::toString(raw.value(QLatin1String(key)));
        if (value && !value->isEmpty())
            record.insert(QLatin1String(key), *value);
    }
    return record;
}

QString withFiscalBlock(const QString& html, const QJsonObject& record)
{
    const QString cufe = JSONValue::toString(record.value(QStringLiteral("cufe"))).value_or(QString());
    const QString number = JSONValue::toString(record.value(QStringLiteral("document_number"))).value_or(QString());
    if (cufe.isEmpty() && number.isEmpty())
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

} // namespace

void printAuthorized(std::int64_t serverId, const QString& invoice, const QString& contact, double total,
                     const QJsonObject& raw)
{
    const PrintSettings& settings = PrintSettings::shared();
    const bool invoiceCopy = settings.autoPrintInvoiceAfterSale();
    const bool fiscalCopy = settings.fiscalEnabled() && settings.sendFiscalAfterSale();
    if (!invoiceCopy && !fiscalCopy)
        return;

    // The printout is the sale as stored (lines, totals, payments) with the
    // authority's codes, not the three keys the issuer hands over.
    const QJsonObject record = saleRecord(serverId, invoice, contact, total, raw);
    InvoiceSale sale;
    sale.id = serverId;
    sale.invoiceNo = invoice;
    sale.contactName = contact;
    sale.paymentStatus = JSONValue::toString(record.value(QStringLiteral("payment_status"))).value_or(QStringLiteral("paid"));
    sale.date = JSONValue::toString(record.value(QStringLiteral("transaction_date"))).value_or(QString());
    sale.raw = record;
    const QString html = withFiscalBlock(InvoicePrintTemplate::shared().html(sale, record), record);
    qCInfo(lcFiscal) << "printing authorised fiscal document" << invoice << "total" << total;
    if (invoiceCopy) {
        const QString title = JSONValue::toString(record.value(QStringLiteral("invoice_no"))).value_or(QString());
        HTMLPrintJob::run(html, title.isEmpty() ? QStringLiteral("Factura") : title, QUrl(), PrintRole::invoice);
    }
    if (fiscalCopy)
        HTMLPrintJob::run(html, invoice, QUrl(), PrintRole::fiscal);
}

} // namespace FiscalPrintBridge
