#include "ReadingDirection.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>

namespace ReadingDirection {

namespace {

template <typename Widget>
void apply(Widget* widget)
{
    const Qt::Alignment vertical = widget->alignment() & Qt::AlignVertical_Mask;
    const Qt::Alignment side = widget->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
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
void follow(Widget* widget)
{
    if (!widget)
        return;
    apply(widget);
    if (!widget->property("orbelKeepsLeading").toBool()) {
        widget->setProperty("orbelKeepsLeading", true);
        new Follower<Widget>(widget);
    }
}

} // namespace

void keepLeading(QLabel* label)
{
    follow(label);
}

void keepLeading(QLineEdit* field)
{
    follow(field);
}

} // namespace ReadingDirection
