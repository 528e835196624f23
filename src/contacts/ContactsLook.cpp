/*
 * Supplies the section's colours from two sources. Those that take a dark flag pass it on to
 * OrbelSurface, so they follow its palette; the other three are fixed and look the same in both
 * themes.
 */
#include "contacts/ContactsLook.h"

#include "ui/OrbelSurface.h"

namespace ContactsLook {

namespace {

// Channels run from 0 to 1, not 0 to 255: 0.78 is about 199 of 255.
QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

} // namespace

QColor windowBackground(bool dark)
{
    return OrbelSurface::pageBackground(dark);
}

QColor detailBackground(bool dark)
{
    return OrbelSurface::cardBackground(dark);
}

QColor cardFill(bool dark)
{
    return OrbelSurface::sectionCardFill(dark);
}

QColor cardOutline(bool dark)
{
    return OrbelSurface::sectionCardBorder(dark);
}

// Same colour as detailBackground, so a chip's fill alone does not stand out on that background.
QColor chipFill(bool dark)
{
    return OrbelSurface::cardBackground(dark);
}

QColor ink(bool dark)
{
    return OrbelSurface::ink(dark);
}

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
