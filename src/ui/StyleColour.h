#pragma once

#include <QString>

class QColor;

// A colour as a style sheet writes it, alpha included: "rgba(r,g,b,a)" with
// the alpha from 0 to 1.
QString styleSheetColour(const QColor& color);
