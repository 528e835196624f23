#include "SyncFixture.h"

#include "support/AwaitTask.h"
#include "support/EndSyncWork.h"
#include "support/QtWait.h"
#include "support/WriteFates.h"

#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "sync/ConnectivityMonitor.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

using orbel::test::FakeBackend;
using namespace std::chrono_literals;

namespace {

QJsonObject saleBody(const QString& invoice, qint64 variation = 0, double qty = 0)
{
    QJsonArray products;
    if (variation) {
        products.append(QJsonObject{{"variation_id", variation}, {"quantity", qty}});
    }
    return QJsonObject{{"sells", QJsonArray{QJsonObject{{"invoice_no", invoice}, {"products", products}}}}};
}

QString invoiceOf(const FakeBackend::Request& r)
{
    return r.json().value("sells").toArray().first().toObject().value("invoice_no").toString();
}

CatalogItem stockItem(qint64 variation, double qty)
{
    CatalogItem item;
    item.productId = variation;
    item.variationId = variation;
    item.name = QStringLiteral("Cable");
    item.qty = qty;
    item.enableStock = true;
    item.price = 5;
    return item;
}

} // namespace

using PushFixture = BootstrappedSyncFixture;

TEST_F(PushFixture, BusySecondSaleLeavesTheThirdForTheNextSync)
{
    // A 429 turns the request away before the server reads it (a 503 may
    // come after it stored the sale: that one is looked for, see below).
    m_server.on("POST", "sell", [](const FakeBackend::Request& r) {
        if (invoiceOf(r) == "F-2") {
            return FakeBackend::Reply::json(QJsonObject{}, 429);
        }
        return FakeBackend::Reply::json(QJsonObject{{"id", 900}, {"invoice_no", invoiceOf(r)}});
    });
    enqueue("s-1", "sell", saleBody("F-1"));
    enqueue("s-2", "sell", saleBody("F-2"));
    enqueue("s-3", "sell", saleBody("F-3"));
    sync(QStringLiteral("after-sale"));

    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='s-1'"), "acked");
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='s-2'"), "queued");
    EXPECT_EQ(integer("SELECT attempts FROM ob_spool WHERE uuid='s-2'"), 1);
    const QString busy = text("SELECT last_error FROM ob_spool WHERE uuid='s-2'");
    EXPECT_FALSE(busy.contains(QStringLiteral("busy:"))) << busy.toStdString();
    EXPECT_EQ(db().pendingSyncItems().last().reason, QStringLiteral("El servidor estaba ocupado."));
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='s-3'"), "queued");
    EXPECT_EQ(integer("SELECT attempts FROM ob_spool WHERE uuid='s-3'"), 0);
    EXPECT_EQ(m_server.requestCount("POST", "sell"), 2);
    EXPECT_TRUE(m_clock->pauses().contains(6000ms));
    EXPECT_EQ(m_engine->pendingOutbox(), 2);
}

TEST_F(PushFixture, AFailingRowIsTakenOncePerPushAndGivenUpAfterItsNinthTry)
{
    m_server.on("POST", "sell", [](const FakeBackend::Request& r) {
        if (invoiceOf(r) == "OK") {
            return FakeBackend::Reply::json(QJsonObject{{"id", 5}});
        }
        // Not taken (the server gave up reading the request): tried again.
        return FakeBackend::Reply::json(QJsonObject{{"message", "Caja cerrada"}}, 408);
    });
    const qint64 veteran = enqueue("s-8", "sell", saleBody("BAD-8"));
    run("UPDATE ob_spool SET attempts=8 WHERE id=?", {veteran});
    const qint64 seventh = enqueue("s-7", "sell", saleBody("BAD-7"));
    run("UPDATE ob_spool SET attempts=7 WHERE id=?", {seventh});
    enqueue("s-ok", "sell", saleBody("OK"));
    enqueue("s-list", "sell", QJsonObject{}); // replaced below by a JSON list
    run("UPDATE ob_spool SET payload='[1,2]' WHERE uuid='s-list'");

    sync(QStringLiteral("after-sale"));

    // One try each, the younger rows still sent: the push does not loop.
    EXPECT_EQ(m_server.requestCount("POST", "sell"), 3);
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='s-8'"), "failed");
    EXPECT_EQ(integer("SELECT attempts FROM ob_spool WHERE uuid='s-8'"), 9);
    EXPECT_EQ(text("SELECT last_error FROM ob_spool WHERE uuid='s-8'"), "Caja cerrada");
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='s-7'"), "queued");
    EXPECT_EQ(integer("SELECT attempts FROM ob_spool WHERE uuid='s-7'"), 8);
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='s-ok'"), "acked");
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='s-list'"), "failed");
    EXPECT_EQ(text("SELECT last_error FROM ob_spool WHERE uuid='s-list'"), QStringLiteral("Payload inválido"));

    // A failed row is still sent by later syncs.
    sync(QStringLiteral("retry-item"));
    EXPECT_EQ(m_server.requestCount("POST", "sell"), 5);
    EXPECT_EQ(integer("SELECT attempts FROM ob_spool WHERE uuid='s-8'"), 10);
}

