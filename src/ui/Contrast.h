#pragma once

#include <QColor>

// Text and icon contrast as the accessibility guidelines measure it: the
// relative luminance of sRGB colours and the ratio between two of them.
// Shop screens are read at arm's length under strong light, so every text
// keeps 4.5:1 against what it is drawn on (3:1 for large text and icons).
namespace Contrast {

inline constexpr double kText = 4.5;
inline constexpr double kLarge = 3.0;

// Relative luminance (0 black .. 1 white) of the colour's opaque RGB.
double luminance(const QColor& colour);
// `colour` painted over the opaque `background` (alpha composited).
QColor over(const QColor& colour, const QColor& background);
// Contrast ratio (1..21) of `foreground`, composited over `background`.
double ratio(const QColor& foreground, const QColor& background);

// `colour` unchanged when it already reaches `minimum` against `background`;
// otherwise an opaque colour of the same hue and saturation whose lightness
// is moved (darker on light backgrounds, lighter on dark ones) just far
// enough to reach it. A translucent colour is judged as it shows, composited.
QColor readableOn(const QColor& colour, const QColor& background, double minimum = kText);

} // namespace Contrast
