/*
 * Turns colours into style sheet text, which the disabled button rule uses for its fill, border
 * and label.
 */
#include "StyleColour.h"

#include "OrbelSurface.h"

#include <QColor>

QString styleSheetColour(const QColor& color)
{
    // Alpha 128 of 255 is written as 0.502.
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

QString disabledButtonRule(bool dark)
{
    return QStringLiteral("QPushButton:disabled{background:%1;color:%2;border-color:%1;}")
        .arg(styleSheetColour(OrbelSurface::disabledFill(dark)), styleSheetColour(OrbelSurface::disabledText(dark)));
}
