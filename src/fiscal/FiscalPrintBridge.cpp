#include "FiscalPrintBridge.h"

#include "FiscalIssuer.h"
#include "FiscalLogging.h"
#include "core/JSONValue.h"
#include "printing/PrintSettings.h"
#include "sales/InvoicePrinter.h"
#include "store/AppDatabase.h"
#include "ui/L10n.h"

#include <QPointer>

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

} // namespace

void printAuthorized(std::int64_t serverId, const QString& invoice, const QString& contact, double total,
                     const QJsonObject& raw)
{
    if (!wantsPrint())
        return;
    // The printout is the sale as stored (lines, totals, payments) with the
    // authority's codes, not the three keys the issuer hands over; the
    // invoice printer chooses the document and prints the codes with it.
    const QJsonObject record = saleRecord(serverId, invoice, contact, total, raw);
    qCInfo(lcFiscal) << "printing authorised fiscal document" << invoice << "total" << total;
    // Printed long after the sale, wherever the user is now: a copy that does
    // not come out says why on the fiscal sheet, which comes up over it.
    const QPointer<FiscalIssuer> issuer = FiscalIssuer::shared();
    InvoicePrinter::printAfterSaleIfNeeded(serverId, invoice, contact, total, record,
                                           [issuer, invoice](const PrintOutcome& outcome) {
                                               if (issuer && !outcome.printed)
                                                   issuer->tellPrintFailure(L10n::t(QStringLiteral("print.fiscalNotPrinted"))
                                                                                .arg(invoice, outcome.message)
                                                                                .trimmed());
                                           });
}

} // namespace FiscalPrintBridge
