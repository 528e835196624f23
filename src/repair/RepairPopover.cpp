#include "RepairPopover.h"

#include "ui/OrbelSurface.h"
#include "ui/SheetPresenter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {
// Between the field and the panel.
constexpr int kPopoverGap = 4;
// The least height that still shows a useful part of a list.
constexpr int kPopoverLeast = 140;
} // namespace

RepairPopover::RepairPopover(QWidget* anchor, bool above)
    : QFrame(anchor->window())
    , m_anchor(anchor)
    , m_above(above)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_StyledBackground, false);
    // The contents stay inside the outline: a row's rule or fill at the edge
    // would otherwise be drawn over it.
    setContentsMargins(1, 1, 1, 1);
    hide();
    qApp->installEventFilter(this);
    // Moved into the window when first shown, it goes with its field.
    connect(anchor, &QObject::destroyed, this, &QObject::deleteLater);
}

RepairPopover::~RepairPopover() = default;

void RepairPopover::popUp()
{
    // Built before its field was placed in a window, the popover would sit
    // inside the field and be cut to nothing: it lives in the field's window.
    if (m_anchor && parentWidget() != m_anchor->window()) {
        setParent(m_anchor->window());
        setFocusPolicy(Qt::NoFocus);
    }
    if (QScrollArea* scroll = scrollArea(); scroll && !m_followsScroll) {
        m_followsScroll = true;
        connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
            if (isVisible() && !m_placing)
                reposition();
        });
    }
    reposition();
    raise();
    show();
}

void RepairPopover::setFittedHeight(int height)
{
    m_fittedHeight = height;
    setFixedHeight(height);
    if (isVisible())
        reposition();
}

QScrollArea* RepairPopover::scrollArea() const
{
    for (QWidget* w = m_anchor ? m_anchor->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w))
            return area;
    }
    return nullptr;
}

QRect RepairPopover::bounds() const
{
    QWidget* host = parentWidget();
    QRect area = host->isWindow() ? SheetPresenter::contentArea(host) : host->rect();
    // Within the scrolling page that holds the field: never over the screen's
    // header, its tabs or its footer buttons.
    if (QScrollArea* scroll = scrollArea()) {
        QWidget* port = scroll->viewport();
        area &= QRect(port->mapTo(host, QPoint(0, 0)), port->size());
    }
    return area;
}

void RepairPopover::reposition()
{
    if (!m_anchor || !parentWidget())
        return;
    QWidget* host = parentWidget();
    const QScopedValueRollback placing(m_placing, true);
    const int wanted = m_fittedHeight > 0 ? m_fittedHeight : height();
    QRect area = bounds();
    const auto roomBelow = [&] { return area.bottom() + 1 - (m_anchor->mapTo(host, QPoint(0, 0)).y() + m_anchor->height() + kPopoverGap); };
    const auto roomAbove = [&] { return m_anchor->mapTo(host, QPoint(0, 0)).y() - kPopoverGap - area.top(); };
    // Where neither side holds the whole list, the page scrolls the field up
    // (as far as it can) to make room under it.
    if (roomBelow() < wanted && (m_above ? roomAbove() : 0) < wanted) {
        if (QScrollArea* scroll = scrollArea()) {
            QScrollBar* bar = scroll->verticalScrollBar();
            // Up to the field's caption, not past it.
            const QWidget* head = m_anchor;
            if (QWidget* cell = m_anchor->parentWidget(); cell && cell->property("orbelLabelledField").toBool())
                head = cell;
            const int fieldTop = head->mapTo(host, QPoint(0, 0)).y() - kPopoverGap;
            const int step = std::min({wanted - roomBelow(), fieldTop - area.top(), bar->maximum() - bar->value()});
            if (step > 0) {
                bar->setValue(bar->value() + step);
                area = bounds();
            }
        }
    }
    const int below = roomBelow();
    const int above = roomAbove();
    bool onTop = m_above ? (above >= wanted || above > below) : (below < wanted && above > below);
    const int room = std::max(0, onTop ? above : below);
    setFixedHeight(std::min(wanted, std::max(room, std::min(wanted, kPopoverLeast))));
    const QPoint topLeft = m_anchor->mapTo(host, QPoint(0, 0));
    int x = topLeft.x();
    if (layoutDirection() == Qt::RightToLeft)
        x = topLeft.x() + m_anchor->width() - width();
    int y = onTop ? topLeft.y() - height() - kPopoverGap : topLeft.y() + m_anchor->height() + kPopoverGap;
    const QRect window = host->isWindow() ? SheetPresenter::contentArea(host) : host->rect();
    y = std::clamp(y, window.top(), std::max(window.top(), window.bottom() + 1 - height()));
    x = std::clamp(x, 0, std::max(0, host->width() - width()));
    move(x, y);
}

bool RepairPopover::eventFilter(QObject* watched, QEvent* event)
{
    if (isVisible() && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* press = static_cast<QMouseEvent*>(event);
        const QPoint global = press->globalPosition().toPoint();
        const bool inside = rect().contains(mapFromGlobal(global));
        const bool onAnchor = m_anchor && m_anchor->rect().contains(m_anchor->mapFromGlobal(global));
        if (!inside && !onAnchor) {
            hide();
            Q_EMIT closedByUser();
        }
    }
    if (watched == m_anchor && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible())
        reposition();
    return QFrame::eventFilter(watched, event);
}

void RepairPopover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = OrbelSurface::isDark(this);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, OrbelSurface::sectionCardFill(dark));
    p.setPen(QPen(OrbelSurface::outline(dark), 1));
    p.drawPath(path);
}