// A row that only waits for the server (nothing answers, or it is busy) is
// never given up, however many tries it has had: the sync pane and the sales
// list, which read its status, call it waiting, not "Error". One an earlier
// run gave up goes back to waiting when the failure is only the connection.
TEST_F(PushFixture, ARowOnlyWaitingForTheServerIsNeverGivenUp)
{
    m_server.on("POST", "sell", FakeBackend::Reply::json(QJsonObject{}, 429));
    const qint64 busy = enqueue("s-busy", "sell", saleBody("F-B"));
    run("UPDATE ob_spool SET attempts=12 WHERE id=?", {busy});
    sync(QStringLiteral("after-sale"));
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='s-busy'"), "queued");

    const qint64 away = enqueue("s-away", "sell", saleBody("F-A"));
    run("UPDATE ob_spool SET attempts=12, status='failed' WHERE id=?", {away});
    run("UPDATE ob_ticket SET status='failed' WHERE uuid='s-away'");
    // The server goes away: its address refuses every connection.
    m_server.goAway();
    QTest::qWait(50);
    orbel::test::awaitTask(m_engine->sendOutboxRow(QStringLiteral("s-away"), QStringLiteral("tok-1")));
    EXPECT_EQ(integer("SELECT attempts FROM ob_spool WHERE uuid='s-away'"), 13);
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='s-away'"), "queued");
    for (const AppDatabase::PendingSyncItem& item : db().pendingSyncItems()) {
        SCOPED_TRACE(item.uuid.toStdString());
        EXPECT_NE(item.statusLabel, QStringLiteral("Error"));
    }
}

TEST_F(PushFixture, EveryOutboxKindIsSentWithItsBody)
{
    const QJsonObject expense{{"expense_title", "Luz"}, {"final_total", 20}};
    const QJsonObject job{{"device", "iPhone"}};
    const struct {
        const char* kind;
        QJsonObject payload;
        QByteArray method;
        QString path;
        QJsonObject body;
    } cases[] = {
        {"sell_update", {{"id", 44}, {"sell", QJsonObject{{"final_total", 9}}}}, "PUT", "sell/44", {{"final_total", 9}}},
        {"sell_update", {{"final_total", 3}}, "PUT", "sell/0", {{"final_total", 3}}},
        {"expense_create", {{"expense", expense}}, "POST", "expense", expense},
        {"expense_update", {{"id", 7}, {"expense", expense}}, "PUT", "expense/7", expense},
        {"expense_update", {{"expense", expense}}, "POST", "expense", expense},
        {"purchase_create", {{"purchase", QJsonObject{{"ref_no", "P-1"}}}}, "POST", "purchase",
         {{"purchases", QJsonArray{QJsonObject{{"ref_no", "P-1"}}}}}},
        {"repair_create", {{"job", job}, {"temp_id", -3}}, "POST", "repair/job-sheets", job},
        {"repair_update", {{"id", 88}, {"job", job}}, "PUT", "job-sheet/88", job},
        {"repair_update", {{"job", job}}, "POST", "repair/job-sheets", job},
        {"repair_signature", {{"id", 42}, {"signature", "data:image/png;base64,AAA"}}, "POST", "job-sheet/42/signature",
         {{"signature", "data:image/png;base64,AAA"}}},
        {"sell", saleBody("F-77"), "POST", "sell", saleBody("F-77")},
    };
    m_server.on("*", "*", [](const FakeBackend::Request&) {
        return FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 31}}}});
    });
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        m_server.clearRequests();
        const QString uuid = QStringLiteral("row-%1").arg(++n);
        enqueue(uuid, QString::fromLatin1(c.kind), c.payload);
        sync(QStringLiteral("after-sale"));
        const auto sent = m_server.requests(c.method, c.path);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().json(), c.body);
        EXPECT_EQ(sent.first().bearerToken(), QStringLiteral("tok-1"));
        EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid=?", {uuid}), "acked");
    }
    // The signature row re-reads its job sheet; the expense is stored locally.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_gasto WHERE server_id=31"), 1);
}

TEST_F(PushFixture, SignatureWithoutImageFailsLocally)
{
    enqueue("sig", "repair_signature", QJsonObject{{"id", 42}});
    sync(QStringLiteral("after-sale"));
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='sig'"), "queued");
    EXPECT_EQ(text("SELECT last_error FROM ob_spool WHERE uuid='sig'"), QStringLiteral("Firma local inválida"));
    EXPECT_EQ(m_server.requestCount("POST", "job-sheet/42/signature"), 0);
}

