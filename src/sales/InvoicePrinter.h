#pragma once

#include "printing/PrintTypes.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

struct InvoiceSale;

// Prints one sale's invoice on this computer: the server's own receipt when
// it can be had (fresh when online, else the copy kept from an earlier
// fetch), otherwise the built-in invoice document; a record that carries the
// fiscal authority's "cufe" or "document_number" prints them in a block under
// it. Stateless; main thread.
namespace InvoicePrinter {

using Done = PrintDone;

// Prints now. The title is the detail's (else the sale's record's)
// "invoice_no", or "Factura". Returns at once; `done` runs when the job ends.
void printSmart(const std::optional<QJsonObject>& detail, const std::optional<InvoiceSale>& sale, Done done = {});

// The automatic printout after a sale: the invoice copy when the print
// settings print after every sale, and the built-in invoice on the fiscal
// printer when both fiscal switches are on; nothing otherwise. `done` runs
// as each of them ends, with how it ended.
void printAfterSaleIfNeeded(std::int64_t id, const QString& invoice, const QString& contact, double total,
                            const QJsonObject& raw, Done done = {});

// "Última": a sale made here printed again, its record made whole as for
// the printout after the sale (an offline sale's record included).
void printAgain(std::int64_t id, const QString& invoice, const QString& contact, double total, const QJsonObject& raw,
                Done done = {});

// Where documents go: HTMLPrintJob::run unless replaced (tests read the
// printed HTML here). An empty function restores the default.
using JobRunner = std::function<void(const QString& html, const QString& title, PrintRole role, Done done)>;
void setJobRunner(JobRunner runner);

} // namespace InvoicePrinter
