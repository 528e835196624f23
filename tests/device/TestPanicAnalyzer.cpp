// The panic analyzer's controller against FakeBackend (the panic routes of
// PanicShop), the real store and a phone behind a fake usbmuxd.
#include "backend/APIClient.h"
#include "backend/WriteOutcome.h"
#include "device/DeviceAccess.h"
#include "device/ExamPrintTemplate.h"
#include "device/HardwareExamCatalog.h"
#include "device/MobileDeviceProbe_p.h"
#include "device/PanicAnalyzerController.h"
#include "device/PanicUSBMonitor.h"

#include "backend/AuthSession.h"
#include "backend/KeychainHelper.h"
#include "backend/NetworkAccess.h"
#include "printing/HTMLPrintJob.h"
#include "printing/PrintSettings.h"
#include "printing/PrintTypes.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"

#include "support/AwaitTask.h"
#include "support/FakeBackend.h"
#include "support/FakePhoneFixture.h"
#include "support/FakeUsbmuxd.h"
#include "support/PanicShop.h"
#include "support/PrivateCups.h"
#include "support/QtWait.h"
#include "support/SignedInAccount.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

using orbel::test::awaitTask;
using orbel::test::FakeBackend;
using orbel::test::FakeUsbmuxd;
using orbel::test::PanicShop;

namespace {

const QString kToken = QStringLiteral("tok-panic");

// The default flag follows from the type, so a walk-in contact is also the default one and no
// other type is.
LocalContact contact(qint64 id, const QString& name, const QString& type = QStringLiteral("customer"),
                     const QString& mobile = {})
{
    LocalContact c;
    c.id = id;
    c.name = name;
    c.type = type;
    c.mobile = mobile;
    c.isDefault = type == QLatin1String("walk_in");
    return c;
}

} // namespace

class PanicAnalyzerTest : public orbel::test::FakePhoneFixture {
protected:
    // The order matters: the account and its rights are in place before the session is built, and
    // the contacts are stored before the controller reads them. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(orbel::test::signInAccount(server, kToken));
        orbel::test::grantAllRights();
        resetPhones();
        jobSheets = PanicShop::seedJobSheets();
        // The shop works on the fixture's own list of sheets, so a test that edits jobSheets later
        // changes what the routes serve. The function supplies customer names, which is why the
        // history shows "Cliente 3" and not the name from the store.
        shop = std::make_unique<PanicShop>(server, jobSheets, [](qint64 id) { return QStringLiteral("Cliente %1").arg(id); });
        // One contact of each kind that matters: a walk-in, which the controller must not offer, a
        // plain customer with a mobile number, and one of type "both".
        QList<AppDatabase::DatedContact> rows;
        rows.append({contact(1, QStringLiteral("Consumidor final"), QStringLiteral("walk_in")), std::nullopt});
        rows.append({contact(3, QStringLiteral("Ana Pérez"), QStringLiteral("customer"), QStringLiteral("6000-1111")), std::nullopt});
        rows.append({contact(4, QStringLiteral("Luis Gómez"), QStringLiteral("both")), std::nullopt});
        AppDatabase::shared().upsertContacts(rows);
        session = std::make_unique<AuthSession>();
        vm = std::make_unique<PanicAnalyzerController>(*session);
        vm->setLogFolder(m_folder.path());
        vm->reloadContacts();
    }
    void TearDown() override
    {
        // The controller holds a reference to the session and has to go first.
        vm.reset();
        session.reset();
        // Reads still under way are aborted on the next pass: let it come
        // while the server is here, so none is left waiting at exit.
        ORBEL_TRY_COMPARE_WITH_TIMEOUT(NetworkAccess::requestsUnderWay(), 0, 30000);
        releasePhones();
    }

    // A customer chosen and a valid iPhone panic in the editor.
    void readyToAnalyze(const QStringList& needles = {QStringLiteral("ANS2")})
    {
        // Contact 3 is the customer stored in SetUp. The blank lines put around the log let
        // RequestBodiesFollowTheForm see that the text is trimmed before it is sent.
        vm->setContactId(3);
        vm->setLogText(QStringLiteral("\n  ") + PanicShop::samplePanic(needles) + QStringLiteral("\n\n"));
    }
    // No request at all also gives an empty object, so a test that expects an empty body needs
    // another sign that the call was made, such as the banner.
    QJsonObject lastBody(const QByteArray& method, const QString& path) const
    {
        const auto requests = server.requests(method, path);
        return requests.isEmpty() ? QJsonObject() : requests.last().json();
    }

    // Members are destroyed in reverse order, so the server and the sheets must stay declared
    // before the shop that uses them, and the session before the controller.
    FakeBackend server;
    QList<QJsonObject> jobSheets;
    std::unique_ptr<PanicShop> shop;
    std::unique_ptr<AuthSession> session;
    std::unique_ptr<PanicAnalyzerController> vm;
    QTemporaryDir m_folder;
};

TEST_F(PanicAnalyzerTest, RefusalsComeInOrderAndSendNothing)
{
    const QString mac = QStringLiteral("Eso es un crash de este equipo (OrbelPos), no un panic de iPhone. Conecte "
                                       "el iPhone o abra un .ips del teléfono.");
    const QString notPanic = QStringLiteral(
        "El archivo no parece un panic de iPhone. Use un .ips del dispositivo (Analytics / panic-full).");
    struct Case {
        const char* what;
        bool permission;
        qint64 contact;
        QString log;
        QString banner;
    };
    const QString panic = PanicShop::samplePanic({QStringLiteral("ANS2")});
    // The first case breaks several conditions at once, with no permission, no customer and no
    // log, and must name the permission. In the "mac crash" case a valid iPhone panic is followed
    // by a Mac model name, and the Mac message must win over the iPhone markers.
    const Case cases[] = {
        {"no permission first", false, 0, QString(), QStringLiteral("Sin permiso para analizar panic.")},
        {"no customer", true, 0, panic, QStringLiteral("Seleccione un cliente en la lista.")},
        {"unknown customer id", true, 99, panic, QStringLiteral("Seleccione un cliente en la lista.")},
        {"walk-in is not offered", true, 1, panic, QStringLiteral("Seleccione un cliente en la lista.")},
        {"blank log", true, 3, QStringLiteral(" \n\t\r\n "), QStringLiteral("El registro de panic está vacío.")},
        {"mac crash", true, 3, panic + QStringLiteral(" MacBookPro18,3"), mac},
        {"own crash report", true, 3, QStringLiteral("{\"app_name\":\"OrbelPos\"} panicString"), mac},
        {"not a panic", true, 3, QStringLiteral("iPhone app crash, no markers"), notPanic},
        {"latin-1 mojibake", true, 3, QStringLiteral("Ã¡ iPhone"), notPanic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rights are stored before the new session is built, so that the session starts out
        // with them. Without the admin flag the account keeps just the right to view the history.
        QSettings().setValue(QStringLiteral("orbelpos_is_admin"), c.permission);
        QSettings().setValue(QStringLiteral("orbelpos_permissions"),
                             c.permission ? QStringLiteral("[\"panic_analyzer.analyze\"]")
                                          : QStringLiteral("[\"panic_analyzer.view_history\"]"));
        session = std::make_unique<AuthSession>();
        vm = std::make_unique<PanicAnalyzerController>(*session);
        vm->reloadContacts();
        vm->setContactId(c.contact);
        vm->setLogText(c.log);
        awaitTask(vm->analyze());
        EXPECT_EQ(vm->banner(), c.banner);
        EXPECT_FALSE(vm->bannerOK());
        EXPECT_FALSE(vm->busy());
        // A refusal must leave the text in the editor as it was, blanks included.
        EXPECT_EQ(vm->logText(), c.log);
    }
    // Checked once after the loop: none of the nine cases may have reached the server.
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("panic-analyzer/analyze")), 0);
}