TEST_F(PushFixture, OfflineSaleOfTheLastUnitIsSent)
{
    db().upsertCatalogItem(stockItem(700, 1), std::nullopt);
    ASSERT_TRUE(db().insertSale("last", "F-L", 1, std::nullopt, 5,
                                QString::fromUtf8(QJsonDocument(saleBody("F-L", 700, 1)).toJson()),
                                {{stockItem(700, 1), 1}}));
    ASSERT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=700"), 0);
    m_server.on("POST", "sell", FakeBackend::Reply::json(QJsonObject{{"id", 321}, {"invoice_no", "F-L"}}));

    sync(QStringLiteral("after-sale"));
    EXPECT_EQ(m_server.requestCount("POST", "sell"), 1);
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='last'"), "acked");
    EXPECT_EQ(text("SELECT status FROM ob_ticket WHERE uuid='last'"), "synced");
    EXPECT_EQ(integer("SELECT server_id FROM ob_ticket WHERE uuid='last'"), 321);
}

TEST_F(PushFixture, SaleBeyondLocalStockIsRejectedAndGivesItsStockBack)
{
    db().upsertCatalogItem(stockItem(701, 1), std::nullopt);
    ASSERT_TRUE(db().insertSale("short", "F-S", 1, std::nullopt, 15,
                                QString::fromUtf8(QJsonDocument(saleBody("F-S", 701, 3)).toJson()),
                                {{stockItem(701, 1), 3}}));
    ASSERT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=701"), -2);

    sync(QStringLiteral("after-sale"));
    EXPECT_EQ(m_server.requestCount("POST", "sell"), 0);
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='short'"), "rejected");
    EXPECT_EQ(text("SELECT status FROM ob_ticket WHERE uuid='short'"), "rejected");
    EXPECT_EQ(text("SELECT last_error FROM ob_spool WHERE uuid='short'"),
              QStringLiteral("Factura F-S: Cable fuera de inventario (disponible 1, pedido 3). Debe registrar una "
                             "compra y reponer stock."));
    EXPECT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=701"), 1);
}

TEST_F(PushFixture, ServerStockRefusalRejectsTheSaleAndGivesItsStockBack)
{
    db().upsertCatalogItem(stockItem(702, 5), std::nullopt);
    ASSERT_TRUE(db().insertSale("refused", "F-R", 1, std::nullopt, 10,
                                QString::fromUtf8(QJsonDocument(saleBody("F-R", 702, 2)).toJson()),
                                {{stockItem(702, 5), 2}}));
    m_server.on("POST", "sell", FakeBackend::Reply::json(QJsonObject{{"message", "No hay stock suficiente"}}, 422));

    sync(QStringLiteral("after-sale"));
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='refused'"), "rejected");
    EXPECT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=702"), 5);

    // Retried by hand and refused again: the stock came back once already.
    for (int retry = 0; retry < 3; ++retry) {
        SCOPED_TRACE(retry);
        db().retryOutbox(QStringLiteral("refused"));
        m_clock->clearPauses();
        sync(QStringLiteral("retry"));
        EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='refused'"), "rejected");
        EXPECT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=702"), 5);
    }
    EXPECT_EQ(m_server.requestCount("POST", "sell"), 4);
}

// An edited sale queued from the counter: one line added at the counter
// took stock, the line loaded from the stored sale took none. Refused by the
// server, it gives back exactly what it took.
TEST_F(PushFixture, RefusedSaleEditGivesBackOnlyTheStockItsOwnWriteTook)
{
    db().upsertCatalogItem(stockItem(703, 5), std::nullopt);
    db().upsertCatalogItem(stockItem(704, 5), std::nullopt);
    CatalogItem stored = stockItem(704, 5);
    stored.enableStock = false; // from the stored sale: the server holds its stock
    ASSERT_TRUE(db().insertSale("edit", "F-E", 1, std::nullopt, 20,
                                QString::fromUtf8(QJsonDocument(saleBody("F-E", 703, 2)).toJson()),
                                {{stockItem(703, 5), 2}, {stored, 2}}, 55));
    ASSERT_EQ(text("SELECT kind FROM ob_spool WHERE uuid='edit'"), "sell_update");
    ASSERT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=703"), 3);
    m_server.on("PUT", "sell/55", FakeBackend::Reply::json(QJsonObject{{"message", "Producto fuera de inventario"}}, 422));

    sync(QStringLiteral("after-sale"));
    EXPECT_EQ(m_server.requestCount("PUT", "sell/55"), 1);
    EXPECT_EQ(m_server.requestCount("POST", "sell"), 0);
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='edit'"), "rejected");
    EXPECT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=703"), 5);
    EXPECT_EQ(real("SELECT qty FROM ob_sku WHERE variation_id=704"), 5);
}

