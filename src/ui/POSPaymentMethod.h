#pragma once

#include <QList>
#include <QString>

#include <optional>

class QJsonObject;

// A payment method offered at a location (identity: code).
struct POSPaymentMethod {
    QString code;  // as the location lists it, kept exactly as read
    QString label; // shown to the user
    std::optional<qint64> accountID;

    bool operator==(const POSPaymentMethod&) const = default;

    // The one reader of a location's "payment_methods" (a list of objects or
    // a dictionary keyed by code). Never empty: without usable methods the
    // location offers cash ("Efectivo").
    static QList<POSPaymentMethod> fromLocationPayload(const std::optional<QJsonObject>& location);
    static QList<POSPaymentMethod> defaultList();
};

size_t qHash(const POSPaymentMethod& method, size_t seed = 0);
