#include "PageFocus.h"

#include "OrbelSelect.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace {

bool canTake(const QWidget* w)
{
    return w && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisible() && w->isEnabled();
}

// Buttons are actions; a select drawn as a button and a check box are
// fields.
bool isAction(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) && !qobject_cast<const OrbelSelect*>(w)
           && !qobject_cast<const QCheckBox*>(w) && !qobject_cast<const QRadioButton*>(w);
}

// Waits for a field that cannot take the keyboard yet: on a page still
// loading, hidden or disabled until its data comes, or built again.
class OpenOn : public QObject {
public:
    OpenOn(QWidget* page, std::function<QWidget*()> field)
        : QObject(page)
        , m_page(page)
        , m_field(std::move(field))
    {
        m_timer.setInterval(40);
        connect(&m_timer, &QTimer::timeout, this, &OpenOn::tryNow);
        m_timer.start();
        // A page that never gets there leaves the keyboard where it is.
        QTimer::singleShot(8000, this, [this] { deleteLater(); });
    }

    void tryNow()
    {
        QWidget* field = m_page && m_page->isVisible() ? m_field() : nullptr;
        if (!canTake(field))
            return;
        m_timer.stop();
        // The user got into a field of the page first: that one stays.
        QWidget* focused = QApplication::focusWidget();
        if (!(focused && m_page->isAncestorOf(focused) && !isAction(focused))) {
            field->setFocus(Qt::OtherFocusReason);
            // What the field holds already (a default customer, a name
            // being edited) is replaced by typing, as after Tab.
            if (auto* line = qobject_cast<QLineEdit*>(field))
                line->selectAll();
        }
        deleteLater();
    }

private:
    QPointer<QWidget> m_page;
    std::function<QWidget*()> m_field;
    QTimer m_timer;
};

} // namespace

namespace PageFocus {

QWidget* firstField(QWidget* page)
{
    if (!page)
        return nullptr;
    QWidget* firstAction = nullptr;
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w) || !canTake(w))
            continue;
        if (!isAction(w))
            return w;
        if (!firstAction)
            firstAction = w;
    }
    return firstAction;
}

void openOn(QWidget* page, std::function<QWidget*()> field)
{
    if (!page)
        return;
    if (!field)
        field = [page] { return firstField(page); };
    auto* waiter = new OpenOn(page, std::move(field));
    // After the event that opened the page: the stack moves the keyboard
    // into it as the page becomes current.
    QTimer::singleShot(0, waiter, [waiter] { waiter->tryNow(); });
}

bool holds(const QWidget* page)
{
    const QWidget* focused = QApplication::focusWidget();
    return page && focused && (focused == page || page->isAncestorOf(focused));
}

void land(QWidget* page, QWidget* preferred)
{
    if (!page || !page->isVisible())
        return;
    QWidget* target = canTake(preferred) ? preferred : firstField(page);
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

} // namespace PageFocus
