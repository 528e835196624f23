#pragma once

#include <QString>


// One contact of the local store (table ob_party and the store's memory
// cache). Its identity is the contact id.
struct LocalContact {
    qint64 id = 0;
    QString name;
    // "customer", "supplier", "both" or "walk_in"; other texts are kept as given.
    QString type;
    QString mobile;
    // What the contact owes on sales and is owed on purchases. NaN: the
    // server did not give it, or gave one beyond what money can be; shown
    // as missing and never taken for 0 (such a contact may owe).
    double sellDue = 0;
    double purchaseDue = 0;
    // The walk-in customer of the business.
    bool isDefault = false;

    // Either due is missing.
    bool dueMissing() const { return sellDue != sellDue || purchaseDue != purchaseDue; }

    friend bool operator==(const LocalContact& a, const LocalContact& b)
    {
        // Two missing dues are the same due.
        const auto same = [](double x, double y) { return x == y || (x != x && y != y); };
        return a.id == b.id && a.name == b.name && a.type == b.type && a.mobile == b.mobile
               && same(a.sellDue, b.sellDue) && same(a.purchaseDue, b.purchaseDue) && a.isDefault == b.isDefault;
    }
};
