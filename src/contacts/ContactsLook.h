#pragma once

#include <QColor>

// The contacts section's colours, in light and dark, shared by its list,
// its rows and its detail pane.
namespace ContactsLook {

QColor windowBackground(bool dark);
QColor detailBackground(bool dark);
QColor cardFill(bool dark);
QColor cardOutline(bool dark);
QColor chipFill(bool dark);
QColor ink(bool dark);
QColor debtRed();
QColor settledGreen();
QColor purchaseBlue();

} // namespace ContactsLook
