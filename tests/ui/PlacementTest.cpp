#include "ui/AppAppearance.h"
#include "ui/Contrast.h"
#include "ui/ElidedLabel.h"
#include "ui/ElidedLineEdit.h"
#include "ui/FocusRing.h"
#include "ui/OrbelLineEdit.h"
#include "ui/PopupPlacement.h"
#include "ui/ReadingDirection.h"

#include "support/QtWait.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using PopupPlacement::Align;

TEST(PopupPlacement, StaysInsideTheWindowInBothDirections)
{
    // A window at x 100..1199, y 50..749; an anchor chip near each edge.
    const QRect window(100, 50, 1100, 700);
    const QSize popover(330, 400);
    const QRect leftChip(110, 80, 120, 28);
    const QRect rightChip(1070, 80, 120, 28);
    struct Case {
        const char* what;
        QRect anchor;
        Align align;
        Qt::LayoutDirection direction;
        QPoint expected;
    };
    const Case cases[] = {
        // Left to right: the account chip sits at the right; the popover's
        // right edge lines up with the chip's.
        {"ltr trailing at the right", rightChip, Align::trailing, Qt::LeftToRight, {1189 - 329, 114}},
        // Right to left the chip sits at the left; lining up the right edges
        // would hang 204+ points out of the window: the left edges line up.
        {"rtl trailing at the left", leftChip, Align::trailing, Qt::RightToLeft, {110, 114}},
        {"ltr trailing at the left is pushed in", leftChip, Align::trailing, Qt::LeftToRight, {100, 114}},
        {"rtl leading at the left is pushed in", leftChip, Align::leading, Qt::RightToLeft, {100, 114}},
        {"centred at the right edge is pushed in", rightChip, Align::centre, Qt::LeftToRight, {1199 - 329, 114}},
        {"centred in the middle", QRect(600, 80, 40, 28), Align::centre, Qt::RightToLeft, {619 - 165, 114}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint at = PopupPlacement::place(c.anchor, popover, c.align, c.direction, window, 6);
        EXPECT_EQ(at, c.expected);
        EXPECT_TRUE(window.contains(QRect(at, popover)));
    }
}

TEST(PopupPlacement, FlipsAboveAndKeepsOversizedPopupsOnTheirLeadingEdge)
{
    const QRect window(0, 0, 1100, 700);
    // No room below a field near the bottom: the popup opens above it.
    const QPoint above = PopupPlacement::place(QRect(200, 620, 200, 34), QSize(360, 300), Align::centre, Qt::LeftToRight,
                                               window, 4);
    EXPECT_EQ(above.y(), 620 - 4 - 300);
    // Taller than the window: its top stays visible.
    const QPoint tall = PopupPlacement::place(QRect(200, 100, 200, 34), QSize(360, 900), Align::centre, Qt::LeftToRight,
                                              window, 4);
    EXPECT_EQ(tall.y(), 0);
    // Wider than the window: the leading edge stays visible, right edge in
    // right-to-left.
    EXPECT_EQ(PopupPlacement::place(QRect(200, 100, 50, 20), QSize(1300, 100), Align::centre, Qt::LeftToRight, window, 4).x(),
              0);
    EXPECT_EQ(PopupPlacement::place(QRect(200, 100, 50, 20), QSize(1300, 100), Align::centre, Qt::RightToLeft, window, 4).x(),
              1099 - 1299);
}

TEST(PopupPlacement, PlacesARealPopupUnderItsAnchor)
{
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(800, 500);
    auto* chip = new QPushButton(QStringLiteral("Cuenta"), &window);
    chip->setGeometry(10, 10, 100, 28);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget popup(&window, Qt::Popup);
    popup.resize(330, 200);
    PopupPlacement::placeUnder(&popup, chip, Align::trailing);
    const QRect inside = PopupPlacement::bounds(chip);
    EXPECT_TRUE(inside.contains(QRect(popup.pos(), popup.size())));
    EXPECT_EQ(popup.pos().x(), chip->mapToGlobal(QPoint(0, 0)).x());
    EXPECT_EQ(popup.pos().y(), chip->mapToGlobal(QPoint(0, 28 + 6)).y());
}

TEST(ElidedLabel, EndsLongNamesWithAnEllipsisAndKeepsShortOnes)
{
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    auto* name = new ElidedLabel(QStringLiteral("Sucursal principal de la Avenida Balboa, local 14"), &host);
    row->addWidget(name);
    host.resize(140, 30);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_TRUE(name->isElided());
    EXPECT_TRUE(name->shownText().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(name->shownText().startsWith(QStringLiteral("Sucursal")));
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->shownText()), name->contentsRect().width());
    // It lets the layout shrink it instead of widening the row.
    EXPECT_LT(name->minimumSizeHint().width(), 60);

    name->setText(QStringLiteral("Centro"));
    EXPECT_FALSE(name->isElided());
    EXPECT_EQ(name->shownText(), QStringLiteral("Centro"));
}

