#include "SyncFixture.h"

#include "support/AwaitTask.h"
#include "support/QtWait.h"

#include "store/AppDatabase.h"
#include "store/SQLiteStore.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "sync/BulkIngest.h"
#include "backend/WriteOutcome.h"
#include "sync/PhotoUploader.h"
#include "sync/SyncRunContext.h"
#include "sync/SyncEngine.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QThread>
#include <QJsonDocument>
#include <QSemaphore>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <optional>
#include <thread>

using orbel::test::FakeBackend;
using namespace std::chrono_literals;

TEST_F(SyncFixture, FailedFiscalConfigurationKeepsTheStoredSettings)
{
    serveAccount();
    QSettings settings;
    settings.setValue("orbelpos_facturacion_enabled", true);
    settings.setValue("orbelpos_identity_code", "dgi");
    settings.setValue("orbelpos_tax_label_1", "RUC");
    settings.setValue("orbelpos_active_tax_name", "DGI · Panamá");
    m_server.on("GET", "fiscal/config", FakeBackend::Reply::json(QJsonObject{{"message", "caído"}}, 500));

    sync(QStringLiteral("bootstrap"));
    settle();
    EXPECT_TRUE(settings.value("orbelpos_facturacion_enabled").toBool());
    EXPECT_EQ(settings.value("orbelpos_identity_code").toString(), "dgi");
    EXPECT_EQ(settings.value("orbelpos_tax_label_1").toString(), "RUC");
    EXPECT_EQ(m_engine->fiscalLabel(), QStringLiteral("DGI · Panamá"));
    EXPECT_EQ(m_engine->fiscalCode(), QStringLiteral("RUC"));

    // A configuration that answers decides again.
    m_server.on("GET", "fiscal/config",
                FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"facturacion_enabled", "no"},
                                                                          {"fiscal_wait_enabled", false}}}}));
    sync(QStringLiteral("manual"));
    settle();
    EXPECT_FALSE(settings.value("orbelpos_facturacion_enabled").toBool());
    EXPECT_FALSE(settings.value("orbelpos_fiscal_wait_enabled").toBool());
    EXPECT_EQ(settings.value("orbelpos_identity_code").toString(), QString());
    // No profile and no business label: the tax name falls back to the rates.
    EXPECT_EQ(m_engine->fiscalLabel(), QStringLiteral("ITBMS"));
    EXPECT_EQ(m_engine->fiscalCode(), QStringLiteral("Nº fiscal"));
}

TEST_F(SyncFixture, ContactsCursorIsTheStartOfTheDownload)
{
    serveAccount();
    QList<QJsonObject> contacts;
    for (int i = 1; i <= 150; ++i) {
        contacts << contact(i, QStringLiteral("C%1").arg(i));
    }
    // Each page takes a minute of the clock: changes made meanwhile must be
    // asked for again next time. The cursor is two minutes before the
    // server's time of the first page (09:31).
    m_server.on("GET", "contactapi", [this, contacts](const FakeBackend::Request& r) {
        m_clock->advance(60s);
        return FakeBackend::pagedReply(contacts, r, 100);
    });
    sync(QStringLiteral("bootstrap"));
    settle();
    EXPECT_EQ(m_server.requestCount("GET", "contactapi"), 2);
    EXPECT_EQ(db().meta("contacts_updated_after"), QStringLiteral("2025-03-10 09:29:00"));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party"), 150);
}

TEST_F(SyncFixture, ProductsGoneOrNotForSaleStopBeingSellableAfterACompleteDownload)
{
    serveAccount();
    sync(QStringLiteral("bootstrap"));
    settle();
    ASSERT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 3);

    // A download that stops half way removes nothing.
    QList<QJsonObject> many;
    for (int i = 1; i <= 150; ++i) {
        many << product(i, QStringLiteral("P%1").arg(i), 100 + i, 1);
    }
    m_server.on("GET", "product", [many](const FakeBackend::Request& r) {
        if (r.queryValue("page") == QStringLiteral("2")) {
            return orbel::test::FakeBackend::Reply::json(QJsonObject{{"message", "fallo"}}, 500);
        }
        return FakeBackend::pagedReply(many, r, 100);
    });
    sync(QStringLiteral("manual"));
    settle();
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 100);

    // Product 2 is no longer for sale, 3 and the rest are gone.
    QJsonObject retired = product(2, "P2", 102, 1);
    retired.insert("not_for_selling", 1);
    m_server.onPaged("product", {product(1, "P1", 101, 1), retired}, 100);
    sync(QStringLiteral("manual"));
    settle();
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 1);
    EXPECT_EQ(integer("SELECT variation_id FROM ob_sku"), 101);
}

