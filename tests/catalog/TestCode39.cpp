/*
 * Checks the Code 39 label path from a catalog item to painted bars: the pattern table, the
 * payload text taken from an item, the module row built from that payload, and the widths at which
 * the screen and paper views draw it. The module row is tested against the table, so the table's
 * own test underpins the others. Text folding is checked as well, so that differently cased or
 * accented spellings of a code compare equal.
 */
#include "catalog/Code39.h"
#include "catalog/Code39BarView.h"
#include "catalog/ProductLabelPaperView.h"
#include "core/TextFold.h"
#include "store/CatalogItem.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Turns a slice of modules into the table's "1"/"0" notation, so both can be compared as strings.
// The slice must lie inside the list, which is why callers assert the size first.
QString row(const QList<bool>& modules, qsizetype from, qsizetype count)
{
    QString out;
    for (qsizetype i = from; i < from + count; ++i)
        out.append(modules.at(i) ? u'1' : u'0');
    return out;
}

} // namespace

// Every pattern is 12 modules: five bars and four spaces, three of the nine
// elements wide, starting and ending with a bar.
TEST(Code39, TableHoldsTheFortyFourStandardPatterns)
{
    const QHash<QChar, QString>& table = Code39::table();
    ASSERT_EQ(table.size(), 44);
    EXPECT_EQ(table.value(u'0'), QStringLiteral("101001101101"));
    EXPECT_EQ(table.value(u'*'), QStringLiteral("100101101101"));
    QSet<QString> distinct;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        SCOPED_TRACE(QString(it.key()).toStdString());
        const QString& p = it.value();
        ASSERT_EQ(p.size(), 12);
        EXPECT_EQ(p.front(), u'1');
        EXPECT_EQ(p.back(), u'1');
        int elements = 0;
        int wide = 0;
        // Has no increment of its own: each pass measures one run of equal modules and jumps past
        // it. Six narrow and three wide elements give 6 + 3 * 2 = 12 modules.
        for (qsizetype i = 0; i < p.size();) {
            qsizetype run = 1;
            while (i + run < p.size() && p.at(i + run) == p.at(i))
                ++run;
            ASSERT_LE(run, 2);
            ++elements;
            wide += run == 2;
            i += run;
        }
        EXPECT_EQ(elements, 9);
        EXPECT_EQ(wide, 3);
        distinct.insert(p);
    }
    EXPECT_EQ(distinct.size(), 44);
}

// The payload is trimmed and upper-cased, and characters that cannot be encoded become "-". That
// includes "*", which is kept for the start and stop marks. A SKU that is blank after trimming
// falls back to "ID" plus the variation id.
TEST(Code39, PayloadOfAnItem)
{
    struct Case {
        QString sku;
        qint64 variationId;
        QString payload;
    };
    const Case cases[] = {
        {QStringLiteral("abc-123"), 1, QStringLiteral("ABC-123")},
        {QStringLiteral("  abc-12 \n"), 1, QStringLiteral("ABC-12")},
        {QStringLiteral("\t PLU 9\r\n"), 1, QStringLiteral("PLU 9")},
        {QStringLiteral("ñandú 7"), 1, QStringLiteral("-AND- 7")},
        {QStringLiteral("a*b"), 1, QStringLiteral("A-B")},
        {QStringLiteral("café"), 1, QStringLiteral("CAF-")},
        {QStringLiteral("straße"), 1, QStringLiteral("STRASSE")},
        {QStringLiteral("x/y+z%$."), 1, QStringLiteral("X/Y+Z%$.")},
        // One character per scalar, also outside the basic plane.
        {QStringLiteral("A😀B"), 1, QStringLiteral("A-B")},
        {QString(), 42, QStringLiteral("ID42")},
        {QStringLiteral("   "), 345, QStringLiteral("ID345")},
        {QStringLiteral("\n"), 7, QStringLiteral("ID7")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sku.toStdString());
        CatalogItem item;
        item.sku = c.sku;
        item.variationId = c.variationId;
        EXPECT_EQ(Code39::payload(item), c.payload);
    }
}

