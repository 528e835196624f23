#pragma once

#include <QColor>

// The fixed dark colours of the sign-in screen; they do not follow the
// light or dark theme.
namespace LoginPalette {

QColor canvas();
QColor left();
QColor right();
QColor card();
QColor buttonFill();
QColor divider();
QColor stroke();
QColor ink();
QColor muted();
QColor primary();

// The fixed colours of the forms.
QColor errorRed();
QColor checkGreen();
QColor linkBlue();
QColor stepDisc();

// "rgba(r,g,b,a)" for style sheets.
QString css(const QColor& color);

} // namespace LoginPalette
