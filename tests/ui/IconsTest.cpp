// The symbol table: every icon ships inside the program, keeps its shape when
// tinted, follows the palette, and a symbol the table lacks is reported.
#include "ui/AppAppearance.h"
#include "ui/Icons.h"
#include "ui/UiTheme.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Pixels of an image drawn on a flat backdrop whose colour differs from the
// right or lower neighbour: the edges a viewer sees.
QVector<bool> edges(const QImage& glyph, const QColor& backdrop)
{
    QImage flat(glyph.size(), QImage::Format_RGB32);
    flat.fill(backdrop);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, glyph);
    }
    const auto far = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 90;
    };
    QVector<bool> out(flat.width() * flat.height(), false);
    for (int y = 0; y + 1 < flat.height(); ++y) {
        for (int x = 0; x + 1 < flat.width(); ++x) {
            const QRgb c = flat.pixel(x, y);
            out[y * flat.width() + x] = far(c, flat.pixel(x + 1, y)) || far(c, flat.pixel(x, y + 1));
        }
    }
    return out;
}

// Share of the icon's own edges that tinting loses: a multi-colour icon
// whose inner marks are drawn over its body (a white "!" on an orange
// triangle) keeps only its outline and reads as a blob.
double lostEdgeShare(const QString& path)
{
    constexpr int size = 64;
    const QImage original = QIcon(path).pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage tinted(original.size(), QImage::Format_ARGB32);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.drawImage(0, 0, original);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), Qt::black);
    }
    const QColor backdrop(0, 200, 0);
    const QVector<bool> before = edges(original, backdrop);
    // Within a pixel: anti-aliasing moves an edge by one at most.
    const QVector<bool> after = edges(tinted, backdrop);
    int seen = 0;
    int lost = 0;
    for (int y = 1; y + 1 < size; ++y) {
        for (int x = 1; x + 1 < size; ++x) {
            if (!before[y * size + x])
                continue;
            ++seen;
            bool kept = false;
            for (int dy = -1; dy <= 1 && !kept; ++dy)
                for (int dx = -1; dx <= 1 && !kept; ++dx)
                    kept = after[(y + dy) * size + x + dx];
            lost += kept ? 0 : 1;
        }
    }
    return seen == 0 ? 1.0 : double(lost) / seen;
}

int opaquePixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return n;
}

bool near(const QColor& a, const QColor& b)
{
    // Premultiplied drawing rounds a channel by one or two.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 6;
}

// The colour of the most opaque pixel of an icon.
QColor ink(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > qAlpha(best))
                best = image.pixel(x, y);
    return QColor(qRed(best), qGreen(best), qBlue(best));
}

// The first argument of the call whose parenthesis opens at `from`: up to
// the comma or parenthesis that closes it, strings skipped.
QString firstArgument(const QString& text, qsizetype from)
{
    int depth = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'"') {
            for (++i; i < text.size() && text.at(i) != u'"'; ++i)
                i += text.at(i) == u'\\' ? 1 : 0;
        } else if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}') {
            if (depth-- == 0)
                return text.mid(from, i - from);
        } else if (c == u',' && depth == 0) {
            return text.mid(from, i - from);
        }
    }
    return text.mid(from);
}

} // namespace

TEST(IconsTest, EverySymbolHasAnIconShippedInsideTheProgram)
{
    // No theme to fall back on: what is drawn comes from the resources.
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    // Only symbols other tests asked for on purpose may be listed already.
    const QStringList before = Icons::fallbacks();
    const QStringList symbols = Icons::symbols();
    ASSERT_GT(symbols.size(), 100);
    for (const QString& symbol : symbols) {
        SCOPED_TRACE(symbol.toStdString());
        const QString path = Icons::resourcePath(symbol);
        ASSERT_TRUE(path.startsWith(QStringLiteral(":/orbel/icons/"))) << path.toStdString();
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        const QImage small = Icons::tinted(symbol, 16, Qt::black).toImage();
        EXPECT_EQ(small.size(), QSize(16, 16));
        EXPECT_GT(opaquePixels(small), 6) << "nothing drawn at 16 px";
        EXPECT_GT(opaquePixels(Icons::icon(symbol).pixmap(32, 32).toImage()), 20);
    }
    EXPECT_EQ(Icons::fallbacks(), before) << Icons::fallbacks().join(u',').toStdString();
    AppAppearance::installOnApplication();
}

