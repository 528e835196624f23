/*
 * Holds the colours the controls paint with, each themed one a pair chosen by a dark flag. Callers
 * get that flag from isDark(), which judges a palette by its window colour. Some colours are
 * translucent and depend on what lies beneath them.
 */
#include "OrbelSurface.h"

#include "Contrast.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace OrbelSurface {

QColor accent()
{
    static const QColor c = QColor::fromRgbF(0.07f, 0.47f, 0.48f, 1.0f);
    return c;
}

QColor accentSoft()
{
    static const QColor c = withOpacity(accent(), 0.14);
    return c;
}

// Replaces the alpha and does not multiply it: a colour already at 0.55, given 0.6, ends at 0.6.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

bool isDark(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    // A view styled with a transparent background reports it as clear black:
    // the scheme behind it is the application's.
    if (window.alpha() == 0)
        return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
    // Lightness is the mean of the largest and smallest channel. The dark field fill gives (0.085
    // + 0.155) / 2 = 0.12, the light one about 0.96, both far from the limit.
    return window.lightnessF() < 0.5;
}

bool isDark(const QWidget* widget)
{
    // Without a widget the answer is light.
    return widget ? isDark(widget->palette()) : false;
}

QColor ink(bool dark)
{
    return dark ? QColor::fromRgbF(0.94f, 0.965f, 1.0f) : QColor::fromRgbF(0.075f, 0.10f, 0.15f);
}

QColor outline(bool dark)
{
    return dark ? QColor::fromRgbF(0.28f, 0.38f, 0.52f, 0.48f) : QColor::fromRgbF(0.55f, 0.61f, 0.69f, 0.58f);
}

QColor fieldOutline(bool dark)
{
    return dark ? QColor(0x75, 0x82, 0x9a) : QColor(0x7b, 0x84, 0x94);
}

QColor fieldHoverOutline(bool dark)
{
    return Contrast::over(withOpacity(accent(), 0.55), fieldOutline(dark));
}

QColor fieldFill(bool dark)
{
    return dark ? QColor::fromRgbF(0.085f, 0.11f, 0.155f) : QColor::fromRgbF(0.94f, 0.975f, 0.985f);
}

QColor disabledFill(bool dark)
{
    return dark ? QColor::fromRgbF(0.17f, 0.19f, 0.23f) : QColor::fromRgbF(0.87f, 0.885f, 0.905f);
}

QColor disabledText(bool dark)
{
    return dark ? QColor::fromRgbF(0.50f, 0.54f, 0.60f) : QColor::fromRgbF(0.52f, 0.55f, 0.60f);
}

QColor controlFill(bool dark)
{
    return dark ? QColor::fromRgbF(0.065f, 0.085f, 0.125f) : QColor::fromRgbF(0.985f, 0.99f, 1.0f);
}

QColor pageBackground(bool dark)
{
    return dark ? QColor::fromRgbF(0.035f, 0.05f, 0.08f) : QColor::fromRgbF(0.91f, 0.93f, 0.96f);
}

QColor sectionCardFill(bool dark)
{
    // The same values as controlFill(), as the border below repeats outline(); they are separate
    // copies, so changing one leaves the other.
    return dark ? QColor::fromRgbF(0.065f, 0.085f, 0.125f) : QColor::fromRgbF(0.985f, 0.99f, 1.0f);
}

QColor sectionCardBorder(bool dark)
{
    return dark ? QColor::fromRgbF(0.28f, 0.38f, 0.52f, 0.48f) : QColor::fromRgbF(0.55f, 0.61f, 0.69f, 0.58f);
}

QColor cardBackground(bool dark)
{
    return dark ? QColor::fromRgbF(0.085f, 0.11f, 0.155f) : QColor::fromRgbF(0.965f, 0.975f, 0.985f);
}

QColor sheetBackground(bool dark)
{
    return dark ? QColor::fromRgbF(0.035f, 0.05f, 0.08f) : QColor::fromRgbF(0.91f, 0.93f, 0.96f);
}

QColor secondaryText(bool dark)
{
    // The channels of ink() with a lower alpha; smallText() uses them too, at a higher one. A new
    // ink has to be carried into both.
    return dark ? QColor::fromRgbF(0.94f, 0.965f, 1.0f, 0.55f) : QColor::fromRgbF(0.075f, 0.10f, 0.15f, 0.70f);
}

QColor smallText(bool dark)
{
    return dark ? QColor::fromRgbF(0.94f, 0.965f, 1.0f, 0.78f) : QColor::fromRgbF(0.075f, 0.10f, 0.15f, 0.86f);
}

} // namespace OrbelSurface
