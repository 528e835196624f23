/*
 * Draws the panic cards and hit-tests their buttons from one shared geometry. paint() and
 * editorEvent() both shrink the item with cardRect() and ask buttons() for the rectangles, so a
 * click lands on what was drawn as long as both pass the same font and direction. Positions are
 * worked out left-to-right and reflected by mirrored() as the last step. Row data comes straight
 * from PanicHistoryModel::row(), so the view needs that model itself, not a proxy. No layout is
 * kept between calls.
 */
#include "device/PanicHistoryDelegate.h"

#include "device/PanicHistoryModel.h"
#include "device/PanicWidgets_p.h"

#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {

// paint() places its lines at fixed offsets that rely on this height. Measured from the padded
// top, the file name ends at 72 + 18 = 90 and the buttons start at 150 - 2 * 14 - 28 = 94, which
// leaves 4 pixels to spare.
constexpr int kCardHeight = 150;
constexpr int kMinCardWidth = 320;
constexpr int kGap = 10;
constexpr int kPad = 14;
constexpr int kButtonHeight = 28;

// Scales the point size, so `f` must have one (Qt reports -1 for a font set in pixels). The weight
// is replaced even when it is left out: a bold base comes back normal.
QFont scaled(QFont f, double scale, QFont::Weight weight = QFont::Normal)
{
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(weight);
    return f;
}

// Reflects `inner` within `outer` for right-to-left and returns it unchanged otherwise. In an
// outer 320 wide starting at 0, a rectangle at x 14, width 100, moves to 320 - 14 - 100 = 206.
QRect mirrored(Qt::LayoutDirection direction, const QRect& outer, const QRect& inner)
{
    return QStyle::visualRect(direction, outer, inner);
}

void capsule(QPainter* p, const QRect& r, const QColor& fill)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(r), r.height() / 2.0, r.height() / 2.0);
    p->fillPath(path, fill);
}

} // namespace

PanicHistoryDelegate::PanicHistoryDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// The gap is part of the item but not of the card: an item 160 high gives a card of 150, and a
// click in the lowest 10 pixels meets no button.
QRect PanicHistoryDelegate::cardRect(const QRect& itemRect)
{
    return itemRect.adjusted(0, 0, 0, -kGap);
}

QList<PanicHistoryDelegate::ButtonRect> PanicHistoryDelegate::buttons(const QRect& card, const PanicHistoryRow& row,
                                                                      const QFont& font, Qt::LayoutDirection direction)
{
    const QFont f = scaled(font, 0.85, QFont::DemiBold);
    const QFontMetrics fm(f);
    // The + 1 is there because QRect::bottom() is top + height - 1. For a card from 0 to 149 this
    // gives 108, so the button fills 108 to 135 and exactly kPad pixels remain below it.
    const int y = card.bottom() - kPad - kButtonHeight + 1;
    // Text plus a 16 pixel icon, a 6 pixel gap and padding on both sides. paint() starts the text
    // at 32 = 10 + 16 + 6, so these numbers must change together.
    auto width = [&fm](const QString& text, int pad) { return fm.horizontalAdvance(text) + 16 + 6 + 2 * pad; };
    QList<ButtonRect> out;
    int x = card.left() + kPad;
    auto add = [&](Button kind, const QString& text, const QString& symbol, int pad) {
        const QRect r(x, y, width(text, pad), kButtonHeight);
        out.append({kind, mirrored(direction, card, r), text, symbol});
        // `x` advances in left-to-right coordinates, from the unmirrored rectangle; using the
        // mirrored one would break the order in right-to-left.
        x += r.width() + 8;
    };
    // Job ids start at 1; 0 is what PanicHistoryRow::from() stores for an entry without a sheet.
    // Such a card offers linking, the others open or unlink their job.
    if (row.jobId < 1) {
        add(Button::link, L10n::t(QStringLiteral("panic.linkSheet")), QStringLiteral("link"), 10);
    } else {
        add(Button::job, row.jobLabel, QStringLiteral("wrench.and.screwdriver"), 10);
        add(Button::unlink, L10n::t(QStringLiteral("panic.unlink")), QStringLiteral("link.badge.minus"), 10);
    }
    const QString report = L10n::t(QStringLiteral("panic.viewReport"));
    const int w = width(report, 12);
    const QRect r(card.right() - kPad - w + 1, y, w, kButtonHeight);
    out.append({Button::report, mirrored(direction, card, r), report, QStringLiteral("doc.text.magnifyingglass")});
    return out;
}

