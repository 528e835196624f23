#pragma once

#include <QJsonObject>

// The built sale record. The counter adds keys of its own to `sale` before
// it stores or sends it.
struct SalePayloadResult {
    QJsonObject sale;

    // {"sells": [sale]}: the body of POST "sell" and the outbox payload.
    QJsonObject envelope() const;
};
