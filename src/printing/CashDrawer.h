#pragma once

#include <QByteArray>

#include <functional>

class QString;

// Opens the cash drawer on a receipt printer with the ESC/POS kick
// (ESC p m 25 250) sent raw through the spooler. Main thread; never waits
// for the printer and never reports to the sale.
namespace CashDrawer {

// Kicks when the drawer is enabled, set to open on cash and the sale took
// more than 0.009 in cash.
void pulseIfCashSale(double cashAmount);

// One kick to the drawer printer (or the invoice printer when none is set),
// when the drawer is enabled. Nothing is sent when both names are empty.
void pulse();

// The five bytes for a pin setting: pin byte 1 only for 1, else 0.
QByteArray kickBytes(int drawerPin);

// The printer a kick goes to under the current settings; may be empty.
QString targetPrinter();

// Called after each kick handed to the spooler (tests and diagnostics).
void setSentHandler(std::function<void(const QString& printer, bool accepted)> handler);

} // namespace CashDrawer