TEST_F(PanicAnalyzerTest, WithoutTokenTheAnalysisEndsSilently)
{
    // The token is removed first and the session built after it, so the session starts without
    // one; the ASSERT below makes sure of it.
    KeychainHelper::remove(QStringLiteral("orbelpos_access_token"));
    session = std::make_unique<AuthSession>();
    ASSERT_FALSE(session->accessToken());
    vm = std::make_unique<PanicAnalyzerController>(*session);
    vm->reloadContacts();
    readyToAnalyze();
    // Attached after the form is filled, so it records just what analyze() does. No signal at all
    // means the call returns before turning busy, not that busy went on and off again.
    QSignalSpy busy(vm.get(), &PanicAnalyzerController::busyChanged);
    awaitTask(vm->analyze());
    EXPECT_FALSE(vm->banner());
    EXPECT_EQ(busy.count(), 0);
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("panic-analyzer/analyze")), 0);
}

TEST_F(PanicAnalyzerTest, RequestBodiesFollowTheForm)
{
    struct Case {
        const char* what;
        QString filename;
        QString chip;
        qint64 job;
        bool exam;
        QJsonObject expected; // without log_content
    };
    // The optional keys are sent only when they have a value: no chip and no job means no
    // chip_series and no job_sheet_id. The file name is always there, empty in the bare case, and
    // "panic + examen USB" when an exam was read but no file opened.
    const Case cases[] = {
        {"bare", QString(), QString(), 0, false, {{"contact_id", 3}, {"original_filename", ""}}},
        {"chip and job", QStringLiteral("panic-full.ips"), QStringLiteral("A16"), 302, false,
         {{"contact_id", 3}, {"original_filename", "panic-full.ips"}, {"chip_series", "A16"}, {"job_sheet_id", 302}}},
        {"exam, no file", QString(), QString(), 0, true, {{"contact_id", 3}, {"original_filename", "panic + examen USB"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh controller for each case, or the chip, the job and the file name of the previous
        // case would end up in the next body.
        vm = std::make_unique<PanicAnalyzerController>(*session);
        vm->reloadContacts();
        readyToAnalyze();
        vm->setChip(c.chip);
        vm->setJobId(c.job);
        if (!c.filename.isEmpty()) {
            const QString path = m_folder.filePath(c.filename);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The file gets the text already in the editor, so opening it changes the file name
            // but not the log that is compared below.
            f.write(vm->logText().toUtf8());
            f.close();
            awaitTask(vm->openFile(path));
            ASSERT_EQ(vm->filename(), c.filename);
        }
        if (c.exam) {
            plugIn(FakeUsbmuxd::iphone15Pro());
            // The phone's state is handed to the monitor directly. runExam() then finds a
            // connected phone without the monitor being started.
            vm->usb()->apply({true, QStringLiteral("Ana"), FakeUsbmuxd::iphone15Pro().udid, QString()});
            awaitTask(vm->runExam());
            ASSERT_TRUE(vm->exam());
        }
        awaitTask(vm->analyze());
        QJsonObject body = lastBody("POST", QStringLiteral("panic-analyzer/analyze"));
        // take() removes the log from the body, so the next line compares the remaining keys
        // exactly and an extra key would fail.
        EXPECT_EQ(body.take(QStringLiteral("log_content")).toString(), vm->logText().trimmed());
        EXPECT_EQ(body, c.expected);
        EXPECT_FALSE(vm->busy());
    }
}

TEST_F(PanicAnalyzerTest, RepliesAreAppliedWithTheirFallbacks)
{
    const QJsonObject finding{{"pattern_value", "x"}};
    struct Case {
        const char* what;
        QJsonObject reply;
        qint64 id;
        int matches;
        QString excerpt, model, os, chip;
    };
    // The parts are chosen one by one. The id comes from analysis, and matches, excerpt, model,
    // system and chip come from result when it has them. An empty matches list does not count, so
    // the two results of analysis are shown. Text "42" reads as 42 and the number 17.5 as "17.5".
    // Parts of the wrong type are treated as absent.
    const Case cases[] = {
        {"empty reply", {}, 0, 0, "", "", "", "A17"},
        {"analysis only",
         {{"analysis", QJsonObject{{"id", "42"}, {"results", QJsonArray{finding, finding}}, {"panic_excerpt", "p"},
                                   {"device_model", "iPhone14,2"}, {"os_version", 17.5}, {"chip_series", "A15"}}}},
         42, 2, "p", "iPhone14,2", "17.5", "A15"},
        {"result wins",
         {{"analysis", QJsonObject{{"id", 7}, {"results", QJsonArray{finding, finding}}, {"panic_excerpt", "old"},
                                   {"device_model", "old"}, {"chip_series", "A15"}}},
          {"result", QJsonObject{{"matches", QJsonArray{finding}}, {"panic_excerpt", "new"},
                                 {"metadata", QJsonObject{{"device_model", "iPhone16,1"}, {"os_version", "18.0"}}},
                                 {"chip_series", "A17 Pro"}}}},
         7, 1, "new", "iPhone16,1", "18.0", "A17 Pro"},
        {"empty matches fall back", {{"analysis", QJsonObject{{"id", 8}, {"results", QJsonArray{finding, finding}}}},
                                     {"result", QJsonObject{{"matches", QJsonArray{}}}}},
         8, 2, "", "", "", "A17"},
        {"mistyped parts", {{"analysis", "not an object"}, {"result", QJsonArray{}}}, 0, 0, "", "", "", "A17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same controller goes through all the replies, so a value left over from the previous
        // one would be noticed. The chip is set again because it is the fallback when a reply
        // names none, and the tab because each reply must bring it back to 0.
        vm->setChip(QStringLiteral("A17"));
        vm->setTab(1);
        vm->applyResult(c.reply);
        EXPECT_EQ(vm->analysisId(), c.id);
        EXPECT_EQ(vm->matches().size(), c.matches);
        EXPECT_EQ(vm->excerpt(), c.excerpt);
        EXPECT_EQ(vm->metaModel(), c.model);
        EXPECT_EQ(vm->metaOS(), c.os);
        EXPECT_EQ(vm->metaChip(), c.chip);
        // A reply without an id still counts as a report and is announced as #0 with 0 findings.
        EXPECT_EQ(vm->banner(), QStringLiteral("Informe #%1 listo · %2 hallazgo(s)").arg(c.id).arg(c.matches));
        EXPECT_TRUE(vm->bannerOK());
        EXPECT_EQ(vm->tab(), 0);
    }
}

TEST_F(PanicAnalyzerTest, AnAnalysisIsShownAndListed)
{
    // Three needles in the sample should give three findings from the fake shop.
    readyToAnalyze({QStringLiteral("ANS2"), QStringLiteral("AGX"), QStringLiteral("thermal")});
    awaitTask(vm->analyze());
    EXPECT_TRUE(vm->bannerOK());
    EXPECT_EQ(vm->banner(), QStringLiteral("Informe #1 listo · 3 hallazgo(s)"));
    EXPECT_EQ(vm->matches().size(), 3);
    EXPECT_EQ(vm->metaModel(), QStringLiteral("iPhone15,2"));
    // The test never loads the history itself; analyze() has to refresh it after a successful
    // reply.
    ASSERT_EQ(vm->history().size(), 1);
    EXPECT_EQ(vm->filteredHistory().first().customer, QStringLiteral("Cliente 3"));
    EXPECT_FALSE(vm->busy());
}

TEST_F(PanicAnalyzerTest, ServerRefusalsAndErrorsKeepTheReport)
{
    // Puts report 5 on screen first, so that each failure below can be seen to leave it there.
    vm->applyResult({{"analysis", QJsonObject{{"id", 5}}}});
    readyToAnalyze();
    struct Case {
        const char* what;
        FakeBackend::Reply reply;
        QString banner;
    };
    // Two families of answers. A 200 with success false or "0", and a 422, are clear refusals and
    // show the server's message or a default one. After a 500 or a 503 the analysis may have been
    // stored, so the banner says that instead of repeating the server's text.
    const Case cases[] = {
        {"refusal with message", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Cuota agotada."}}),
         QStringLiteral("Cuota agotada.")},
        {"refusal without message", FakeBackend::Reply::json(QJsonObject{{"success", "0"}}),
         QStringLiteral("No se pudo analizar.")},
        {"server error", FakeBackend::Reply::json(QJsonObject{{"message", "Fallo interno."}}, 500),
         WriteOutcome::mayHaveArrivedText()},
        {"busy after the request left", FakeBackend::Reply::json(QJsonObject{}, 503), WriteOutcome::mayHaveArrivedText()},
        {"refused as a 422", FakeBackend::Reply::json(QJsonObject{{"message", "Registro ilegible."}}, 422),
         QStringLiteral("Registro ilegible.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same log is sent in each case. Without this, the press after an unsure reply would
        // be held back and never reach the server.
        APIClient::shared().forgetUnsureWrites();
        server.on("POST", QStringLiteral("panic-analyzer/analyze"), c.reply);
        awaitTask(vm->analyze());
        EXPECT_EQ(vm->banner(), c.banner);
        EXPECT_FALSE(vm->bannerOK());
        EXPECT_FALSE(vm->busy());
        EXPECT_EQ(vm->analysisId(), 5);
    }
}

// The server keeps every analysis it is sent: one whose reply was lost and
// is pressed again is held once (the history is where to look), the press
// after that sends it; another log goes at once.
TEST_F(PanicAnalyzerTest, AnAnalysisPressedAgainAfterALostReplyIsHeldOnce)
{
    readyToAnalyze();
    server.on("POST", QStringLiteral("panic-analyzer/analyze"), FakeBackend::Reply::json(QJsonObject{}, 503));
    // Counts what reached the server, which tells a held press from one that was sent and failed
    // again.
    const auto sent = [&] { return server.requestCount("POST", QStringLiteral("panic-analyzer/analyze")); };
    awaitTask(vm->analyze());
    EXPECT_EQ(vm->banner(), WriteOutcome::mayHaveArrivedText());
    awaitTask(vm->analyze());
    // The second press changes the banner but not the count.
    EXPECT_EQ(sent(), 1);
    EXPECT_EQ(vm->banner(), WriteOutcome::heldText());
    EXPECT_FALSE(vm->busy());
    awaitTask(vm->analyze());
    EXPECT_EQ(sent(), 2);
    // The hold belongs to the content: a different log is sent at once, although the previous send
    // ended without a clear answer too.
    readyToAnalyze({QStringLiteral("AGX")});
    awaitTask(vm->analyze());
    EXPECT_EQ(sent(), 3);
}

TEST_F(PanicAnalyzerTest, StatusReplacesCountAndChipsOnlyWhenUsable)
{
    awaitTask(vm->loadStatus());
    // The count and the chips below are the ones PanicShop answers with. They are the values the
    // unusable replies must leave standing.
    EXPECT_EQ(vm->patternCount(), 11);
    EXPECT_EQ(vm->chips(), (QStringList{"A15", "A16", "A17", "M2"}));
    EXPECT_TRUE(vm->usbAllowed());
    // The first reply has a count that is not a number and an empty chip list; the second mixes a
    // number into the chips. A list with one bad entry is dropped whole, so "A18" must not show
    // up.
    for (const QJsonObject& reply : {QJsonObject{{"pattern_count", "x"}, {"chip_series", QJsonArray{}}},
                                     QJsonObject{{"chip_series", QJsonArray{"A18", 5}}}}) {
        server.on("GET", QStringLiteral("panic-analyzer/status"), FakeBackend::Reply::json(reply));
        awaitTask(vm->loadStatus());
        EXPECT_EQ(vm->patternCount(), 11);
        EXPECT_EQ(vm->chips().size(), 4);
    }
    // A list of nothing but text replaces the old one completely and is not merged with it.
    server.on("GET", QStringLiteral("panic-analyzer/status"), FakeBackend::Reply::json(QJsonObject{{"chip_series", QJsonArray{"A18"}}}));
    awaitTask(vm->loadStatus());
    EXPECT_EQ(vm->chips(), QStringList{"A18"});
}

TEST_F(PanicAnalyzerTest, CustomerSearchReachesPastTheFirst400)
{
    QList<AppDatabase::DatedContact> rows;
    // Padding the number to three digits makes the names sort in number order, from "Cliente 000"
    // to "Cliente 449". With the three contacts from SetUp and Zoe the store holds 454, more than
    // one load returns.
    for (int i = 0; i < 450; ++i)
        rows.append({contact(1000 + i, QStringLiteral("Cliente %1").arg(i, 3, 10, QLatin1Char('0'))), std::nullopt});
    rows.append({contact(5000, QStringLiteral("Zoe Última")), std::nullopt});
    AppDatabase::shared().upsertContacts(rows);
    vm->reloadContacts();
    // The walk-in customer comes first in the store's order and is dropped.
    EXPECT_EQ(vm->contacts().size(), 399);
    for (const LocalContact& c : vm->contacts())
        EXPECT_NE(c.type, QStringLiteral("walk_in"));
    // The search runs in the store and not over the loaded 399, or a name this late in the order
    // could not be found.
    vm->reloadContacts(QStringLiteral("Zoe"));
    ASSERT_EQ(vm->contacts().size(), 1);
    vm->setContactId(5000);
    // Another search that no longer lists her keeps her chosen.
    vm->reloadContacts(QStringLiteral("Cliente 44"));
    // The choice is kept apart from the visible list, so the customer's name is still there when a
    // new search leaves her out.
    ASSERT_TRUE(vm->selectedContact());
    EXPECT_EQ(vm->selectedContact()->name, QStringLiteral("Zoe Última"));
    // This search matches just the walk-in contact, which is dropped even when it is asked for by
    // name.
    vm->reloadContacts(QStringLiteral("Consumidor"));
    EXPECT_TRUE(vm->contacts().isEmpty());
}

TEST_F(PanicAnalyzerTest, HistoryAndJobSheetQueries)
{
    // Two analyses one day apart, one linked to sheet 301 and one without a sheet. The later one
    // is expected first.
    shop->addAnalysis(PanicShop::samplePanic({"ANS2"}), 3, "panic-a.ips", 301, "2026-12-01 09:00");
    shop->addAnalysis(PanicShop::samplePanic({"AGX"}, "iPhone14,2"), 4, "MacBook-crash.ips", std::nullopt, "2026-12-02 09:00");
    awaitTask(vm->loadHistory());
    // With an empty search text the parameter is left out and not sent blank.
    EXPECT_FALSE(server.lastRequest()->queryValue("q"));
    ASSERT_EQ(vm->history().size(), 2);
    EXPECT_EQ(vm->filteredHistory().first().file, QStringLiteral("MacBook-crash.ips"));
    // The sample log names an iPhone; it is the file name that speaks of a Mac.
    EXPECT_TRUE(vm->filteredHistory().first().isMac);
    // A text every card holds keeps them all, in the server's order.
    vm->setHistoryQuery(QStringLiteral(".IPS"));
    ASSERT_EQ(vm->filteredHistory().size(), 2);
    EXPECT_EQ(vm->filteredHistory().first().file, QStringLiteral("MacBook-crash.ips"));

    // The local filter trims the text and ignores case, so it finds the label JS-0301. The request
    // made afterwards carries the text exactly as typed, blanks included.
    vm->setHistoryQuery(QStringLiteral("  js-0301 "));
    EXPECT_EQ(vm->filteredHistory().size(), 1);
    awaitTask(vm->loadHistory());
    EXPECT_EQ(server.lastRequest()->queryValue("q"), QStringLiteral("  js-0301 "));
    // After the filtered load the list holds the one entry of that very date, so an empty result
    // shows that the date is not among the searched texts.
    vm->setHistoryQuery(QStringLiteral("2026-12-01"));
    EXPECT_TRUE(vm->filteredHistory().isEmpty());

    vm->setHistoryQuery(QString());
    awaitTask(vm->searchJobs());
    // An empty job search is sent as "%", and contact_id is added only once a customer is chosen.
    EXPECT_EQ(server.lastRequest()->query(), (QMap<QString, QString>{{"q", "%"}}));
    EXPECT_EQ(vm->jobs().size(), 3);
    vm->setContactId(3);
    // Choosing the customer starts a new job search by itself. Nothing here awaits it, so the
    // check has to poll until the list has changed.
    ORBEL_TRY_COMPARE(vm->jobs().size(), 2);
    EXPECT_EQ(server.lastRequest()->query(), (QMap<QString, QString>{{"q", "%"}, {"contact_id", "3"}}));

    // A failed load keeps the lists.
    server.on("GET", QStringLiteral("panic-analyzer/history"), FakeBackend::Reply::json(QJsonObject{}, 500));
    awaitTask(vm->loadHistory());
    // One entry, because the last successful load was the filtered one. A 500 leaves that list
    // alone, while a 200 whose data is not an array, as further down, empties it.
    EXPECT_EQ(vm->history().size(), 1);
    server.on("GET", QStringLiteral("panic-analyzer/history"), FakeBackend::Reply::json(QJsonObject{{"data", "x"}}));
    awaitTask(vm->loadHistory());
    EXPECT_TRUE(vm->history().isEmpty());
}

TEST_F(PanicAnalyzerTest, LinkUnlinkAndReopen)
{
    const qint64 id = shop->addAnalysis(PanicShop::samplePanic({"PMU"}), 3, "p.ips").value("id").toInteger();
    awaitTask(vm->loadHistory());
    // Marks which history entry is being linked. It goes back to 0 after success and stays on the
    // entry after a refusal, so that another sheet can be tried.
    vm->setLinkingId(id);
    awaitTask(vm->linkJob(id));
    // With no sheet chosen, nothing may be sent.
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("panic-analyzer/history/%1/link-job-sheet").arg(id)), 0);

    vm->setJobId(302);
    awaitTask(vm->linkJob(id));
    EXPECT_EQ(lastBody("POST", QStringLiteral("panic-analyzer/history/%1/link-job-sheet").arg(id)),
              (QJsonObject{{"job_sheet_id", 302}}));
    EXPECT_EQ(vm->banner(), QStringLiteral("Informe vinculado a la hoja #302"));
    EXPECT_EQ(vm->linkingId(), 0);
    // The label appears without a load by the test, so linkJob() refreshes the history itself.
    EXPECT_EQ(vm->filteredHistory().first().jobLabel, QStringLiteral("JS-0302"));

    vm->setLinkingId(id);
    // No sheet has this number. The message expected below is the refusal for it, and the link
    // made before is not touched.
    vm->setJobId(999);
    awaitTask(vm->linkJob(id));
    EXPECT_FALSE(vm->bannerOK());
    EXPECT_EQ(vm->banner(), QStringLiteral("Hoja o análisis no encontrado."));
    EXPECT_EQ(vm->linkingId(), id);

    awaitTask(vm->unlinkJob(id));
    EXPECT_EQ(lastBody("POST", QStringLiteral("panic-analyzer/history/%1/unlink-job-sheet").arg(id)), QJsonObject());
    EXPECT_EQ(vm->banner(), QStringLiteral("Informe desvinculado de la hoja"));
    EXPECT_EQ(vm->filteredHistory().first().jobId, 0);

    // Leaves the first tab, so that the check for tab 0 shows openReport() going back to it.
    vm->setTab(1);
    awaitTask(vm->openReport(id));
    EXPECT_EQ(vm->analysisId(), id);
    EXPECT_EQ(vm->tab(), 0);
    EXPECT_EQ(vm->matches().size(), 1);
}

// The link and the exam save go through the same three answers, and neither may claim success for
// any of them. The second and third leave it open whether the server acted, so their banner says
// that it may have.
TEST_F(PanicAnalyzerTest, ALinkOrExamSaveTheServerDidNotTakeIsNeverShownAsDone)
{
    const qint64 id = shop->addAnalysis(PanicShop::samplePanic({"PMU"}), 3, "p.ips").value("id").toInteger();
    awaitTask(vm->loadHistory());
    // What both writes need: a sheet to link and save to, a panic for the note, and a full set of
    // marks.
    vm->setJobId(301);
    vm->setLogText(PanicShop::samplePanic({"ANS2"}));
    vm->seedHardware();
    struct Case {
        const char* what;
        FakeBackend::Reply reply;
        QString banner;
    };
    const Case cases[] = {
        {"refused inside a 200", FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Hoja cerrada."}}),
         QStringLiteral("Hoja cerrada.")},
        {"a 503 after the request left", FakeBackend::Reply::json(QJsonObject{}, 503), WriteOutcome::mayHaveArrivedText()},
        {"the reply lost", FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection),
         WriteOutcome::mayHaveArrivedText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case repeats the same two writes; a write remembered as unsure would be held back
        // instead of getting this case's answer.
        APIClient::shared().forgetUnsureWrites();
        server.on("POST", QStringLiteral("panic-analyzer/history/:id/link-job-sheet"), c.reply);
        server.on("PUT", QStringLiteral("job-sheet/:id"), c.reply);
        vm->setLinkingId(id);
        awaitTask(vm->linkJob(id));
        EXPECT_EQ(vm->banner(), c.banner);
        EXPECT_FALSE(vm->bannerOK());
        EXPECT_EQ(vm->linkingId(), id);
        // The entry must still show no sheet, so the link may not be drawn before the server has
        // confirmed it.
        EXPECT_EQ(vm->filteredHistory().first().jobId, 0);

        awaitTask(vm->applyExamToJob());
        EXPECT_EQ(vm->banner(), c.banner);
        EXPECT_FALSE(vm->bannerOK());
    }
}

// Each stored exam is one more note on the sheet: one stored and then
// answered 503 (or whose reply was lost) and saved again is held once, and
// only the press after that writes it again.
TEST_F(PanicAnalyzerTest, AnExamSavedAgainAfterALostReplyIsHeldOnce)
{
    vm->setJobId(301);
    vm->setLogText(PanicShop::samplePanic({"ANS2"}));
    vm->seedHardware();
    // Two ways of losing the answer, an error status and a dropped connection, which must be
    // treated alike.
    const FakeBackend::Reply lost[] = {FakeBackend::Reply::json(QJsonObject{}, 503),
                                       FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection)};
    for (const FakeBackend::Reply& reply : lost) {
        APIClient::shared().forgetUnsureWrites();
        int stored = 0;
        server.on("PUT", QStringLiteral("job-sheet/:id"), [&](const FakeBackend::Request&) {
            // Counted before the reply goes out, as on a server that has stored the note although
            // the client never learns of it.
            ++stored;
            return reply;
        });
        awaitTask(vm->applyExamToJob());
        EXPECT_EQ(vm->banner(), WriteOutcome::mayHaveArrivedText());
        awaitTask(vm->applyExamToJob());
        // The held press changes the banner but writes nothing; the count reaches 2 only with the
        // third press.
        EXPECT_EQ(stored, 1);
        EXPECT_EQ(vm->banner(), WriteOutcome::heldText());
        EXPECT_FALSE(vm->bannerOK());
        awaitTask(vm->applyExamToJob());
        EXPECT_EQ(stored, 2);
    }
}

TEST_F(PanicAnalyzerTest, ExamWriteKeepsTheStoredConditionAndChecklist)
{
    // The job-sheet wizard writes its checks under their titles.
    QString displayTitle;
    QString wifiTitle;
    // The titles are taken from the catalogue and not typed in, so the test keeps working when a
    // label changes.
    for (const auto& test : HardwareExamCatalog::tests()) {
        if (test.key == QLatin1String("display"))
            displayTitle = test.label;
        if (test.key == QLatin1String("wifi"))
            wifiTitle = test.label;
    }
    for (QJsonObject& sheet : jobSheets) {
        if (sheet.value("id").toInteger() != 301)
            continue;
        // toObject() returns a copy, so the changed checklist has to be inserted into the sheet
        // again.
        QJsonObject stored = sheet.value("checklist").toObject();
        stored.insert(displayTitle, "yes");
        stored.insert(wifiTitle, "no");
        sheet.insert("checklist", stored);
    }
    vm->setJobId(301);
    // Far more text than the note may carry, with the panic at the end. The log still counts as a
    // panic as a whole, but the note holds just the first 4000 characters.
    vm->setLogText(QString(5000, QLatin1Char('a')) + PanicShop::samplePanic({"ANS2"}));
    vm->seedHardware();
    // Both marks contradict what the sheet has stored: display was "yes" and wifi was "no". Each
    // must come out reversed, since a technician's verdict replaces the intake's.
    vm->setMark(QStringLiteral("display"), QStringLiteral("damaged"));
    vm->setMark(QStringLiteral("wifi"), QStringLiteral("good"));
    awaitTask(vm->applyExamToJob());
    EXPECT_EQ(vm->banner(), QStringLiteral("Examen guardado en la hoja (sin tocar facturas)."));
    EXPECT_TRUE(vm->bannerOK());
    ASSERT_EQ(shop->jobSheetWrites.size(), 1);
    const QJsonObject body = shop->jobSheetWrites.last().second;
    // QJsonObject returns its keys sorted. The exact list shows that no other field of the sheet
    // is sent along.
    EXPECT_EQ(body.keys(), (QStringList{"checklist", "product_condition", "update_note"}));
    // The condition recorded at intake stays as the first line, and the faults found are added
    // below it.
    EXPECT_EQ(body.value("product_condition").toString(),
              QStringLiteral("Rayones en la tapa\nExamen USB: fallas en Pantalla"));
    const QJsonObject checklist = body.value("checklist").toObject();
    // The 15 catalogue titles plus "Cargador", an entry of the sheet that the catalogue does not
    // know and that must survive the write.
    EXPECT_EQ(checklist.size(), 16);
    EXPECT_EQ(checklist.value("Cargador").toString(), QStringLiteral("yes"));
    // The marks go under the titles the job page reads, over the intake's.
    EXPECT_EQ(checklist.value(displayTitle).toString(), QStringLiteral("no"));
    EXPECT_EQ(checklist.value(wifiTitle).toString(), QStringLiteral("yes"));
    EXPECT_FALSE(checklist.contains(QStringLiteral("display")));
    // Feeds the written checklist to the reader used for printing, so the titles and the yes and
    // no words are checked from both ends. Haptic was never marked and must come back as
    // not_applicable.
    const QHash<QString, QString> printed = ExamPrintTemplate::hardware(QJsonObject{{"checklist", checklist}});
    EXPECT_EQ(printed.value("display"), QStringLiteral("damaged"));
    EXPECT_EQ(printed.value("wifi"), QStringLiteral("good"));
    EXPECT_EQ(printed.value("haptic"), QStringLiteral("not_applicable"));
    const QString note = body.value("update_note").toString();
    EXPECT_TRUE(note.startsWith(QStringLiteral("=== EXAMEN OrbelPos ===\n\n--- Inspección de funciones ---\nPantalla: FALLA\n")));
    // The label contains a non-breaking hyphen; an ordinary one would not match.
    EXPECT_TRUE(note.contains(QStringLiteral("\nWi\u2011Fi: OK\n")));
    EXPECT_TRUE(note.contains(QStringLiteral("\nFallos: Pantalla\n\n--- Panic adjunto ---\n") + QString(4000, QLatin1Char('a'))));
    // Together with the line above this fixes the cut at exactly 4000 characters: a run of 4000 is
    // there, one of 4001 is not.
    EXPECT_FALSE(note.contains(QString(4001, QLatin1Char('a'))));

    // Saved again: the condition already ends with the value.
    awaitTask(vm->applyExamToJob());
    EXPECT_EQ(shop->jobSheetWrites.last().second.value("product_condition").toString(),
              QStringLiteral("Rayones en la tapa\nExamen USB: fallas en Pantalla"));
}

// One press with nothing marked: the reception's checks stay as recorded.
TEST_F(PanicAnalyzerTest, AnExamWithNothingMarkedKeepsTheIntakeChecks)
{
    QString displayTitle;
    for (const auto& test : HardwareExamCatalog::tests()) {
        if (test.key == QLatin1String("display"))
            displayTitle = test.label;
    }
    for (QJsonObject& sheet : jobSheets) {
        if (sheet.value("id").toInteger() != 301)
            continue;
        QJsonObject stored = sheet.value("checklist").toObject();
        stored.insert(displayTitle, "yes");
        sheet.insert("checklist", stored);
    }
    vm->setJobId(301);
    vm->setLogText(QStringLiteral("iPhone crash, not a panic"));
    // Called without seedHardware(), so the save has to provide the marks itself. They are all
    // not_applicable, which must not replace a "yes" from the intake.
    awaitTask(vm->applyExamToJob());
    ASSERT_EQ(shop->jobSheetWrites.size(), 1);
    const QJsonObject checklist = shop->jobSheetWrites.last().second.value("checklist").toObject();
    EXPECT_EQ(checklist.value(displayTitle).toString(), QStringLiteral("yes"));
    EXPECT_EQ(checklist.value("Cargador").toString(), QStringLiteral("yes"));
    // Each test is written under its title and none under its key, also when it was not judged.
    for (const auto& test : HardwareExamCatalog::tests()) {
        EXPECT_FALSE(checklist.contains(test.key)) << test.key.toStdString();
        EXPECT_TRUE(checklist.contains(test.label)) << test.label.toStdString();
    }
}

TEST_F(PanicAnalyzerTest, ExamWriteReadsTheOtherPathAndStopsWhenBothFail)
{
    // No damaged row, a sheet without condition or checklist object.
    jobSheets.append(QJsonObject{{"id", 310}, {"checklist", "[\"a\"]"}});
    // The first address answers 404, so the sheet has to be read from the second. That reply has a
    // condition but no checklist.
    server.on("GET", QStringLiteral("job-sheet/:id"), FakeBackend::Reply::json(QJsonObject{{"message", "No."}}, 404));
    server.on("GET", QStringLiteral("repair/job-sheets/:id"),
              FakeBackend::Reply::json(QJsonObject{{"id", 310}, {"product_condition", "Golpe"}}));
    vm->setJobId(310);
    vm->setLogText(QStringLiteral("iPhone crash, not a panic"));
    awaitTask(vm->applyExamToJob());
    ASSERT_EQ(shop->jobSheetWrites.size(), 1);
    const QJsonObject body = shop->jobSheetWrites.last().second;
    // No test is marked damaged, so there is nothing to add and product_condition is left out of
    // the write. The stored "Golpe" is then not sent back either.
    EXPECT_EQ(body.keys(), (QStringList{"checklist", "update_note"}));
    EXPECT_EQ(body.value("checklist").toObject().size(), 15);
    // The log is not a panic, so the note must not carry it as an attachment.
    EXPECT_FALSE(body.value("update_note").toString().contains(QStringLiteral("Panic adjunto")));

    // Now neither address gives the sheet. The save must stop before writing, since there are no
    // stored checks to merge the marks with; the number of writes stays at 1.
    server.on("GET", QStringLiteral("repair/job-sheets/:id"), FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
    awaitTask(vm->applyExamToJob());
    EXPECT_EQ(shop->jobSheetWrites.size(), 1);
    EXPECT_FALSE(vm->bannerOK());
    // An unset banner and an empty one both fail here, while the wording is left open.
    EXPECT_FALSE(vm->banner().value_or(QString()).isEmpty());

    vm->setJobId(0);
    awaitTask(vm->applyExamToJob());
    EXPECT_EQ(vm->banner(), QStringLiteral("Seleccione una hoja de trabajo para guardar el examen."));
}

// A phone tool that hangs is stopped on time and the technician is told so,
// not shown the usual "limited identity" note.
TEST_F(PanicAnalyzerTest, AHungToolIsStoppedAndTheBannerSaysSo)
{
    // Short enough to keep the test quick and far below the 60 seconds the tool would sleep.
    DeviceAccess::settings().toolTimeoutMs = 300;
    // A library name that cannot be loaded, so that the reading has to go through the command-line
    // tool.
    DeviceAccess::settings().libraryNames = {QStringLiteral("/nonexistent/libimobiledevice.so")};
    const QString path = QDir(m_tools.path()).filePath(QStringLiteral("ideviceinfo"));
    {
        // The inner scope closes the script before it is run. Linux refuses to execute a file that
        // is still open for writing.
        QFile tool(path);
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        // exec replaces the shell with sleep, so stopping the tool's process ends the sleep itself
        // and leaves no child behind.
        tool.write("#!/bin/sh\nexec sleep 60\n");
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    vm->usb()->apply({true, QStringLiteral("Ana"), QStringLiteral("HUNG-0001"), QString()});
    awaitTask(vm->runExam());
    EXPECT_FALSE(vm->exam());
    ASSERT_TRUE(vm->banner());
    EXPECT_TRUE(vm->banner()->contains(QStringLiteral("no respondió a tiempo"))) << vm->banner()->toStdString();
    EXPECT_FALSE(vm->examBusy());
}

TEST_F(PanicAnalyzerTest, PhoneExamMarksAndOneCapturePerPhone)
{
    FakeUsbmuxd::Phone phone = FakeUsbmuxd::iphone15Pro();
    // Leaves a single panic file on the phone, so the name and the text that should be captured
    // are known.
    phone.files.clear();
    phone.files.insert(QStringLiteral("/panic-full-2026-12-01-101010.ips"),
                       PanicShop::samplePanic({"tristar"}).toUtf8());
    plugIn(phone);

    // No phone seen yet: the marks are seeded, the banner says so.
    awaitTask(vm->runExam());
    EXPECT_EQ(vm->banner(), QStringLiteral("Sin iPhone USB. Complete la inspección y guárdela en la hoja."));
    EXPECT_EQ(vm->hardware().size(), 15);
    EXPECT_FALSE(vm->examBusy());

    vm->usb()->start();
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(vm->usb()->connected(), 30000);
    // From here on the test does not ask for a capture itself. The permission in the status reply
    // sets it off, so the next lines wait for its result.
    awaitTask(vm->loadStatus());
    // The status reply allows the phone work, which captures the phone once.
    ORBEL_TRY_COMPARE_WITH_TIMEOUT(vm->filename(), QStringLiteral("panic-full-2026-12-01-101010.ips"), 30000);
    // The file name appears while work may still be going on; the exam and the banner are read
    // only after both flags have cleared.
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(!vm->usbBusy() && !vm->examBusy(), 30000);
    ASSERT_TRUE(vm->exam());
    EXPECT_TRUE(vm->logText().contains(QStringLiteral("tristar")));
    EXPECT_TRUE(vm->bannerOK());
    EXPECT_TRUE(vm->banner()->startsWith(QStringLiteral("Panic capturado de ")));
    EXPECT_EQ(vm->lastAutoPullUDID(), phone.udid);
    // A reading without battery health leaves nothing to compare. Otherwise the mark follows from
    // it: 79 gives damaged, 80 gives good.
    if (vm->exam()->healthPercent) {
        EXPECT_EQ(vm->hardware().value("battery"), *vm->exam()->healthPercent < 80 ? "damaged" : "good");
    }
    // The number of times the file was opened is kept as a baseline. At least one is required, or
    // the comparison after the second call would prove nothing.
    const int afcOpens = s_usbmux->count(QStringLiteral("afc:open /panic-full-2026-12-01-101010.ips"));
    EXPECT_GE(afcOpens, 1);

    // The same phone again does nothing; a manual pull does.
    awaitTask(vm->autoCaptureIfNeeded());
    EXPECT_EQ(s_usbmux->count(QStringLiteral("afc:open /panic-full-2026-12-01-101010.ips")), afcOpens);
    vm->usb()->stop();
}

TEST_F(PanicAnalyzerTest, ManualPullWithNothingToFind)
{
    // Gives the permission directly. Loading the status would also start an automatic capture,
    // which this test does not want.
    vm->setUsbAllowedForTest(true);
    DeviceAccess::settings().libraryNames = {QStringLiteral("/nonexistent/libimobiledevice.so")};
    awaitTask(vm->pullUSB(true));
    EXPECT_EQ(vm->banner(), QStringLiteral("No hay iPhone en la lista USB. Desbloquéelo, pulse Confiar en este equipo, y "
                                           "vuelva a pulsar USB."));
    // A phone with an identifier but no name. The banner calls it "iPhone", and it now speaks of a
    // phone without a panic file instead of an empty USB list.
    vm->usb()->apply({true, std::nullopt, QStringLiteral("ABC"), std::nullopt});
    awaitTask(vm->pullUSB(true));
    EXPECT_EQ(vm->banner(), QStringLiteral("iPhone visto (USB). No hay archivo panic en el dispositivo; elija un .ips "
                                           "del teléfono."));
    vm->setLogText(QStringLiteral("kept"));
    const auto before = vm->banner();
    // The argument tells a manual pull from an automatic one. An automatic pull that finds nothing
    // keeps quiet: banner and log stay as they were.
    awaitTask(vm->pullUSB(false));
    EXPECT_EQ(vm->banner(), before);
    EXPECT_EQ(vm->logText(), QStringLiteral("kept"));
    EXPECT_FALSE(vm->usbBusy());
}

TEST_F(PanicAnalyzerTest, MarksReportAndPrintContext)
{
    // Before the marks are seeded the print context has none.
    EXPECT_TRUE(vm->printContext(std::nullopt).hardware.isEmpty());
    vm->seedHardware();
    vm->setMark(QStringLiteral("mic"), QStringLiteral("damaged"));
    vm->setMark(QStringLiteral("speaker"), QStringLiteral("damaged"));
    // An unknown status is stored as not applicable, and a key the catalogue does not have, as on
    // the next line, is ignored; neither turns up among the faults.
    vm->setMark(QStringLiteral("touch"), QStringLiteral("weird"));
    vm->setMark(QStringLiteral("nand"), QStringLiteral("damaged"));
    const QStringList lines = vm->hardwareReport().split(QLatin1Char('\n'));
    // A heading, 15 tests and the line of faults make 17, so the faults are at index 16. They
    // follow the catalogue's order: the speaker comes first although the microphone was marked
    // before it.
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines[2], QStringLiteral("Táctil: N/A"));
    EXPECT_EQ(lines[16], QStringLiteral("Fallos: Altavoz, Micrófono"));

    // Not in the loaded list of sheets, so the number itself is printed with a hash sign. After
    // searchJobs() sheet 302 is known and its own label is used; 0 means no sheet.
    vm->setJobId(777);
    auto context = vm->printContext(std::nullopt);
    EXPECT_EQ(context.jobNo, QStringLiteral("#777"));
    EXPECT_EQ(context.customer, QStringLiteral("\u2014"));
    EXPECT_EQ(vm->printTitle(std::nullopt), QStringLiteral("Inspección equipo"));
    awaitTask(vm->searchJobs());
    vm->setJobId(302);
    vm->setContactId(3);
    context = vm->printContext(std::nullopt);
    EXPECT_EQ(context.jobNo, QStringLiteral("JS-0302"));
    EXPECT_EQ(context.customer, QStringLiteral("Ana Pérez"));
    EXPECT_EQ(context.customerMobile, QStringLiteral("6000-1111"));
    vm->setJobId(0);
    EXPECT_EQ(vm->printContext(std::nullopt).jobNo, QStringLiteral("Sin hoja"));
}

TEST_F(PanicAnalyzerTest, MalformedFilesGoThroughOpenAndAnalyze)
{
    const QByteArray panic = PanicShop::samplePanic({"ANS2"}).toUtf8();
    // A little-endian byte order mark, then each byte followed by a zero byte. This is correct
    // UTF-16 as long as the sample is plain ASCII.
    QByteArray utf16("\xFF\xFE", 2);
    for (char c : panic)
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    struct Case {
        const char* name;
        QByteArray bytes;
        bool sent;        // reached the server
        const char* banner; // the refusal otherwise
    };
    // The first four differ in encoding, line ends or trailing zero bytes and must still be
    // recognised and sent. In "split.ips" a line break cuts the marker word in two, so it is
    // refused, and the empty file gets the message for an empty log.
    const Case cases[] = {
        {"latin1.ips", panic + "C\xE1mara \xE9", true, nullptr},
        {"utf16.ips", utf16, true, nullptr},
        {"crlf.ips", QByteArray(panic).replace("\n", "\r\n"), true, nullptr},
        {"nul.ips", panic + QByteArray(4, '\0'), true, nullptr},
        {"split.ips", "panic\nString iPhone", false, "El archivo no parece un panic de iPhone. Use un .ips del dispositivo (Analytics / panic-full)."},
        {"empty.ips", QByteArray(), false, "El registro de panic está vacío."},
    };
    vm->setContactId(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_folder.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        // The server's count runs on across the cases, so each one is judged by the difference.
        const int before = server.requestCount("POST", QStringLiteral("panic-analyzer/analyze"));
        awaitTask(vm->openFile(path));
        EXPECT_EQ(vm->filename(), QString::fromLatin1(c.name));
        awaitTask(vm->analyze());
        EXPECT_EQ(server.requestCount("POST", QStringLiteral("panic-analyzer/analyze")) - before, c.sent ? 1 : 0);
        if (c.sent)
            EXPECT_TRUE(vm->bannerOK());
        else
            EXPECT_EQ(vm->banner(), QString::fromUtf8(c.banner));
    }
    // The Latin-1 letters arrived intact.
    EXPECT_TRUE(server.requests("POST", QStringLiteral("panic-analyzer/analyze")).first().json().value("log_content")
                    .toString().endsWith(QStringLiteral("Cámara é")));
    // A FIFO and a folder open as empty logs without blocking; the name stays.
    const QString fifo = m_folder.filePath(QStringLiteral("panic.ips"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    awaitTask(vm->openFile(fifo));
    EXPECT_EQ(vm->filename(), QStringLiteral("panic.ips"));
    EXPECT_TRUE(vm->logText().isEmpty());
}

TEST_F(PanicAnalyzerTest, InspectionPrintsToACupsPdfQueue)
{
    PrivateCups cups;
    // A machine where the print service cannot run skips the test with the reason and does not
    // fail it.
    if (!cups.start())
        GTEST_SKIP() << "CUPS could not be started here: " << cups.skipReason().toStdString();
    PrintSettings& settings = PrintSettings::shared();
    // With the print panel on, the job would wait for someone to confirm it.
    settings.setShowInvoicePrintPanel(false);
    settings.setInvoicePrinter(QStringLiteral("TestPDF"));
    settings.setInvoicePaper(PrintPaperKind::a4);
    const QString title = vm->printTitle(std::nullopt);
    ASSERT_EQ(title, QStringLiteral("Inspección equipo"));
    // The PDF is looked up by a name made from the title, so the title is claimed before the
    // folder is cleared and searched.
    PdfTitleLock lock(title);
    ASSERT_TRUE(lock.held());
    const QDir dir(PrivateCups::pdfOutputFolder());
    // Removes output of earlier runs, which the search below could take for this one's. The
    // wildcards stand where the title has an accented letter and a blank, so the match does not
    // depend on how the queue writes them in the file name.
    for (const QString& old : dir.entryList({QStringLiteral("Inspecci*equipo*.pdf")}, QDir::Files))
        QFile::remove(dir.filePath(old));

    vm->setContactId(3);
    vm->seedHardware();
    vm->setMark(QStringLiteral("display"), QStringLiteral("damaged"));
    // Connected before printing starts, so that a job finishing quickly is not missed.
    QSignalSpy finished(&HTMLPrintJob::events(), &HTMLPrintJob::jobFinished);
    vm->printExam(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 60000));
    EXPECT_TRUE(finished.first().at(1).toBool()) << finished.first().at(2).toString().toStdString();
    QString pdf;
    // A finished job does not yet mean a finished file. The loop waits until the PDF exists and is
    // larger than 1000 bytes, so that an empty or barely started file is not read.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList found = dir.entryList({QStringLiteral("Inspecci*equipo*.pdf")}, QDir::Files);
            pdf = found.isEmpty() ? QString() : dir.filePath(found.first());
            return !pdf.isEmpty() && QFileInfo(pdf).size() > 1000;
        },
        60000));
    QProcess text;
    // The dash sends the text to standard output. The words are checked there because the layout
    // of the PDF may vary.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    text.waitForFinished(30000);
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("Ana Pérez"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Pantalla"))) << printed.toStdString();
    QFile::remove(pdf);
}

TEST_F(PanicAnalyzerTest, AControllerGoneMidReadStopsWaitingForIt)
{
    // The pane is rebuilt with its section: its reads must not stay open until
    // the server answers. The time limit is set far past the wait below, so
    // only the abort can end them in time.
    NetworkAccess::setIdleTimeoutOverride(600000);
    // The limit is global. A destructor puts it back even when one of the checks below leaves the
    // test early.
    struct RestoreLimit
    {
        ~RestoreLimit() { NetworkAccess::setIdleTimeoutOverride(std::nullopt); }
    } restore;
    // One reply that carries the fields of the different reads. It is held for 120 seconds, well
    // past the 20 seconds allowed for the abort.
    const QJsonObject late{{"success", true}, {"data", QJsonArray{}}, {"job_sheets", QJsonArray{}}};
    for (const char* path : {"panic-analyzer/status", "panic-analyzer/history", "panic-analyzer/job-sheets",
                             "panic-analyzer/history/:id"})
        server.on("GET", QString::fromLatin1(path), FakeBackend::Reply::json(late).delayed(120000));
    struct Case
    {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing. The controller is
        // passed in because each case builds a new one.
        QCoro::Task<> (*start)(PanicAnalyzerController&);
    };
    const Case cases[] = {
        {"status", [](PanicAnalyzerController& c) { return c.loadStatus(); }},
        {"history", [](PanicAnalyzerController& c) { return c.loadHistory(); }},
        {"job sheets", [](PanicAnalyzerController& c) { return c.searchJobs(); }},
        {"report", [](PanicAnalyzerController& c) { return c.openReport(7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vm = std::make_unique<PanicAnalyzerController>(*session);
        // Taken before the read starts, so that the growth shows its request has arrived.
        // Destroying the controller earlier would test a read that never left.
        const int before = int(server.requests().size());
        QCoro::Task<> read = c.start(*vm);
        ORBEL_TRY_VERIFY(int(server.requests().size()) > before);
        // The controller goes while its read is suspended. The task is held by the test and
        // outlives it, so it can still be asked whether it ended.
        vm.reset();
        ORBEL_TRY_VERIFY_WITH_TIMEOUT(read.isReady(), 20000);
        // The task has already ended, so this just collects its result. It is moved because a task
        // cannot be copied.
        awaitTask(std::move(read));
        // The network layer must have let go of the request as well, or the wait in TearDown would
        // have to deal with it.
        ORBEL_TRY_COMPARE(NetworkAccess::requestsUnderWay(), 0);
    }
}
