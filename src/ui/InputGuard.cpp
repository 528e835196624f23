#include "InputGuard.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>

namespace {
constexpr const char* holdsInputKey = "orbelHoldsInput";
}

namespace InputGuard {

void markHoldsInput(QWidget* editor)
{
    editor->setProperty(holdsInputKey, true);
}

bool holdsInput(const QWidget* scope)
{
    if (!scope)
        return false;
    const auto marked = [](const QWidget* w) { return w->property(holdsInputKey).toBool(); };
    if (marked(scope) && scope->isVisible())
        return true;
    for (const QWidget* child : scope->findChildren<QWidget*>()) {
        if (marked(child) && child->isVisible())
            return true;
    }
    // Sheets are dialogs parented inside the window they cover.
    for (const QDialog* sheet : scope->window()->findChildren<QDialog*>()) {
        if (sheet->isVisible())
            return true;
    }
    return false;
}

bool popupOpenFrom(const QWidget* scope)
{
    // A popup is a window of its own: its owner is found by its parents,
    // not by the widget tree of the scope's window.
    for (const QWidget* w = QApplication::activePopupWidget(); scope && w; w = w->parentWidget()) {
        if (w == scope)
            return true;
    }
    return false;
}

} // namespace InputGuard

DeferredRebuild::DeferredRebuild(QWidget* scope, std::function<void()> rebuild, Busy busy)
    : QObject(scope)
    , m_scope(scope)
    , m_rebuild(std::move(rebuild))
    , m_busy(busy)
{
}

void DeferredRebuild::request()
{
    if (!m_busy(m_scope)) {
        cancel();
        m_rebuild();
        return;
    }
    if (m_waiting)
        return;
    m_waiting = true;
    // Leaving an editor, closing a sheet or a popup hides a widget: each
    // hide is a moment the input may have been released.
    qApp->installEventFilter(this);
}

void DeferredRebuild::cancel()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    qApp->removeEventFilter(this);
}

bool DeferredRebuild::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Hide || event->type() == QEvent::DeferredDelete) && !m_checkQueued) {
        m_checkQueued = true;
        QTimer::singleShot(0, this, &DeferredRebuild::recheck);
    }
    return QObject::eventFilter(watched, event);
}

void DeferredRebuild::recheck()
{
    m_checkQueued = false;
    if (m_waiting && !m_busy(m_scope)) {
        cancel();
        m_rebuild();
    }
}
