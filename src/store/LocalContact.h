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
    double sellDue = 0;
    double purchaseDue = 0;
    // The walk-in customer of the business.
    bool isDefault = false;

    friend bool operator==(const LocalContact&, const LocalContact&) = default;
};
