/*
 * Judges Qt screens from their pixels and widget trees, so tests can assert that texts and symbols
 * are legible, fields have a visible edge, texts fit and the chosen language is shown. The
 * contrast checks take a picture of the root widget made beforehand, find each widget's box in it,
 * estimate background and ink by counting colours, and compare their WCAG contrast with a minimum.
 * The picture must match the widgets' present layout, since boxes are computed from the live tree
 * and then looked up in the image. Problems come back as a list of findings, one widget name and
 * one problem each, empty when nothing is wrong. The later helpers compare, sample and save
 * images, or search visible texts for Spanish.
 */
#include "support/ScreenChecks.h"

#include "ui/L10n.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace orbel::test {

namespace {

// Turns one sRGB channel, 0 to 255, into linear light from 0 to 1. Near black the curve is a
// straight line: 10 gives 0.0392 and is divided by 12.92, while 11 gives 0.0431 and takes the
// power branch.
double channel(double c)
{
    c /= 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The three weights add up to 1, so black gives 0 and white gives 1. Alpha plays no part, which is
// why translucent colours have to be flattened with `over` before they are compared.
double luminance(const QColor& c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Sum of the three channel differences, from 0 to 765, with alpha ignored. The pixel scans treat
// less than 60 as the same colour: #ffffff and #ececec differ by 57 and match, #ffffff and #ebebeb
// differ by 60 and do not.
int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Blends by the alpha of `top` and returns an opaque colour; `below` is taken as opaque, its own
// alpha is not read. Black at half alpha over white comes out as a middle grey.
QColor over(const QColor& top, const QColor& below)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}

// The most common colour among the pixels (coarse bins, then the bin's mean),
// skipping those close to `except`; `share` receives the winner's part.
QColor dominant(const QImage& image, const QRect& box, const QColor* except, double* share = nullptr,
                bool opaqueOnly = false)
{
    // Four tables share one key, the bin: how many pixels fell in it and the sum of each channel,
    // from which the mean is taken at the end.
    QHash<int, int> count;
    QHash<int, qint64> sumR;
    QHash<int, qint64> sumG;
    QHash<int, qint64> sumB;
    int total = 0;
    const QRect area = box.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb px = image.pixel(x, y);
            // Used for glyphs, where clear pixels and soft edges would otherwise outnumber the
            // strokes.
            if (opaqueOnly && qAlpha(px) < 200)
                continue;
            if (except && distance(px, except->rgb()) < 60)
                continue;
            // Four bits per channel, so each bin spans 16 values. #f3f4f6 and #ffffff both land in
            // bin 0xfff and are counted together, which keeps slight shading from splitting one
            // background into many colours.
            const int bin = (qRed(px) >> 4) << 8 | (qGreen(px) >> 4) << 4 | (qBlue(px) >> 4);
            ++count[bin];
            sumR[bin] += qRed(px);
            sumG[bin] += qGreen(px);
            sumB[bin] += qBlue(px);
            ++total;
        }
    }
    // Nothing was counted: the box lies outside the image or every pixel was set aside. Callers
    // must test the result with isValid() before using it.
    if (total == 0) {
        if (share)
            *share = 0;
        return QColor();
    }
    // The table holds at least one bin here because `total` is not zero. On a tie the bin met
    // first stays, and the order of a QHash is not fixed.
    int best = count.constBegin().key();
    for (auto it = count.constBegin(); it != count.constEnd(); ++it) {
        if (it.value() > count.value(best))
            best = it.key();
    }
    const int n = count.value(best);
    // The share is measured against the pixels counted, not against the area of the box, so
    // skipped pixels do not lower it.
    if (share)
        *share = double(n) / total;
    return QColor(int(sumR[best] / n), int(sumG[best] / n), int(sumB[best] / n));
}

// The text as a person reads it, without markup. For AutoText it applies Qt's own guess about rich
// text, so tags are neither measured as width nor compared as words.
QString plainText(const QLabel* label)
{
    const QString text = label->text();
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

// Builds the name printed in findings, such as QLabel#total "12.00" or, for an unnamed widget,
// QLabel "12.00" in QFrame#summary. `unreadableLabels` searches this string for object names, so
// the object name has to stay in it.
QString nameOf(const QWidget* w, const QString& text)
{
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    if (!text.isEmpty())
        name += QStringLiteral(" \"%1\"").arg(text.left(40));
    // An unnamed part is found by the nearest named widget around it.
    if (w->objectName().isEmpty()) {
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            // Names starting with qt_ are given by Qt to its inner parts, such as a scroll area's
            // viewport, and would not help to find the place.
            if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) {
                name += QStringLiteral(" in %1#%2").arg(QString::fromLatin1(p->metaObject()->className()), p->objectName());
                break;
            }
        }
    }
    return name;
}