namespace {

// A photo queued for upload to record `serverId` of `entity`, its file
// written at `path` unless `writeFile` is false.
void queuePhotoUpload(const QString& session, const QString& path, qint64 serverId, const char* entity,
                      const QString& originalName, const char* mime = "image/jpeg", bool writeFile = true)
{
    if (writeFile) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
    }
    AppDatabase::shared().store()->run(
        QStringLiteral("INSERT INTO ob_adjunto(session_id,local_path,server_id,status,created_at,entity_type,"
                       "original_name,mime_type) VALUES(?,?,?,'queued','2025-03-10',?,?,?)"),
        {session, path, serverId, QString::fromLatin1(entity), originalName, QString::fromLatin1(mime)});
}

} // namespace

// A path is the photo folder's by its name first: one named elsewhere (a
// network path that may hang) is refused whatever it leads to, and one named
// inside is refused when it leads out or is no file.
TEST(PhotoFolder, APathIsInsideByItsNameAndByWhatItLeadsTo)
{
    const QString folder = PhotoUploader::photoFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    QTemporaryDir outside;
    const QString own = folder + "/dentro.jpg";
    const QString away = outside.filePath("fuera.jpg");
    for (const QString& file : {own, away}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpg");
    }
    ASSERT_TRUE(QFile::link(own, outside.filePath("atajo.jpg")));
    ASSERT_TRUE(QFile::link(away, folder + "/salida.jpg"));
    const auto cleanup = qScopeGuard([&] {
        for (const char* name : {"/dentro.jpg", "/salida.jpg"})
            QFile::remove(folder + QLatin1String(name));
    });
    struct Case {
        QString path;
        bool inside;
    };
    const Case cases[] = {
        {own, true},
        {folder + "/./dentro.jpg", true},
        {outside.filePath("atajo.jpg"), false}, // named elsewhere, leads inside
        {folder + "/salida.jpg", false},        // named inside, leads out
        {folder + "/../MobilePhotos/dentro.jpg", true},
        {folder + "/../dentro.jpg", false},
        {folder + "/falta.jpg", false},
        {folder, false},
        {folder + "x/dentro.jpg", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhotoUploader::isInsidePhotoFolder(c.path), c.inside) << c.path.toStdString();
}

TEST_F(SyncFixture, PhoneFileNamesAreReducedAndOnlyOwnFilesDeleted)
{
    serveAccount();
    sync(QStringLiteral("bootstrap"));
    settle();
    m_server.clearRequests();
    m_server.on("POST", "expense/:id/attachments", FakeBackend::Reply::json(QJsonObject{{"ok", true}}));
    m_server.on("POST", "job-sheet/:id/upload-images", FakeBackend::Reply::json(QJsonObject{{"ok", true}}));

    QDir().mkpath(PhotoUploader::photoFolder());
    const QString own = PhotoUploader::photoFolder() + "/a1.jpg";
    const QString repairPhoto = PhotoUploader::photoFolder() + "/r1.jpg";
    QTemporaryDir elsewhere;
    const QString foreign = elsewhere.filePath("keep.pdf");
    queuePhotoUpload("s1", own, 7, "expense", "../../home/user/.ssh/id_rsa\"\r\nX: y");
    queuePhotoUpload("s2", foreign, 7, "expense", "recibo.pdf", "application/pdf");
    queuePhotoUpload("s3", repairPhoto, 42, "repair", "foto.jpg");
    queuePhotoUpload("s4", PhotoUploader::photoFolder() + "/missing.jpg", 7, "expense", "x.jpg", "image/jpeg", false);
    run("INSERT INTO ob_adjunto(session_id,local_path,status,created_at,entity_type) VALUES('s5','/tmp/unbound.jpg','queued','x','expense')");

    sync(QStringLiteral("manual"));

    const auto uploads = m_server.requests("POST", "expense/7/attachments");
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_TRUE(uploads[0].body.contains("name=\"attachments[]\"; filename=\"id_rsaX: y\""))
        << uploads[0].body.left(300).toStdString();
    EXPECT_FALSE(uploads[0].body.contains(".ssh"));
    const auto repair = m_server.requests("POST", "job-sheet/42/upload-images");
    ASSERT_EQ(repair.size(), 1);
    EXPECT_TRUE(repair[0].body.contains("name=\"images[]\"; filename=\"r1.jpg\""));

    EXPECT_FALSE(QFile::exists(own));
    EXPECT_FALSE(QFile::exists(repairPhoto));
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_adjunto WHERE status='synced'"), 3);
    EXPECT_EQ(text("SELECT last_error FROM ob_adjunto WHERE session_id='s4'"), QStringLiteral("Archivo local no disponible"));
    EXPECT_EQ(text("SELECT status FROM ob_adjunto WHERE session_id='s5'"), "queued");
}

// A photo the server refused inside a 200 is no upload: it stays here with
// the server's words and goes again; one that may have arrived (a 503 after
// the server stored it) is not sent again by itself, and its file stays.
using PhotoUploadTest = BootstrappedSyncFixture;

TEST_F(PhotoUploadTest, APhotoRefusedOrThatMayHaveArrivedStaysHereAndIsNeverSentTwice)
{
    m_server.on("POST", "expense/:id/attachments",
                FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Formato de archivo no admitido"}}));
    m_server.on("POST", "job-sheet/:id/upload-images",
                FakeBackend::Reply::json(QJsonObject{{"message", "Service Unavailable"}}, 503));

    QDir().mkpath(PhotoUploader::photoFolder());
    const QString refused = PhotoUploader::photoFolder() + "/rechazada.jpg";
    const QString unsure = PhotoUploader::photoFolder() + "/dudosa.jpg";
    queuePhotoUpload("r1", refused, 7, "expense", "rechazada.jpg");
    queuePhotoUpload("u1", unsure, 42, "repair", "dudosa.jpg");

    for (int run = 0; run < 2; ++run)
        sync(QStringLiteral("manual"));

    EXPECT_EQ(m_server.requestCount("POST", "expense/7/attachments"), 2);
    EXPECT_EQ(text("SELECT status FROM ob_adjunto WHERE session_id='r1'"), "failed");
    EXPECT_EQ(text("SELECT last_error FROM ob_adjunto WHERE session_id='r1'"), "Formato de archivo no admitido");
    EXPECT_EQ(m_server.requestCount("POST", "job-sheet/42/upload-images"), 1);
    EXPECT_EQ(text("SELECT last_error FROM ob_adjunto WHERE session_id='u1'"), WriteOutcome::mayHaveArrivedText());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_adjunto WHERE status='synced'"), 0);
    EXPECT_TRUE(QFile::exists(refused));
    EXPECT_TRUE(QFile::exists(unsure));
}

TEST(PhotoUploaderNames, SafeBaseName)
{
    EXPECT_EQ(PhotoUploader::safeBaseName("IMG_1.HEIC"), "IMG_1.HEIC");
    EXPECT_EQ(PhotoUploader::safeBaseName("..\\..\\win\\x.pdf"), "x.pdf");
    EXPECT_EQ(PhotoUploader::safeBaseName("/etc/"), "");
    EXPECT_EQ(PhotoUploader::safeBaseName(".."), "");
    EXPECT_EQ(PhotoUploader::safeBaseName(".hidden"), "hidden");
}

TEST_F(SyncFixture, PagesQueuedAtAnAccountSwitchStayInTheirOwnAccount)
{
    serveAccount();
    sync(QStringLiteral("bootstrap"));
    settle();
    ASSERT_TRUE(m_engine->bootstrapReady());
    m_server.onPaged("contactapi", {contact(77, "Nueva")}, 100);

    // Hold the ingest queue so that the run's pages wait on it (and the run
    // with them: it ends with its pages stored).
    QSemaphore gate;
    m_engine->ingestQueue().start([&gate] { gate.acquire(); });
    m_server.clearRequests();
    QCoro::Task<> launch = m_engine->syncNow(QStringLiteral("launch"));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(m_server.requestCount("GET", "contactapi") >= 1, 20000);
    // The answer is read and its page queued.
    QTest::qWait(300);
    ASSERT_EQ(integer("SELECT COUNT(*) FROM ob_party WHERE id=77"), 0);

    QTimer::singleShot(0, [&gate] { gate.release(); });
    orbel::test::awaitTask(m_engine->prepareForAccountSwitch());
    orbel::test::awaitTask(std::move(launch));
    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::idle);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party WHERE id=77"), 1);

    db().activateScope(m_server.baseUrl(), QStringLiteral("otra"), 1);
    m_engine->accountDidChange();
    EXPECT_FALSE(m_engine->bootstrapReady());
    EXPECT_EQ(m_engine->progressDetail(), QStringLiteral("Cargando catálogo, contactos y sucursales…"));
    orbel::test::awaitTask(m_engine->drainIngest());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket"), 0);
}

TEST_F(SyncFixture, ARequestDuringAnAccountSwitchWritesNothingIntoTheNextAccount)
{
    serveAccount();
    // A run of the leaving account is in flight when the switch starts.
    QCoro::Task<> leaving = m_engine->syncNow(QStringLiteral("launch"));
    ASSERT_TRUE(m_engine->isRunning());

    // As that run ends, a queued request (the connection coming back, a sale
    // asking to be sent) reaches the engine before the switch is over.
    std::optional<QCoro::Task<>> late;
    const QMetaObject::Connection hook = QObject::connect(m_engine.get(), &SyncEngine::runEnded, [&] {
        if (!late) {
            late.emplace(m_engine->syncNow(QStringLiteral("network")));
        }
    });
    orbel::test::awaitTask(m_engine->prepareForAccountSwitch());
    QObject::disconnect(hook);
    ASSERT_TRUE(late.has_value());
    EXPECT_FALSE(m_engine->isRunning());

    // The session swaps the store at once; whatever the late request did must
    // not land in the next account.
    db().activateScope(m_server.baseUrl(), QStringLiteral("otra"), 1);
    m_engine->accountDidChange();
    orbel::test::awaitTask(std::move(*late));
    orbel::test::awaitTask(std::move(leaving));
    settle();
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 0);
    EXPECT_FALSE(db().meta(QStringLiteral("bootstrap_complete")));
    EXPECT_FALSE(m_engine->bootstrapReady());
}

