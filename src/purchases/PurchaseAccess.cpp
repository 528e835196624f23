/*
 * Turns the session's admin flag and permission names into the purchase flags in one pass, with
 * two spellings accepted for creating.
 */
#include "purchases/PurchaseAccess.h"

#include "backend/AuthSession.h"

PurchaseAccess PurchaseAccess::from(const AuthSession& session)
{
    PurchaseAccess access;
    const QStringList create{QStringLiteral("purchase.create"), QStringLiteral("create_purchase")};
    access.canCreate = session.canAny(create);
    access.canManagePurchase =
        session.isAdmin() || session.canAny({QStringLiteral("purchase.update")}) || session.canAny(create);
    access.canEditPayment = session.isAdmin() || session.canAny({QStringLiteral("edit_purchase_payment")});
    access.canDeletePayment = session.isAdmin() || session.canAny({QStringLiteral("delete_purchase_payment")});
    // Reads canManagePurchase, so it must stay below it; an admin gets this flag by that route.
    access.canUpdateStatus = access.canManagePurchase || session.canAny({QStringLiteral("purchase.update_status")});
    return access;
}
