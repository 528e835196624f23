#include "ReadingDirection.h"

#include <QEvent>
#include <QLabel>
#include <QVariant>

namespace ReadingDirection {

namespace {

void apply(QLabel* label)
{
    const Qt::Alignment vertical = label->alignment() & Qt::AlignVertical_Mask;
    const Qt::Alignment side = label->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    label->setAlignment(side | Qt::AlignAbsolute | (vertical ? vertical : Qt::AlignVCenter));
}

class Follower : public QObject {
public:
    explicit Follower(QLabel* label)
        : QObject(label)
    {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange)
            apply(static_cast<QLabel*>(watched));
        return false;
    }
};

} // namespace

void keepLeading(QLabel* label)
{
    if (!label)
        return;
    apply(label);
    if (!label->property("orbelKeepsLeading").toBool()) {
        label->setProperty("orbelKeepsLeading", true);
        new Follower(label);
    }
}

} // namespace ReadingDirection
