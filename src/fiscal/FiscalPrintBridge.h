#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>

class FiscalIssuer;

// Connects the fiscal issuer (which knows no printers) to this Mac's print
// settings and print pipeline: whether a new fiscal row asks for a printout,
// and the printout of an authorised document.
namespace FiscalPrintBridge {

// Installs both hooks on the issuer; calling it again changes nothing.
void install(FiscalIssuer* issuer);

// Whether the print settings ask for the invoice or the fiscal copy after a sale.
bool wantsPrint();

// The after-sale printout of an authorised document, through the invoice
// printer (the invoice and the fiscal copy as this computer's print settings
// ask): the sale's stored record (lines, totals, payments; the row's
// invoice, customer and total when none is stored) with the authority's
// document number and CUFE.
void printAuthorized(std::int64_t serverId, const QString& invoice, const QString& contact, double total,
                     const QJsonObject& raw);

} // namespace FiscalPrintBridge
