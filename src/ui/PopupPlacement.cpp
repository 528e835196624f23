#include "PopupPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace PopupPlacement {

namespace {

// Clamps [start, start + length) into [low, high]; when it cannot fit, the
// start (the leading or top edge) wins.
int clampSpan(int start, int length, int low, int high, bool keepEnd)
{
    if (length > high - low + 1)
        return keepEnd ? high - length + 1 : low;
    return std::clamp(start, low, high - length + 1);
}

} // namespace

QPoint place(const QRect& anchor, const QSize& size, Align align, Qt::LayoutDirection direction, const QRect& bounds,
             int gap)
{
    const bool rtl = direction == Qt::RightToLeft;
    int x = 0;
    switch (align) {
    case Align::centre: x = anchor.center().x() - size.width() / 2; break;
    case Align::leading: x = rtl ? anchor.right() - size.width() + 1 : anchor.left(); break;
    case Align::trailing: x = rtl ? anchor.left() : anchor.right() - size.width() + 1; break;
    }
    int y = anchor.bottom() + 1 + gap;
    if (y + size.height() - 1 > bounds.bottom()) {
        const int above = anchor.top() - gap - size.height();
        // Above only when it fits there better than below.
        if (above >= bounds.top() || bounds.bottom() - anchor.bottom() < anchor.top() - bounds.top())
            y = above;
    }
    if (bounds.isValid()) {
        x = clampSpan(x, size.width(), bounds.left(), bounds.right(), rtl);
        y = clampSpan(y, size.height(), bounds.top(), bounds.bottom(), false);
    }
    return {x, y};
}

QRect bounds(const QWidget* anchor)
{
    if (!anchor)
        return {};
    // A popup opened from a popup (a language list in the account popover)
    // stays inside the program's window, not inside the popup it came from.
    const QWidget* window = anchor->window();
    while (window->windowType() == Qt::Popup && window->parentWidget())
        window = window->parentWidget()->window();
    QRect area = window->frameGeometry();
    if (!window->isVisible() || area.isEmpty())
        area = QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(area.center());
    if (screen) {
        const QRect available = screen->availableGeometry();
        const QRect both = area.intersected(available);
        area = both.isEmpty() ? available : both;
    }
    return area;
}

void placeUnder(QWidget* popup, const QWidget* anchor, Align align, int gap)
{
    if (!popup || !anchor)
        return;
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QSize size = popup->size().isEmpty() ? popup->sizeHint() : popup->size();
    popup->move(place(anchorRect, size, align, anchor->layoutDirection(), bounds(anchor), gap));
}

} // namespace PopupPlacement