// The part of `w` that is on screen, in `root` coordinates: clipped by every
// parent up to the root.
QRect shownBox(const QWidget* w, const QWidget* root)
{
    // `root` must be `w` or one of its ancestors, as mapTo requires. A widget scrolled wholly out
    // of view ends up with an empty box, which callers drop by its size.
    QRect box(w->mapTo(root, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        box &= QRect(p->mapTo(root, QPoint(0, 0)), p->size());
    return box & root->rect();
}

bool shown(const QWidget* w, const QWidget* root)
{
    // isVisible() also needs the window itself to be shown, so an unshown window yields no
    // findings at all. Widgets of one pixel or less in either direction count as not shown.
    return w->isVisible() && w->isVisibleTo(root) && w->width() > 1 && w->height() > 1;
}

// Large text gets the lower limit of 3:1: from 24 px, or from 19 px when bold. QFontInfo gives the
// size of the font really used, also when it was set in points.
bool isLarge(const QWidget* w)
{
    const int px = QFontInfo(w->font()).pixelSize();
    return px >= 24 || (px >= 19 && w->font().weight() >= QFont::Bold);
}

// Follows the window's active state because the palette may hold another colour for each. The
// disabled group is left out, as `contrastFindings` skips disabled widgets first.
QColor foreground(const QWidget* w, QPalette::ColorRole role)
{
    const QPalette::ColorGroup group = w->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    return w->palette().color(group, role);
}

// The colour a text is drawn in, read from its pixels: among the colours
// that are not the background and cover a few pixels (glyph cores, not the
// blended edges), the one that stands out most from the background. A
// colour counts from one pixel in `share` of those that are not background.
QColor strongestInk(const QImage& image, const QRect& box, const QColor& background, int share = 50)
{
    QHash<int, int> count;
    QHash<int, QRgb> sample;
    int total = 0;
    const QRect area = box.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (distance(px, background.rgb()) < 60)
                continue;
            // Five bits per channel, bins of 8 values, finer than in `dominant`: here the shades
            // of blended glyph edges should stay apart from the stroke's full colour.
            const int bin = (qRed(px) >> 3) << 10 | (qGreen(px) >> 3) << 5 | (qBlue(px) >> 3);
            ++count[bin];
            // Keeps the last pixel seen of each bin, so the answer is a colour that was really
            // drawn and not a mean.
            sample.insert(bin, px);
            ++total;
        }
    }
    QColor best;
    double bestRatio = 0;
    // A larger `share` lets rarer colours count. With 1000 pixels off the background, 50 asks for
    // 20 pixels of a colour, while 400 would ask for 2 and is raised to the floor of 3.
    const int enough = std::max(3, total / share);
    for (auto it = count.constBegin(); it != count.constEnd(); ++it) {
        if (it.value() < enough)
            continue;
        const QColor c = QColor::fromRgb(sample.value(it.key()));
        const double r = contrastRatio(c, background);
        // A contrast ratio is at least 1, so the first colour with enough pixels is taken at once.
        // If none has enough, the returned colour is invalid.
        if (r > bestRatio) {
            bestRatio = r;
            best = c;
        }
    }
    return best;
}

// Widgets whose text is not drawn in their palette's colour: a checked
// button styled by a `:checked` rule of its style sheet (Qt resolves that
// rule only while painting) and buttons that paint their own label.
bool inkNotInPalette(const QWidget* w)
{
    const auto* button = qobject_cast<const QAbstractButton*>(w);
    if (!button)
        return false;
    if (button->isChecked()) {
        // A rule on any ancestor can reach the button, so the whole chain of parents is searched.
        // The selector itself is not matched; a hit only means that the colour is read from the
        // picture.
        for (const QWidget* p = w; p; p = p->parentWidget()) {
            if (p->styleSheet().contains(QLatin1String(":checked")))
                return true;
        }
    }
    return w->inherits("FilterLaunchButton");
}

// A glyph drawn in one colour (a tinted symbol), not a photo or artwork.
bool singleColour(const QImage& glyph, QColor* ink)
{
    double share = 0;
    const QColor c = dominant(glyph, glyph.rect(), nullptr, &share, true);
    // At least 60% of the solid pixels must share one bin. Photos and artwork of many colours fall
    // below that and are left unjudged, as no single colour stands for them.
    if (!c.isValid() || share < 0.6)
        return false;
    // The glyph's colour with its alpha: tinted symbols may be drawn translucent.
    int alpha = 0;
    // The highest alpha is that of the stroke's core; edges are lower through smoothing. The
    // caller blends the ink over the background with it.
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x)
            alpha = std::max(alpha, qAlpha(glyph.pixel(x, y)));
    *ink = c;
    ink->setAlpha(alpha);
    return true;
}

// Has the same limit of 60 as `dominant` and `strongestInk`, so all of them agree on what belongs
// to the background.
bool isInk(QRgb px, const QColor& background)
{
    return distance(px, background.rgb()) >= 60;
}

// The parts of `box` that hold ink, cut apart where a blank band of rows
// (2 or more) or of columns (`gap` or more) separates them, and again inside
// each part, until nothing more parts: a row's lines, and the words and
// symbols of each line.
void cutInk(const QImage& image, const QRect& box, const QColor& background, int gap, bool across, int depth,
            QList<QRect>* out)
{
    const QRect area = box.intersected(image.rect());
    if (area.isEmpty())
        return;
    const int n = across ? area.width() : area.height();
    // One flag for each column when cutting across, or for each row when not, set as soon as a
    // single ink pixel lies in it.
    QList<bool> filled(n, false);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isInk(image.pixel(x, y), background))
                filled[across ? x - area.left() : y - area.top()] = true;
        }
    }
    const int blank = across ? gap : 2;
    QList<std::pair<int, int>> spans;
    int start = -1;
    int lastInk = -1;
    for (int i = 0; i < n; ++i) {
        if (!filled[i])
            continue;
        // Closes a span once the blank stretch is wide enough. With a gap of 8, ink ending at
        // column 10 and starting again at 19 leaves 8 blank columns and is cut; starting at 18
        // leaves 7 and stays one span.
        if (start >= 0 && i - lastInk - 1 >= blank) {
            spans.append({start, lastInk});
            start = -1;
        }
        if (start < 0)
            start = i;
        lastInk = i;
    }
    // The last span has no blank after it to close it. With no ink at all, `start` is still -1 and
    // nothing is added.
    if (start >= 0)
        spans.append({start, lastInk});
    for (const auto& [from, to] : spans) {
        const QRect part = across ? QRect(area.left() + from, area.top(), to - from + 1, area.height())
                                  : QRect(area.left(), area.top() + from, area.width(), to - from + 1);
        // Tight on both sides before deciding whether it parts further.
        QRect tight;
        // A span is cut in one direction only and still has the full extent in the other;
        // shrinking it to its ink lets blank margins there go.
        for (int y = part.top(); y <= part.bottom(); ++y) {
            for (int x = part.left(); x <= part.right(); ++x) {
                if (isInk(image.pixel(x, y), background))
                    tight |= QRect(x, y, 1, 1);
            }
        }
        if (tight.isEmpty())
            continue;
        // Each level cuts in the other direction. It stops when the depth is used up, or when a
        // single span already fills the whole area, since this pass then changed nothing.
        if (depth > 0 && (spans.size() > 1 || tight != area))
            cutInk(image, tight, background, gap, !across, depth - 1, out);
        else
            out->append(tight);
    }
}

