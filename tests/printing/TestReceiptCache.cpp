/*
 * Checks how InvoicePrintTemplate downloads a sale's receipt page, keeps it as one file per sale
 * in the account's folder, and hands it back or deletes it. A fake backend supplies the answer,
 * prefetch() waits for the download to finish, and the tests then look both through the template
 * and at the files. The account folder is asked for through a callback, so changing the fixture's
 * string switches accounts. The last test stands apart and covers the business's own format files.
 */
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/TestHome.h"

#include "backend/POSConnection.h"
#include "printing/InvoicePrintTemplate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

using orbel::test::FakeBackend;

namespace {

// Pads the page because its length decides whether it is stored.
QString page(const QString& head, int bodyChars)
{
    return head + QString(bodyChars, QLatin1Char('x'));
}

// Members are destroyed in reverse order, so the server outlives the template that calls it.
struct ReceiptCache : ::testing::Test {
    ReceiptCache()
    {
        // The template is handed no address here, so the connection must be saved before the first
        // prefetch.
        POSConnection::save(server.baseUrl(), QStringLiteral("caja1"));
        account = orbel::test::homePath() + QStringLiteral("/account-a");
        // Captures the fixture, not a copy of the string: a later change to account counts from
        // the next call, and an empty string means no active account.
        tpl.services().accountFolder = [this] { return account; };
    }

    // Blocks until the task ends, so the checks that follow see the final state.
    void prefetch(qint64 id) { orbel::test::awaitTask(tpl.prefetchPrintReceipt(id, QStringLiteral("tok-1"))); }

    FakeBackend server;
    InvoicePrintTemplate tpl;
    QString account;
};

TEST_F(ReceiptCache, FragmentIsStoredAsAWholePrintReadyDocument)
{
    // Has no html or body tag, so it must be wrapped; the bare & must come through unescaped.
    const QString fragment = page(QStringLiteral("<div class=\"ticket\">Recibo 1532 & más</div>"), 300);
    server.on("GET", QStringLiteral("sell/:id/print-receipt"),
              FakeBackend::Reply::json(QJsonObject{{"html", fragment}}));
    QSignalSpy revisions(&tpl, &InvoicePrintTemplate::revisionChanged);
    prefetch(1532);

    // An ASSERT, so that lastRequest() is not read when no request came.
    ASSERT_EQ(server.requestCount("GET", QStringLiteral("sell/1532/print-receipt")), 1);
    EXPECT_EQ(server.lastRequest()->bearerToken(), QStringLiteral("tok-1"));
    // The revision rises when a page is stored; a refused or failed download leaves it alone.
    EXPECT_EQ(tpl.revision(), 1);
    EXPECT_EQ(revisions.count(), 1);
    EXPECT_EQ(tpl.lastStatus(), QStringLiteral("Formato de impresión del sistema"));

    const auto cached = tpl.cachedSystemInvoice(1532);
    ASSERT_TRUE(cached.has_value());
    EXPECT_TRUE(cached->startsWith(QLatin1String("<!DOCTYPE html>")));
    EXPECT_TRUE(cached->contains(QStringLiteral("<body class=\"orbel-invoice-doc\">") + InvoicePrintTemplate::printOnlyStyle()
                                 + fragment + QStringLiteral("</body></html>")));

    // Owner-only, inside this account's own folder.
    const QString file = account + QStringLiteral("/receipts/1532.html");
    const auto groupOrOther = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_TRUE(QFileInfo(file).permissions().testFlags(QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_FALSE(QFileInfo(file).permissions() & groupOrOther);
    // The folder is closed to others too, since the file names alone give away sale numbers.
    EXPECT_FALSE(QFileInfo(account + QStringLiteral("/receipts")).permissions() & groupOrOther);

    // Another account on the same machine does not see it.
    account = orbel::test::homePath() + QStringLiteral("/account-b");
    // The template object is the same, so a copy remembered by sale number alone would show up
    // here.
    EXPECT_FALSE(tpl.cachedSystemInvoice(1532).has_value());
}

TEST_F(ReceiptCache, ShortOrMissingPagesStoreNothing)
{
    // Nesting html under "data" is an accepted shape, as the offline test shows, so it is the 150
    // characters that get this page refused.
    server.on("GET", QStringLiteral("sell/:id/print-receipt"),
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"html", QString(150, QLatin1Char('a'))}}}}));
    prefetch(7);
    EXPECT_EQ(tpl.revision(), 0);
    EXPECT_EQ(tpl.lastStatus(), QStringLiteral("No se pudo descargar el formato de impresión"));
    EXPECT_FALSE(QFile::exists(account + QStringLiteral("/receipts/7.html")));

    // No active account: nothing is written anywhere.
    account.clear();
    // 500 characters are enough to be stored, which leaves the missing account as the only reason
    // to write nothing.
    server.on("GET", QStringLiteral("sell/:id/print-receipt"),
              FakeBackend::Reply::json(QJsonObject{{"html", page(QString(), 500)}}));
    prefetch(7);
    EXPECT_EQ(tpl.revision(), 0);
}

