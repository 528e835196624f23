#pragma once

class AuthSession;

// What the signed-in user may do in the purchases section.
struct PurchaseAccess
{
    bool canCreate = false;         // the title bar's "Nueva"
    bool canManagePurchase = false; // edit, pay, empty-list and placeholder "Nueva compra"
    bool canEditPayment = false;
    bool canDeletePayment = false;
    bool canUpdateStatus = false;   // the reception toggle and the action bar

    static PurchaseAccess from(const AuthSession& session);
};
