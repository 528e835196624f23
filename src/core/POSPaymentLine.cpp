/*
 * Builds a payment line from its given values and hashes it.
 */
#include "core/POSPaymentLine.h"

#include "core/HashSupport_p.h"

#include <utility>

POSPaymentLine::POSPaymentLine(QUuid id, std::optional<std::int64_t> paymentId, QString methodCode,
                               std::optional<std::int64_t> accountId, double amount)
    : m_id(id)
    , m_paymentId(paymentId)
    , m_methodCode(std::move(methodCode))
    , m_accountId(accountId)
    , m_amount(amount)
{
}

// The taken-before flag is not hashed, so lines differing only in it hash alike though they
// compare unequal; equal lines still hash equal.
size_t qHash(const POSPaymentLine& line, size_t seed)
{
    return orbel::core::hashing::Combiner(seed)
        .add(line.id())
        .addOptional(line.paymentId())
        .add(line.methodCode())
        .addOptional(line.accountId())
        .addReal(line.amount())
        .result();
}
