#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

class QWidget;

// Where a popover opens: hung below its anchor (above when there is no room
// below), lined up with the anchor's leading edge, centre or trailing edge in
// the reading direction, and always kept inside the anchor's window and the
// screen that shows it, in left-to-right and right-to-left alike.
namespace PopupPlacement {

enum class Align { leading, centre, trailing };

// Top-left corner (global) of a popup of `size` under `anchor` (global),
// kept inside `bounds` (global). A popup larger than `bounds` keeps its
// leading and top edges inside.
QPoint place(const QRect& anchor, const QSize& size, Align align, Qt::LayoutDirection direction, const QRect& bounds,
             int gap);

// The area a popover of `anchor` must stay in: its window's rectangle on
// screen, cut to the screen's available area.
QRect bounds(const QWidget* anchor);

// Moves `popup` (a top-level Qt::Popup) to its place under `anchor`; the
// popup's current size is used, so size it first.
void placeUnder(QWidget* popup, const QWidget* anchor, Align align, int gap = 6);

} // namespace PopupPlacement