// The local stock check counts back what the sale itself took, not what it
// asks for: a line that took nothing leaves only the shelf's stock.
TEST_F(PushFixture, StockCheckCountsBackOnlyWhatTheSaleTook)
{
    struct Case {
        const char* uuid;
        bool took;
        double asked;
        bool sent;
    };
    // Two on the shelf before each sale.
    for (const Case& c : {Case{"took", true, 2, true}, Case{"free", false, 3, false}}) {
        SCOPED_TRACE(c.uuid);
        m_server.clearRequests();
        db().upsertCatalogItem(stockItem(705, 2), std::nullopt);
        CatalogItem line = stockItem(705, 2);
        line.enableStock = c.took;
        const QString invoice = QStringLiteral("F-") + QString::fromLatin1(c.uuid);
        ASSERT_TRUE(db().insertSale(c.uuid, invoice, 1, std::nullopt, 15,
                                    QString::fromUtf8(QJsonDocument(saleBody(invoice, 705, c.asked)).toJson()),
                                    {{line, c.asked}}));
        m_server.on("POST", "sell", FakeBackend::Reply::json(QJsonObject{{"id", 330}, {"invoice_no", invoice}}));
        m_clock->clearPauses();
        sync(QStringLiteral("after-sale"));
        EXPECT_EQ(m_server.requestCount("POST", "sell"), c.sent ? 1 : 0);
        EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid=?", {c.uuid}), c.sent ? "acked" : "rejected");
    }
}

TEST_F(PushFixture, DeliveredSaleTellsTheFiscalQueueAfterItsJobSheet)
{
    QStringList told;
    m_engine->setFiscalHooks(
        [&](const QString& uuid, std::optional<std::int64_t> id, std::optional<QString> invoice) {
            told << QStringLiteral("%1:%2:%3").arg(uuid).arg(id.value_or(0)).arg(invoice.value_or("-"));
        },
        {});
    m_server.on("POST", "sell", FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 55}, {"invoice_no", "F-55"}}}}}));
    m_server.on("GET", "repair/job-sheets/42", FakeBackend::Reply::json(QJsonObject{{"message", "x"}}, 500));
    QJsonObject payload = saleBody("F-55");
    payload.insert("repair_job_sheet_id", 42);
    enqueue("fx", "sell", payload);
    sync(QStringLiteral("after-sale"));
    EXPECT_EQ(m_server.requestCount("GET", "repair/job-sheets/42"), 1);
    EXPECT_EQ(told, QStringList{"fx:55:F-55"});
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='fx'"), "acked");
}

// A refusal, in a 2xx reply or a 4xx naming no stock, rejects the row of
// any kind with the server's words: nothing is acknowledged, a job sheet's
// offline copy stays, and later syncs do not post it again.
TEST_F(PushFixture, RefusalsRejectEveryKindAndKeepTheLocalCopy)
{
    const QJsonObject job{{"device", "iPhone"}};
    const QJsonObject expense{{"expense_title", "Luz"}, {"final_total", 20}};
    const struct {
        const char* kind;
        QJsonObject payload;
        QByteArray method;
        QString path;
        FakeBackend::Reply reply;
        const char* words;
    } cases[] = {
        {"repair_create", {{"job", job}, {"temp_id", -7}}, "POST", "repair/job-sheets",
         FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Falta el estado"}}), "Falta el estado"},
        {"repair_update", {{"id", 88}, {"job", job}}, "PUT", "job-sheet/88",
         FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Hoja cerrada"}}), "Hoja cerrada"},
        {"expense_create", {{"expense", expense}}, "POST", "expense",
         FakeBackend::Reply::json(QJsonObject{{"error", QJsonObject{{"message", "Categoría inválida"}}}}),
         "Categoría inválida"},
        {"purchase_create", {{"purchase", QJsonObject{{"ref_no", "P-1"}}}}, "POST", "purchase",
         FakeBackend::Reply::json(QJsonObject{{"success", false}, {"message", "Proveedor inválido"}}), "Proveedor inválido"},
        {"sell", saleBody("F-422"), "POST", "sell",
         FakeBackend::Reply::json(QJsonObject{{"message", "El campo contacto es obligatorio"}}, 422),
         "El campo contacto es obligatorio"},
        {"sell", saleBody("F-200"), "POST", "sell",
         FakeBackend::Reply::json(QJsonObject{{"success", false}, {"msg", "Caja cerrada"}}), "Caja cerrada"},
        // The refusal in the record the reply is read from.
        {"sell", saleBody("F-201"), "POST", "sell",
         FakeBackend::Reply::json(QJsonObject{{"data", QJsonArray{QJsonObject{{"success", false}, {"msg", "Sin turno abierto"}}}}}),
         "Sin turno abierto"},
        {"expense_create", {{"expense", expense}}, "POST", "expense",
         FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"success", false}, {"msg", "Periodo cerrado"}}}}),
         "Periodo cerrado"},
    };
    run("INSERT INTO ob_taller(id,job_no,customer,payload) VALUES(-7,'OFF-7','Ana','{}')");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        m_server.clearRequests();
        m_server.on(c.method, c.path, c.reply);
        const QString uuid = QStringLiteral("ref-%1").arg(&c - cases);
        enqueue(uuid, QString::fromLatin1(c.kind), c.payload);
        m_clock->clearPauses();
        sync(QStringLiteral("after-sale"));
        sync(QStringLiteral("after-sale"));
        EXPECT_EQ(m_server.requestCount(c.method, c.path), 1);
        EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid=?", {uuid}), "rejected");
        EXPECT_EQ(text("SELECT last_error FROM ob_spool WHERE uuid=?", {uuid}), QString::fromUtf8(c.words));
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_taller WHERE id=-7"), 1);
}

