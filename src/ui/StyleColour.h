#pragma once

#include <QString>

class QColor;

// A colour as a style sheet writes it, alpha included: "rgba(r,g,b,a)" with
// the alpha from 0 to 1.
QString styleSheetColour(const QColor& color);

// The program's one look for a push button that cannot be pressed, as a rule
// to put after the button's own: a grey fill and a faded label whatever its
// colour when it can be, so no dead button reads as live.
QString disabledButtonRule(bool dark);
