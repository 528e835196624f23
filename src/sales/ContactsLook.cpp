/*
 * Fixed colours for light and dark, picked by the caller's flag on each call; nothing is stored,
 * so a theme change means asking again.
 */
#include "sales/ContactsLook.h"

namespace ContactsLook {

namespace {

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

} // namespace

QColor windowBackground(bool dark)
{
    return dark ? rgb(0.035, 0.05, 0.08) : rgb(0.91, 0.93, 0.96);
}

QColor detailBackground(bool dark)
{
    return dark ? rgb(0.085, 0.11, 0.155) : rgb(0.965, 0.975, 0.985);
}

QColor cardFill(bool dark)
{
    return dark ? rgb(0.065, 0.085, 0.125) : rgb(0.985, 0.99, 1.0);
}

// Translucent in both themes (alpha 0.48 or 0.58), so what lies underneath tints the outline.
QColor cardOutline(bool dark)
{
    return dark ? rgb(0.28, 0.38, 0.52, 0.48) : rgb(0.55, 0.61, 0.69, 0.58);
}

// Same figures as detailBackground, written out twice: changing one leaves the other behind.
QColor chipFill(bool dark)
{
    return dark ? rgb(0.085, 0.11, 0.155) : rgb(0.965, 0.975, 0.985);
}

QColor ink(bool dark)
{
    return dark ? rgb(0.94, 0.965, 1.0) : rgb(0.075, 0.10, 0.15);
}

// Takes no flag: one red serves both themes.
QColor debtRed()
{
    return rgb(0.78, 0.22, 0.24);
}

QColor settledGreen()
{
    return rgb(0.14, 0.48, 0.34);
}

QColor purchaseBlue()
{
    return rgb(0.18, 0.42, 0.72);
}

} // namespace ContactsLook