// The splash asks for the first download of an account whose store is
// still moving into place (a copy set aside, a sign-in): the request is not
// lost, the download runs once the next account is in place.
TEST_F(SyncFixture, AFirstDownloadAskedDuringAnAccountSwitchRunsAfterIt)
{
    serveAccount();
    sync(QStringLiteral("bootstrap"));
    settle();
    ASSERT_TRUE(m_engine->bootstrapReady());

    // The switch waits for the ingest queue; the splash asks meanwhile.
    QSemaphore gate;
    m_engine->ingestQueue().start([&gate] { gate.acquire(); });
    QTimer::singleShot(0, [this, &gate] {
        m_engine->syncNow(QStringLiteral("bootstrap"));
        gate.release();
    });
    // The next account's store goes in place as soon as the switch returns,
    // as the session does it.
    const auto switchAccount = [](SyncEngine* engine, AppDatabase* store, QUrl base) -> QCoro::Task<> {
        QCoro::Task<> switching = engine->prepareForAccountSwitch();
        co_await std::move(switching);
        store->activateScope(base, QStringLiteral("otra"), 1);
        engine->accountDidChange();
    };
    orbel::test::awaitTask(switchAccount(m_engine.get(), &db(), m_server.baseUrl()));
    ORBEL_TRY_VERIFY_WITH_TIMEOUT(m_engine->bootstrapReady() && !m_engine->isRunning(), 30000);
    EXPECT_EQ(db().activeScopeID().contains(QStringLiteral("otra")), true);
    settle();
    EXPECT_GT(integer("SELECT COUNT(*) FROM ob_sku"), 0);
}

