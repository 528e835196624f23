#pragma once

#include <QString>

// One tax rate of the local table (amount in percent: 7 means 7 %).
struct LocalTaxRate {
    qint64 id = 0;
    QString name;
    double amount = 0;

    bool operator==(const LocalTaxRate&) const = default;
};
