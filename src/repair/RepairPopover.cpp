#include "RepairPopover.h"

#include "ui/OrbelSurface.h"
#include "ui/SheetPresenter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

RepairPopover::RepairPopover(QWidget* anchor, bool above)
    : QFrame(anchor->window())
    , m_anchor(anchor)
    , m_above(above)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_StyledBackground, false);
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

void RepairPopover::reposition()
{
    if (!m_anchor || !parentWidget())
        return;
    QWidget* host = parentWidget();
    const QPoint topLeft = m_anchor->mapTo(host, QPoint(0, 0));
    int x = topLeft.x();
    if (layoutDirection() == Qt::RightToLeft)
        x = topLeft.x() + m_anchor->width() - width();
    int y = m_above ? topLeft.y() - height() - 4 : topLeft.y() + m_anchor->height() + 4;
    // Kept inside the window's content, below its menu bar; flipped when
    // there is no room on its side.
    const QRect area = host->isWindow() ? SheetPresenter::contentArea(host) : host->rect();
    if (!m_above && m_fittedHeight > 0) {
        // Fitted under the field while a useful part of the list still shows.
        constexpr int kLeast = 140;
        const int room = area.bottom() + 1 - y - 4;
        if (room >= std::min(kLeast, m_fittedHeight))
            setFixedHeight(std::min(room, m_fittedHeight));
        else
            setFixedHeight(m_fittedHeight);
    }
    if (m_above && y < area.top())
        y = topLeft.y() + m_anchor->height() + 4;
    if (!m_above && y + height() > area.bottom() + 1)
        y = topLeft.y() - height() - 4;
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - height()));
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
    p.setPen(QPen(OrbelSurface::sectionCardBorder(dark), 1));
    p.drawPath(path);
}