// An answer of 500 or more after the request left (the server's own error,
// or a gateway's page while the server went on storing) may mean stored: no
// creation is posted again by itself on that answer, nor an update that adds
// to its record (a job sheet's note or status change is one more activity).
TEST_F(PushFixture, ServerFaultsAfterTheRequestLeftLeaveEveryCreationUnsure)
{
    const struct {
        const char* kind;
        QJsonObject payload;
        QByteArray method;
        QString path;
        FakeBackend::Reply reply;
    } cases[] = {
        {"expense_create", {{"expense", QJsonObject{{"ref_no", "G-1"}, {"final_total", 20}}}}, "POST", "expense",
         orbel::test::gatewayPage(502)},
        {"purchase_create", {{"purchase", QJsonObject{{"ref_no", "P-1"}}}}, "POST", "purchase",
         orbel::test::gatewayPage(504)},
        {"repair_create", {{"job", QJsonObject{{"device", "iPhone"}}}, {"temp_id", -8}}, "POST", "repair/job-sheets",
         FakeBackend::Reply::json(QJsonObject{{"message", "Server Error"}}, 500)},
        {"sell", saleBody("F-502"), "POST", "sell", orbel::test::gatewayPage(502)},
        {"repair_update", {{"id", 88}, {"job", QJsonObject{{"update_note", "Listo"}}}}, "PUT", "job-sheet/88",
         orbel::test::gatewayPage(502)},
        {"repair_update", {{"id", 89}, {"job", QJsonObject{{"update_note", ""}, {"status_id", 5}}}}, "PUT",
         "job-sheet/89", FakeBackend::Reply::json(QJsonObject{{"message", "Server Error"}}, 500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        m_server.clearRequests();
        m_server.on(c.method, c.path, c.reply);
        const QString uuid = QStringLiteral("fault-%1").arg(&c - cases);
        enqueue(uuid, QString::fromLatin1(c.kind), c.payload);
        sync(QStringLiteral("after-sale"));
        sync(QStringLiteral("after-sale"));
        settle();
        EXPECT_EQ(m_server.requestCount(c.method, c.path), 1);
        EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid=?", {uuid}), "unsure");
    }
}

// A creation answered without the server's id may be stored there: the
// offline job sheet stays and the row waits for the user, never posted again
// by itself.
TEST_F(PushFixture, JobSheetCreatedWithoutAnIdKeepsItsOfflineCopyAndWaits)
{
    run("INSERT INTO ob_taller(id,job_no,customer,payload) VALUES(-9,'OFF-9','Ana','{}')");
    m_server.on("POST", "repair/job-sheets", FakeBackend::Reply::json(QJsonObject{{"success", true}, {"msg", "Creada"}}));
    enqueue("job", "repair_create", QJsonObject{{"job", QJsonObject{{"device", "iPhone"}}}, {"temp_id", -9}});
    sync(QStringLiteral("after-sale"));
    sync(QStringLiteral("after-sale"));
    EXPECT_EQ(m_server.requestCount("POST", "repair/job-sheets"), 1);
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='job'"), "unsure");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM ob_taller WHERE id=-9"), 1);
    const auto items = db().pendingSyncItems();
    const auto item = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.uuid == "job"; });
    ASSERT_NE(item, items.end());
    EXPECT_TRUE(item->reason.contains(QStringLiteral("puede haber llegado al servidor")));
    EXPECT_TRUE(item->canRetry);
    EXPECT_TRUE(item->canDiscard);
}

// A row a screen sends right now is claimed: a sync that runs meanwhile
// leaves it alone, and the server gets one sale.
TEST_F(PushFixture, ARowSentNowIsNotSentAgainByASyncMeanwhile)
{
    m_server.on("POST", "sell", [](const FakeBackend::Request& r) {
        return FakeBackend::Reply::json(QJsonObject{{"id", 61}, {"invoice_no", invoiceOf(r)}}).delayed(400);
    });
    enqueue("now", "sell", saleBody("F-61"));
    auto sending = m_engine->sendOutboxRow(QStringLiteral("now"), QStringLiteral("tok-1"));
    ORBEL_TRY_COMPARE(m_server.requestCount("POST", "sell"), 1);
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='now'"), "sending");
    // The sync pane's read hands back rows stuck in "sending"; never a live one.
    run("UPDATE ob_spool SET attempts=5 WHERE uuid='now'");
    db().pendingSyncItems();
    sync(QStringLiteral("after-sale"));
    const PushReplies::Delivery delivery = orbel::test::awaitTask(std::move(sending));
    EXPECT_EQ(delivery.reading.verdict, PushReplies::Verdict::sent);
    EXPECT_EQ(delivery.serverId, 61);
    EXPECT_EQ(m_server.requestCount("POST", "sell"), 1);
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='now'"), "acked");
}

