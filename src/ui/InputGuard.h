#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Screens built again on a live scheme or language switch must not throw
// away what the user is typing: an editor says it holds input, and the
// rebuild waits until it is left (or a sheet over the window is closed).
namespace InputGuard {

// Marks `editor` as a screen whose fields hold unsaved input while it shows.
void markHoldsInput(QWidget* editor);

// True while a marked editor shows inside `scope`, or a sheet (a dialog)
// is open over `scope`'s window.
bool holdsInput(const QWidget* scope);

// True while a popup opened from inside `scope` (a select's list, a menu)
// is on screen: rebuilding its owner would close it under the user.
bool popupOpenFrom(const QWidget* scope);

} // namespace InputGuard

// Runs a rebuild now, or, while its scope holds input (or whatever `busy`
// says), as soon as it no longer does. Requests made while waiting fold
// into one rebuild.
class DeferredRebuild : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(DeferredRebuild)
public:
    using Busy = bool (*)(const QWidget* scope);
    DeferredRebuild(QWidget* scope, std::function<void()> rebuild, Busy busy = InputGuard::holdsInput);

    void request();
    // A rebuild ran for another reason: nothing is waiting any more.
    void cancel();
    bool waiting() const { return m_waiting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void recheck();

    QPointer<QWidget> m_scope;
    std::function<void()> m_rebuild;
    Busy m_busy;
    bool m_waiting = false;
    bool m_checkQueued = false;
};
