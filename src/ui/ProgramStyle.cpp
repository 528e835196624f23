/*
 * Draws the program's check boxes, scroll bars, field outlines and right-to-left wrapped text over
 * a base style, which handles the rest. The overrides pick out the elements they own and pass the
 * others on; field outlines are painted after the base has drawn, since they must lie on top.
 * Scroll bar painting and subControlRect() both take their geometry from scrollBarPart(), so the
 * handle the user sees is the one the mouse hits. The helpers hold no state: they work from the
 * style option, palette, painter and text they are given.
 */
#include "ProgramStyle.h"

#include "OrbelSurface.h"

#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyleOption>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>

namespace {

// Used both for the geometry in scrollBarPart() and for the answer of pixelMetric(), which have to
// agree.
constexpr int kScrollBarSliderMin = 28;
constexpr int kIndicatorSize = 16;

// Over Fusion's own rounded edge, in the same place.
void drawFieldEdge(const QStyleOption* option, QPainter* painter)
{
    // A focused field keeps the edge the base style drew, so its focus mark is not painted over.
    if (option->state & QStyle::State_HasFocus)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(OrbelSurface::fieldOutline(OrbelSurface::isDark(option->palette)), 1.0));
    // The half-pixel inset puts the centre of the 1-pixel pen in the middle of the outermost
    // pixels, which keeps the line sharp and inside the rectangle.
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter->restore();
}

// A rounded box outlined like a field; ticked, it takes the accent and a
// white mark, so it reads in either scheme.
void drawCheckIndicator(const QStyleOption* option, QPainter* painter)
{
    const bool dark = OrbelSurface::isDark(option->palette);
    const bool on = option->state & QStyle::State_On;
    const bool partly = option->state & QStyle::State_NoChange;
    // The box stays square and centred: it shrinks in a smaller rectangle but does not grow past
    // the indicator size.
    const int side = std::min({option->rect.width(), option->rect.height(), kIndicatorSize});
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(option->rect).center());
    // Half of the 1.5 pen falls outside the path, so an inset of 0.75 keeps the outline within the
    // square; a side of 16 leaves a box 14.5 wide.
    box.adjust(0.75, 0.75, -0.75, -0.75);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The opacity covers box and mark alike and lasts until restore().
    if (!(option->state & QStyle::State_Enabled))
        painter->setOpacity(0.45);
    const bool hovered = (option->state & QStyle::State_MouseOver) && !on && !partly;
    const QColor edge = on || partly ? OrbelSurface::accent()
                        : hovered    ? OrbelSurface::fieldHoverOutline(dark)
                                     : OrbelSurface::fieldOutline(dark);
    painter->setPen(QPen(edge, 1.5));
    painter->setBrush(on || partly ? OrbelSurface::accent() : OrbelSurface::fieldFill(dark));
    painter->drawRoundedRect(box, 4, 4);
    if (on || partly) {
        // The mark's thickness follows the box, about 1.8 for a width of 14.5, and stops shrinking
        // at 1.6.
        QPen mark(Qt::white, std::max(1.6, box.width() / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(mark);
        painter->setBrush(Qt::NoBrush);
        const double w = box.width();
        const QPointF at = box.topLeft();
        if (partly) {
            painter->drawLine(at + QPointF(w * 0.28, w * 0.5), at + QPointF(w * 0.72, w * 0.5));
        } else {
            QPainterPath tick;
            // The points are fractions of the box's width, so the tick scales with it.
            tick.moveTo(at + QPointF(w * 0.26, w * 0.52));
            tick.lineTo(at + QPointF(w * 0.43, w * 0.69));
            tick.lineTo(at + QPointF(w * 0.75, w * 0.33));
            painter->drawPath(tick);
        }
    }
    painter->restore();
}

// The handle: only its length and place come from the value; there is no
// arrow button to leave room for.
QRect scrollBarPart(const QStyleOptionSlider* bar, QStyle::SubControl part)
{
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QRect whole = bar->rect;
    const int length = horizontal ? whole.width() : whole.height();
    // With an empty range the handle fills the whole track.
    int handle = length;
    // Widened before the subtraction, because the distance between two int limits can exceed an
    // int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    if (range > 0) {
        const qint64 page = std::max(bar->pageStep, 1);
        // The handle takes the share of the track that a page takes of the whole content: a track
        // of 200, a range of 300 and a page of 100 give 100 * 200 / 400 = 50. With a range of 9900
        // the share would be 2 and is raised to 28. The inner min() keeps the lower bound from
        // passing the upper one on a track shorter than 28, which std::clamp requires.
        handle = int(std::clamp<qint64>(page * length / (range + page), std::min(kScrollBarSliderMin, length), length));
    }
    // The handle travels over what it leaves free of the track. In the example that is 150, so
    // position 100 of 300 starts it at 50.
    const int start =
        QStyle::sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle, bar->upsideDown);
    const auto along = [&](int from, int size) {
        return horizontal ? QRect(whole.left() + from, whole.top(), size, whole.height())
                          : QRect(whole.left(), whole.top() + from, whole.width(), size);
    };
    QRect rect;
    // The two page areas and the handle fill the track without gap or overlap: 0 to 50, 50 to 100
    // and 100 to 200 in the example.
    switch (part) {
    case QStyle::SC_ScrollBarGroove: rect = whole; break;
    case QStyle::SC_ScrollBarSlider: rect = along(start, handle); break;
    case QStyle::SC_ScrollBarSubPage: rect = along(0, start); break;
    case QStyle::SC_ScrollBarAddPage: rect = along(start + handle, length - start - handle); break;
    default: return {}; // no arrow buttons, no first/last buttons
    }
    // The parts are computed left to right and mirrored here at the end, so callers must not
    // mirror them again.
    return QStyle::visualRect(bar->direction, whole, rect);
}