TEST(Code39, ModuleRowFramesEveryCharacterWithOneSpace)
{
    const QString star = Code39::table().value(u'*');
    const QList<bool> one = Code39::modules(QStringLiteral("1"));
    // One payload character plus two stars is 3 * 12 modules, with 2 separating spaces: 38.
    ASSERT_EQ(one.size(), 38);
    EXPECT_EQ(row(one, 0, 12), star);
    EXPECT_FALSE(one.at(12));
    EXPECT_EQ(row(one, 13, 12), Code39::table().value(u'1'));
    EXPECT_FALSE(one.at(25));
    EXPECT_EQ(row(one, 26, 12), star);

    EXPECT_EQ(Code39::modules(QStringLiteral("ID42")).size(), 77);
    EXPECT_EQ(Code39::modules(QStringLiteral("ID345")).size(), 90);

    const QString payload = QStringLiteral("AB-9 $");
    const QList<bool> modules = Code39::modules(payload);
    // With n characters there are n + 2 patterns and n + 1 spaces: 12(n + 2) + (n + 1) = 13n + 25.
    ASSERT_EQ(modules.size(), 13 * payload.size() + 25);
    const QString full = QStringLiteral("*") + payload + QStringLiteral("*");
    for (qsizetype i = 0; i < full.size(); ++i) {
        EXPECT_EQ(row(modules, 13 * i, 12), Code39::table().value(full.at(i)));
        // The closing star has no space after it, so index 13 * i + 12 would be past the end
        // there.
        if (i + 1 < full.size()) {
            EXPECT_FALSE(modules.at(13 * i + 12));
        }
    }
    // Not a payload: characters outside the set are drawn as "-".
    EXPECT_EQ(Code39::modules(QStringLiteral("a*")), Code39::modules(QStringLiteral("--")));
}

TEST(Code39, FoldingMatchesScannedCodes)
{
    EXPECT_EQ(foldCaseAndAccents(QStringLiteral("Ñandú-Café")), foldCaseAndAccents(QStringLiteral("NANDU-cafe")));
    EXPECT_EQ(foldCaseAndAccents(QStringLiteral("STRASSE")), foldCaseAndAccents(QStringLiteral("straße")));
    EXPECT_NE(foldCaseAndAccents(QStringLiteral("ABC1")), foldCaseAndAccents(QStringLiteral("ABC")));
}

TEST(Code39, ScreenModulesNeverNarrowerThanSixTenths)
{
    EXPECT_DOUBLE_EQ(Code39BarView::moduleWidth(90, 90), 1.0);
    // 30 / 100 would give 0.3, so the minimum applies.
    EXPECT_DOUBLE_EQ(Code39BarView::moduleWidth(30, 100), 0.6);
    EXPECT_DOUBLE_EQ(Code39BarView::moduleWidth(5, 1), 5.0);
    // A count of zero is treated as one module instead of dividing by zero.
    EXPECT_DOUBLE_EQ(Code39BarView::moduleWidth(5, 0), 5.0);
}

// Bars are filled at unit steps, at least 0.4 wide, spaces left alone.
TEST(Code39, PaperBarsSpanTheRectangleAtLeastFourTenthsWide)
{
    QList<bool> alternating;
    for (int i = 0; i < 200; ++i)
        alternating.append(i % 2 == 0);
    // 10 px per point: unit 0.3 pt = 3 px, bars 0.4 pt = 4 px.
    QImage image(700, 100, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the white checks need this fill.
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before any pixel is read.
        QPainter painter(&image);
        painter.scale(10, 10);
        ProductLabelPaperView::drawBars(painter, alternating, QRectF(1, 2, 60, 5));
        // An empty row must paint nothing; this rectangle covers the whole image, so any fill
        // would break the white checks below.
        ProductLabelPaperView::drawBars(painter, {}, QRectF(0, 0, 70, 10));
    }
    const auto dark = [&](int x, int y) { return image.pixelColor(x, y) == QColor(Qt::black); };
    EXPECT_TRUE(dark(10, 40));  // bar 0 from 1.0 pt
    EXPECT_TRUE(dark(13, 40));  // ... to 1.4 pt
    EXPECT_FALSE(dark(14, 40)); // the space after it is not painted
    EXPECT_TRUE(dark(16, 40));  // bar 2 at 1.6 pt
    EXPECT_FALSE(dark(10, 15)); // above the rectangle
    EXPECT_FALSE(dark(10, 75)); // below it
    EXPECT_TRUE(dark(10 + 3 * 198, 40)); // the last bar, module 198
    // The last bar starts at pixel 604 and is 4 wide, so 608 is the first pixel beyond it.
    EXPECT_FALSE(dark(10 + 3 * 199 + 1, 40));
}