// What a run of ink reads as against `background`: the strongest colour
// that covers a few of its pixels, as drawn (a small or thin glyph whose
// strokes never reach their colour reads as what they do reach).
QColor drawnInk(const QImage& image, const QRect& run, const QColor& background)
{
    // With 400, three pixels of a colour are enough until the run has 1600 pixels off the
    // background, where the demand rises to 4.
    return strongestInk(image, run, background, 400);
}

} // namespace

// The order of the two colours does not matter. The result runs from 1 for equal luminance to 21
// for black on white, (1 + 0.05) / (0 + 0.05). Alpha is ignored.
double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QImage renderWithPopups(QWidget* window)
{
    // grab() paints the window and its children; open popups are windows of their own and are
    // drawn on top afterwards. ARGB32 gives the painter and the pixel reads a known format.
    QImage picture = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&picture);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == window || !top->isVisible() || top->windowType() != Qt::Popup)
            continue;
        // A popup belongs here when its parent widget lives in this window. Popups without a
        // parent, or of another window, are left out.
        QWidget* owner = top->parentWidget();
        if (!owner || owner->window() != window)
            continue;
        // Both geometries are in screen coordinates, so their difference is the place in the
        // picture: a popup at 300,250 over a window at 100,50 goes to 200,200. What reaches past
        // the window's edge is cut off.
        painter.drawPixmap(top->geometry().topLeft() - window->geometry().topLeft(), top->grab());
    }
    return picture;
}

// Judges the labels and buttons under `root`, and `root` itself, in two steps: first the text,
// then a symbol of a single colour. A button with both can give two findings. `offset` is where
// the top left corner of `root` lies in `picture`.
QList<ScreenFinding> contrastFindings(QWidget* root, const QImage& picture, const QPoint& offset)
{
    QList<ScreenFinding> findings;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        auto* label = qobject_cast<QLabel*>(w);
        auto* button = qobject_cast<QAbstractButton*>(w);
        // Disabled controls are exempt from the contrast limits; `looksDisabled` and
        // `takesTheDisabledGrey` deal with those.
        if ((!label && !button) || !shown(w, root) || !w->isEnabled())
            continue;
        // A popup's widgets are children of the window too, but sit in a
        // picture of their own: they are judged with that picture.
        if (w->window() != root->window())
            continue;
        const QRect box = shownBox(w, root).translated(offset);
        if (box.width() < 2 || box.height() < 2)
            continue;
        const QString text = (label ? plainText(label) : button->text()).trimmed();
        if (!text.isEmpty()) {
            QColor fg = foreground(w, button ? QPalette::ButtonText : w->foregroundRole());
            // What fills most of the box, unless that is the text's own
            // colour (a bold text in a tight box): then what is left.
            QColor bg = dominant(picture, box, nullptr);
            // The text colour is flattened over the candidate first, since a translucent text is
            // seen as the blend and not as its palette entry.
            if (bg.isValid() && distance(bg.rgb(), over(fg, bg).rgb()) < 60)
                bg = dominant(picture, box, &fg);
            // Without a background there is nothing to compare with; the widget's symbol is then
            // skipped too.
            if (!bg.isValid())
                continue;
            if (inkNotInPalette(w)) {
                // The palette does not hold the colour this text is drawn
                // in: read it from the picture, as the commonest colour of
                // the box once the background is set aside.
                // Only the band the text's line sits in, inset by the
                // rounded ends, so the corners around a pill are not read.
                const int line = QFontMetrics(w->font()).height();
                // Insets both ends by half the height: a pill 100 wide and 30 high is read from 15
                // over a width of 70, one text line high around the middle.
                QRect band(box.left() + box.height() / 2, box.center().y() - line / 2,
                           box.width() - box.height(), line);
                const auto* tool = qobject_cast<const QToolButton*>(w);
                // With the text under the icon, the middle band would read the icon; the lower
                // half holds the text.
                if (tool && tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
                    band = QRect(box.left() + 4, box.center().y(), box.width() - 8, box.height() / 2);
                const QColor drawn = strongestInk(picture, band & box, bg);
                // When no colour covers enough pixels, the palette colour stays in use.
                if (drawn.isValid())
                    fg = drawn;
            }
            // `luminance` does not look at alpha, so a translucent colour would otherwise be
            // judged as if it were solid.
            if (fg.alpha() < 255)
                fg = over(fg, bg);
            const double need = isLarge(w) ? 3.0 : 4.5;
            const double got = contrastRatio(fg, bg);
            if (got < need) {
                findings.append({nameOf(w, text), QStringLiteral("text %1 on %2 is %3:1, needs %4:1")
                                                      .arg(fg.name(), bg.name())
                                                      .arg(got, 0, 'f', 2)
                                                      .arg(need, 0, 'f', 1)});
            }
        }
        QImage glyph;
        // A label's pixmap counts only when it has no text. A button's icon is fetched in its
        // checked or unchecked state, as it may differ between the two.
        if (label && text.isEmpty() && !label->pixmap().isNull())
            glyph = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        else if (button && !button->icon().isNull())
            glyph = button->icon()
                        .pixmap(button->iconSize(), QIcon::Normal, button->isChecked() ? QIcon::On : QIcon::Off)
                        .toImage()
                        .convertToFormat(QImage::Format_ARGB32);
        QColor ink;
        if (glyph.isNull() || !singleColour(glyph, &ink))
            continue;
        QColor textColour = foreground(w, button ? QPalette::ButtonText : w->foregroundRole());
        // The background search must set aside the ink that could win the count: the symbol itself
        // when it stands alone, else the button's text.
        const QColor* skip = text.isEmpty() ? &ink : &textColour;
        QColor bg = dominant(picture, box, skip);
        if (!bg.isValid())
            continue;
        if (!text.isEmpty() && distance(bg.rgb(), ink.rgb()) < 60) {
            // The icon's colour is the button's fill: judge against what is
            // left once both colours are set aside.
            bg = dominant(picture, box, &ink);
        }
        if (ink.alpha() < 255)
            ink = over(ink, bg);
        // And as drawn: a symbol painted small, or scaled down, is fainter
        // than its colour.
        if (text.isEmpty()) {
            // The unclipped box, unlike `box`: the symbol is aligned in the whole widget, and
            // comparing the two shows whether part of it is cut off.
            const QRect whole(w->mapTo(root, QPoint(0, 0)) + offset, w->size());
            QRect drawnBox = box;
            if (button)
                drawnBox = QStyle::alignedRect(w->layoutDirection(), Qt::AlignCenter, button->iconSize(), whole);
            else if (label)
                drawnBox = QStyle::alignedRect(w->layoutDirection(), label->alignment(),
                                               label->pixmap().deviceIndependentSize().toSize(),
                                               label->contentsRect().translated(whole.topLeft()));
            // Only a symbol shown whole: a squeezed one is a layout matter.
            const QColor drawn = box.contains(drawnBox) ? drawnInk(picture, drawnBox, bg) : QColor();
            // The pixels can only lower the result. A drawn colour that stands out more than the
            // symbol's own does not replace it.
            if (drawn.isValid() && contrastRatio(drawn, bg) < contrastRatio(ink, bg))
                ink = drawn;
        }
        const double got = contrastRatio(ink, bg);
        // Symbols need 3:1 whatever their size; the stricter 4.5:1 is for text.
        if (got < 3.0) {
            findings.append({nameOf(w, text), QStringLiteral("icon %1 on %2 is %3:1, needs 3:1")
                                                  .arg(ink.name(), bg.name())
                                                  .arg(got, 0, 'f', 2)});
        }
    }
    return findings;
}

