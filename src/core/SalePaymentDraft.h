#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

class POSPaymentLine;

// One payment of the sale record.
struct SalePaymentDraft {
    SalePaymentDraft(std::optional<std::int64_t> paymentID, QString method, std::optional<std::int64_t> accountID,
                     double amount);
    explicit SalePaymentDraft(const POSPaymentLine& paymentLine);

    // Absent for a payment the server does not know yet.
    std::optional<std::int64_t> paymentID;
    QString method;
    std::optional<std::int64_t> accountID;
    double amount;
    // The payment as the server holds it (its note, its date...), for a
    // payment of a stored sale; the fields above are written over it.
    QJsonObject stored;

    friend bool operator==(const SalePaymentDraft&, const SalePaymentDraft&) = default;
};
