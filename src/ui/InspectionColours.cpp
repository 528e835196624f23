#include "ui/InspectionColours.h"

namespace {

QColor inspectionRgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

} // namespace

namespace InspectionColours {

QColor tint(Mark mark, bool dark)
{
    switch (mark) {
    case Mark::good: return dark ? inspectionRgb(0.34, 0.82, 0.54) : inspectionRgb(0.14, 0.55, 0.32);
    case Mark::damaged: return dark ? inspectionRgb(0.98, 0.48, 0.48) : inspectionRgb(0.78, 0.20, 0.22);
    case Mark::notApplicable: break;
    }
    return dark ? inspectionRgb(0.62, 0.70, 0.80) : inspectionRgb(0.36, 0.42, 0.50);
}

QColor fill(Mark mark, bool dark)
{
    // Light "good" a shade deeper than the tint so white text on it stays readable.
    switch (mark) {
    case Mark::good: return dark ? inspectionRgb(0.10, 0.38, 0.24) : inspectionRgb(0.13, 0.52, 0.32);
    case Mark::damaged: return dark ? inspectionRgb(0.48, 0.16, 0.18) : inspectionRgb(0.78, 0.22, 0.24);
    case Mark::notApplicable: break;
    }
    return dark ? inspectionRgb(0.22, 0.27, 0.34) : inspectionRgb(0.40, 0.46, 0.53);
}

QColor ink(Mark mark, bool dark)
{
    // The tint's own shade is too light for small text on its wash in the light scheme.
    if (dark)
        return tint(mark, dark);
    switch (mark) {
    case Mark::good: return inspectionRgb(0.10, 0.45, 0.26);
    case Mark::damaged: return inspectionRgb(0.70, 0.16, 0.18);
    case Mark::notApplicable: break;
    }
    return inspectionRgb(0.32, 0.38, 0.46);
}

} // namespace InspectionColours