namespace {

// A field a person types or chooses in, drawn with its own edge: not a
// borderless edit inside a box that draws the edge for it.
bool isField(const QWidget* w)
{
    // Matched by class name through inherits(), so subclasses count too. These are fields whatever
    // their style sheet says, which is why they are tested before it.
    static const char* const drawnByUs[] = {"OrbelSelect", "OrbelLineEdit", "OrbelRepairSelect", "RepairTagField",
                                            "OrbelCalendarField"};
    for (const char* name : drawnByUs) {
        if (w->inherits(name))
            return true;
    }
    // Spaces are removed so that "border: none" and "border:none" read alike. Only the widget's
    // own sheet is looked at, not those of its parents.
    const QString sheet = w->styleSheet().simplified().remove(u' ');
    if (sheet.contains(QLatin1String("border:none")) || sheet.contains(QLatin1String("border:0"))
        || sheet.contains(QLatin1String("background:transparent")))
        return false;
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        // The line edit inside a spin box or an editable combo box is part of that control, which
        // is judged as a whole.
        const QWidget* p = w->parentWidget();
        return edit->hasFrame() && !qobject_cast<const QAbstractSpinBox*>(p) && !qobject_cast<const QComboBox*>(p);
    }
    // Of the scroll areas only text editors are fields; lists and plain scroll areas are not typed
    // in.
    if (const auto* text = qobject_cast<const QAbstractScrollArea*>(w)) {
        return (qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w))
               && text->frameShape() != QFrame::NoFrame;
    }
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return spin->hasFrame();
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->hasFrame();
    return false;
}

} // namespace

