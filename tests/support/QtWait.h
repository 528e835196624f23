#pragma once

#include <QTest>

#include <gtest/gtest.h>

#include <type_traits>

// QTRY_* report through QTest's own result log, which GoogleTest never reads:
// a failed wait would end the test early and still count as passed. These
// wait the same way and fail through GoogleTest.

namespace orbel::test {

template<typename A, typename B>
bool sameValue(const A& actual, const B& expected)
{
    if constexpr (std::is_floating_point_v<A> && std::is_floating_point_v<B>)
        return qFuzzyCompare(double(actual), double(expected));
    else
        return actual == expected;
}

} // namespace orbel::test

#define ORBEL_TRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                              \
    ASSERT_TRUE(QTest::qWaitFor([&]() { return bool(expr); }, timeout)) << "still false after waiting: " #expr

#define ORBEL_TRY_VERIFY(expr) ORBEL_TRY_VERIFY_WITH_TIMEOUT(expr, 5000)

#define ORBEL_TRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                                  \
    ASSERT_TRUE(QTest::qWaitFor([&]() { return ::orbel::test::sameValue((actual), (expected)); }, timeout))       \
        << "still different after waiting: " #actual " vs " #expected

#define ORBEL_TRY_COMPARE(actual, expected) ORBEL_TRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