// A program killed after the request left: at the next open the row is not
// simply queued again, it is marked as possibly on the server.
TEST_F(PushFixture, RowInterruptedAfterItsRequestLeftIsReopenedAsUnsure)
{
    m_server.on("POST", "expense", FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 31}}}}));
    enqueue("left", "expense_create", QJsonObject{{"expense", QJsonObject{{"final_total", 3}}}});
    enqueue("stayed", "expense_create", QJsonObject{{"expense", QJsonObject{{"final_total", 4}}}});
    ASSERT_TRUE(db().claimOutbox(QStringLiteral("left")));
    ASSERT_TRUE(db().claimOutbox(QStringLiteral("stayed")));
    db().markOutboxLeaving(integer("SELECT id FROM ob_spool WHERE uuid='left'"));
    // Another account and back: the store is closed and opened again.
    orbel::test::endSyncWork(*m_engine);
    ASSERT_TRUE(db().activateScope(m_server.baseUrl(), QStringLiteral("otra"), 2));
    ASSERT_TRUE(db().activateScope(m_server.baseUrl(), QStringLiteral("cajero"), 1));
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='left'"), "unsure");
    EXPECT_EQ(text("SELECT last_error FROM ob_spool WHERE uuid='left'"), AppDatabase::unsureText());
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='stayed'"), "queued");
    // Not posted again by itself: an expense cannot be looked up.
    m_server.clearRequests();
    sync(QStringLiteral("after-sale"));
    EXPECT_EQ(m_server.requestCount("POST", "expense"), 1);
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='left'"), "unsure");
    // The user's "Enviar de nuevo" sends it.
    db().retryOutbox(QStringLiteral("left"));
    sync(QStringLiteral("after-sale"));
    EXPECT_EQ(m_server.requestCount("POST", "expense"), 2);
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='left'"), "acked");
}

// While the outbox holds rows the push tries again by itself: 5, 15 and
// 30 s after a failed try, then every 60 s, until the row is sent.
TEST_F(PushFixture, OutboxIsSentAgainByItselfUntilItGoes)
{
    int tries = 0;
    // A payment edit: sent again after a server fault, it sets the same.
    m_server.on("PUT", "sell/90", [&](const FakeBackend::Request&) {
        if (++tries <= 5) {
            return FakeBackend::Reply::json(QJsonObject{{"message", "Error interno"}}, 500);
        }
        return FakeBackend::Reply::json(QJsonObject{{"id", 90}, {"invoice_no", "F-90"}});
    });
    enqueue("again", "sell_update", QJsonObject{{"id", 90}, {"sell", QJsonObject{{"payments", QJsonArray{}}}}});
    m_engine->setOutboxRetry(true);
    m_engine->refreshPendingOutbox();
    ORBEL_TRY_COMPARE(text("SELECT status FROM ob_spool WHERE uuid='again'"), QStringLiteral("acked"));
    ORBEL_TRY_VERIFY(!m_engine->isRunning());
    EXPECT_EQ(tries, 6);
    QList<std::chrono::milliseconds> waits;
    for (const auto pause : m_clock->pauses()) {
        if (pause >= 5000ms) {
            waits << pause;
        }
    }
    EXPECT_EQ(waits, (QList<std::chrono::milliseconds>{5000ms, 15000ms, 30000ms, 60000ms, 60000ms, 60000ms}));
    EXPECT_FALSE(m_engine->outboxRetryPending());
    // Only the outbox was sent: no download ran for these tries.
    EXPECT_EQ(m_server.requestCount("GET", "product"), 0);
}

// A run that only sends the outbox says it failed when its rows did not get
// through, and is ready once they do.
TEST_F(PushFixture, APushOnlyRunIsReadyOnlyWhenItsRowsGetThrough)
{
    m_server.on("POST", "sell", FakeBackend::Reply::json(QJsonObject{{"message", "Petición incompleta"}}, 408));
    enqueue("stuck", "sell", saleBody("F-93"));
    sync(QStringLiteral("outbox"));
    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::failed);
    m_server.on("POST", "sell", FakeBackend::Reply::json(QJsonObject{{"id", 93}, {"invoice_no", "F-93"}}));
    sync(QStringLiteral("outbox"));
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='stuck'"), QStringLiteral("acked"));
    EXPECT_EQ(m_engine->phase(), SyncEngine::Phase::ready);
}

