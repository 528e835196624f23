#pragma once

#include "POSPaymentMethod.h"

#include <QList>
#include <QString>

// A location as the counter offers it (identity: id).
struct POSBranch {
    qint64 id = 0;
    QString name;
    QList<POSPaymentMethod> paymentMethods;

    bool operator==(const POSBranch&) const = default;
};
