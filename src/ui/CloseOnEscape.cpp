/*
 * Closes a window on Escape through an event filter that is the window's child, so Qt deletes the
 * filter together with the window.
 */
#include "CloseOnEscape.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace {

class EscapeFilter : public QObject {
public:
    explicit EscapeFilter(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // The keypad flag is ignored, but Escape with Shift, Ctrl, Alt or Meta passes on.
            if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                m_window->close();
                return true;
            }
        }
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

void closeOnEscape(QWidget* window)
{
    // A null window gets no filter.
    if (window)
        new EscapeFilter(window);
}