// Covers what `contrastFindings` does not: rows painted by item views, which are no widgets of
// their own, and the edges of input fields. `picture` and `offset` have the same meaning as there.
QList<ScreenFinding> rowAndOutlineFindings(QWidget* root, const QImage& picture, const QPoint& offset)
{
    QList<ScreenFinding> findings;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!shown(w, root) || !w->isEnabled() || w->window() != root->window())
            continue;
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            const QRect viewport = shownBox(view->viewport(), root).translated(offset);
            const QAbstractItemModel* model = view->model();
            const bool rtl = view->layoutDirection() == Qt::RightToLeft;
            // The first 12 rows directly under the view's root index, by their first column. Rows
            // without a text there are passed over.
            for (int row = 0; row < std::min(model->rowCount(view->rootIndex()), 12); ++row) {
                const QModelIndex index = model->index(row, 0, view->rootIndex());
                const QString text = index.data(Qt::DisplayRole).toString().trimmed();
                const QRect rect = view->visualRect(index);
                if (text.isEmpty() || rect.height() < 10)
                    continue;
                const QRect box = QRect(view->viewport()->mapTo(root, rect.topLeft()), rect.size()).translated(offset)
                                  & viewport;
                // Rows partly scrolled out above or below are skipped, as their cut text would be
                // misread.
                if (box.height() < rect.height() || box.width() < 20)
                    continue;
                // The text's line, past the row's symbol when it has one.
                const int line = QFontMetrics(view->font()).height();
                QRect band(box.left(), box.center().y() - line / 2, box.width(), line);
                if (!index.data(Qt::DecorationRole).isNull()) {
                    // The symbol's width plus 16 px for the space around it, taken from the side
                    // the row starts on: the right one in a right-to-left layout. An icon 20 wide
                    // moves the band by 36.
                    const int lead = view->iconSize().width() + 16;
                    band = rtl ? band.adjusted(0, 0, -lead, 0) : band.adjusted(lead, 0, 0, 0);
                }
                const QColor bg = dominant(picture, box, nullptr);
                if (!bg.isValid())
                    continue;
                // Rows drawn as cards put their text elsewhere: then anywhere
                // in the row.
                // Small delegate texts have few pixels at their full colour.
                QColor ink = strongestInk(picture, band & box, bg, 400);
                if (!ink.isValid())
                    ink = strongestInk(picture, box, bg, 400);
                // No ink at all counts as 1:1, so a row whose text cannot be seen is reported with
                // "(none)" and not passed over.
                const double got = ink.isValid() ? contrastRatio(ink, bg) : 1.0;
                if (got < 4.5) {
                    findings.append({nameOf(view, text), QStringLiteral("row text %1 on %2 is %3:1, needs 4.5:1")
                                                             .arg(ink.isValid() ? ink.name() : QStringLiteral("(none)"),
                                                                  bg.name())
                                                             .arg(got, 0, 'f', 2)});
                    // The main text already failed; the row's smaller parts are not judged on top
                    // of that.
                    continue;
                }
                // And every other text and symbol of the row as drawn: its
                // dates, codes and counts, its icons (3:1 for a symbol, a
                // run no wider than it is tall). Filled shapes (pictures,
                // badges, swatches) are not judged as ink.
                QList<QRect> runs;
                cutInk(picture, box.adjusted(2, 2, -2, -2), bg, std::max(6, line / 2), true, 6, &runs);
                for (const QRect& run : std::as_const(runs)) {
                    // Not the row's own edge (a card's rounded corner, its
                    // border or shadow), nor a rule across it.
                    const QRect inner = box.adjusted(4, 4, -4, -4);
                    // Also drops specks under 4 high or 3 wide and blocks taller than two lines. A
                    // rule is at most 8 high and more than 12 times as wide: 6 by 80 is one, 6 by
                    // 70 is judged as ink.
                    if (run.height() < 4 || run.width() < 3 || run.height() > line * 2 || !inner.contains(run)
                        || (run.height() <= 8 && run.width() > run.height() * 12))
                        continue;
                    int inked = 0;
                    for (int y = run.top(); y <= run.bottom(); ++y)
                        for (int x = run.left(); x <= run.right(); ++x)
                            inked += isInk(picture.pixel(x, y), bg) ? 1 : 0;
                    // Strokes leave much of their box empty. In a run of 10 by 10, 55 inked pixels
                    // are still judged and 56 count as a filled shape; under 8 there is too little
                    // to read a colour from.
                    if (inked < 8 || inked > run.width() * run.height() * 55 / 100)
                        continue;
                    const QColor drawn = drawnInk(picture, run, bg);
                    if (!drawn.isValid())
                        continue;
                    // A run of 16 by 14 is taken as a symbol and needs 3:1; 17 by 14 is taken as
                    // text and needs 4.5:1.
                    const bool symbol = run.width() <= run.height() + 2;
                    const double need = symbol ? 3.0 : 4.5;
                    const double reads = contrastRatio(drawn, bg);
                    if (reads < need) {
                        findings.append({nameOf(view, text),
                                         QStringLiteral("row %1 %2 on %3 at %4,%5 %6x%7 is %8:1, needs %9:1")
                                             .arg(symbol ? QStringLiteral("symbol") : QStringLiteral("text"), drawn.name(),
                                                  bg.name())
                                             .arg(run.x() - box.x())
                                             .arg(run.y() - box.y())
                                             .arg(run.width())
                                             .arg(run.height())
                                             .arg(reads, 0, 'f', 2)
                                             .arg(need, 0, 'f', 1)});
                        // One finding is enough for a row; the next row goes on as usual.
                        break;
                    }
                }
            }
            // An item view is done with here and is not judged as a field as well.
            continue;
        }
        if (!isField(w))
            continue;
        const QRect box = QRect(w->mapTo(root, QPoint(0, 0)), w->size()).translated(offset);
        // Only fields in full view: with one side clipped, the rim below would be read from
        // something else.
        if (shownBox(w, root).translated(offset) != box || box.width() < 24 || box.height() < 16)
            continue;
        // What surrounds the field, just above it (below when that is off
        // the picture), and its top and bottom edges, away from the rounded
        // corners.
        const int from = box.left() + box.width() / 5;
        const int span = box.width() * 3 / 5;
        // Reads the second and third pixel row above the field, leaving the one right next to it
        // out, where the edge may blend into the surroundings.
        QColor around = dominant(picture, QRect(from, box.top() - 3, span, 2), nullptr);
        if (!around.isValid() || box.top() < 3)
            around = dominant(picture, QRect(from, box.bottom() + 2, span, 2), nullptr);
        if (!around.isValid())
            continue;
        QColor edge;
        for (const QRect& rim : {QRect(from, box.top(), span, 2), QRect(from, box.bottom() - 1, span, 2)}) {
            const QColor c = strongestInk(picture, rim, around);
            // Of the top and bottom edges that show any ink, the fainter one is kept, so a strong
            // line on one side does not hide a weak one on the other.
            if (c.isValid() && (!edge.isValid() || contrastRatio(c, around) < contrastRatio(edge, around)))
                edge = c;
        }
        const QColor fill = dominant(picture, box.adjusted(4, 4, -4, -4), nullptr);
        // Either way of standing out is enough: a fill that differs from the surroundings, or an
        // edge that does. The better of the two is held against 3:1.
        double got = fill.isValid() ? contrastRatio(fill, around) : 1.0;
        if (edge.isValid())
            got = std::max(got, contrastRatio(edge, around));
        if (got < 3.0) {
            findings.append({nameOf(w, QString()), QStringLiteral("edge %1 / fill %2 on %3 is %4:1, needs 3:1")
                                                       .arg(edge.isValid() ? edge.name() : QStringLiteral("(none)"),
                                                            fill.name(), around.name())
                                                       .arg(got, 0, 'f', 2)});
        }
    }
    return findings;
}

