// The numbers a till gives its sales never repeat one it gave before: not
// after the account's data is reset, not after a download of its own sales
// filed newest first, whether the server keeps the till's number as the
// sale's number or beside its own.
#include "SyncFixture.h"

#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>

namespace {

// "<letters>APP<mark><digits>": the count, or 0 for another till's number.
qint64 countOf(const QString& number, const QString& mark)
{
    if (AppDatabase::tillMarkOf(number) != mark)
        return 0;
    return number.mid(number.indexOf(QStringLiteral("APP") + mark) + 3 + mark.size()).toLongLong();
}

} // namespace

TEST_F(SyncFixture, LocalNumbersNeverRepeatAfterAResetOrADownloadOfTheTillsOwnSales)
{
    struct Case {
        const char* name;
        bool echo; // the till's number is the sale's number, or kept in "local_invoice_no"
    };
    const Case cases[] = {{"server echoes the till's number", true}, {"server numbers its own", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(QStringLiteral("DELETE FROM ob_ticket"));
        run(QStringLiteral("DELETE FROM ob_kv WHERE key LIKE 'local_invoice%'"));
        run(QStringLiteral("DELETE FROM ob_kv WHERE key='sales_history_complete'"));
        const QString mark = db().tillMark();
        // 600 sales this till made at location 1, the newest listed first.
        QList<QJsonObject> history;
        QStringList given;
        for (int n = 600; n >= 1; --n) {
            const QString number = QStringLiteral("CENAPP%1%2").arg(mark).arg(n, 4, 10, QLatin1Char('0'));
            given.append(number);
            QJsonObject record = sale(10000 + n, c.echo ? number : QStringLiteral("S%1").arg(10000 + n));
            if (!c.echo)
                record.insert("local_invoice_no", number);
            record.insert("location_id", 1);
            history.append(record);
        }
        serveAccount();
        m_server.onPaged("sell", history, 100);
        sync(QStringLiteral("manual"));
        settle();
        ASSERT_EQ(integer(QStringLiteral("SELECT COUNT(*) FROM ob_ticket")), 600);

        const QString afterDownload = db().takeLocalInvoiceNo(1);
        EXPECT_FALSE(given.contains(afterDownload)) << afterDownload.toStdString();
        const qint64 count = countOf(afterDownload, mark);
        if (c.echo)
            EXPECT_EQ(count, 601) << afterDownload.toStdString();
        else
            EXPECT_GT(count, 600) << afterDownload.toStdString();

        // The reset drops the downloaded sales; the count goes on, before the
        // locations come back and after a sync brought them and the history.
        db().resetCurrentAccountCache();
        const QString afterReset = db().takeLocalInvoiceNo(1);
        EXPECT_EQ(countOf(afterReset, mark), count + 1) << afterReset.toStdString();
        sync(QStringLiteral("manual"));
        settle();
        const QString afterResync = db().takeLocalInvoiceNo(1);
        EXPECT_EQ(countOf(afterResync, mark), count + 2) << afterResync.toStdString();
        EXPECT_FALSE(given.contains(afterResync)) << afterResync.toStdString();
    }
}
