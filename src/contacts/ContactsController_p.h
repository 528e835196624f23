#pragma once

#include "contacts/ContactsController.h"
#include "core/JSONValue.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

// What the contacts controller's files share.
namespace contacts_internal {

inline const QString kSupplier = QStringLiteral("supplier");

inline QString text(const QJsonObject& object, const char* key)
{
    return JSONValue::textAt(object, key).value_or(QString());
}

// Clears a flag of the controller when the coroutine that set it ends,
// whichever way it ends, unless the controller is gone.
template<typename Fn>
struct OnExit
{
    QPointer<ContactsController> owner;
    Fn fn;
    ~OnExit()
    {
        if (owner)
            fn(*owner);
    }
};
template<typename Fn>
OnExit(QPointer<ContactsController>, Fn) -> OnExit<Fn>;

} // namespace contacts_internal
