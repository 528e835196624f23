#include "ToneColours.h"

namespace ToneColours {

// Light shades are checked against the accent-soft badge (#cadce3) and the
// sheets' grey (#e8edf5); dark ones against the lightest dark panel (#1f2530).
QColor accentText(bool dark)
{
    return dark ? QColor(0x4c, 0xc3, 0xc0) : QColor(0x0e, 0x64, 0x66);
}

QColor positive(bool dark)
{
    return dark ? QColor(0x34, 0xa8, 0x53) : QColor(0x1b, 0x7a, 0x36);
}

QColor caution(bool dark)
{
    return dark ? QColor(0xe6, 0x7e, 0x22) : QColor(0xa3, 0x52, 0x00);
}

} // namespace ToneColours
