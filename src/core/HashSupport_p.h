#pragma once

#include <QHashFunctions>

#include <optional>

// Hash helpers shared by the core value types: reals hash so that +0 and -0
// (which compare equal) hash alike, and an absent optional hashes apart from
// any present value.
namespace orbel::core::hashing {

inline size_t hashReal(double value, size_t seed) noexcept
{
    return qHash(value == 0.0 ? 0.0 : value, seed);
}

template <typename T>
size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    if (!value)
        return qHash(false, seed);
    if constexpr (std::is_same_v<T, double>)
        return hashReal(*value, qHash(true, seed));
    else
        return qHash(*value, qHash(true, seed));
}

// Feeds one more hash into the running seed, in field order.
class Combiner {
public:
    explicit Combiner(size_t seed) : m_seed(seed) {}
    template <typename T>
    Combiner& add(const T& value)
    {
        m_seed = QtPrivate::QHashCombine()(m_seed, qHash(value, 0));
        return *this;
    }
    Combiner& addReal(double value)
    {
        m_seed = QtPrivate::QHashCombine()(m_seed, hashReal(value, 0));
        return *this;
    }
    template <typename T>
    Combiner& addOptional(const std::optional<T>& value)
    {
        m_seed = QtPrivate::QHashCombine()(m_seed, hashOptional(value, 0));
        return *this;
    }
    size_t result() const { return m_seed; }

private:
    size_t m_seed;
};

} // namespace orbel::core::hashing
