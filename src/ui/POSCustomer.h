#pragma once

#include <QString>

// The customer or supplier chosen for a document (identity: id).
struct POSCustomer {
    qint64 id = 0;
    QString name;
    QString mobile;
    QString type; // "customer", "supplier", "both", "walk_in"
    bool isDefaultContact = false;

    bool operator==(const POSCustomer&) const = default;
};
