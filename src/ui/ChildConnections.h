#pragma once

#include <QObject>

namespace orbel::ui {

// A window torn down with the cursor in a field makes that field emit
// editingFinished while QWidget's destructor hides the children, after the
// owner's own members are gone. An owner whose handlers read its members
// calls this first thing in its destructor.
inline void dropChildConnections(QObject* owner)
{
    const QList<QObject*> children = owner->findChildren<QObject*>();
    for (QObject* child : children)
        QObject::disconnect(child, nullptr, owner, nullptr);
}

} // namespace orbel::ui
