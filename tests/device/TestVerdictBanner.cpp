// The verdict banner drawn offscreen: its pixels show the grade colour, the
// scheme's card fill, the ring's size and the side it sits on.
#include "device/OrbelUSBVerdictBanner.h"

#include "ui/AppAppearance.h"
#include "ui/OrbelSurface.h"
#include "ui/UiTheme.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

using Exam = PanicIPhoneBridge::Exam;

namespace {

// The battery pairs used with this record (120/100, 900/75, 900/65) are chosen to land on the
// grades B, C and D, which the screenshot test asserts before it looks at pixels.
Exam phone(int cycles, int health)
{
    Exam e;
    e.imei = QStringLiteral("356789012345678");
    e.serial = QStringLiteral("F2LXK0ABCDEF");
    e.udid = QStringLiteral("00008130");
    e.model = QStringLiteral("iPhone 15 Pro");
    e.ios = QStringLiteral("17.5.1");
    e.storageGB = QStringLiteral("256 GB");
    e.putValue(QStringLiteral("WiFi"), QStringLiteral("a4:c3"));
    e.cycles = cycles;
    e.healthPercent = health;
    return e;
}

// Adds up the differences of the three channels, so the tolerance is a total and not a limit per
// channel: 10 off in each of red, green and blue makes 30, which passes at 30 but not at 12.
// Callers use 12 for flat fills and 30 or 60 for lines and text, whose edges are blended with the
// background.
bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

struct Shot {
    QImage image;
    int ringLeft = -1; // first column with the grade colour, -1 when none
};

Shot shoot(const OrbelUSBVerdict& verdict, bool compact, bool dark, bool arabic, const QString& name)
{
    OrbelUSBVerdictBanner banner(verdict, compact);
    // Palette, direction and size are set before the grab, because grab() paints the widget as it
    // stands at that moment, without showing it.
    banner.setPalette(UiTheme::palette(dark));
    banner.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    banner.resize(420, banner.sizeHint().height());
    Shot shot;
    // One fixed format without alpha lets pixels be compared by red, green and blue alone.
    shot.image = banner.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString folder = QDir::temp().filePath(QStringLiteral("orbel-banner-shots"));
    QDir().mkpath(folder);
    // The pictures are kept for looking at by eye. The result of save() is not checked, so a
    // folder that cannot be written does not fail the test, and a new run overwrites the files of
    // the last one.
    shot.image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    const QColor grade = OrbelUSBVerdictBanner::gradeColor(verdict.grade);
    for (int x = 0; x < shot.image.width() && shot.ringLeft < 0; ++x) {
        for (int y = 0; y < shot.image.height(); ++y) {
            if (near(shot.image.pixelColor(x, y), grade, 30) && verdict.score > 0) {
                shot.ringLeft = x;
                break;
            }
        }
    }
    return shot;
}

} // namespace

TEST(VerdictBanner, GradeColours)
{
    EXPECT_EQ(OrbelUSBVerdictBanner::gradeColor(QStringLiteral("B")), OrbelSurface::accent());
    // QColor compares its stored channels exactly, so the expected orange is built from the same
    // kind of fractions and not from rounded 8-bit numbers.
    EXPECT_EQ(OrbelUSBVerdictBanner::gradeColor(QStringLiteral("C")), QColor::fromRgbF(1.0f, 0.584f, 0.0f));
    // The dash, used when there is no record, shares the colour of D.
    EXPECT_EQ(OrbelUSBVerdictBanner::gradeColor(QStringLiteral("—")), OrbelUSBVerdictBanner::gradeColor(QStringLiteral("D")));
    EXPECT_NE(OrbelUSBVerdictBanner::gradeColor(QStringLiteral("A")), OrbelUSBVerdictBanner::gradeColor(QStringLiteral("D")));
}