namespace {

// Whether the ink at the `left` (else right) end of `widget`'s picture is
// low dots only, as "…" is, rather than the tall strokes the texts below are
// made of.
bool endsInDots(QWidget& widget, bool left)
{
    const QImage shot = widget.grab().toImage();
    const QColor page = shot.pixelColor(0, 0);
    const auto inked = [&](int x, int y) {
        const QColor c = shot.pixelColor(x, y);
        return std::abs(c.lightness() - page.lightness()) > 80;
    };
    int first = -1;
    int last = -1;
    int top = shot.height();
    int bottom = -1;
    for (int x = 0; x < shot.width(); ++x) {
        for (int y = 0; y < shot.height(); ++y) {
            if (!inked(x, y))
                continue;
            first = first < 0 ? x : first;
            last = x;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (first < 0)
        return false;
    // The end's first few columns of ink stay out of the upper half.
    const int mid = (top + bottom) / 2;
    for (int i = 0; i < 3; ++i) {
        const int x = left ? first + i : last - i;
        for (int y = top; y < mid; ++y) {
            if (inked(x, y))
                return false;
        }
    }
    return true;
}

} // namespace

// A cut name ends in "…" where its own reading ends: after Latin text on
// the right in an Arabic window, after Arabic text on the left in a Spanish
// one; the label and the line field alike.
TEST(ElidedLabel, TheEllipsisEndsTheTextInItsOwnReadingDirection)
{
    struct Case {
        const char* what;
        QString text;
        Qt::LayoutDirection window;
        bool dotsLeft;
    };
    const Case cases[] = {
        {"latin in rtl", QStringLiteral("HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH"), Qt::RightToLeft, false},
        {"arabic in ltr", QStringLiteral("اااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااااا"), Qt::LeftToRight, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole program turns, as choosing Arabic does.
        QGuiApplication::setLayoutDirection(c.window);
        QWidget host;
        auto* row = new QHBoxLayout(&host);
        auto* label = new ElidedLabel(c.text, &host);
        auto* field = new ElidedLineEdit(&host);
        field->setFrame(false);
        field->setText(c.text);
        row->addWidget(label, 1);
        row->addWidget(field, 1);
        host.resize(240, 40);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // While edited the field shows its whole text; at rest it is cut.
        field->clearFocus();
        ASSERT_TRUE(label->isElided());
        ASSERT_TRUE(field->shownText() != c.text);
        EXPECT_TRUE(endsInDots(*label, c.dotsLeft)) << "label";
        EXPECT_FALSE(endsInDots(*label, !c.dotsLeft)) << "label";
        EXPECT_TRUE(endsInDots(*field, c.dotsLeft)) << "field";
        EXPECT_FALSE(endsInDots(*field, !c.dotsLeft)) << "field";
    }
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST(ReadingDirection, LabelsFollowTheWindowsSideNotTheirTextsDirection)
{
    QWidget host;
    auto* label = new QLabel(QStringLiteral("Ubicación activa"), &host);
    ReadingDirection::keepLeading(label);
    EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft | Qt::AlignAbsolute);
    host.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight | Qt::AlignAbsolute);
    EXPECT_TRUE(label->alignment() & Qt::AlignVCenter);
    host.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft | Qt::AlignAbsolute);
}

// Line fields keep their caret and text on the window's reading side
// whatever is typed, empty too (where the caret followed the keyboard's
// direction while the placeholder sat on the other side); a side chosen by
// the caller (an amount on the right) stays.
TEST(ReadingDirection, FieldsKeepTextAndCaretOnTheReadingSide)
{
    ReadingDirection::keepFieldsOnReadingSide();
    struct Case {
        Qt::LayoutDirection direction;
        QString text;
        bool onRight;
    };
    const Case cases[] = {
        {Qt::RightToLeft, QString(), true},
        {Qt::RightToLeft, QStringLiteral("Lu"), true},
        {Qt::RightToLeft, QStringLiteral("لو"), true},
        {Qt::LeftToRight, QString(), false},
        {Qt::LeftToRight, QStringLiteral("Lu"), false},
    };
    for (const Case& c : cases) {
        for (const bool orbel : {false, true}) {
            SCOPED_TRACE((c.direction == Qt::RightToLeft ? "rtl \"" : "ltr \"") + c.text.toStdString() + '"'
                         + (orbel ? " program field" : " plain field"));
            QWidget host;
            host.resize(300, 60);
            QLineEdit* field = orbel ? new OrbelLineEdit(&host) : new QLineEdit(&host);
            field->setPlaceholderText(QStringLiteral("بحث"));
            field->setGeometry(10, 10, 280, OrbelLineEdit::fieldHeight());
            host.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
            // The window's direction may change after the field is shown.
            host.setLayoutDirection(c.direction);
            field->setText(c.text);
            field->setCursorPosition(int(c.text.size()));
            field->repaint(); // the field places its text when painting
            const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            EXPECT_EQ(caret.center().x() > field->width() / 2, c.onRight) << caret.x();
        }
    }
    // A field the caller put on the right stays there in either direction.
    QWidget host;
    auto* amount = new QLineEdit(&host);
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    host.show();
    host.setLayoutDirection(Qt::RightToLeft);
    host.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(amount->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

namespace {

// The darkest and lightest pixels' contrast along the ring's top edge
// against the surface beside it.
double ringContrast(QWidget& window, const QWidget& ring)
{
    const QImage shot = window.grab().toImage();
    const QPoint topLeft = ring.mapTo(&window, QPoint(0, 0));
    const QColor surface = shot.pixelColor(topLeft + QPoint(ring.width() / 2, -3));
    const QColor line = shot.pixelColor(topLeft + QPoint(ring.width() / 2, 1));
    return Contrast::ratio(line, surface);
}

} // namespace

TEST(FocusRing, KeyboardFocusIsVisibleOnStyledControlsInBothThemes)
{
    AppAppearance::installOnApplication();
    FocusRing::install();
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        AppAppearance::shared().setMode(mode);
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(20, 20, 20, 20);
        row->setSpacing(20);
        // Style-sheet buttons draw no focus frame of their own.
        auto* first = new QPushButton(QStringLiteral("Continuar"), &window);
        first->setStyleSheet(QStringLiteral("QPushButton { border: none; background: rgb(84,115,199); color: white; }"));
        auto* second = new QPushButton(QStringLiteral("Cancelar"), &window);
        second->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        auto* field = new QLineEdit(&window);
        row->addWidget(first);
        row->addWidget(second);
        row->addWidget(field);
        window.resize(420, 80);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        first->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        EXPECT_EQ(FocusRing::visibleRing(), nullptr) << "no ring before the keyboard is used";

        QTest::keyClick(&window, Qt::Key_Tab);
        ORBEL_TRY_VERIFY(second->hasFocus());
        ORBEL_TRY_VERIFY(FocusRing::visibleRing() && FocusRing::visibleRing()->target() == second);
        FocusRing* ring = FocusRing::visibleRing();
        EXPECT_TRUE(ring->geometry().contains(second->geometry()));
        EXPECT_GE(ringContrast(window, *ring), Contrast::kLarge);

        QTest::keyClick(&window, Qt::Key_Tab);
        ORBEL_TRY_VERIFY(FocusRing::visibleRing() && FocusRing::visibleRing()->target() == field);

        // A click puts the keyboard indicator away.
        QTest::mouseClick(first, Qt::LeftButton);
        ORBEL_TRY_VERIFY(FocusRing::visibleRing() == nullptr);
    }
    AppAppearance::shared().setMode(AppThemeMode::system);
}

namespace {

// The columns of `picture` holding ink darker than `page`, within rows
// [top, bottom): the first and last such column, or {-1, -1}.
std::pair<int, int> inkSpan(const QImage& picture, int top, int bottom)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < picture.width(); ++x) {
        for (int y = std::max(top, 0); y < std::min(bottom, picture.height()); ++y) {
            if (qGray(picture.pixel(x, y)) < 160) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

} // namespace

// A wrapped sentence in an Arabic window stays inside its box and each of
// its lines starts flush with the box's right side, at every width: the
// drawing used to set each broken line a space's width to the left, so a
// line that filled its box lost the start of its last word at the left edge
// (the sign-in lead's "API"), and every broken line stood in from the title
// above it.
TEST(ReadingDirection, WrappedRightToLeftLinesStayInsideTheirBoxFlushWithItsSide)
{
    AppAppearance::installOnApplication();
    const QStringList sentences = {
        QStringLiteral("الصق رمز الوصول الذي أنشأه الوصول عبر API للجوال."),
        QStringLiteral("اتبع هذه الخطوات الثلاث في نظام عملك ثم الصق رمز الوصول."),
    };
    QFont font = QApplication::font();
    font.setPixelSize(14);
    const int lineStep = QFontMetrics(font).lineSpacing();
    int wholeWidths = 0;
    for (const QString& sentence : sentences) {
        for (int width = 150; width <= 420; width += 3) {
            SCOPED_TRACE(sentence.left(12).toStdString() + " at " + std::to_string(width));
            QWidget host;
            host.setLayoutDirection(Qt::RightToLeft);
            auto* label = new QLabel(sentence, &host);
            label->setWordWrap(true);
            label->setFont(font);
            label->setStyleSheet(QStringLiteral("color: black; background: white;"));
            ReadingDirection::keepLeading(label);
            label->setGeometry(0, 0, width, label->heightForWidth(width));

            // What the style draws for the label, in a box with room around
            // it: nothing may fall outside the box.
            QImage around(width + 40, label->height() + 20, QImage::Format_ARGB32);
            around.fill(Qt::white);
            {
                QPainter painter(&around);
                painter.setFont(font);
                painter.setLayoutDirection(Qt::RightToLeft);
                painter.setPen(Qt::black);
                label->style()->drawItemText(&painter, QRect(20, 10, width, label->height()),
                                             int(label->alignment()) | Qt::TextWordWrap, label->palette(), true,
                                             sentence, QPalette::NoRole);
            }
            const auto [first, last] = inkSpan(around, 0, around.height());
            EXPECT_GE(first, 19) << "ink left of the box"; // a glyph's tail may lean a pixel out
            EXPECT_LE(last, 20 + width) << "ink right of the box";

            // The label as shown: each line's ink reaches the right side.
            const QImage shown = label->grab().toImage();
            const int lines = (label->height() + lineStep - 1) / lineStep;
            ASSERT_GE(lines, 1);
            for (int line = 0; line < lines; ++line) {
                const int middle = line * lineStep + lineStep / 2;
                const auto [from, to] = inkSpan(shown, middle - lineStep / 5, middle + lineStep / 5);
                if (from < 0)
                    continue;
                EXPECT_GE(to, width - 3) << "line " << line << " stands in from the right side";
            }
            wholeWidths += first >= 19 ? 1 : 0;
        }
    }
    EXPECT_GT(wholeWidths, 0);
}