TEST_F(SyncFixture, StatusTextsAndMeter)
{
    EXPECT_EQ(m_engine->statusText(), QStringLiteral("Sin sincronizar"));
    m_engine->beginStage(QStringLiteral("splash.step.products"), 0.10, 0.52);
    EXPECT_EQ(m_engine->phaseText(), QStringLiteral("Catálogo de productos"));
    m_engine->markPage(1, 3, 100);
    EXPECT_NEAR(m_engine->progress(), 0.10 + 0.52 / 3, 1e-9);
    EXPECT_EQ(m_engine->progressDetail(), QStringLiteral("Página 1 de 3 · 100 registros"));
    m_engine->markPage(5, 0, 0);
    EXPECT_NEAR(m_engine->progress(), 0.62, 1e-9);
    EXPECT_EQ(m_engine->progressDetail(), QStringLiteral("Página 1 de 1"));
    EXPECT_EQ(m_engine->progressPercent(), 62);
    EXPECT_EQ(SyncEngine::dayBefore("2024-03-01"), "2024-02-29");
    EXPECT_EQ(SyncEngine::dayBefore("ayer"), "ayer");
    EXPECT_EQ(SyncEngine::contactDisplayName(QJsonObject{{"first_name", "  Ana "}, {"last_name", ""}}, 3), "Ana");
    EXPECT_EQ(SyncEngine::contactDisplayName(QJsonObject{}, 17), "Contacto 17");
}