// A sync at launch sends what the till owes before it downloads the year's sales.
TEST_F(PushFixture, LaunchSendsTheOutboxBeforeTheYearsSales)
{
    m_server.on("POST", "sell", FakeBackend::Reply::json(QJsonObject{{"id", 91}, {"invoice_no", "F-91"}}));
    enqueue("first", "sell", saleBody("F-91"));
    sync(QStringLiteral("launch"));
    const QStringList log = requestLog();
    const qsizetype post = log.indexOf(QStringLiteral("POST sell"));
    const auto sales = std::find_if(log.begin(), log.end(), [](const QString& l) { return l.startsWith("GET sell"); });
    ASSERT_GE(post, 0);
    ASSERT_NE(sales, log.end());
    EXPECT_LT(post, sales - log.begin());
    EXPECT_EQ(m_server.requestCount("POST", "sell"), 1);
}

// The connection back within 90 s of the last sync: no full sync, but what
// waits in the outbox goes at once.
TEST_F(PushFixture, ConnectionBackSendsTheOutboxAtOnce)
{
    orbel::test::endSyncWork(*m_engine);
    auto* monitor = new ConnectivityMonitor;
    m_engine = std::make_unique<SyncEngine>(db(), monitor);
    m_engine->setClock(m_clock);
    m_engine->setTokenProvider([] { return QStringLiteral("tok-1"); });
    m_engine->setPermissionCheck([](const QStringList&) { return true; });
    m_engine->setBootstrapRetry(false);
    m_engine->setOutboxRetry(false);
    sync(QStringLiteral("after-sale"));
    monitor->deliver(false);
    ORBEL_TRY_VERIFY(!m_engine->isOnline());
    m_server.on("POST", "sell", FakeBackend::Reply::json(QJsonObject{{"id", 92}, {"invoice_no", "F-92"}}));
    enqueue("offline", "sell", saleBody("F-92"));
    m_clock->advance(30s);
    m_server.clearRequests();
    monitor->deliver(true);
    ORBEL_TRY_COMPARE(text("SELECT status FROM ob_spool WHERE uuid='offline'"), QStringLiteral("acked"));
    ORBEL_TRY_VERIFY(!m_engine->isRunning());
    EXPECT_EQ(m_server.requestCount("POST", "sell"), 1);
    // No full sync: nothing of the catalogue was asked for.
    EXPECT_TRUE(requestLog().filter(QStringLiteral("GET product")).isEmpty()) << requestLog().join(", ").toStdString();
}