TEST(IconsTest, EverySymbolTheSourceNamesIsInTheTable)
{
    // Every literal symbol handed to the table, both sides of a choice included.
    static const QRegularExpression call(QStringLiteral(R"(Icons::(icon|tinted)\()"));
    static const QRegularExpression literal(QStringLiteral(R"re(QStringLiteral\("([^"]*)"\))re"));
    int named = 0;
    QDirIterator files(QStringLiteral(ORBEL_SOURCE_DIR), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch& at : call.globalMatch(text)) {
            const QString argument = firstArgument(text, at.capturedEnd());
            for (const QRegularExpressionMatch& symbol : literal.globalMatch(argument)) {
                ++named;
                const int line = int(text.left(at.capturedStart()).count(u'\n')) + 1;
                EXPECT_FALSE(Icons::resourcePath(symbol.captured(1)).isEmpty())
                    << '"' << symbol.captured(1).toStdString() << "\" at " << path.toStdString() << ':' << line;
            }
        }
    }
    EXPECT_GT(named, 200);
}

TEST(IconsTest, TintingKeepsTheShapeOfEveryIcon)
{
    for (const QString& symbol : Icons::symbols()) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_LT(lostEdgeShare(Icons::resourcePath(symbol)), 0.1) << Icons::themeName(symbol).toStdString();
    }
}

TEST(IconsTest, TheBlobCheckCatchesAMultiColourIcon)
{
    // Breeze's orange warning triangle with a white "!": tinted, a plain triangle.
    const QString triangle = QStringLiteral(ORBEL_UI_TEST_DATA "/warning-triangle.svg");
    ASSERT_TRUE(QFile::exists(triangle));
    EXPECT_GT(lostEdgeShare(triangle), 0.1);
}

TEST(IconsTest, PlainIconsTakeThePaletteTextColourInLightAndDark)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        UiTheme::applyPalette(dark);
        const QPalette palette = QGuiApplication::palette();
        const QIcon sync = Icons::icon(QStringLiteral("arrow.clockwise"));
        EXPECT_TRUE(near(ink(sync.pixmap(22, 22)), palette.color(QPalette::Active, QPalette::WindowText)));
        EXPECT_TRUE(near(ink(sync.pixmap(22, 22, QIcon::Disabled)), palette.color(QPalette::Disabled, QPalette::WindowText)));
        EXPECT_TRUE(near(ink(sync.pixmap(22, 22, QIcon::Selected)), palette.color(QPalette::HighlightedText)));
    }
    // An icon made before a theme switch is drawn in the new colours.
    UiTheme::applyPalette(false);
    const QIcon made = Icons::icon(QStringLiteral("printer"));
    UiTheme::applyPalette(true);
    EXPECT_TRUE(near(ink(made.pixmap(18, 18)), UiTheme::palette(true).color(QPalette::WindowText)));
    UiTheme::applyPalette(false);
}

TEST(IconsTest, AMissingSymbolIsWarnedOnceAndListed)
{
    static QStringList warnings;
    warnings.clear();
    // A name of this run's own: a symbol is warned about once per program.
    static int run = 0;
    const QString missing = QStringLiteral("no.such.symbol.%1").arg(++run);
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg)
            warnings.append(text);
    });
    const QIcon first = Icons::icon(missing);
    const QPixmap second = Icons::tinted(missing, 14, Qt::red);
    qInstallMessageHandler(previous);

    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(second.size(), QSize(14, 14));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().startsWith(QLatin1String(Icons::missingSymbolWarning)));
    EXPECT_TRUE(warnings.first().contains(QLatin1Char('"') + missing + QLatin1Char('"')));
    EXPECT_TRUE(Icons::fallbacks().contains(missing));
    EXPECT_TRUE(Icons::themeName(missing).isEmpty());
}

TEST(IconsTest, TheProgramMarkIsBuiltIn)
{
    const QIcon mark = Icons::appIcon();
    ASSERT_FALSE(mark.isNull());
    const QImage image = mark.pixmap(64, 64).toImage();
    EXPECT_GT(opaquePixels(image), 64 * 64 / 2);
    EXPECT_STREQ(Icons::desktopFileName, "com.orbelpos.OrbelPos");
}
