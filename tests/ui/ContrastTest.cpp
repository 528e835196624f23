#include "ui/Contrast.h"
#include "ui/OrbelSurface.h"
#include "ui/ToneColours.h"

#include <QColor>

#include <gtest/gtest.h>

TEST(Contrast, RatiosMatchTheGuidelineFormula)
{
    EXPECT_NEAR(Contrast::ratio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(Contrast::ratio(Qt::white, Qt::white), 1.0, 0.001);
    // Symmetric, and a translucent colour counts as it shows.
    EXPECT_NEAR(Contrast::ratio(QColor(255, 149, 0), Qt::white), Contrast::ratio(Qt::white, QColor(255, 149, 0)), 1e-9);
    EXPECT_NEAR(Contrast::ratio(QColor(0, 0, 0, 0), Qt::white), 1.0, 0.001);
    // #777 on white is the well-known 4.48:1, just short of 4.5.
    EXPECT_NEAR(Contrast::ratio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

TEST(Contrast, ReadableOnMovesLightnessOnlyAsFarAsNeeded)
{
    const QColor lightPanel = QColor::fromRgbF(0.965f, 0.975f, 0.985f);
    const QColor darkPanel = QColor::fromRgbF(0.085f, 0.11f, 0.155f);
    struct Case {
        const char* what;
        QColor colour;
        QColor background;
        double minimum;
    };
    const Case cases[] = {
        {"orange reset text on the light popover", QColor(255, 149, 0), lightPanel, Contrast::kText},
        {"red sign-out text on the light popover", QColor(255, 59, 48), lightPanel, Contrast::kText},
        {"green amount on white", QColor(52, 199, 89), Qt::white, Contrast::kLarge},
        {"teal chip label on a dark chip", OrbelSurface::accent(), darkPanel, Contrast::kText},
        {"faint white footer on the splash", QColor::fromRgbF(1, 1, 1, 0.28f), QColor::fromRgbF(0.055f, 0.06f, 0.09f),
         Contrast::kText},
        {"translucent dark text on the light field", QColor::fromRgbF(0.075f, 0.10f, 0.15f, 0.55f),
         OrbelSurface::fieldFill(false), Contrast::kText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(Contrast::ratio(c.colour, c.background), c.minimum) << "the case must start short";
        const QColor fixed = Contrast::readableOn(c.colour, c.background, c.minimum);
        EXPECT_GE(Contrast::ratio(fixed, c.background), c.minimum);
        EXPECT_EQ(fixed.alpha(), 255);
        // Same hue (greys have none) and saturation; only lightness moved,
        // and no further than needed.
        const QColor shown = Contrast::over(c.colour, c.background).toHsl();
        if (shown.hslSaturationF() > 0.05) {
            EXPECT_NEAR(fixed.toHsl().hslHueF(), shown.hslHueF(), 0.01);
            EXPECT_NEAR(fixed.toHsl().hslSaturationF(), shown.hslSaturationF(), 0.02);
        }
        EXPECT_LT(Contrast::ratio(fixed, c.background), c.minimum + 0.15);
        // Darker on light surfaces, lighter on dark ones.
        const bool lightBackground = Contrast::luminance(c.background) > 0.5;
        EXPECT_EQ(fixed.lightnessF() < shown.lightnessF(), lightBackground);
    }
}

TEST(Contrast, ReadableColoursAndImpossibleCasesAreHandled)
{
    // Already readable: returned exactly, alpha kept.
    const QColor ink(20, 25, 38, 230);
    EXPECT_EQ(Contrast::readableOn(ink, Qt::white), ink);
    // 7:1 against mid grey cannot be had: the better of black and white.
    const QColor grey(118, 118, 118);
    EXPECT_EQ(Contrast::readableOn(QColor(120, 120, 255), grey, 7.0), QColor(Qt::black));
    // Invalid input changes nothing.
    EXPECT_FALSE(Contrast::readableOn(QColor(), Qt::white).isValid());
}

// The meaning colours read at 4.5:1 on every panel of their scheme (the
// accent on its soft badge too) and stay in their hue family.
TEST(Contrast, ToneColoursReadOnEveryPanelOfTheirScheme)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QList<QColor> panels =
            dark ? QList<QColor>{OrbelSurface::sheetBackground(true), OrbelSurface::controlFill(true),
                                 OrbelSurface::fieldFill(true), QColor(0x1f, 0x25, 0x30)}
                 : QList<QColor>{Qt::white, OrbelSurface::sheetBackground(false), OrbelSurface::fieldFill(false),
                                 OrbelSurface::cardBackground(false)};
        const std::pair<const char*, QColor> tones[] = {{"accent", ToneColours::accentText(dark)},
                                                        {"positive", ToneColours::positive(dark)},
                                                        {"caution", ToneColours::caution(dark)}};
        for (const auto& [name, tone] : tones) {
            for (const QColor& panel : panels) {
                EXPECT_GE(Contrast::ratio(tone, panel), Contrast::kText) << name << " on " << panel.name().toStdString();
            }
        }
        // The accent's counts sit on its own soft badge.
        const QColor badge = Contrast::over(OrbelSurface::accentSoft(), OrbelSurface::sheetBackground(dark));
        EXPECT_GE(Contrast::ratio(ToneColours::accentText(dark), badge), Contrast::kText);
        // Teal, green and orange: the hue tells the meaning.
        EXPECT_NEAR(ToneColours::accentText(dark).hslHueF() * 360, 181, 8);
        EXPECT_NEAR(ToneColours::positive(dark).hslHueF() * 360, 136, 10);
        EXPECT_NEAR(ToneColours::caution(dark).hslHueF() * 360, 28, 6);
    }
}
