#pragma once

#include <QColor>

// Colours that carry a meaning in text and icons (totals in the accent,
// money received, money still owed), in the shade of their hue that reads
// at 4.5:1 on every panel of the scheme, soft tinted badges included.
// Fills keep their own colours; these are for what is drawn on them.
namespace ToneColours {

QColor accentText(bool dark); // the accent's teal: totals, counts
QColor positive(bool dark);   // green: paid, received, online
QColor caution(bool dark);    // orange: due, pending, waiting

} // namespace ToneColours
