/*
 * Draws one outline around the widget that took the focus from the keyboard. A filter on the
 * application sees focus changes and mouse presses, keeps a flag for whether the keyboard is in
 * use, and gives the ring a target or takes it away. The ring then filters its target's own events
 * and lays itself out again when that moves, resizes, hides or loses focus. install() needs an
 * existing QApplication; without one it returns and sets nothing up.
 */
#include "FocusRing.h"

#include "Contrast.h"
#include "OrbelSurface.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kGap = 3;   // between the control and the ring
constexpr int kWidth = 2; // the ring's line

bool keyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// Windows and widgets without a parent are left out because the ring has to be a child of some
// widget around its target.
bool wantsRing(const QWidget* widget)
{
    if (!widget || widget->isWindow() || !widget->parentWidget())
        return false;
    if (qobject_cast<const QMenu*>(widget) || qobject_cast<const QMenuBar*>(widget))
        return false;
    return widget->focusPolicy() != Qt::NoFocus;
}

} // namespace

// Follows focus changes for the whole application and moves the one ring.
class FocusRingWatcher : public QObject {
public:
    explicit FocusRingWatcher(QObject* parent)
        : QObject(parent)
    {
    }

    QPointer<FocusRing> ring;
    bool keyboard = false;

    void show(QWidget* target)
    {
        // The ring lives beside the control so that it can draw just outside
        // it: in the nearest parent with room for it all round, so a control
        // flush with its form's edge does not get an L of a ring. A scroll
        // area's viewport is as far as it goes (the ring scrolls with it).
        QWidget* host = target->parentWidget();
        // The target grown by gap and line, 5 pixels a side: a 100x30 control needs 110x40 in its
        // host.
        const QRect wanted = target->rect().adjusted(-kGap - kWidth, -kGap - kWidth, kGap + kWidth, kGap + kWidth);
        while (host && !host->isWindow() && host->parentWidget()) {
            const auto* area = qobject_cast<const QAbstractScrollArea*>(host->parentWidget());
            if (area && area->viewport() == host)
                break;
            if (host->rect().contains(wanted.translated(target->mapTo(host, QPoint()))))
                break;
            host = host->parentWidget();
        }
        // The ring is a child of its host and dies with it; the QPointer then reads null and a new
        // ring is made here.
        if (!ring || ring->parentWidget() != host) {
            if (ring)
                ring->deleteLater();
            ring = new FocusRing(host);
        }
        ring->follow(target);
    }

    void hide()
    {
        if (ring)
            ring->follow(nullptr);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            keyboard = false;
            hide();
            break;
        case QEvent::FocusIn: {
            // Focus events also reach objects that are not widgets, such as the native window's
            // QWindow; those are passed over.
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || widget != QApplication::focusWidget())
                break;
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Other reasons, such as a window becoming active again, leave the flag alone, so the
            // ring comes back after a window switch if the keyboard was in use.
            if (keyboardReason(reason))
                keyboard = true;
            else if (reason == Qt::MouseFocusReason)
                keyboard = false;
            if (keyboard && wantsRing(widget))
                show(widget);
            else
                hide();
            break;
        }
        default:
            break;
        }
        // False lets the event go on to its receiver; this filter only watches.
        return false;
    }
};

namespace {
QPointer<FocusRingWatcher> g_watcher;
}

void FocusRing::install()
{
    if (g_watcher || !qApp)
        return;
    g_watcher = new FocusRingWatcher(qApp);
    qApp->installEventFilter(g_watcher);
}

FocusRing* FocusRing::visibleRing()
{
    if (!g_watcher || !g_watcher->ring || !g_watcher->ring->isVisible() || !g_watcher->ring->target())
        return nullptr;
    return g_watcher->ring;
}

FocusRing::FocusRing(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("focusRing"));
    // The ring's rectangle covers the whole control, so clicks have to fall through to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

QColor FocusRing::ringColour() const
{
    // The line is drawn outside the control, so the contrast is measured against the parent's
    // background.
    const QWidget* surface = parentWidget() ? parentWidget() : this;
    const QColor background = surface->palette().color(surface->backgroundRole());
    return Contrast::readableOn(OrbelSurface::accent(), background, Contrast::kLarge);
}

void FocusRing::follow(QWidget* target)
{
    if (m_target == target)
        return reposition();
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = target;
    if (m_target)
        m_target->installEventFilter(this);
    reposition();
}

void FocusRing::reposition()
{
    if (!m_target || !m_target->isVisible() || !m_target->hasFocus()) {
        hide();
        return;
    }
    // mapTo() needs the ring's parent to be an ancestor of the target, which the watcher's walk up
    // the parents provides.
    const QPoint origin = m_target->mapTo(parentWidget(), QPoint(0, 0));
    setGeometry(QRect(origin, m_target->size()).adjusted(-kGap - kWidth, -kGap - kWidth, kGap + kWidth, kGap + kWidth));
    show();
    raise();
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::FocusOut:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            // A filter runs before the target handles the event, so the layout is queued until the
            // new state has settled.
            QMetaObject::invokeMethod(this, &FocusRing::reposition, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ringColour(), kWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path; moving in by half its width keeps the whole line inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0);
    painter.drawRoundedRect(box, 7, 7);
}