TEST_F(SyncFixture, ContactsStoredBeforeADownloadFailsReachTheSideFile)
{
    serveAccount();
    QList<QJsonObject> contacts;
    for (int i = 1; i <= 150; ++i) {
        contacts << contact(i, QStringLiteral("Cliente %1").arg(i));
    }
    m_server.on("GET", "contactapi", [contacts](const orbel::test::FakeBackend::Request& request) {
        if (request.queryValue(QStringLiteral("page")) == QStringLiteral("2")) {
            return orbel::test::FakeBackend::Reply::json(QJsonObject{{"message", "fallo"}}, 500);
        }
        return orbel::test::FakeBackend::pagedReply(contacts, request, 100);
    });
    const std::shared_ptr<SQLiteStore> store = db().store();
    QString base = store->filename();
    base.truncate(base.lastIndexOf(QLatin1Char('.')));
    const QString sideFile = store->directory() + QLatin1Char('/') + base + QStringLiteral("-party.json");
    QFile::remove(sideFile);

    sync(QStringLiteral("bootstrap"));
    orbel::test::awaitTask(m_engine->drainIngest());
    EXPECT_FALSE(m_engine->bootstrapReady());
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party"), 100);
    QFile file(sideFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).array().size(), 100);
}

TEST_F(SyncFixture, ServerNumbersThatAreNotNumbersAndUnpageableRepliesEndSafely)
{
    serveAccount();
    // Texts strtod would read as infinite, not-a-number or hexadecimal.
    const auto variation = [](qint64 id, const char* price, const char* qty) {
        QJsonObject product = SyncFixture::product(id, QStringLiteral("Raro %1").arg(id), id * 10, 0);
        QJsonObject line{{"id", id * 10}, {"name", "DUMMY"}, {"sell_price_inc_tax", price}, {"default_sell_price", "4.5"},
                         {"variation_location_details", QJsonArray{QJsonObject{{"qty_available", qty}}}}};
        product["product_variations"] = QJsonArray{QJsonObject{{"variations", QJsonArray{line}}}};
        return product;
    };
    const QJsonArray page{variation(1, "inf", "nan"), variation(2, "1e400", "0x10"), variation(3, "NaN", "-Infinity")};
    // A page size of 0, and a last page before the page asked for: both
    // would keep a pager asking forever. Five pages at most, to end the test
    // if it does.
    auto served = std::make_shared<int>(0);
    m_server.on("GET", "product", [page, served](const FakeBackend::Request& request) {
        const int asked = request.queryValue("page").value_or("1").toInt();
        if (++*served > 5)
            return FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{}}});
        return FakeBackend::Reply::json(QJsonObject{
            {"data", page}, {"meta", QJsonObject{{"current_page", asked}, {"per_page", 0}, {"last_page", asked - 1}}}});
    });

    sync(QStringLiteral("bootstrap"));
    settle();
    EXPECT_EQ(m_server.requestCount("GET", "product"), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku WHERE variation_id IN (10,20,30)"), 3);
    // Every stored amount is a finite number: the unreadable texts fell back
    // to the next price the reply gives, or to nothing.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku WHERE price != price OR qty != qty OR abs(price) > 1e300 "
                      "OR abs(qty) > 1e300"),
              0);
    EXPECT_EQ(real("SELECT price FROM ob_sku WHERE variation_id=10"), 4.5);
    EXPECT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=20"), 0);
}