// Compares the room a text needs with the room it has, from font metrics and size hints alone; no
// picture is needed, but the layout must be settled.
QList<ScreenFinding> clippedTexts(QWidget* root)
{
    QList<ScreenFinding> findings;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!shown(w, root))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = plainText(label);
            // A wrapping label fits its lines to its width, so the length of a line says nothing
            // there.
            if (text.trimmed().isEmpty() || label->wordWrap() || !label->pixmap().isNull())
                continue;
            const QFontMetrics fm(label->font());
            int widest = 0;
            const QStringList lines = text.split(QLatin1Char('\n'));
            for (const QString& line : lines)
                widest = std::max(widest, fm.horizontalAdvance(line));
            // contentsRect() leaves out the frame and the contents margins but not QLabel's own
            // margin, so that is taken off here.
            const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                               -label->margin());
            if (widest > room.width() + 1 || lines.size() * fm.height() > room.height() + fm.height() / 2) {
                findings.append({nameOf(w, text), QStringLiteral("needs %1x%2, has %3x%4")
                                                      .arg(widest)
                                                      .arg(lines.size() * fm.height())
                                                      .arg(room.width())
                                                      .arg(room.height())});
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().trimmed().isEmpty())
                continue;
            // The size hint includes padding and icon, not just the text. Only the width is
            // compared.
            const QSize hint = button->sizeHint();
            if (hint.width() > button->width() + 1) {
                findings.append({nameOf(w, button->text()),
                                 QStringLiteral("needs %1 px wide, has %2").arg(hint.width()).arg(button->width())});
            }
        }
    }
    return findings;
}

// Gathers label, button and line edit texts for the language checks. A placeholder is listed even
// while the edit holds a text; duplicates stay in the list, empty texts go.
QStringList visibleTexts(QWidget* root)
{
    QStringList texts;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!shown(w, root))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            texts << plainText(label);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            texts << button->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            texts << edit->text() << edit->placeholderText();
    }
    texts.removeAll(QString());
    return texts;
}

// Works in both directions: with Spanish chosen it returns the expected texts that are missing,
// otherwise those that still appear. Texts must match whole, not as a part of a longer one.
QStringList spanishTextsAmiss(const QStringList& shown, const QStringList& spanish, bool spanishChosen)
{
    QStringList amiss;
    for (const QString& text : spanish) {
        if (shown.contains(text) != spanishChosen)
            amiss << text;
    }
    return amiss;
}

QStringList spanishLeftIn(QWidget* root)
{
    // Built once, on first use, and kept for the rest of the run.
    static const QSet<QString> spanish = [] {
        QSet<QString> texts;
        for (const QString& key : L10n::keys()) {
            const L10n::Triple* row = L10n::row(key);
            // A text that is the same in Spanish and Arabic proves nothing, and one without three
            // Latin letters in a row, such as a number or a sign, is no Spanish either.
            if (row->es != row->ar && row->es.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3}"))))
                texts.insert(row->es);
        }
        return texts;
    }();
    QStringList shown = visibleTexts(root);
    // The select gives its current text through its own method, so `visibleTexts` does not pick it
    // up.
    for (const OrbelSelect* select : root->findChildren<OrbelSelect*>()) {
        if (select->isVisibleTo(root))
            shown << select->displayText();
    }
    QStringList left;
    for (const QString& text : std::as_const(shown)) {
        if (spanish.contains(text.trimmed()) && !left.contains(text.trimmed()))
            left << text.trimmed();
    }
    // When the variable is set, the texts seen are also logged; the result stays the same.
    if (qEnvironmentVariableIsSet("ORBEL_ATLAS_DUMP")) {
        shown.removeDuplicates();
        qInfo().noquote() << "TEXTS" << root->metaObject()->className() << shown.join(QStringLiteral(" | "));
    }
    return left;
}

