/*
 * Runs the shared update checker against a fake HTTP server on this machine and looks at the
 * notice it holds, the release it remembers as set aside and the address it hands to the browser.
 * SetUp() stores the server's address as the checker's host setting and diverts web addresses to a
 * sink object, so openDownload() ends in a list. serve() sets the manifest and check() runs one
 * check to its end. The checker outlives each test and each check, so the steps inside a test
 * build on one another and their order matters.
 */
#include "app/UpdateChecker.h"
#include "support/AwaitTask.h"
#include "support/FakeBackend.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonObject>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

using orbel::test::FakeBackend;

namespace {

// Receives what the checker hands to the browser.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Qt calls this slot by the name "open" given to setUrlHandler(), so a rename must be made in
    // both places.
    void open(const QUrl& url) { opened.append(url); }
};

class UpdateCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Version 3.1 with build 100 is the installed release that the manifests are measured
        // against.
        QCoreApplication::setApplicationVersion(QStringLiteral("3.1"));
        qApp->setProperty("orbelpos_build", QStringLiteral("100"));
        QSettings().setValue(UpdateChecker::hostKey, server.baseUrl().toString());
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &sink, "open");
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    void serve(const QJsonObject& manifest)
    {
        // The first address fails, so a manifest is found only if the checker goes on to the
        // second one.
        server.on("GET", "/macos.json", FakeBackend::Reply::empty(404));
        server.on("GET", "/app.json", FakeBackend::Reply::json(manifest));
    }
    // Passing true lets checks follow one another at once; with false the second would be dropped,
    // as the last test shows.
    void check() { orbel::test::awaitTask(UpdateChecker::shared().check(true)); }

    FakeBackend server;
    UrlSink sink;
};

TEST_F(UpdateCheckTest, SecondAddressServesWhenTheFirstFails)
{
    serve(QJsonObject{{"version", "3.2"}, {"notes", "Mejoras"}, {"url", "https://example.com/orbelpos.deb"}});
    check();
    ASSERT_TRUE(UpdateChecker::shared().available());
    EXPECT_EQ(UpdateChecker::shared().available()->version, QStringLiteral("3.2"));
    // One request for /macos.json, answered 404, and one for /app.json.
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().first().header("accept"), QByteArray("application/json"));
    EXPECT_FALSE(server.requests().first().header("authorization").size());

    UpdateChecker::shared().openDownload();
    EXPECT_EQ(sink.opened, QList<QUrl>{QUrl("https://example.com/orbelpos.deb")});
    EXPECT_TRUE(UpdateChecker::shared().available()); // the notice stays
}

TEST_F(UpdateCheckTest, SetAsideReleaseComesBackOnlyWhenDifferentOrMandatory)
{
    // The version equals the installed one, so build 120 against 100 alone makes this release
    // newer.
    serve(QJsonObject{{"version", "3.1"}, {"build", 120}});
    check();
    ASSERT_TRUE(UpdateChecker::shared().available());
    UpdateChecker::shared().remindLater();
    EXPECT_FALSE(UpdateChecker::shared().available());
    EXPECT_EQ(QSettings().value(UpdateChecker::skipVersionKey).toString(), QStringLiteral("3.1"));

    check();
    EXPECT_FALSE(UpdateChecker::shared().available());
    // Build 121 is not the 120 that was set aside, so the notice returns.
    serve(QJsonObject{{"version", "3.1"}, {"build", 121}});
    check();
    EXPECT_TRUE(UpdateChecker::shared().available());
    UpdateChecker::shared().remindLater();
    // The same build 121 was just set aside, so only the mandatory flag can bring it back.
    serve(QJsonObject{{"version", "3.1"}, {"build", 121}, {"mandatory", true}});
    check();
    EXPECT_TRUE(UpdateChecker::shared().available());
    // Mandatory or not, the notice can be dismissed; a mandatory release is
    // not set aside for good, only for this run.
    UpdateChecker::shared().remindLater();
    EXPECT_FALSE(UpdateChecker::shared().available());
    check();
    EXPECT_FALSE(UpdateChecker::shared().available());
    EXPECT_EQ(QSettings().value(UpdateChecker::skipBuildKey).toInt(), 121);
    // The higher version counts although its build 1 is below the installed 100.
    serve(QJsonObject{{"version", "3.2"}, {"build", 1}, {"mandatory", true}});
    check();
    EXPECT_TRUE(UpdateChecker::shared().available());

    // Installed meanwhile: nothing newer withdraws the notice.
    serve(QJsonObject{{"version", "3.1"}, {"build", 100}});
    check();
    EXPECT_FALSE(UpdateChecker::shared().available());
}

TEST_F(UpdateCheckTest, FailuresKeepTheNoticeAndUnsafeAddressesAreRefused)
{
    serve(QJsonObject{{"version", "9.0"}, {"url", "file:///usr/bin/xterm"}});
    check();
    ASSERT_TRUE(UpdateChecker::shared().available());
    UpdateChecker::shared().openDownload();
    // Not a web address: the update host's page opens instead.
    ASSERT_EQ(sink.opened.size(), 1);
    EXPECT_EQ(sink.opened.first().host(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(sink.opened.first().path().isEmpty());

    // A page with status 200 is no manifest: the check fails and the notice for 9.0 stays.
    server.on("GET", "/app.json", FakeBackend::Reply::raw("<html>", 200, "text/html"));
    check();
    EXPECT_TRUE(UpdateChecker::shared().available());

    // A plain-http host other than this machine is never asked.
    QSettings().setValue(UpdateChecker::hostKey, QStringLiteral("http://updates.example.com"));
    EXPECT_TRUE(UpdateChecker::shared().feedURLs().isEmpty());
    // No host of our own is built in: without the setting nothing is asked.
    QSettings().remove(UpdateChecker::hostKey);
    EXPECT_TRUE(UpdateChecker::shared().feedURLs().isEmpty());
    QSettings().setValue(UpdateChecker::hostKey, QStringLiteral("https://updates.example.com"));
    EXPECT_EQ(UpdateChecker::shared().feedURLs().first().scheme(), QStringLiteral("https"));
}

TEST_F(UpdateCheckTest, ChecksCloserThanTenMinutesAreDropped)
{
    serve(QJsonObject{{"version", "3.2"}});
    orbel::test::awaitTask(UpdateChecker::shared().check(false));
    // The count is read, not assumed, because the shared checker may have asked during an earlier
    // test.
    const auto asked = server.requests().size();
    orbel::test::awaitTask(UpdateChecker::shared().check(false));
    EXPECT_EQ(server.requests().size(), asked);
}

} // namespace

#include "TestUpdateCheck.moc"
