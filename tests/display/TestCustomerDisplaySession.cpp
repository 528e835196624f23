// What the counter shows the customer: line amounts, and the thank-you
// screen that an emptied cart or an earlier sale's timer must not cut short.
#include "display/CustomerDisplaySession.h"

#include "core/POSCartLine.h"
#include "support/QtWait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

POSCartLine cartLine(const QString& name, double price, double qty, const char* type, double discount)
{
    return POSCartLine(QUuid::createUuid(), 1, 1, name, QString(), price, std::nullopt, qty, std::nullopt, false,
                       std::nullopt, std::nullopt, QString(), std::nullopt, QString::fromLatin1(type), discount);
}

} // namespace

TEST(CustomerDisplaySession, EachLineShowsItsAmountAfterItsDiscount)
{
    struct Case
    {
        double price, qty;
        const char* type;
        double discount, total;
    };
    const QList<Case> cases{
        {20, 3, "percentage", 10, 54}, // 18 a unit
        {5, 2, "fixed", 7, 0},         // never below zero
        {10, 1, "Percentage", 2, 8},   // only the exact word means a percentage
        {4, 2.5, "fixed", 1, 7.5},     // fractions of a unit stay exact
        {9, 1, "percentage", 150, 0},
    };
    QList<POSCartLine> cart;
    for (const Case& c : cases)
        cart.append(cartLine(QStringLiteral("Línea"), c.price, c.qty, c.type, c.discount));
    CustomerDisplaySession session;
    session.publish(QStringLiteral("Ana"), cart, 99);
    ASSERT_EQ(session.lines().size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(session.lines().at(i).id, cart.at(i).id());
        EXPECT_DOUBLE_EQ(session.lines().at(i).qty, cases.at(i).qty);
        EXPECT_DOUBLE_EQ(session.lines().at(i).total, cases.at(i).total);
    }
    // The counter's total, not a sum of the lines.
    EXPECT_DOUBLE_EQ(session.total(), 99);
    EXPECT_EQ(session.customer(), QStringLiteral("Ana"));
}

TEST(CustomerDisplaySession, AnEmptiedCartLeavesTheThankYouAndTheNextSaleEndsIt)
{
    CustomerDisplaySession session;
    session.setThankYouDuration(std::chrono::milliseconds(200));
    session.publish(QStringLiteral("Ana"), {cartLine(QStringLiteral("Cable"), 10, 1, "fixed", 0)}, 10);
    session.celebrate(QStringLiteral("F-0042"), 10, QStringLiteral("Ana"));
    EXPECT_TRUE(session.lines().isEmpty());

    QSignalSpy changes(&session, &CustomerDisplaySession::totalChanged);
    session.publish(QString(), {}, 0);
    EXPECT_TRUE(session.thankYou());
    EXPECT_EQ(session.customer(), QStringLiteral("Ana"));
    EXPECT_EQ(session.invoice(), QStringLiteral("F-0042"));
    EXPECT_DOUBLE_EQ(session.total(), 10);
    EXPECT_EQ(changes.count(), 0);

    // The next customer's first line ends the thank-you at once; the timer
    // that runs out later changes nothing.
    session.publish(QString(), {cartLine(QStringLiteral("Funda"), 5, 1, "fixed", 0)}, 5);
    EXPECT_FALSE(session.thankYou());
    EXPECT_TRUE(session.invoice().isEmpty());
    QSignalSpy thanks(&session, &CustomerDisplaySession::thankYouChanged);
    // Started after the thank-you timer and twice as long: when it fires,
    // that timer has run out too.
    bool later = false;
    QTimer::singleShot(400, &session, [&later] { later = true; });
    ORBEL_TRY_VERIFY(later);
    EXPECT_EQ(thanks.count(), 0);
    EXPECT_DOUBLE_EQ(session.total(), 5);
    EXPECT_EQ(session.lines().size(), 1);
}

TEST(CustomerDisplaySession, EverySaleGetsItsWholeThankYou)
{
    CustomerDisplaySession session;
    // Long enough that a busy machine's late wake-up still comes during the
    // first thank-you.
    session.setThankYouDuration(std::chrono::milliseconds(2000));
    QElapsedTimer clock;
    clock.start();
    session.celebrate(QStringLiteral("F-1"), 10, QStringLiteral("Ana"));
    ORBEL_TRY_VERIFY(clock.elapsed() >= 100);
    ASSERT_TRUE(session.thankYou());
    session.celebrate(QStringLiteral("F-2"), 20, QStringLiteral("Luis"));
    // The second sale's thank-you ends by itself; that the first sale's
    // timer does not cut it short is timed in bench_display.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!session.thankYou(), 20000);
    EXPECT_TRUE(session.invoice().isEmpty());
    EXPECT_TRUE(session.customer().isEmpty());
    EXPECT_DOUBLE_EQ(session.total(), 0);
}