void drawScrollBar(const QStyleOptionSlider* bar, QPainter* painter, const QWidget* widget)
{
    // Nothing to scroll: a bar kept on shows nothing rather than an empty
    // track beside a short list.
    if (bar->maximum <= bar->minimum)
        return;
    const bool dark = OrbelSurface::isDark(widget ? widget->palette() : bar->palette);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    // The painted handle is thinner than the area that reacts to the mouse: 2 pixels less on each
    // long side and 1 less at each end.
    const QRectF slider = QRectF(scrollBarPart(bar, QStyle::SC_ScrollBarSlider))
                              .adjusted(horizontal ? 1 : 2, horizontal ? 2 : 1, horizontal ? -1 : -2, horizontal ? -2 : -1);
    // The bar's state covers all of it; the active sub-control tells whether the handle itself is
    // pressed or under the mouse.
    const bool held = (bar->state & QStyle::State_Sunken) && (bar->activeSubControls & QStyle::SC_ScrollBarSlider);
    const bool hovered = (bar->state & QStyle::State_MouseOver) && (bar->activeSubControls & QStyle::SC_ScrollBarSlider);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    // The field outline stands 3:1 off every page, so the handle is found.
    painter->setBrush(held || hovered ? OrbelSurface::secondaryText(dark) : OrbelSurface::fieldOutline(dark));
    // Half of the shorter side makes the ends full semicircles in both orientations.
    const double radius = std::min(slider.width(), slider.height()) / 2;
    painter->drawRoundedRect(slider, radius, radius);
    painter->restore();
}

// The lines Qt's own drawing breaks `text` into at `width` (the painter's
// font and direction, word wrap), each without the spaces it broke at,
// joined by line separators; empty when it stays on one line.
QString linesWithoutBreakSpaces(const QString& text, const QFont& font, Qt::LayoutDirection direction, int width)
{
    QString laid = text;
    // QTextLayout breaks at a line separator, not at a newline. One character replaces one, so
    // line positions still index `laid`.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 0));
        QString part = laid.mid(line.textStart(), line.textLength());
        // isSpace() also covers the line separator, so a forced break at the end of a part is not
        // doubled by the join. A blank line stays in the list as an empty part and keeps its
        // height.
        while (!part.isEmpty() && part.back().isSpace())
            part.chop(1);
        lines.append(part);
    }
    layout.endLayout();
    return lines.size() > 1 ? lines.join(QChar::LineSeparator) : QString();
}

} // namespace

ProgramStyle::ProgramStyle(QStyle* base)
    : QProxyStyle(base)
{
}

void ProgramStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    // Drops the generic focus rectangle for every control that asks the style for it.
    if (element == PE_FrameFocusRect)
        return;
    if (element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck) {
        drawCheckIndicator(option, painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // PE_Frame serves many kinds of framed widget, so the widget's type decides; a null widget
    // fails both casts and gets no edge.
    const bool textBox = element == PE_Frame && (qobject_cast<const QPlainTextEdit*>(widget)
                                                 || qobject_cast<const QTextEdit*>(widget));
    if (element == PE_FrameLineEdit || textBox)
        drawFieldEdge(option, painter);
}

void ProgramStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const
{
    if (control == CC_ScrollBar) {
        // The cast gives null for an option of another type, and the call then goes on to the base
        // style.
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            drawScrollBar(bar, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_SpinBox || control == CC_ComboBox) {
        const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        // At most one cast succeeds, as an option has one type. A control that asked for no frame
        // gets no outline.
        if ((spin && spin->frame) || (combo && combo->frame))
            drawFieldEdge(option, painter);
    }
}

QRect ProgramStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                   const QWidget* widget) const
{
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option))
            return scrollBarPart(bar, part);
    }
    return QProxyStyle::subControlRect(control, option, part, widget);
}

int ProgramStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent: return kScrollBarExtent;
    case PM_ScrollBarSliderMin: return kScrollBarSliderMin;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight: return kIndicatorSize;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void ProgramStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                                const QString& text, QPalette::ColorRole textRole) const
{
    // Only plain word-wrapped text read right to left (the label says so of
    // its own text, else the painter's direction holds); mnemonics, tabs and
    // justified text keep Qt's own drawing.
    constexpr int kOwnDrawing = Qt::TextShowMnemonic | Qt::TextHideMnemonic | Qt::TextWrapAnywhere
                                | Qt::TextJustificationForced | Qt::AlignJustify | Qt::TextIncludeTrailingSpaces;
    // A direction forced by the flags outweighs the painter's; without a painter and without a
    // flag the text counts as left to right.
    const bool rightToLeft = (flags & Qt::TextForceRightToLeft)
                             || (!(flags & Qt::TextForceLeftToRight) && painter && painter->layoutDirection() == Qt::RightToLeft);
    if (painter && rightToLeft && (flags & Qt::TextWordWrap) && !(flags & kOwnDrawing) && !text.contains(QLatin1Char('\t'))) {
        const QString lines = linesWithoutBreakSpaces(text, painter->font(), Qt::RightToLeft, rect.width());
        if (!lines.isEmpty()) {
            // The breaks are now in the text itself, so word wrap is switched off to keep the base
            // from breaking the lines again. An empty result means a single line, which takes the
            // ordinary path below.
            QProxyStyle::drawItemText(painter, rect, flags & ~Qt::TextWordWrap, palette, enabled, lines, textRole);
            return;
        }
    }
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
}
