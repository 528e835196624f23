/*
 * Pins the text of labels and line fields to an absolute left or right worked out from the
 * widget's layout direction, and works it out again when that direction changes. Widgets passed in
 * by name each get their own event filter, while one filter on the application handles line fields
 * still at the default. Both keep their state in dynamic properties on the widget.
 */
#include "ReadingDirection.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVariant>

namespace ReadingDirection {

namespace {

// Set on a widget kept on the reading's far side rather than its start.
constexpr const char* kTrailing = "orbelKeepsTrailing";

template <typename Widget>
void apply(Widget* widget)
{
    const Qt::Alignment vertical = widget->alignment() & Qt::AlignVertical_Mask;
    const bool rtl = widget->layoutDirection() == Qt::RightToLeft;
    // Right to left without the trailing mark gives right, with it left; AlignAbsolute below stops
    // Qt mirroring that result again.
    const Qt::Alignment side = rtl != widget->property(kTrailing).toBool() ? Qt::AlignRight : Qt::AlignLeft;
    widget->setAlignment(side | Qt::AlignAbsolute | (vertical ? vertical : Qt::AlignVCenter));
}

template <typename Widget>
class Follower : public QObject {
public:
    explicit Follower(Widget* widget)
        : QObject(widget)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange)
            apply(static_cast<Widget*>(watched));
        return false;
    }
};

template <typename Widget>
void follow(Widget* widget, bool trailing = false)
{
    if (!widget)
        return;
    // Set before apply(), which reads it, and on each call, so a later call can switch sides while
    // the existing follower stays in use.
    widget->setProperty(kTrailing, trailing);
    apply(widget);
    if (!widget->property("orbelKeepsLeading").toBool()) {
        widget->setProperty("orbelKeepsLeading", true);
        new Follower<Widget>(widget);
    }
}

// The side the watcher last gave a field, so a later direction change can
// tell its own choice from a caller's.
constexpr const char* kFieldSide = "orbelReadingSide";

void placeField(QLineEdit* field)
{
    const Qt::Alignment horizontal = field->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute);
    const int own = field->property(kFieldSide).toInt();
    // An untouched field passes as AlignLeading; one placed right holds 18 (2 | 16) and passes by
    // matching its stored side. A caller's plain AlignRight, 2, matches neither and stays.
    if (horizontal != Qt::AlignLeading && int(horizontal) != own)
        return;
    const Qt::Alignment side
        = Qt::AlignAbsolute | (field->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    field->setProperty(kFieldSide, int(side));
    const Qt::Alignment vertical = field->alignment() & Qt::AlignVertical_Mask;
    field->setAlignment(side | (vertical ? vertical : Qt::AlignVCenter));
}

class FieldWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Polish comes before a field is first shown; one polished earlier waits for its next
        // direction change.
        if (event->type() == QEvent::Polish || event->type() == QEvent::LayoutDirectionChange) {
            if (auto* field = qobject_cast<QLineEdit*>(watched))
                placeField(field);
        }
        return false;
    }
};

} // namespace

void keepFieldsOnReadingSide()
{
    // Clears itself when the application deletes the watcher, so repeated calls install just one.
    static QPointer<FieldWatcher> watcher;
    if (watcher || !qApp)
        return;
    watcher = new FieldWatcher(qApp);
    qApp->installEventFilter(watcher);
}

void keepLeading(QLabel* label)
{
    follow(label);
}

void keepTrailing(QLabel* label)
{
    follow(label, true);
}

void keepLeading(QLineEdit* field)
{
    follow(field);
}

} // namespace ReadingDirection