// Finds Spanish by its words and letters, not by whole known texts as `spanishLeftIn` does, so it
// also catches texts put together at run time. Texts in `shopTexts` are data and may be in any
// language.
QStringList spanishIn(const QStringList& texts, const QSet<QString>& shopTexts)
{
    // Whole words only: letters inside a code or an address ("4DE9") are none.
    static const QRegularExpression word(
        QStringLiteral("(?<![0-9A-Za-z\\x{00C0}-\\x{00FF}])[A-Za-z\\x{00C0}-\\x{00FF}]+(?![0-9A-Za-z\\x{00C0}-\\x{00FF}])"));
    const auto wordsOf = [](const QString& text) {
        QSet<QString> words;
        for (auto it = word.globalMatch(text); it.hasNext();)
            words.insert(it.next().captured().toLower());
        return words;
    };
    // Words of at least three letters found in the Spanish column and nowhere in the English one.
    // Words both share are left out, as they would flag correct English.
    static const QSet<QString> spanishOnly = [&wordsOf] {
        QSet<QString> es, en;
        for (const QString& key : L10n::keys()) {
            es.unite(wordsOf(L10n::row(key)->es));
            en.unite(wordsOf(L10n::row(key)->en));
        }
        QSet<QString> only;
        for (const QString& w : std::as_const(es)) {
            if (w.size() >= 3 && !en.contains(w))
                only.insert(w);
        }
        // Added after the filter, so these count even with two letters or when an English text
        // contains them.
        for (const char* common : {"de", "del", "la", "las", "los", "el", "en", "por", "para", "con", "una", "que", "se", "al"})
            only.insert(QString::fromLatin1(common));
        return only;
    }();
    static const QRegularExpression spanishLetter(QStringLiteral("[\\x{00E1}\\x{00E9}\\x{00ED}\\x{00F3}\\x{00FA}"
                                                                 "\\x{00F1}\\x{00C1}\\x{00C9}\\x{00CD}\\x{00D3}"
                                                                 "\\x{00DA}\\x{00D1}\\x{00BF}\\x{00A1}]"));
    // One accented letter, ñ or opening mark is enough; otherwise one word from the set decides.
    const auto reads = [&](const QString& text) {
        if (text.contains(spanishLetter))
            return true;
        const QSet<QString> words = wordsOf(text);
        return std::any_of(words.cbegin(), words.cend(), [](const QString& w) { return spanishOnly.contains(w); });
    };
    // The shop's texts, longest first, so a name is taken out whole before
    // a shorter one inside it.
    QStringList own(shopTexts.cbegin(), shopTexts.cend());
    std::sort(own.begin(), own.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QStringList left;
    for (const QString& text : texts) {
        if (text.trimmed().size() < 3 || !reads(text))
            continue;
        QString rest = text;
        for (const QString& data : std::as_const(own)) {
            // Replaced by a space so that the words on either side do not join into one. Single
            // characters are not taken out, as that would break up ordinary words.
            if (data.size() >= 2 && rest.contains(data))
                rest.replace(data, QStringLiteral(" "));
        }
        // Read again without the shop's data. "Jabón" is noticed for its ó, but when it is one of
        // the shop's texts only a space is left and it is not reported.
        if (reads(rest) && !left.contains(text.trimmed()))
            left << text.trimmed();
    }
    return left;
}

// Creates the folder when needed and returns the path written, or an empty string when the folder
// or the file could not be made.
QString saveScreenshot(const QImage& picture, const QString& dir, const QString& name)
{
    if (!QDir().mkpath(dir))
        return QString();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    return picture.save(path) ? path : QString();
}

QImage grabScreenshot(QWidget& widget, const QString& dir, const QString& name)
{
    // Lets pending layout and paint events run first, so the picture shows the settled state.
    QCoreApplication::processEvents();
    const QImage image = widget.grab().toImage();
    // A failed save marks the test as failed but does not stop it; the image is returned all the
    // same.
    EXPECT_FALSE(saveScreenshot(image, dir, name).isEmpty()) << name.toStdString();
    return image;
}

// Samples a grid and asks for more than half to match: 5 hits of 10 are not enough, 6 are. `step`
// must be above 0 or the loop does not end, and `area` must lie inside the image, as it is not
// clipped here. An empty area gives false.
bool mostlyColour(const QImage& image, const QRect& area, const QColor& expected, int tolerance, int step,
                  int stepDown)
{
    if (stepDown <= 0)
        stepDown = step;
    int hits = 0, total = 0;
    for (int x = area.left(); x <= area.right(); x += step) {
        for (int y = area.top(); y <= area.bottom(); y += stepDown) {
            const QColor c = image.pixelColor(x, y);
            ++total;
            // Strictly below the tolerance in each channel, so a tolerance of 0 matches nothing.
            if (std::abs(c.red() - expected.red()) < tolerance && std::abs(c.green() - expected.green()) < tolerance
                && std::abs(c.blue() - expected.blue()) < tolerance)
                ++hits;
        }
    }
    return total > 0 && hits * 2 > total;
}

// First and last column of `area` that hold ink, in image coordinates. Only lightness is compared,
// so another hue of equal lightness is not seen. Without ink, first is greater than last: columns
// 10 to 19 give 20 and 9.
std::pair<int, int> inkColumns(const QImage& image, const QRect& area, const QColor& background, int threshold)
{
    const QRect inside = area.intersected(image.rect());
    int first = area.right() + 1;
    int last = area.left() - 1;
    for (int x = inside.left(); x <= inside.right(); ++x) {
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            if (std::abs(image.pixelColor(x, y).lightness() - background.lightness()) > threshold) {
                first = std::min(first, x);
                last = std::max(last, x);
                break;
            }
        }
    }
    return {first, last};
}

// Counts every pixel where `mostlyColour` samples, with the same strict tolerance, and clips the
// area to the image.
int colourCount(const QImage& image, const QRect& area, const QColor& expected, int tolerance)
{
    int hits = 0;
    const QRect inside = area.intersected(image.rect());
    for (int x = inside.left(); x <= inside.right(); ++x) {
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - expected.red()) < tolerance && std::abs(c.green() - expected.green()) < tolerance
                && std::abs(c.blue() - expected.blue()) < tolerance)
                ++hits;
        }
    }
    return hits;
}

// An empty string means the images match. A difference equal to the tolerance still passes, so 0
// asks for identical pixels; alpha is compared as well.
QString imageDifference(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes %1x%2 and %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    int differing = 0;
    QString first;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor ca = a.pixelColor(x, y);
            const QColor cb = b.pixelColor(x, y);
            if (std::abs(ca.red() - cb.red()) <= tolerance && std::abs(ca.green() - cb.green()) <= tolerance
                && std::abs(ca.blue() - cb.blue()) <= tolerance && std::abs(ca.alpha() - cb.alpha()) <= tolerance)
                continue;
            // Only the first differing pixel is described, in reading order, to give a place to
            // look at; the others are just counted.
            if (differing++ == 0)
                first = QStringLiteral("(%1,%2) %3 vs %4").arg(x).arg(y).arg(ca.name(QColor::HexArgb), cb.name(QColor::HexArgb));
        }
    }
    if (differing == 0)
        return QString();
    return QStringLiteral("%1 of %2 pixels differ, first at %3").arg(differing).arg(a.width() * a.height()).arg(first);
}

