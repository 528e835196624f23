/*
 * Makes every sign-in colour afresh on each call from fixed fractions between 0 and 1, so there is
 * no shared state and no set-up order, and css turns a colour into style sheet text.
 */
#include "LoginPalette.h"
#include "ui/StyleColour.h"

#include <QString>

namespace LoginPalette {

namespace {
// Alpha is opaque unless given; divider and stroke pass 0.06 and 0.08, so they are faint white
// veils that take on the colour beneath them.
QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
} // namespace

QColor canvas() { return rgb(0.13, 0.14, 0.16); }
QColor left() { return rgb(0.145, 0.155, 0.175); }
QColor right() { return rgb(0.165, 0.175, 0.195); }
QColor card() { return rgb(0.20, 0.21, 0.235); }
QColor buttonFill() { return rgb(0.36, 0.38, 0.41); }
QColor divider() { return rgb(1, 1, 1, 0.06); }
QColor stroke() { return rgb(1, 1, 1, 0.08); }
QColor ink() { return rgb(0.95, 0.96, 0.97); }
QColor muted() { return rgb(0.62, 0.64, 0.68); }
QColor primary() { return rgb(0.33, 0.45, 0.78); }
QColor errorRed() { return rgb(0.95, 0.32, 0.32); }
QColor checkGreen() { return rgb(0.30, 0.78, 0.46); }
QColor linkBlue() { return rgb(0.45, 0.62, 0.95); }
// White digits on it reach 4.5:1.
QColor stepDisc() { return rgb(0.16, 0.38, 0.86); }

QString css(const QColor& color)
{
    return styleSheetColour(color);
}

} // namespace LoginPalette
