/*
 * Flows items into centred lines and reports the height that takes. One routine does the line
 * breaking both for measuring and for placing, so the height promised for a width matches the
 * lines drawn at that width. Hidden items, those that report themselves empty, take no room and no
 * spacing.
 */
#include "ui/WrapLayout.h"

#include <QStyle>
#include <QWidget>

WrapLayout::WrapLayout(int spacing, QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

WrapLayout::~WrapLayout()
{
    // The layout owns its items; takeAt gives each one up before it is deleted, until it returns
    // null.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int WrapLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* WrapLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem* WrapLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations WrapLayout::expandingDirections() const
{
    return {};
}

bool WrapLayout::hasHeightForWidth() const
{
    return true;
}

int WrapLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize WrapLayout::minimumSize() const
{
    // As wide as the widest item alone: the others go to further lines.
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize WrapLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        // The preferred width is that of all visible items on a single line, with spacing only
        // between them.
        width += (width > 0 ? spacing() : 0) + item->sizeHint().width();
        height = qMax(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void WrapLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    const QMargins m = contentsMargins();
    int y = area.top();
    qsizetype first = 0;
    while (first < m_items.size()) {
        // One line: as many items as fit, at least one.
        int lineWidth = 0;
        int lineHeight = 0;
        qsizetype end = first;
        for (; end < m_items.size(); ++end) {
            const QLayoutItem* item = m_items[end];
            if (item->isEmpty())
                continue;
            // An item wider than the area is cut to its width, so it fits on a line of its own.
            const int w = qMin(item->sizeHint().width(), area.width());
            const int next = lineWidth + (lineWidth > 0 ? spacing() : 0) + w;
            // The first visible item is taken whatever its width, so the outer loop moves on. With
            // an area of 100, spacing 6 and three items of 40, the line grows to 40, then 86; the
            // third would make 132 and starts a new line.
            if (lineWidth > 0 && next > area.width())
                break;
            lineWidth = next;
            lineHeight = qMax(lineHeight, item->sizeHint().height());
        }
        if (apply) {
            // Centres the line: in that example 86 of 100 leaves 7 on the left.
            int x = area.left() + qMax(0, (area.width() - lineWidth) / 2);
            for (qsizetype i = first; i < end; ++i) {
                QLayoutItem* item = m_items[i];
                if (item->isEmpty())
                    continue;
                const QSize hint = item->sizeHint();
                const int w = qMin(hint.width(), area.width());
                const QRect placed(x, y + (lineHeight - hint.height()) / 2, w, hint.height());
                // Positions are worked out left to right; visualRect mirrors them within the area
                // for a right-to-left parent.
                item->setGeometry(QStyle::visualRect(direction, area, placed));
                x += w + spacing();
            }
        }
        // A line of hidden items only adds no height.
        if (lineHeight > 0)
            y += lineHeight + spacing();
        first = end;
    }
    // Takes off the spacing added after the last line: two lines of 20 with spacing 6 give 46, not
    // 52.
    if (y > area.top())
        y -= spacing();
    return y - area.top() + m.top() + m.bottom();
}