// Sales refused by the store (a failing statement) while the ingest thread
// writes catalogue pages on the same connection: each side's transaction
// keeps its own statements. A refused sale leaves nothing, and every listed
// product stays after the sweep.
TEST_F(SyncFixture, ARefusedSaleUndoesNothingTheIngestWritesMeanwhile)
{
    constexpr int kPages = 40;
    QList<QList<QJsonObject>> pages;
    for (int p = 0; p < kPages; ++p) {
        QList<QJsonObject> page;
        for (int i = 1; i <= 100; ++i) {
            const int id = p * 100 + i;
            page << product(id, QStringLiteral("P%1").arg(id), 100'000 + id, 5);
        }
        pages << page;
    }
    run("CREATE TRIGGER refuse_bad BEFORE INSERT ON ob_spool WHEN new.uuid LIKE 'bad-%' "
        "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    CatalogItem sold;
    sold.productId = 1;
    sold.variationId = 100'001;
    sold.name = QStringLiteral("P1");
    sold.enableStock = true;
    QList<AppDatabase::SaleLine> lines;
    for (int i = 0; i < 30; ++i) {
        lines.append({sold, 1});
    }

    BulkIngest& ingest = static_cast<SyncRunContext&>(*m_engine).ingest();
    ingest.beginFullProductPass(true);
    QList<QFuture<void>> written;
    for (const QList<QJsonObject>& page : std::as_const(pages)) {
        written << ingest.submit(BulkIngest::Kind::products, page);
    }
    int refused = 0;
    while (std::any_of(written.begin(), written.end(), [](const QFuture<void>& f) { return !f.isFinished(); })) {
        EXPECT_FALSE(db().insertSale(QStringLiteral("bad-%1").arg(refused), QStringLiteral("X%1").arg(refused), 1,
                                     std::nullopt, 1, QStringLiteral("{}"), lines));
        ++refused;
    }
    for (QFuture<void>& f : written) {
        f.waitForFinished();
    }
    ingest.finishFullProductPass(true).waitForFinished();

    EXPECT_GT(refused, 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket_line"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), kPages * 100);
}

// Plain writes of the main thread (outbox rows, settings, sales) while a
// background thread caches server sales, some of which the store refuses
// (their savepoint rolls back), and the ingest writes catalogue pages: every
// main-thread row survives, no refused sale stays, and all writers finish.
TEST_F(SyncFixture, MainThreadWritesSurviveABackgroundTransactionThatRollsBack)
{
    run("CREATE TRIGGER refuse_bad_copy BEFORE INSERT ON ob_ticket WHEN new.invoice_no LIKE 'BAD%' "
        "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    QList<AppDatabase::ServerSaleCopy> copies;
    for (int i = 1; i <= 12; ++i) {
        AppDatabase::ServerSaleCopy copy;
        copy.id = 5000 + i;
        copy.invoiceNo = (i % 3 == 0 ? QStringLiteral("BAD%1") : QStringLiteral("S%1")).arg(i);
        copy.contactName = QStringLiteral("Cliente");
        copy.total = i;
        copy.date = QStringLiteral("2026-12-01 10:00:00");
        copy.raw = sale(copy.id, copy.invoiceNo);
        copies << copy;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> cached{0};
    std::thread background([&] {
        while (!stop.load()) {
            // A changed total each round, so every sale is written again.
            for (AppDatabase::ServerSaleCopy& copy : copies)
                copy.total += 1;
            db().cacheRemoteSales(copies);
            ++cached;
        }
    });
    // Settings, contacts (the caches' lock) and searches (which fold the
    // index's log) from yet another thread.
    std::thread settings([&] {
        for (int i = 0; !stop.load(); ++i) {
            db().setMeta(QStringLiteral("bg_key_%1").arg(i % 50), QString::number(i));
            LocalContact contact;
            contact.id = 900 + i % 20;
            contact.name = QStringLiteral("Cliente %1").arg(i);
            contact.type = QStringLiteral("customer");
            db().upsertContact(contact, std::nullopt);
            db().searchCatalog(QStringLiteral("P1"), 5);
        }
    });

    BulkIngest& ingest = static_cast<SyncRunContext&>(*m_engine).ingest();
    QList<QFuture<void>> written;
    for (int p = 0; p < 10; ++p) {
        QList<QJsonObject> page;
        for (int i = 1; i <= 100; ++i) {
            const int id = p * 100 + i;
            page << product(id, QStringLiteral("P%1").arg(id), 100'000 + id, 5);
        }
        written << ingest.submit(BulkIngest::Kind::products, page);
    }

    CatalogItem sold;
    sold.productId = 1;
    sold.variationId = 100'001;
    sold.name = QStringLiteral("P1");
    constexpr int kRows = 400;
    for (int i = 0; i < kRows; ++i) {
        EXPECT_TRUE(db().enqueueOutbox(QStringLiteral("keep-%1").arg(i), QStringLiteral("contact_create"),
                                       QStringLiteral("{\"n\":%1}").arg(i)));
        db().setMeta(QStringLiteral("main_key_%1").arg(i), QString::number(i));
        if (i % 20 == 0) {
            EXPECT_TRUE(db().insertSale(QStringLiteral("sale-%1").arg(i), QStringLiteral("L%1").arg(i), 1, std::nullopt,
                                        2, QStringLiteral("{}"), {{sold, 1}}));
        }
        if (i % 40 == 0 && db().claimOutbox(QStringLiteral("keep-%1").arg(i)))
            db().markOutboxAcked(QStringLiteral("keep-%1").arg(i), std::nullopt, std::nullopt);
    }
    while (cached.load() < 3)
        std::this_thread::sleep_for(1ms);
    stop = true;
    background.join();
    settings.join();
    for (QFuture<void>& f : written)
        f.waitForFinished();

    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_spool WHERE uuid LIKE 'keep-%'"), kRows);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_spool WHERE uuid LIKE 'keep-%' AND status='acked'"), kRows / 40);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_kv WHERE key LIKE 'main_key_%'"), kRows);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket WHERE uuid LIKE 'sale-%'"), kRows / 20);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_spool WHERE uuid LIKE 'sale-%'"), kRows / 20);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket WHERE invoice_no LIKE 'BAD%'"), 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_ticket WHERE invoice_no LIKE 'S%'"), 8);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 1000);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_party WHERE id BETWEEN 900 AND 919"), 20);
}

// The account switches while the sweep that ends a full product pass waits
// for the store's write lock: the sweep looks at the account again under the
// lock and removes nothing, as every other job of the ingest does.
TEST_F(SyncFixture, TheSweepChecksItsAccountUnderTheWriteLock)
{
    BulkIngest& ingest = static_cast<SyncRunContext&>(*m_engine).ingest();
    ingest.beginFullProductPass(true);
    ingest.submit(BulkIngest::Kind::products, {product(1, QStringLiteral("Uno"), 101, 5), product(2, QStringLiteral("Dos"), 102, 5)})
        .waitForFinished();
    ingest.finishFullProductPass(true).waitForFinished();
    ASSERT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 2);

    // The next pass lists only the first.
    ingest.beginFullProductPass(true);
    ingest.submit(BulkIngest::Kind::products, {product(1, QStringLiteral("Uno"), 101, 5)}).waitForFinished();
    QFuture<void> finished;
    {
        QMutexLocker held(&db().writeTransactionMutex());
        finished = ingest.finishFullProductPass(true);
        // The sweep has come to the lock.
        QThread::msleep(300);
        // What an account switch does to the queued work.
        ingest.discardQueued();
    }
    finished.waitForFinished();
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_sku"), 2);
}