// A record changed while its own write is on the way keeps the change: once
// the server answers, the change goes next, once, to the record the server
// holds (a creation's change as an update with the server's id), and one
// record's writes never overlap.
TEST_F(PushFixture, AChangeMadeWhileItsRecordIsSentGoesNextOnce)
{
    const auto compact = [](const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); };

    // An expense made here and edited while its creation is sent.
    const auto expense = [](double total) {
        return QJsonObject{{"expense_title", "Luz"}, {"final_total", total}, {"id", -5}};
    };
    ASSERT_TRUE(db().saveExpenseWithOutbox("exp", std::nullopt, expense(20), "expense_create",
                                           compact({{"expense", expense(20)}})));
    m_server.on("POST", "expense", [&](const FakeBackend::Request&) {
        EXPECT_TRUE(db().saveExpenseWithOutbox("exp", std::nullopt, expense(25), "expense_create",
                                               compact({{"expense", expense(25)}})));
        return FakeBackend::Reply::json(QJsonObject{{"data", QJsonObject{{"id", 301}, {"ref_no", "EP-301"}, {"final_total", 20}}}})
            .delayed(150);
    });
    m_server.on("PUT", "expense/301", [](const FakeBackend::Request& r) {
        QJsonObject stored = r.json();
        stored.insert("id", 301);
        stored.insert("ref_no", "EP-301");
        return FakeBackend::Reply::json(QJsonObject{{"data", stored}});
    });

    // A job sheet made here and changed (its page's edit) while its creation is sent.
    const QJsonObject job{{"device", "iPhone 11"}};
    ASSERT_TRUE(db().cacheRepairJobWithOutbox(-7, job, "job-new", "repair_create", compact({{"temp_id", -7}, {"job", job}})));
    m_server.on("POST", "repair/job-sheets", [&](const FakeBackend::Request&) {
        const QJsonObject changed{{"device", "iPhone 12"}};
        EXPECT_TRUE(db().cacheRepairJobWithOutbox(-7, changed, "job-edit", "repair_update",
                                                  compact({{"id", -7}, {"job", changed}})));
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", QJsonObject{{"id", 501}, {"device", "iPhone 11"}}}})
            .delayed(150);
    });
    m_server.on("PUT", "job-sheet/501", [](const FakeBackend::Request& r) {
        QJsonObject stored = r.json();
        stored.insert("id", 501);
        return FakeBackend::Reply::json(QJsonObject{{"success", true}, {"data", stored}});
    });

    // A sale's payments saved again online (the editor sends at once) while
    // the first save is sent.
    std::optional<QCoro::Task<PushReplies::Delivery>> secondSave;
    int salePuts = 0;
    bool overlapped = false;
    bool firstAnswered = false;
    m_server.on("PUT", "sell/40", [&](const FakeBackend::Request&) {
        if (++salePuts == 1) {
            enqueue("pay-2", "sell_update", {{"id", 40}, {"sell", QJsonObject{{"final_total", 30}}}});
            secondSave = m_engine->sendOutboxRow(QStringLiteral("pay-2"), QStringLiteral("tok-1"));
            QTimer::singleShot(100, [&] { firstAnswered = true; });
            return FakeBackend::Reply::json(QJsonObject{{"id", 40}, {"invoice_no", "F-40"}}).delayed(150);
        }
        overlapped = overlapped || !firstAnswered;
        return FakeBackend::Reply::json(QJsonObject{{"id", 40}, {"invoice_no", "F-40"}});
    });
    enqueue("pay-1", "sell_update", {{"id", 40}, {"sell", QJsonObject{{"final_total", 20}}}});

    sync(QStringLiteral("after-sale"));
    ASSERT_TRUE(secondSave.has_value());
    orbel::test::awaitTask(std::move(*secondSave));
    sync(QStringLiteral("after-sale"));

    EXPECT_EQ(m_server.requestCount("POST", "expense"), 1);
    const auto expensePuts = m_server.requests("PUT", "expense/301");
    ASSERT_EQ(expensePuts.size(), 1);
    EXPECT_EQ(expensePuts.first().json().value("final_total").toDouble(), 25);
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='exp'"), "acked");
    EXPECT_EQ(integer("SELECT server_id FROM ob_gasto WHERE uuid='exp'"), 301);
    EXPECT_EQ(real("SELECT total FROM ob_gasto WHERE uuid='exp'"), 25);

    EXPECT_EQ(m_server.requestCount("POST", "repair/job-sheets"), 1);
    EXPECT_EQ(m_server.requestCount("PUT", "job-sheet/-7"), 0);
    const auto jobPuts = m_server.requests("PUT", "job-sheet/501");
    ASSERT_EQ(jobPuts.size(), 1);
    EXPECT_EQ(jobPuts.first().json().value("device").toString(), "iPhone 12");
    EXPECT_EQ(text("SELECT group_concat(status) FROM ob_spool WHERE uuid IN ('job-new','job-edit')"), "acked,acked");

    EXPECT_EQ(salePuts, 2);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(m_server.requests("PUT", "sell/40").last().json().value("final_total").toDouble(), 30);
    EXPECT_EQ(text("SELECT group_concat(status) FROM ob_spool WHERE uuid IN ('pay-1','pay-2')"), "acked,acked");
}

// A proxy's page in place of the server's answer judged nothing: the sale is
// not rejected, it waits in the queue and goes once the server answers again.
TEST_F(PushFixture, AProxysErrorPageIsNotARefusal)
{
    for (const int status : {403, 404}) {
        SCOPED_TRACE(status);
        m_server.clearRequests();
        const QByteArray page = "<html><head><title>" + QByteArray::number(status)
                                + "</title></head><body><h1>Acceso denegado por el proxy</h1></body></html>";
        m_server.on("POST", "sell", FakeBackend::Reply::raw(page, status, "text/html"));
        const QString uuid = QStringLiteral("proxy-%1").arg(status);
        enqueue(uuid, "sell", saleBody(QStringLiteral("F-%1").arg(status)));
        sync(QStringLiteral("after-sale"));
        EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid=?", {uuid}), "queued");

        m_server.on("POST", "sell", [](const FakeBackend::Request& r) {
            return FakeBackend::Reply::json(QJsonObject{{"id", 70}, {"invoice_no", invoiceOf(r)}});
        });
        sync(QStringLiteral("after-sale"));
        settle();
        EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid=?", {uuid}), "acked");
        EXPECT_EQ(m_server.requestCount("POST", "sell"), 2);
    }

    // The server's own refusal of a paid sale: mended and sent again, never
    // discarded and made again.
    m_server.on("POST", "sell", FakeBackend::Reply::json(QJsonObject{{"message", "Caja cerrada"}}, 422));
    enqueue("refused", "sell", saleBody("F-422"));
    sync(QStringLiteral("after-sale"));
    EXPECT_EQ(text("SELECT status FROM ob_spool WHERE uuid='refused'"), "rejected");
    const auto items = db().pendingSyncItems();
    const auto item = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.uuid == "refused"; });
    ASSERT_NE(item, items.end());
    EXPECT_FALSE(item->solution.contains(QStringLiteral("descarte el documento")));
    EXPECT_TRUE(item->solution.contains(QStringLiteral("no la descarte")));
}
