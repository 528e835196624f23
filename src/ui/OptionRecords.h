#pragma once

#include <QJsonObject>
#include <QString>

// Small option records of other screens (identity: id).

// A person the expense editor can record an expense for.
struct ExpensePersonOption {
    qint64 id = 0;
    QString name;
    bool operator==(const ExpensePersonOption&) const = default;
};

// One choice of the repair metadata (location, status, brand, device, model,
// technician), with the whole server row.
struct RepairOption {
    qint64 id = 0;
    QString name;
    QJsonObject raw;
};

// One entry of the product editor's lists; parentId links a sub-entry.
struct ProductNamed {
    qint64 id = 0;
    QString name;
    qint64 parentId = 0;
};