TEST_F(ReceiptCache, OfflineKeepsTheEarlierCopy)
{
    // Already a whole page, with its tags in capitals: it keeps its own head, and the print style
    // goes in just before </HEAD> instead of a second wrapper being added.
    const QString full = page(QStringLiteral("<HTML><HEAD><title>R</title></HEAD><BODY>"), 400);
    server.on("GET", QStringLiteral("sell/:id/print-receipt"),
              FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"html", full}}}}));
    prefetch(9);
    const auto first = tpl.cachedSystemInvoice(9);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->startsWith(QStringLiteral("<HTML><HEAD><title>R</title>") + InvoicePrintTemplate::printOnlyStyle()
                                  + QStringLiteral("</HEAD>")));

    // The new answer replaces the earlier one for this route. An error status counts as being
    // offline: the saved copy stays byte for byte and the revision stays at 1.
    server.on("GET", QStringLiteral("sell/:id/print-receipt"), FakeBackend::Reply::json(QJsonObject{{"message", "x"}}, 500));
    prefetch(9);
    EXPECT_EQ(tpl.lastStatus(), QStringLiteral("Usando impresión guardada (sin red)"));
    EXPECT_EQ(tpl.cachedSystemInvoice(9), first);
    EXPECT_EQ(tpl.revision(), 1);
}

// A receipt names the customer and the sale: taken for printing, its file
// goes; at quit every account's cached receipts go.
TEST_F(ReceiptCache, PrintedOrLeftAtQuitNoReceiptStays)
{
    server.on("GET", QStringLiteral("sell/:id/print-receipt"),
              FakeBackend::Reply::json(QJsonObject{{"html", page(QStringLiteral("<p>Clienta Reservada</p>"), 500)}}));
    prefetch(11);
    prefetch(12);
    // Taking returns the text and deletes the file, so the caller then holds the only copy.
    const auto taken = tpl.takeCachedSystemInvoice(11);
    ASSERT_TRUE(taken.has_value());
    EXPECT_TRUE(taken->contains(QStringLiteral("Clienta Reservada")));
    EXPECT_FALSE(QFile::exists(account + QStringLiteral("/receipts/11.html")));
    EXPECT_FALSE(tpl.cachedSystemInvoice(11).has_value());

    // Taking sale 11 must leave sale 12 alone; this also gives the clearing below something to
    // remove.
    ASSERT_TRUE(QFile::exists(account + QStringLiteral("/receipts/12.html")));
    tpl.clearReceiptCache();
    // Checks the account folder itself, so deleting just the files in it would not pass.
    EXPECT_FALSE(QFileInfo::exists(account));
}

TEST_F(ReceiptCache, UnusableCacheFilesReadAsNone)
{
    // No prefetch has run to create the folder, and QFile::open() does not create one.
    QDir().mkpath(account + QStringLiteral("/receipts"));
    QFile small(account + QStringLiteral("/receipts/1.html"));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write(QByteArray(400, 'a'));
    // Closing flushes the buffered bytes; the read below would otherwise find an incomplete file.
    small.close();
    QFile bad(account + QStringLiteral("/receipts/2.html"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The bytes ff and fe never occur in valid UTF-8, so this file is rejected for its encoding,
    // while the first is rejected for being short at 400 bytes.
    bad.write(QByteArray(500, 'a') + QByteArray("\xff\xfe"));
    bad.close();
    EXPECT_FALSE(tpl.cachedSystemInvoice(1).has_value());
    EXPECT_FALSE(tpl.cachedSystemInvoice(2).has_value());
    EXPECT_FALSE(tpl.cachedSystemInvoice(3).has_value());
}

TEST(PrintFormat, NeedsBothBusinessFiles)
{
    InvoicePrintTemplate tpl;
    const QString dir = InvoicePrintTemplate::printFormatFolder();
    EXPECT_FALSE(tpl.hasSystemFormat());
    QFile css(dir + QStringLiteral("/format.css"));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write(".biz-name { color: red; }");
    css.close();
    EXPECT_FALSE(tpl.hasSystemFormat());
    // The business stylesheet stands before the built-in rules.
    const QString html = tpl.html(std::nullopt, std::nullopt);
    // The order decides ties: in CSS the later of two equally specific rules wins, so a built-in
    // rule beats a business rule of the same weight.
    EXPECT_TRUE(html.contains(QLatin1String(".biz-name { color: red; }\n.orbel-invoice-doc { padding: 8px 10px 16px; }")));
    QFile page(dir + QStringLiteral("/format.html"));
    // Opening for writing creates the file, and it stays empty: its presence is enough for the
    // format to count as complete.
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    EXPECT_TRUE(tpl.hasSystemFormat());
}

} // namespace