double checkBoxOutlineContrast(const QImage& picture, QCheckBox* box, QWidget* root, const QColor& behind)
{
    QStyleOptionButton option;
    // The style needs the box's size, font and state to say where it puts the indicator. The
    // rectangle comes in the box's coordinates and is then moved to those of `root`, which
    // `picture` must show from its top left corner.
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                .translated(box->mapTo(root, QPoint(0, 0)));
    // Takes the best contrast found on the outermost ring of pixels, as rounded corners and
    // smoothing leave some of them faint. 1 is the lowest ratio there is.
    double strongest = 1;
    for (int x = indicator.left(); x <= indicator.right(); ++x) {
        for (int y : {indicator.top(), indicator.bottom()})
            strongest = std::max(strongest, contrastRatio(picture.pixelColor(x, y), behind));
    }
    for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
        for (int x : {indicator.left(), indicator.right()})
            strongest = std::max(strongest, contrastRatio(picture.pixelColor(x, y), behind));
    }
    return strongest;
}

// The commonest exact colour among every fifth pixel in both directions, one in 25. Alpha is
// forced to opaque so that equal colours are counted together. An empty image gives black.
QColor pageColour(const QImage& image)
{
    QHash<QRgb, int> seen;
    for (int y = 0; y < image.height(); y += 5) {
        for (int x = 0; x < image.width(); x += 5)
            ++seen[image.pixel(x, y) | 0xff000000];
    }
    QRgb most = 0;
    int count = -1;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        if (it.value() > count) {
            most = it.key();
            count = it.value();
        }
    }
    return QColor::fromRgb(most);
}

bool looksDisabled(QWidget* button)
{
    QCoreApplication::processEvents();
    // From the window, so a see-through fill shows over what lies under it.
    QWidget* window = button->window();
    const QColor fill =
        pageColour(window->grab(QRect(button->mapTo(window, QPoint(0, 0)), button->size())).toImage());
    // The gap between the strongest and weakest channel: 0 for a pure grey, 6 for #e5e7eb, large
    // for a vivid colour. Under 24 passes as grey.
    const int spread = std::max({fill.red(), fill.green(), fill.blue()}) - std::min({fill.red(), fill.green(), fill.blue()});
    const double label = contrastRatio(button->palette().color(QPalette::ButtonText), fill);
    const double onAccent = contrastRatio(Qt::white, OrbelSurface::accent());
    // Both must hold: a greyish fill, and a label that stands out less than white does on the
    // accent colour. The failure is recorded here, so callers need no message of their own.
    const bool dead = spread < 24 && label < onAccent;
    if (!dead)
        ADD_FAILURE() << "a disabled button drawn in " << fill.name().toStdString() << " with its label at " << label
                      << ":1";
    return dead;
}

// Stricter than `looksDisabled`: the fill must be the shared disabled grey itself. The three
// channel differences together must stay under 12, so 4 off in each already fails.
bool takesTheDisabledGrey(QWidget* button, bool dark)
{
    QCoreApplication::processEvents();
    QWidget* window = button->window();
    const QColor fill =
        pageColour(window->grab(QRect(button->mapTo(window, QPoint(0, 0)), button->size())).toImage());
    const QColor grey = OrbelSurface::disabledFill(dark);
    const int off = std::abs(fill.red() - grey.red()) + std::abs(fill.green() - grey.green())
                    + std::abs(fill.blue() - grey.blue());
    if (off >= 12)
        ADD_FAILURE() << "a disabled button drawn in " << fill.name().toStdString() << ", not the grey "
                      << grey.name().toStdString();
    return off < 12;
}

QStringList unreadableLabels(QWidget* root, const QImage& picture, const QStringList& names)
{
    QStringList out;
    // Done once for the whole tree; the loop below then picks out the findings for each name.
    const QList<ScreenFinding> findings = contrastFindings(root, picture);
    for (const QString& name : names) {
        auto* label = root->findChild<QLabel*>(name);
        if (!label) {
            out << QStringLiteral("no label ") + name;
            continue;
        }
        // A missing, hidden or empty label is a problem in itself; otherwise a check on a label
        // that shows nothing would pass.
        if (!label->isVisible() || label->text().trimmed().isEmpty()) {
            out << name + QStringLiteral(" shows nothing");
            continue;
        }
        for (const ScreenFinding& finding : findings) {
            // The name is looked for anywhere in the finding's widget text, so a name that is part
            // of a longer one, or that of the named parent of an unnamed widget, brings those
            // findings in too.
            if (finding.widget.contains(name))
                out << finding.widget + QStringLiteral(": ") + finding.problem;
        }
    }
    return out;
}

// Contrast of whatever is drawn in a picture of a single control. The inset of 4 keeps border and
// rounded corners out. With no fill or no ink to read it returns 1, the lowest ratio, so a minimum
// above that fails.
double drawnContrast(const QImage& picture)
{
    const QRect inside = picture.rect().adjusted(4, 4, -4, -4);
    const QColor fill = dominant(picture, inside, nullptr);
    if (!fill.isValid())
        return 1.0;
    const QColor ink = drawnInk(picture, inside, fill);
    return ink.isValid() ? contrastRatio(ink, fill) : 1.0;
}

// One finding per line, for use in a test's failure message. An empty list gives an empty string.
std::string describe(const QList<ScreenFinding>& findings)
{
    QString out;
    for (const ScreenFinding& f : findings)
        out += QStringLiteral("\n  %1: %2").arg(f.widget, f.problem);
    return out.toStdString();
}

} // namespace orbel::test