TEST(VerdictBanner, Screenshots)
{
    // The name serves both as part of the file name and as the expected grade; only "none" is
    // translated, to the dash.
    const struct {
        const char* name;
        std::optional<Exam> exam;
    } verdicts[] = {
        {"B", phone(120, 100)},
        {"C", phone(900, 75)},
        {"D", phone(900, 65)},
        {"none", std::nullopt},
    };
    for (const auto& v : verdicts) {
        const OrbelUSBVerdict verdict = OrbelUSBVerdict::build(v.exam);
        ASSERT_EQ(verdict.grade, QString::fromUtf8(v.name) == QLatin1String("none") ? QStringLiteral("—") : QString::fromUtf8(v.name));
        // Four verdicts in two sizes, two schemes and two directions give 32 pictures, each with
        // its own file name.
        for (const bool compact : {false, true}) {
            for (const bool dark : {false, true}) {
                for (const bool arabic : {false, true}) {
                    const QString name = QStringLiteral("%1-%2-%3-%4")
                                             .arg(QString::fromUtf8(v.name), compact ? QStringLiteral("compact") : QStringLiteral("full"),
                                                  dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                  arabic ? QStringLiteral("ar") : QStringLiteral("es"));
                    SCOPED_TRACE(name.toStdString());
                    const Shot shot = shoot(verdict, compact, dark, arabic, name);
                    const QImage& img = shot.image;
                    // The card fill of the scheme, inside the rounded corner.
                    const QColor fill = img.pixelColor(img.width() / 2, 3);
                    // In 8-bit terms the fills are about (17, 22, 32) for dark and (251, 252, 255)
                    // for light. A total tolerance of 12 leaves room for rounding but not for
                    // mixing up the schemes.
                    EXPECT_TRUE(near(fill, dark ? QColor::fromRgbF(0.065f, 0.085f, 0.125f) : QColor::fromRgbF(0.985f, 0.99f, 1.0f), 12))
                        << fill.name().toStdString();
                    if (verdict.score == 0) {
                        EXPECT_EQ(shot.ringLeft, -1); // an empty ring: no arc
                        continue;
                    }
                    // The ring sits at the leading edge and has the size of its form:
                    // its line at the near edge, the card fill just beyond its far edge.
                    const int pad = compact ? 8 : 12;
                    const int ring = compact ? 54 : 68;
                    const int middle = img.height() / 2;
                    // The right-to-left columns are exact mirrors. In the full form at width 420,
                    // nearX is 15 or 404 and beyondX is 84 or 335; each pair adds up to 419, the
                    // last column.
                    const int nearX = arabic ? img.width() - pad - 4 : pad + 3;
                    const int beyondX = arabic ? img.width() - pad - ring - 5 : pad + ring + 4;
                    // Together these two checks fix side and size: a ring on the wrong side leaves
                    // plain fill at nearX, and one that is too large paints over beyondX.
                    EXPECT_FALSE(near(img.pixelColor(nearX, middle), fill, 60));
                    EXPECT_TRUE(near(img.pixelColor(beyondX, middle), fill, 12));
                    // The arc starts at the top of the ring in the grade colour.
                    const int centreX = arabic ? img.width() - pad - ring / 2 : pad + ring / 2;
                    // Three pixels inside the ring's box, to land on the stroke and not on its
                    // outer edge. With a height of 92 and a ring of 68 this is row 12 + 3 = 15.
                    const int top = (img.height() - ring) / 2 + 3;
                    bool arcAtTop = false;
                    // Tries up to four pixels to the right of the centre, in both directions of
                    // reading, since the arc's very first pixel may be blended. The arc is
                    // therefore not mirrored in Arabic.
                    for (int dx = 0; dx <= 4 && !arcAtTop; ++dx) {
                        arcAtTop = near(img.pixelColor(centreX + dx, top), OrbelUSBVerdictBanner::gradeColor(verdict.grade), 60);
                    }
                    EXPECT_TRUE(arcAtTop);
                }
            }
        }
    }
}

TEST(VerdictBanner, CompactIsSmaller)
{
    const auto verdict = OrbelUSBVerdict::build(phone(120, 100));
    OrbelUSBVerdictBanner full(verdict, false);
    OrbelUSBVerdictBanner compact(verdict, true);
    EXPECT_LT(compact.sizeHint().height(), full.sizeHint().height());
    // The ring plus its padding above and below: 68 + 2 * 12 = 92 here, and 54 + 2 * 8 = 70 for
    // the compact form.
    EXPECT_GE(full.sizeHint().height(), 68 + 24);
    EXPECT_GE(compact.sizeHint().height(), 54 + 16);
}

// In Arabic the banner says its headline and battery class in Arabic, and
// its texts stand beside the ring on the right, not at the card's far side;
// the verdict keeps its Spanish for the printed report.
TEST(VerdictBanner, ArabicReadsBesideTheRing)
{
    const AppLang before = AppAppearance::shared().language();
    // Language and layout direction belong to the whole process. The guard is set up before either
    // changes and runs on any way out of the test, so later tests do not inherit Arabic.
    const auto restore = qScopeGuard([before] {
        AppAppearance::shared().setLanguage(before);
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    });
    AppAppearance::shared().setLanguage(AppLang::ar);
    // As in the program: the whole application reads right to left.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    const OrbelUSBVerdict verdict = OrbelUSBVerdict::build(phone(120, 100));
    // Built while Arabic is active and still Spanish: the translation happens in the banner, not
    // in the verdict.
    EXPECT_EQ(verdict.headline, QStringLiteral("Equipo leído · revisar desgaste"));
    OrbelUSBVerdictBanner banner(verdict, false);
    EXPECT_EQ(banner.accessibleDescription(), QStringLiteral("تمت قراءة الجهاز · افحص التآكل"));
    banner.setPalette(UiTheme::palette(false));
    banner.setLayoutDirection(Qt::RightToLeft);
    banner.resize(520, banner.sizeHint().height());
    const QImage image = banner.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Only text in the palette's main ink is counted; text in a clearly different colour adds
    // nothing to either sum.
    const QColor ink = banner.palette().color(QPalette::WindowText);
    // The card is 520 wide. Columns 12 to 172 form the far side, and 173 to 427 the part next to
    // the ring. The outer 12 columns and the ring with its gap (12 + 68 + 12) are left out, so
    // that neither border nor ring counts as text.
    int inkLeft = 0;
    int inkRight = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 12; x < image.width() / 3; ++x)
            inkLeft += near(image.pixelColor(x, y), ink, 60) ? 1 : 0;
        for (int x = image.width() / 3; x < image.width() - 12 - 68 - 12; ++x)
            inkRight += near(image.pixelColor(x, y), ink, 60) ? 1 : 0;
    }
    EXPECT_EQ(inkLeft, 0);
    // More than 20 pixels, so a few stray matches cannot pass for text.
    EXPECT_GT(inkRight, 20);
}
