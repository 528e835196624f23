#include "Contrast.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Contrast {

namespace {

double channel(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The colour of hue/saturation `hsl` at `lightness`, opaque.
QColor atLightness(const QColor& hsl, double lightness)
{
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), float(std::clamp(lightness, 0.0, 1.0)), 1.0f);
}

// Searches the lightness between `from` and `to` for the value nearest to
// `from` that reaches `minimum`; nothing when even `to` does not.
std::optional<QColor> search(const QColor& hsl, const QColor& background, double minimum, double from, double to)
{
    if (ratio(atLightness(hsl, to), background) < minimum)
        return std::nullopt;
    double near = from;
    double far = to;
    for (int i = 0; i < 24; ++i) {
        const double mid = (near + far) / 2;
        if (ratio(atLightness(hsl, mid), background) >= minimum)
            far = mid;
        else
            near = mid;
    }
    return atLightness(hsl, far);
}

} // namespace

double luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

QColor over(const QColor& colour, const QColor& background)
{
    const QColor fg = colour.toRgb();
    const QColor bg = background.toRgb();
    const double a = fg.alphaF();
    return QColor::fromRgbF(float(fg.redF() * a + bg.redF() * (1 - a)), float(fg.greenF() * a + bg.greenF() * (1 - a)),
                            float(fg.blueF() * a + bg.blueF() * (1 - a)), 1.0f);
}

double ratio(const QColor& foreground, const QColor& background)
{
    const QColor bg = background.toRgb();
    const double a = luminance(over(foreground, bg));
    const double b = luminance(bg);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableOn(const QColor& colour, const QColor& background, double minimum)
{
    if (!colour.isValid() || !background.isValid() || ratio(colour, background) >= minimum)
        return colour;
    const QColor shown = over(colour, background);
    const QColor hsl = shown.toHsl();
    const double lightness = hsl.lightnessF();
    // Move away from the background first; the other way only when that
    // cannot reach the ratio (a mid-grey background).
    const bool darken = luminance(shown) <= luminance(background);
    const auto first = search(hsl, background, minimum, lightness, darken ? 0.0 : 1.0);
    if (first)
        return *first;
    const auto second = search(hsl, background, minimum, lightness, darken ? 1.0 : 0.0);
    if (second)
        return *second;
    // Unreachable against this background: the better of black and white.
    return ratio(Qt::black, background) >= ratio(Qt::white, background) ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace Contrast