QSize PanicHistoryDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The list stretches each card to its width; a width asked for here
    // would outlast the scroll bar's arrival and push the cards past the edge.
    return {kMinCardWidth, kCardHeight + kGap};
}

void PanicHistoryDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const PanicHistoryModel*>(index.model());
    if (!model)
        return;
    const PanicHistoryRow& row = model->row(index.row());
    const bool dark = OrbelSurface::isDark(option.palette);
    const Qt::LayoutDirection dir = option.direction;
    const QRect card = cardRect(option.rect);
    const bool highlight = index.data(PanicHistoryModel::HighlightRole).toBool();
    const QColor accent = OrbelSurface::accent();
    const QColor ink = OrbelSurface::ink(dark);
    const QColor secondary = PanicWidgets::muted(dark);

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inwards puts the centre of the 1 pixel border on pixel centres, so antialiasing
    // does not smear it over two.
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p->fillPath(path, PanicWidgets::panelFill().pick(dark));
    p->setPen(QPen(highlight ? accent : PanicWidgets::neutralBorder().pick(dark), 1));
    p->drawPath(path);

    const QRect inner = card.adjusted(kPad, kPad, -kPad, -kPad);
    // Absolute: the painter mirrors a plain left or right once more in
    // right-to-left, which put the Arabic texts at the card's far side.
    const Qt::Alignment lead = (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
    const Qt::Alignment trail = (dir == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute | Qt::AlignVCenter;
    const QFont base = option.font;

    // Right column: the findings capsule and the Mac badge.
    const QFont capsuleFont = scaled(base, 0.85, QFont::Bold);
    const QString findings = row.matches != 0 ? L10n::t(QStringLiteral("panic.findings")).arg(row.matches) : L10n::t(QStringLiteral("panic.noFindings"));
    const int capsuleW = QFontMetrics(capsuleFont).horizontalAdvance(findings) + 16;
    const QRect capsuleRect = mirrored(dir, card, QRect(inner.right() - capsuleW + 1, inner.top(), capsuleW, 22));
    capsule(p, capsuleRect, row.matches != 0 ? accent : OrbelSurface::withOpacity(ink, 0.08));
    p->setFont(capsuleFont);
    p->setPen(row.matches != 0 ? QColor(Qt::white) : secondary);
    p->drawText(capsuleRect, Qt::AlignCenter, findings);
    if (row.isMac) {
        p->setFont(scaled(base, 0.75, QFont::Bold));
        p->setPen(QColor(234, 88, 12));
        const QRect macRect = mirrored(dir, card, QRect(inner.right() - 120 + 1, inner.top() + 26, 120, 16));
        p->drawText(macRect, trail, L10n::t(QStringLiteral("panic.computerCrash")));
    }

    // Left column: date, customer, chips.
    const int textWidth = inner.width() - capsuleW - 12;
    auto leadRect = [&](int y, int h) { return mirrored(dir, card, QRect(inner.left(), y, textWidth, h)); };
    p->setFont(scaled(base, 0.85));
    p->setPen(secondary);
    p->drawText(leadRect(inner.top(), 16), lead, row.created);
    p->setFont(scaled(base, 1.1, QFont::DemiBold));
    p->setPen(ink);
    p->drawText(leadRect(inner.top() + 18, 20),
                lead, QFontMetrics(p->font()).elidedText(row.customer, Qt::ElideRight, textWidth));
    int chipX = inner.left();
    const QFont chipFont = scaled(base, 0.85, QFont::DemiBold);
    auto chip = [&](const QString& text, const QString& symbol) {
        const int w = QFontMetrics(chipFont).horizontalAdvance(text) + 16 + 12 + 5;
        // `chipX` stays in left-to-right coordinates and only the result is mirrored, so in
        // right-to-left the chips run from the right edge inwards.
        const QRect r = mirrored(dir, card, QRect(chipX, inner.top() + 42, w, 22));
        capsule(p, r, PanicWidgets::formBackground().pick(dark));
        // Mirrored within the chip, not the card: `r` is already in its final place and only its
        // contents still have to swap sides.
        const QRect iconRect = mirrored(dir, r, QRect(r.left() + 8, r.top() + 5, 12, 12));
        p->drawPixmap(iconRect, Icons::tinted(symbol, 12, ink, p->device()->devicePixelRatioF()));
        p->setFont(chipFont);
        p->setPen(ink);
        p->drawText(mirrored(dir, r, QRect(r.left() + 25, r.top(), w - 29, r.height())), lead, text);
        chipX += w + 6;
    };
    if (!row.model.isEmpty())
        chip(row.model, row.isMac ? QStringLiteral("laptopcomputer") : QStringLiteral("iphone"));
    if (!row.chip.isEmpty())
        chip(row.chip, QStringLiteral("cpu"));

    // The file name, monospaced, one line.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(base.pointSizeF() * 0.85);
    p->setFont(mono);
    p->setPen(secondary);
    p->drawText(leadRect(inner.top() + 72, 18), lead,
                QFontMetrics(mono).elidedText(row.file, Qt::ElideMiddle, textWidth));

    // The buttons.
    const QFont buttonFont = scaled(base, 0.85, QFont::DemiBold);
    // Same card, row, font and direction as in editorEvent(); a scaled font passed here would move
    // the drawn buttons away from their click areas.
    for (const ButtonRect& b : buttons(card, row, base, dir)) {
        QColor fill;
        QColor text = ink;
        switch (b.kind) {
        case Button::link:
            fill = OrbelSurface::withOpacity(ink, 0.07);
            break;
        case Button::job:
            fill = OrbelSurface::withOpacity(accent, 0.16);
            break;
        case Button::unlink:
            fill = QColor(220, 38, 38, 26);
            text = QColor(220, 38, 38);
            break;
        case Button::report:
            fill = accent;
            text = Qt::white;
            break;
        }
        capsule(p, b.rect, fill);
        const QRect iconRect = mirrored(dir, b.rect, QRect(b.rect.left() + 10, b.rect.top() + 6, 16, 16));
        p->drawPixmap(iconRect, Icons::tinted(b.symbol, 16, text, p->device()->devicePixelRatioF()));
        p->setFont(buttonFont);
        p->setPen(text);
        p->drawText(mirrored(dir, b.rect, b.rect.adjusted(32, 0, -8, 0)), Qt::AlignCenter, b.text);
    }
    p->restore();
}

// Acts on the release of the left button; other event types go to the base class. Returns true
// only when a button was hit, so a click elsewhere on the card stays unhandled here.
bool PanicHistoryDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* m = qobject_cast<const PanicHistoryModel*>(model);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (!m || mouse->button() != Qt::LeftButton)
        return false;
    const PanicHistoryRow& row = m->row(index.row());
    // Rebuilds the rectangles instead of remembering them from paint(), since one delegate serves
    // all the cards. The mouse position and option.rect are both in viewport coordinates.
    for (const ButtonRect& b : buttons(cardRect(option.rect), row, option.font, option.direction)) {
        if (!b.rect.contains(mouse->position().toPoint()))
            continue;
        switch (b.kind) {
        case Button::link: Q_EMIT linkClicked(row.id, b.rect); break;
        case Button::job: Q_EMIT jobClicked(row.jobId); break;
        case Button::unlink: Q_EMIT unlinkClicked(row.id); break;
        case Button::report: Q_EMIT reportClicked(row.id); break;
        }
        // Leaves right after the signal without reading `row` again: it refers into the model, and
        // a slot that resets the rows would leave it dangling.
        return true;
    }
    return false;
}
