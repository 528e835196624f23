#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

// One payment of a sale, or one entry of change given back (by which method
// how much was returned).
class POSPaymentLine {
public:
    POSPaymentLine(QUuid id, std::optional<std::int64_t> paymentId, QString methodCode,
                   std::optional<std::int64_t> accountId, double amount);

    const QUuid& id() const { return m_id; }
    // Absent for a payment that does not exist on the server yet.
    const std::optional<std::int64_t>& paymentId() const { return m_paymentId; }
    void setPaymentId(std::optional<std::int64_t> paymentId) { m_paymentId = paymentId; }
    const QString& methodCode() const { return m_methodCode; }
    void setMethodCode(const QString& methodCode) { m_methodCode = methodCode; }
    const std::optional<std::int64_t>& accountId() const { return m_accountId; }
    void setAccountId(std::optional<std::int64_t> accountId) { m_accountId = accountId; }
    double amount() const { return m_amount; }
    void setAmount(double amount) { m_amount = amount; }
    // Taken before this visit to the counter: held by the server, or by the
    // till's record of an edit not sent yet (no id so far). Never taken again.
    bool takenBefore() const { return m_takenBefore || m_paymentId.has_value(); }
    void setTakenBefore(bool taken) { m_takenBefore = taken; }

    friend bool operator==(const POSPaymentLine&, const POSPaymentLine&) = default;

private:
    QUuid m_id;
    std::optional<std::int64_t> m_paymentId;
    QString m_methodCode;
    std::optional<std::int64_t> m_accountId;
    double m_amount;
    bool m_takenBefore = false;
};

size_t qHash(const POSPaymentLine& line, size_t seed = 0);
