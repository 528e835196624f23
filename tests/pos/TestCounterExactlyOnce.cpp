// A counter sale against a shop's server that numbers its own sales and
// stores a sale it could not answer for: whatever the till heard, the sale
// ends on the server once, shown with the server's number.
#include "CounterFixture.h"

#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "support/AwaitTask.h"
#include "support/WriteFates.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;
using orbel::test::WriteFate;
using Numbering = orbel::test::CounterShop::Numbering;
using namespace std::chrono_literals;

namespace postest {
namespace {

class ExactlyOnceTest : public CounterFixture
{
protected:
    void SetUp() override
    {
        CounterFixture::SetUp();
        // The sync's clock: its waits pass when the test says so.
        clock->setNow(QDateTime::currentDateTime());
        SyncEngine::shared().setClock(clock);
        bootstrapOnline();
    }
    void TearDown() override
    {
        SyncEngine::shared().setClock(std::make_shared<SyncClock>());
        CounterFixture::TearDown();
    }
    // Rings up one cable, paid in cash, and submits it; gives its uuid.
    QString sell()
    {
        EXPECT_TRUE(pos->addToCart(tile(10), 1, std::nullopt));
        pos->payWith(QStringLiteral("cash"), 10);
        awaitTask(pos->submit(token, QStringLiteral("final"), std::nullopt));
        return text(QStringLiteral("SELECT uuid FROM ob_spool ORDER BY id DESC LIMIT 1"));
    }
    // What a sync does with the row, `after` the send got no answer.
    void sendAgain(const QString& uuid, std::chrono::minutes after)
    {
        clock->advance(after);
        awaitTask(SyncEngine::shared().sendOutboxRow(uuid, token));
    }
    QString rowStatus(const QString& uuid) const
    {
        return text(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid});
    }
    int lookups() const
    {
        int n = 0;
        for (const FakeBackend::Request& r : server.requests("GET", QStringLiteral("sell")))
            n += r.queryValue(QStringLiteral("start_date")).has_value() ? 1 : 0;
        return n;
    }
};

TEST_F(ExactlyOnceTest, ASaleStoredWithoutAnAnswerEndsOnTheServerOnceWithItsNumber)
{
    struct Case {
        const char* name;
        Numbering numbering;
        WriteFate fate;
    };
    const Case cases[] = {
        {"own number, reply lost", Numbering::own, WriteFate::dropReply},
        {"own number keeping the till's, gateway 502", Numbering::ownKeepingTillNumber, WriteFate::gateway502},
        {"own number, gateway 504", Numbering::own, WriteFate::gateway504},
        {"the till's number echoed, reply lost", Numbering::echo, WriteFate::dropReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shop->numbering = c.numbering;
        shop->saleFates = {c.fate};
        const qsizetype before = shop->sales.size();
        const QString uuid = sell();
        ASSERT_EQ(shop->sales.size(), before + 1) << "stored by the server";
        EXPECT_EQ(rowStatus(uuid), QStringLiteral("unsure"));
        const QJsonObject stored = shop->sales.last();

        // Right after, a look-up proves nothing: nothing is asked or sent.
        server.clearRequests();
        sendAgain(uuid, 0min);
        EXPECT_EQ(lookups(), 0);
        EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), 0);
        EXPECT_EQ(rowStatus(uuid), QStringLiteral("unsure"));

        // A while later it is found by what the server keeps.
        sendAgain(uuid, 3min);
        EXPECT_EQ(lookups(), 1);
        EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), 0);
        EXPECT_EQ(shop->sales.size(), before + 1);
        EXPECT_EQ(rowStatus(uuid), QStringLiteral("acked"));
        EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_ticket WHERE uuid=?"), {uuid}), QStringLiteral("synced"));
        EXPECT_EQ(count(QStringLiteral("SELECT server_id FROM ob_ticket WHERE uuid=?"), {uuid}),
                  stored.value("id").toInteger());
        EXPECT_EQ(text(QStringLiteral("SELECT invoice_no FROM ob_ticket WHERE uuid=?"), {uuid}),
                  stored.value("invoice_no").toString());
    }
}

TEST_F(ExactlyOnceTest, ASaleStoredAfterTheTimeOutIsLookedForAgainAndPostedAgainOnceAtMost)
{
    shop->numbering = Numbering::own;

    // Stored between the two look-ups: found by the second, never posted again.
    shop->saleFates = {WriteFate::storedLate};
    const QString late = sell();
    EXPECT_EQ(rowStatus(late), QStringLiteral("unsure"));
    sendAgain(late, 3min);
    EXPECT_EQ(rowStatus(late), QStringLiteral("unsure"));
    EXPECT_EQ(text(QStringLiteral("SELECT last_error FROM ob_spool WHERE uuid=?"), {late}),
              AppDatabase::saleNotFoundYetText());
    shop->landLateSales();
    sendAgain(late, 10min);
    EXPECT_EQ(rowStatus(late), QStringLiteral("acked"));
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), 1);
    EXPECT_EQ(shop->sales.size(), 1);

    // Never stored: posted again once after the second look-up; when that
    // one gets no answer either, the sale waits for the user.
    server.clearRequests();
    shop->saleFates = {WriteFate::storedLate, WriteFate::storedLate};
    const QString lost = sell();
    for (int i = 0; i < 6; ++i)
        sendAgain(lost, 11min);
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), 2);
    EXPECT_EQ(lookups(), 4);
    EXPECT_EQ(rowStatus(lost), QStringLiteral("unsure"));
    EXPECT_EQ(text(QStringLiteral("SELECT last_error FROM ob_spool WHERE uuid=?"), {lost}),
              AppDatabase::saleNotFoundText());
    bool shown = false;
    for (const AppDatabase::PendingSyncItem& item : AppDatabase::shared().pendingSyncItems()) {
        if (item.uuid != lost)
            continue;
        shown = true;
        EXPECT_EQ(item.statusLabel, QStringLiteral("Sin confirmar"));
        EXPECT_TRUE(item.solution.contains(QStringLiteral("sistema web"))) << item.solution.toStdString();
        EXPECT_TRUE(item.canRetry);
    }
    EXPECT_TRUE(shown);
}

TEST_F(ExactlyOnceTest, ARefusalInsideASuccessfulReplyIsNoSale)
{
    shop->saleFates = {WriteFate::refuseIn200};
    const double stockBefore = stockOf(10);
    const QString uuid = sell();
    EXPECT_TRUE(shop->sales.isEmpty());
    EXPECT_EQ(rowStatus(uuid), QStringLiteral("rejected"));
    EXPECT_EQ(text(QStringLiteral("SELECT status FROM ob_ticket WHERE uuid=?"), {uuid}), QStringLiteral("rejected"));
    EXPECT_DOUBLE_EQ(stockOf(10), stockBefore);
    EXPECT_EQ(pos->errorText(), QStringLiteral("No se pudo guardar la venta: caja cerrada."));
    EXPECT_EQ(pos->lastSaleId(), 0);
    EXPECT_EQ(pos->cart().size(), 1);
}

} // namespace
} // namespace postest
