#include "AppTestSupport.h"

#include "app/AccountPopover.h"
#include "ui/AppNav.h"
#include "backend/AppSection.h"
#include "app/MainShellController.h"
#include "app/PendingSyncModel.h"
#include "backend/AuthSession.h"
#include "app/SyncPane.h"
#include "app/SyncPaneController.h"
#include "backend/POSConnection.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "store/RepairSyncState.h"
#include "store/SQLiteStore.h"
#include "sync/OutboxPusher.h"
#include "sync/PhotoUploader.h"
#include "sync/SyncEngine.h"
#include "ui/OrbelSurface.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSelectPopup.h"
#include "ui/AppAppearance.h"
#include "support/ScreenChecks.h"
#include "support/ScreenLooks.h"

#include "support/QtWait.h"
#include "ui/L10n.h"
#include "sync/ConnectivityMonitor.h"
#include "platform/SecretStore.h"
#include "support/AwaitTask.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using orbel::test::FakeBackend;

namespace {

class SyncPaneTest : public apptest::ProgramTest
{
protected:
    void SetUp() override
    {
        apptest::storeSession(server, QStringLiteral("tok-pane"));
        // The server refuses every write, so rows stay pending after a retry.
        server.setFallback(FakeBackend::Reply::json(QJsonObject{{"message", "Stock insuficiente"}}, 422));
        AppDatabase::shared().activateScope(server.baseUrl(), QStringLiteral("caja1"), 7);
        // The runs asked for here read the session stored above, whatever an
        // earlier test of this process told the shared engine.
        SyncEngine::shared().setTokenProvider([] { return AuthSession::storedToken().value_or(QString()); });
        SyncEngine::shared().accountDidChange();
        AppDatabase& db = AppDatabase::shared();
        db.enqueueOutbox(QStringLiteral("sale-a"), QStringLiteral("sell"), QStringLiteral("{\"invoice_no\":\"F-1\"}"));
        db.enqueueOutbox(QStringLiteral("exp-b"), QStringLiteral("expense_create"), QStringLiteral("{}"));
        // The sale failed twice with the server's stock message, then was given up.
        for (int i = 0; i < 2; ++i) {
            const auto row = db.nextOutboxRow();
            ASSERT_TRUE(row);
            db.markOutboxSending(row->id);
            db.markOutboxFailed(row->id, row->uuid, QStringLiteral("Stock insuficiente para el producto"), i == 1);
        }
    }

    QString outboxStatus(const QString& uuid)
    {
        QString status;
        AppDatabase::shared().store()->query(QStringLiteral("SELECT status FROM ob_spool WHERE uuid=?"), {uuid},
                                             [&](const SQLiteRow& row) { status = row.text(0); });
        return status;
    }

    FakeBackend server;
};

TEST_F(SyncPaneTest, ListsPendingItemsWithTheDecodersReasons)
{
    SyncPane pane;
    pane.resize(1000, 900);
    pane.show();
    SyncPaneController* controller = pane.controller();
    ORBEL_TRY_COMPARE(controller->serverItems()->rowCount(), 2);
    EXPECT_EQ(controller->fiscalItems()->rowCount(), 0);

    const QList<AppDatabase::PendingSyncItem> items = AppDatabase::shared().pendingSyncItems();
    for (const AppDatabase::PendingSyncItem& item : items) {
        SCOPED_TRACE(item.id.toStdString());
        auto* row = pane.findChild<QWidget*>(QStringLiteral("pendingRow_") + item.id);
        ASSERT_TRUE(row);
        EXPECT_FALSE(item.reason.isEmpty());
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("reasonText"))->text(), item.reason);
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("solutionText"))->text(), item.solution);
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("attemptsText")) != nullptr, item.attempts >= 2);
        EXPECT_TRUE(row->findChild<QPushButton*>(QStringLiteral("discardButton")));
    }
    auto* fiscal = pane.findChild<QWidget*>(QStringLiteral("fiscalSection"));
    ASSERT_TRUE(fiscal);
    EXPECT_EQ(fiscal->findChild<QLabel*>(QStringLiteral("emptyText"))->text(),
              QStringLiteral("No hay documentos fiscales pendientes."));
    // The sync button's glyph is white like its label, readable on the teal.
    const QImage glyph = pane.findChild<QPushButton*>(QStringLiteral("syncNowButton"))->icon().pixmap(16, 16).toImage();
    int opaque = 0;
    for (int x = 0; x < glyph.width(); ++x) {
        for (int y = 0; y < glyph.height(); ++y) {
            const QColor c = glyph.pixelColor(x, y);
            if (c.alpha() > 96) {
                ++opaque;
                EXPECT_GT(c.lightness(), 230) << x << "," << y;
            }
        }
    }
    EXPECT_GT(opaque, 10);
    // The count stands beside a section with rows, never a "0" beside an empty one.
    EXPECT_FALSE(fiscal->parentWidget()->findChild<QLabel*>(QStringLiteral("countBadge"))->isVisible());
    auto* server = pane.findChild<QWidget*>(QStringLiteral("serverSection"));
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->parentWidget()->findChild<QLabel*>(QStringLiteral("countBadge"))->isVisible());
    EXPECT_EQ(server->parentWidget()->findChild<QLabel*>(QStringLiteral("countBadge"))->text(), QStringLiteral("2"));
}

TEST_F(SyncPaneTest, RetryRequeuesAndDiscardClosesTheRow)
{
    SyncPane pane;
    pane.show();
    ORBEL_TRY_COMPARE(pane.controller()->serverItems()->rowCount(), 2);
    const auto failed = pane.controller()->serverItems()->itemById(QStringLiteral("out-sale-a"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, QStringLiteral("failed"));

    auto* row = pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-sale-a"));
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("retryButton")), Qt::LeftButton);
    // Requeued at once; the sync that was asked for runs later.
    EXPECT_EQ(outboxStatus(QStringLiteral("sale-a")), QStringLiteral("queued"));

    ORBEL_TRY_VERIFY(pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-exp-b")));
    row = pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-exp-b"));
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("discardButton")), Qt::LeftButton);
    EXPECT_EQ(outboxStatus(QStringLiteral("exp-b")), QStringLiteral("acked"));
    ORBEL_TRY_VERIFY(!pane.controller()->serverItems()->itemById(QStringLiteral("out-exp-b")));
    ORBEL_TRY_VERIFY(!pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-exp-b")));
    EXPECT_TRUE(pane.controller()->serverItems()->itemById(QStringLiteral("out-sale-a")));
}

// A write whose reply was lost may be on the server. A job sheet, an
// expense or a purchase cannot be looked for there: the card says what to
// look for on the web, and "Enviar de nuevo" asks before it posts again.
TEST_F(SyncPaneTest, AnUnsureWriteShowsWhatToCheckAndAsksBeforeSendingAgain)
{
    AppDatabase& db = AppDatabase::shared();
    const QJsonObject expense{{"ref_no", "EXP-0042"}, {"final_total", 37.5}, {"transaction_date", "2026-12-15 10:04:00"},
                              {"additional_notes", "Limpieza del local"}};
    db.enqueueOutbox(QStringLiteral("exp-c"), QStringLiteral("expense_create"),
                     QString::fromUtf8(QJsonDocument(QJsonObject{{"expense", expense}}).toJson()));
    const auto claimed = db.claimOutbox(QStringLiteral("exp-c"));
    ASSERT_TRUE(claimed);
    db.markOutboxLeaving(claimed->id);
    db.markOutboxUnsure(claimed->id, claimed->uuid, AppDatabase::unsureText());

    SyncPane pane;
    pane.show();
    ORBEL_TRY_VERIFY(pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-exp-c")));
    auto* row = pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-exp-c"));
    EXPECT_TRUE(row->findChild<QLabel*>(QStringLiteral("reasonText"))->text().contains(
        QStringLiteral("puede haber llegado al servidor")));
    auto* check = row->findChild<QLabel*>(QStringLiteral("checkText"));
    ASSERT_TRUE(check);
    for (const char* shown : {"EXP-0042", "$37.50", "15 dic 2026", "Gasto"})
        EXPECT_TRUE(check->text().contains(QString::fromUtf8(shown))) << shown << ": " << check->text().toStdString();
    EXPECT_FALSE(row->findChild<QLabel*>(QStringLiteral("solutionText"))->text().contains(QStringLiteral("No hace falta")));
    EXPECT_EQ(row->findChild<QPushButton*>(QStringLiteral("discardButton"))->text(), QStringLiteral("Descartar"));
    auto* again = row->findChild<QPushButton*>(QStringLiteral("retryButton"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text(), QStringLiteral("Enviar de nuevo"));

    // Asked first: cancelling keeps the row as it was.
    QTest::mouseClick(again, Qt::LeftButton);
    EXPECT_EQ(outboxStatus(QStringLiteral("exp-c")), QStringLiteral("unsure"));
    auto* confirm = pane.findChild<QMessageBox*>(QStringLiteral("sendAgainConfirm"));
    ORBEL_TRY_VERIFY((confirm = pane.findChild<QMessageBox*>(QStringLiteral("sendAgainConfirm"))) && confirm->isVisible());
    EXPECT_TRUE(confirm->text().contains(QStringLiteral("EXP-0042"))) << confirm->text().toStdString();
    QTest::mouseClick(confirm->findChild<QPushButton*>(QStringLiteral("sendAgainCancel")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(!pane.findChild<QMessageBox*>(QStringLiteral("sendAgainConfirm"))
                     || !pane.findChild<QMessageBox*>(QStringLiteral("sendAgainConfirm"))->isVisible());
    EXPECT_EQ(outboxStatus(QStringLiteral("exp-c")), QStringLiteral("unsure"));

    // Confirmed: it goes again.
    ORBEL_TRY_VERIFY((row = pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-exp-c")))
                     && row->findChild<QPushButton*>(QStringLiteral("retryButton")));
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("retryButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY((confirm = pane.findChild<QMessageBox*>(QStringLiteral("sendAgainConfirm"))) && confirm->isVisible());
    QTest::mouseClick(confirm->findChild<QPushButton*>(QStringLiteral("sendAgainConfirmButton")), Qt::LeftButton);
    EXPECT_NE(outboxStatus(QStringLiteral("exp-c")), QStringLiteral("unsure"));
}

// A photo upload that may have arrived and that the photo stage could not
// settle: its card names the photo and its record; "Descartar" takes it as
// being there (the file goes), "Enviar de nuevo" asks, then sends it.
TEST_F(SyncPaneTest, AnUnsurePhotoUploadOffersToSendAgainOrDiscard)
{
    QDir().mkpath(PhotoUploader::photoFolder());
    QStringList files;
    for (const char* name : {"/a.png", "/b.png"}) {
        files << PhotoUploader::photoFolder() + QLatin1String(name);
        QFile out(files.last());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("png");
    }
    for (const QString& file : files)
        AppDatabase::shared().store()->run(
            QStringLiteral("INSERT INTO ob_adjunto(session_id,local_path,server_id,status,last_error,created_at,"
                           "entity_type,original_name,sent_at) VALUES('s',?,5,'unsure',?,'2026-12-17T10:00:00Z',"
                           "'expense',?,'2026-12-17T10:00:00Z')"),
            {file, QStringLiteral("No se pudo comprobar en el servidor si la foto llegó."),
             QStringLiteral("recibo-") + QFileInfo(file).fileName()});
    qint64 first = 0;
    AppDatabase::shared().store()->query(QStringLiteral("SELECT MIN(id) FROM ob_adjunto"), {},
                                         [&](const SQLiteRow& row) { first = row.int64(0); });
    SyncPane pane;
    pane.show();
    const QString discarded = QStringLiteral("pendingRow_pho-%1").arg(first);
    const QString sent = QStringLiteral("pendingRow_pho-%1").arg(first + 1);
    QWidget* row = nullptr;
    ORBEL_TRY_VERIFY((row = pane.findChild<QWidget*>(discarded)) != nullptr);
    auto* check = row->findChild<QLabel*>(QStringLiteral("checkText"));
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->text().contains(QStringLiteral("recibo-a.png"))) << check->text().toStdString();
    EXPECT_TRUE(check->text().contains(QStringLiteral("el gasto #5"))) << check->text().toStdString();
    QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("discardButton")), Qt::LeftButton);
    ORBEL_TRY_VERIFY(!pane.findChild<QWidget*>(discarded));
    EXPECT_FALSE(QFileInfo::exists(files[0]));

    // The pane rebuilds its rows when the sync asked for by the discard
    // starts: the press goes to the row shown.
    QMessageBox* confirm = nullptr;
    ORBEL_TRY_VERIFY(([&] {
        const QList<QWidget*> rows = pane.findChildren<QWidget*>(sent);
        for (QWidget* shown : rows) {
            auto* again = shown->isVisible() ? shown->findChild<QPushButton*>(QStringLiteral("retryButton")) : nullptr;
            if (again && again->text() == QStringLiteral("Enviar de nuevo")) {
                again->click();
                break;
            }
        }
        confirm = pane.findChild<QMessageBox*>(QStringLiteral("sendAgainConfirm"));
        return confirm && confirm->isVisible();
    }()));
    EXPECT_TRUE(confirm->text().contains(QStringLiteral("recibo-b.png"))) << confirm->text().toStdString();
    QTest::mouseClick(confirm->findChild<QPushButton*>(QStringLiteral("sendAgainConfirmButton")), Qt::LeftButton);
    QString status;
    ORBEL_TRY_VERIFY(([&] {
        AppDatabase::shared().store()->query(QStringLiteral("SELECT status FROM ob_adjunto WHERE id=?"), {first + 1},
                                             [&](const SQLiteRow& r) { status = r.text(0); });
        return status != QLatin1String("unsure");
    }()));
    EXPECT_TRUE(QFileInfo::exists(files[1]));
}

// A sale sent without an answer, and stored by a server that gave it its own
// number: "Enviar de nuevo" looks for it there first and takes the server's
// copy instead of posting a second sale.
TEST_F(SyncPaneTest, AnUnsureSaleSentAgainIsLookedForBeforeItIsPosted)
{
    AppDatabase& db = AppDatabase::shared();
    const QString number = db.nextLocalInvoiceNo(1);
    const QJsonObject sale{{"invoice_no", number},
                           {"transaction_date", "2026-12-15 09:31:05"},
                           {"location_id", 1},
                           {"contact_id", 1},
                           {"products", QJsonArray{QJsonObject{{"variation_id", 101}, {"quantity", 1}}}}};
    LocalContact walkIn;
    walkIn.id = 1;
    walkIn.name = QStringLiteral("Cliente general");
    ASSERT_TRUE(db.insertSale(QStringLiteral("sale-u"), number, 1, walkIn, 11, sale, {}));
    // The server stored it under its own number, keeping the till's nowhere.
    QList<QJsonObject> stored{QJsonObject{{"id", 900021},
                                          {"invoice_no", "S900021"},
                                          {"transaction_date", "2026-12-15 09:31:05"},
                                          {"location_id", 1},
                                          {"contact_id", 1},
                                          {"final_total", 11.0},
                                          {"sell_lines", QJsonArray{QJsonObject{{"variation_id", 101}, {"quantity", 1}}}}}};
    server.on("GET", "sell", [&stored](const FakeBackend::Request& r) { return FakeBackend::pagedReply(stored, r, 100); });
    server.on("POST", "sell", [&stored](const FakeBackend::Request& r) {
        QJsonObject copy = r.json().value("sells").toArray().first().toObject();
        copy.insert("id", 900022);
        stored.append(copy);
        return FakeBackend::Reply::json(copy);
    });
    const auto claimed = db.claimOutbox(QStringLiteral("sale-u"));
    ASSERT_TRUE(claimed);
    db.markOutboxLeaving(claimed->id, QDateTime::currentDateTimeUtc().addSecs(-300));
    db.markOutboxUnsure(claimed->id, claimed->uuid, AppDatabase::unsureText());
    SyncEngine::shared().monitor()->deliver(true);

    SyncPane pane;
    pane.show();
    ORBEL_TRY_VERIFY(pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-sale-u")));
    auto* row = pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-sale-u"));
    EXPECT_FALSE(row->findChild<QLabel*>(QStringLiteral("solutionText"))->text().contains(QStringLiteral("No hace falta")))
        << row->findChild<QLabel*>(QStringLiteral("solutionText"))->text().toStdString();
    auto* again = row->findChild<QPushButton*>(QStringLiteral("retryButton"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text(), QStringLiteral("Enviar de nuevo"));
    QTest::mouseClick(again, Qt::LeftButton);
    // The send the button asked for (this account has not downloaded yet,
    // so the sync it requested stops before its outbox stage).
    orbel::test::awaitTask(SyncEngine::shared().sendOutboxRow(QStringLiteral("sale-u"), QStringLiteral("tok-pane")));

    EXPECT_EQ(outboxStatus(QStringLiteral("sale-u")), QStringLiteral("acked"));
    EXPECT_EQ(server.requestCount("POST", QStringLiteral("sell")), 0);
    EXPECT_EQ(stored.size(), 1);
    QString invoice;
    db.store()->query(QStringLiteral("SELECT invoice_no FROM ob_ticket WHERE uuid='sale-u'"), {},
                      [&](const SQLiteRow& r) { invoice = r.text(0); });
    EXPECT_EQ(invoice, QStringLiteral("S900021"));
}

// What each card of a write that may have arrived tells the user to look
// for is what the web shows of it: an expense by its title, a job sheet by
// its customer and device (waiting, not failed), a sale by its time, total,
// customer and products; a sale the look-up left to the user asks before it
// goes again, naming the listed sale to compare.
TEST_F(SyncPaneTest, TheCardsOfUnsureWritesSayWhatTheWebShows)
{
    AppDatabase& db = AppDatabase::shared();
    const auto leaveUnsure = [&db](const QString& uuid, const QString& text) {
        const auto claimed = db.claimOutbox(uuid);
        ASSERT_TRUE(claimed);
        db.markOutboxLeaving(claimed->id);
        db.markOutboxUnsure(claimed->id, claimed->uuid, text);
    };
    const QJsonObject expense{{"ref_no", ""}, {"expense_title", "Pago de luz"}, {"final_total", 42.0},
                              {"transaction_date", "2026-12-15 10:04:00"}};
    db.enqueueOutbox(QStringLiteral("exp-t"), QStringLiteral("expense_create"),
                     QString::fromUtf8(QJsonDocument(QJsonObject{{"expense", expense}}).toJson()));
    leaveUnsure(QStringLiteral("exp-t"), AppDatabase::unsureText());

    const qint64 tempId = -386368;
    const QJsonObject job{{"contact_id", 5}, {"serial_no", "356789012345678"}, {"estimated_cost", 0}};
    QJsonObject local = job;
    local.insert("id", tempId);
    local.insert("customer", QJsonObject{{"name", "Marta Ríos"}});
    ASSERT_TRUE(db.cacheRepairJobWithOutbox(
        tempId, local, QStringLiteral("job-t"), QStringLiteral("repair_create"),
        QString::fromUtf8(QJsonDocument(QJsonObject{{"temp_id", tempId}, {"job", job}}).toJson(QJsonDocument::Compact))));
    leaveUnsure(QStringLiteral("job-t"), AppDatabase::unsureText());

    const QString number = db.takeLocalInvoiceNo(1);
    const QJsonObject sale{{"invoice_no", number}, {"transaction_date", "2026-12-16 23:53:10"}, {"location_id", 1},
                           {"contact_id", 9}, {"products", QJsonArray{QJsonObject{{"variation_id", 101}, {"quantity", 2}}}}};
    LocalContact ana;
    ana.id = 9;
    ana.name = QStringLiteral("Ana Pérez");
    ASSERT_TRUE(db.insertSale(QStringLiteral("sale-t"), number, 1, ana, 9.75, sale, {}));
    db.store()->run(QStringLiteral("INSERT INTO ob_ticket_line(sale_uuid,product_id,variation_id,name,qty,price) "
                                   "VALUES('sale-t',100,101,'Funda',2,4.875)"));
    leaveUnsure(QStringLiteral("sale-t"),
                AppDatabase::saleUndecidedText(QStringLiteral("S900021 del 2026-12-16 18:53:10, total 10.00")));

    SyncPane pane;
    pane.show();
    const auto cardText = [&pane](const QString& uuid, const char* label) {
        QWidget* row = pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-") + uuid);
        QLabel* text = row ? row->findChild<QLabel*>(QString::fromLatin1(label)) : nullptr;
        return text ? text->text() : QString();
    };
    ORBEL_TRY_VERIFY(!cardText(QStringLiteral("sale-t"), "checkText").isEmpty());

    const QString expenseCheck = cardText(QStringLiteral("exp-t"), "checkText");
    EXPECT_TRUE(expenseCheck.contains(QStringLiteral("«Pago de luz»"))) << expenseCheck.toStdString();

    const QString jobCheck = cardText(QStringLiteral("job-t"), "checkText");
    for (const char* shown : {"Marta Ríos", "356789012345678"})
        EXPECT_TRUE(jobCheck.contains(QString::fromUtf8(shown))) << shown << ": " << jobCheck.toStdString();
    EXPECT_FALSE(jobCheck.contains(QStringLiteral("$0.00"))) << jobCheck.toStdString();
    // Waiting for the user's look on the web, not failed.
    EXPECT_EQ(db.repairSyncStates().value(tempId).phase, RepairSyncState::Phase::pending);

    const QString saleCheck = cardText(QStringLiteral("sale-t"), "checkText");
    for (const char* shown : {"$9.75", "Ana Pérez", "2 × Funda", "23:53"})
        EXPECT_TRUE(saleCheck.contains(QString::fromUtf8(shown))) << shown << ": " << saleCheck.toStdString();
    const QString saleReason = cardText(QStringLiteral("sale-t"), "reasonText");
    EXPECT_TRUE(saleReason.contains(QStringLiteral("S900021"))) << saleReason.toStdString();

    // Left to the user by the look-up: "Enviar de nuevo" asks first.
    QWidget* row = pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-sale-t"));
    auto* again = row->findChild<QPushButton*>(QStringLiteral("retryButton"));
    ASSERT_TRUE(again);
    QTest::mouseClick(again, Qt::LeftButton);
    QMessageBox* confirm = nullptr;
    ORBEL_TRY_VERIFY((confirm = pane.findChild<QMessageBox*>(QStringLiteral("sendAgainConfirm"))) && confirm->isVisible());
    EXPECT_TRUE(confirm->text().contains(QStringLiteral("Ana Pérez"))) << confirm->text().toStdString();
    QTest::mouseClick(confirm->findChild<QPushButton*>(QStringLiteral("sendAgainCancel")), Qt::LeftButton);
    EXPECT_EQ(outboxStatus(QStringLiteral("sale-t")), QStringLiteral("unsure"));
}

// A row in flight reads as being sent and cannot be discarded until its send
// settles: a discard then would be undone by the send's outcome.
TEST_F(SyncPaneTest, ARowBeingSentCannotBeDiscardedUntilItSettles)
{
    AppDatabase& db = AppDatabase::shared();
    db.enqueueOutbox(QStringLiteral("sale-s"), QStringLiteral("sell"), QStringLiteral("{\"invoice_no\":\"F-9\"}"));
    const auto claimed = db.claimOutbox(QStringLiteral("sale-s"));
    ASSERT_TRUE(claimed);
    db.markOutboxLeaving(claimed->id);

    SyncPane pane;
    pane.show();
    ORBEL_TRY_VERIFY(pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-sale-s")));
    auto* row = pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-sale-s"));
    EXPECT_EQ(row->findChild<QPushButton*>(QStringLiteral("discardButton")), nullptr);
    EXPECT_EQ(row->findChild<QPushButton*>(QStringLiteral("retryButton")), nullptr);
    EXPECT_TRUE(row->findChild<QLabel*>(QStringLiteral("reasonText"))->text().contains(QStringLiteral("enviando")))
        << row->findChild<QLabel*>(QStringLiteral("reasonText"))->text().toStdString();
    // Pressed just before the row changed: nothing is discarded under the send.
    pane.controller()->discard(QStringLiteral("out-sale-s"));
    EXPECT_EQ(outboxStatus(QStringLiteral("sale-s")), QStringLiteral("sending"));

    // The send settles (it may have arrived): now it can be given up.
    db.markOutboxUnsure(claimed->id, claimed->uuid, AppDatabase::unsureText());
    pane.controller()->reload();
    ORBEL_TRY_VERIFY((row = pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-sale-s")))
                     && row->findChild<QPushButton*>(QStringLiteral("discardButton")));
    row->findChild<QPushButton*>(QStringLiteral("discardButton"))->click();
    EXPECT_EQ(outboxStatus(QStringLiteral("sale-s")), QStringLiteral("acked"));
}

// With a network path but a server that does not answer, the network tile
// does not say "En línea".
TEST_F(SyncPaneTest, NetworkTileTellsAServerThatDoesNotAnswer)
{
    SyncPane pane;
    pane.show();
    auto* network = pane.findChild<QLabel*>(QStringLiteral("metric_") + L10n::t(QStringLiteral("sync.network")));
    ASSERT_TRUE(network);
    SyncEngine::shared().monitor()->deliver(true);
    orbel::test::awaitTask(SyncEngine::shared().syncNow(QStringLiteral("manual")));
    ASSERT_EQ(SyncEngine::shared().phase(), SyncEngine::Phase::failed);
    ORBEL_TRY_COMPARE(network->text(), QStringLiteral("Servidor sin respuesta"));
}

// Refused documents are no "Al día": the title says they wait for review.
TEST_F(SyncPaneTest, RefusedDocumentsAreNotUpToDate)
{
    apptest::serveAccount(server, QJsonArray{"sell.create"});
    AppDatabase& db = AppDatabase::shared();
    db.discardOutbox(QStringLiteral("sale-a"));
    db.discardOutbox(QStringLiteral("exp-b"));
    db.enqueueOutbox(QStringLiteral("sale-r"), QStringLiteral("sell"), QStringLiteral("{\"invoice_no\":\"F-2\"}"));
    db.markOutboxRejected(0, QStringLiteral("sale-r"), QStringLiteral("Caja cerrada"));
    SyncPane pane;
    pane.show();
    SyncEngine::shared().monitor()->deliver(true);
    orbel::test::awaitTask(SyncEngine::shared().syncNow(QStringLiteral("manual")));
    ASSERT_EQ(SyncEngine::shared().phase(), SyncEngine::Phase::ready);
    EXPECT_EQ(SyncEngine::shared().pendingOutbox(), 0);
    auto* status = pane.findChild<QLabel*>(QStringLiteral("syncStatusText"));
    ORBEL_TRY_COMPARE(status->text(), QStringLiteral("1 documento por revisar"));
    // The account menu says the same.
    AuthSession session;
    AppNav nav;
    MainShellController shell(session, nav);
    AccountPopover popover(shell);
    EXPECT_EQ(popover.findChild<QLabel*>(QStringLiteral("accountSyncStatus"))->text(),
              QStringLiteral("1 documento por revisar"));
}

// A status of several lines is laid out whole in the account menu, and the
// rows below it stay where a click finds them.
TEST_F(SyncPaneTest, TheAccountMenuLaysALongStatusOutWhole)
{
    const QString words = QStringLiteral(
        "La base de datos de la tienda está en mantenimiento programado y no atiende la sincronización en este "
        "momento; vuelva a intentarlo en unos minutos o consulte al administrador del sistema de la tienda.");
    server.setFallback(FakeBackend::Reply::json(QJsonObject{{"message", words}}, 500));
    SyncEngine::shared().monitor()->deliver(true);
    orbel::test::awaitTask(SyncEngine::shared().syncNow(QStringLiteral("manual")));
    ASSERT_EQ(SyncEngine::shared().phase(), SyncEngine::Phase::failed);
    AuthSession session;
    AppNav nav;
    MainShellController shell(session, nav);
    AccountPopover popover(shell);
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    auto* status = popover.findChild<QLabel*>(QStringLiteral("accountSyncStatus"));
    ASSERT_GT(status->heightForWidth(status->width()), 2 * status->fontMetrics().lineSpacing())
        << status->text().toStdString();
    EXPECT_GE(status->height(), status->heightForWidth(status->width()));
    auto* reset = popover.findChild<QPushButton*>(QStringLiteral("accountReset"));
    auto* viewSync = popover.findChild<QPushButton*>(QStringLiteral("accountViewSync"));
    ASSERT_TRUE(reset && viewSync);
    const QRect resetAt(reset->mapTo(&popover, QPoint()), reset->size());
    const QRect viewAt(viewSync->mapTo(&popover, QPoint()), viewSync->size());
    EXPECT_FALSE(resetAt.intersects(viewAt));
    EXPECT_TRUE(popover.rect().contains(viewAt));
    QWidget* hit = popover.childAt(viewAt.center());
    EXPECT_TRUE(hit == viewSync || viewSync->isAncestorOf(hit));
}

// The account's dot is green only while the server answers: a network path
// alone (what the system reports) is not enough.
TEST_F(SyncPaneTest, AccountDotIsNotGreenWhileTheServerDoesNotAnswer)
{
    AuthSession session;
    AppNav nav;
    MainShellController shell(session, nav);
    AccountPopover popover(shell);
    popover.show();
    const auto dotStyle = [&popover] {
        QLabel* dot = popover.findChild<QLabel*>(QStringLiteral("onlineDot"));
        return dot ? dot->styleSheet() : QStringLiteral("<none>");
    };
    SyncEngine::shared().monitor()->deliver(true);
    ORBEL_TRY_VERIFY(dotStyle().contains(QStringLiteral("#34c759")));

    // The queued expense goes out and the connection drops unanswered,
    // while the system still reports a network path.
    server.setFallback(FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
    OutboxPusher pusher(SyncEngine::shared());
    orbel::test::awaitTask(pusher.push(QStringLiteral("tok-pane")));
    SyncEngine::shared().monitor()->deliver(true);
    ASSERT_TRUE(SyncEngine::shared().isOnline());
    ORBEL_TRY_VERIFY(dotStyle().contains(QStringLiteral("#ff9500")));
    EXPECT_FALSE(dotStyle().contains(QStringLiteral("#34c759")));
}

// The account popover's language picker is the program's own select, with
// the field look of every other select in the dark Arabic look, and a
// language picked in it is taken.
TEST_F(SyncPaneTest, TheLanguagePickerIsTheProgramsSelect)
{
    AppAppearance::installOnApplication();
    orbel::test::wear(orbel::test::kScreenLooks[3]);
    ASSERT_TRUE(orbel::test::kScreenLooks[3].dark() && orbel::test::kScreenLooks[3].rtl());
    AuthSession session;
    AppNav nav;
    MainShellController shell(session, nav);
    AccountPopover popover(shell);
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    auto* picker = qobject_cast<OrbelSelect*>(popover.findChild<QWidget*>(QStringLiteral("languagePicker")));
    ASSERT_NE(picker, nullptr) << "not the program's select";
    EXPECT_EQ(picker->displayText(), QStringLiteral("العربية"));
    const QImage picture = popover.grab().toImage();
    const QRect field(picker->mapTo(&popover, QPoint(0, 0)), picker->size());
    EXPECT_TRUE(orbel::test::mostlyColour(picture, field.adjusted(6, 6, -6, -6), OrbelSurface::fieldFill(true), 10));
    const QList<orbel::test::ScreenFinding> findings = orbel::test::rowAndOutlineFindings(&popover, picture);
    EXPECT_TRUE(findings.isEmpty()) << orbel::test::describe(findings);

    picker->openPopup();
    ORBEL_TRY_VERIFY(picker->isOpen());
    QListView* list = picker->popup()->list();
    int english = -1;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        if (list->model()->index(row, 0).data().toString() == QLatin1String("English"))
            english = row;
    ASSERT_GE(english, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(english, 0)).center());
    ORBEL_TRY_COMPARE(AppAppearance::shared().language(), AppLang::en);
    orbel::test::restoreAppearance();
}

// Offline the panel follows the engine's retries, yet the language list the
// user opened stays open through them, and a click in it still picks.
TEST_F(SyncPaneTest, AnOpenLanguageListOutlastsTheOfflineRetries)
{
    AppAppearance::installOnApplication();
    AuthSession session;
    AppNav nav;
    MainShellController shell(session, nav);
    AccountPopover popover(shell);
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    QPointer<OrbelSelect> picker = qobject_cast<OrbelSelect*>(popover.findChild<QWidget*>(QStringLiteral("languagePicker")));
    ASSERT_TRUE(picker);
    picker->openPopup();
    ORBEL_TRY_VERIFY(picker->isOpen());

    // The server does not answer; the network comes and goes and a run fails.
    server.setFallback(FakeBackend::Reply::withFault(FakeBackend::Fault::dropConnection));
    SyncEngine::shared().monitor()->deliver(false);
    SyncEngine::shared().monitor()->deliver(true);
    orbel::test::awaitTask(SyncEngine::shared().syncNow(QStringLiteral("manual")));
    SyncEngine::shared().monitor()->deliver(false);
    QApplication::processEvents();
    ASSERT_TRUE(picker) << "the list was rebuilt under the user";
    ASSERT_TRUE(picker->isOpen());

    QListView* list = picker->popup()->list();
    int english = -1;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        if (list->model()->index(row, 0).data().toString() == QLatin1String("English"))
            english = row;
    ASSERT_GE(english, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(english, 0)).center());
    ORBEL_TRY_COMPARE(AppAppearance::shared().language(), AppLang::en);
    // Once the list is closed the panel shows the engine's state again.
    const auto dotStyle = [&popover] {
        QLabel* dot = popover.findChild<QLabel*>(QStringLiteral("onlineDot"));
        return dot ? dot->styleSheet() : QStringLiteral("<none>");
    };
    ORBEL_TRY_VERIFY(dotStyle().contains(QStringLiteral("#ff9500")));
    orbel::test::restoreAppearance();
}

// The header colours' names under the swatches follow the chosen language.
TEST_F(SyncPaneTest, TheHeaderTintsAreNamedInTheChosenLanguage)
{
    const QStringList spanish = {"Teal", "Navy", "Pizarra", "Arena", "Rosa", "Índigo", "Bosque", "Grafito"};
    for (const AppLang lang : {AppLang::es, AppLang::en, AppLang::ar}) {
        SCOPED_TRACE(int(lang));
        AppAppearance::shared().setLanguage(lang);
        AuthSession session;
        AppNav nav;
        MainShellController shell(session, nav);
        AccountPopover popover(shell);
        QStringList names;
        for (const QToolButton* swatch : popover.findChildren<QToolButton*>(QRegularExpression(QStringLiteral("^tint_"))))
            names << swatch->toolTip();
        ASSERT_EQ(names.size(), 8);
        EXPECT_FALSE(names.contains(QString()));
        // English calls two of them as Spanish does.
        const QStringList expected = lang == AppLang::en ? spanish.mid(2) : spanish;
        const QStringList amiss = orbel::test::spanishTextsAmiss(names, expected, lang == AppLang::es);
        EXPECT_TRUE(amiss.isEmpty()) << amiss.join(u'|').toStdString();
    }
    orbel::test::restoreAppearance();
}

// A sale edit the server refused offers to open the sale, whose payments
// the editor can correct; a new sale refused is only given up or sent again.
TEST_F(SyncPaneTest, ARefusedSaleEditOffersToOpenItsSale)
{
    AppDatabase& db = AppDatabase::shared();
    db.enqueueOutbox(QStringLiteral("edit-c"), QStringLiteral("sell_update"),
                     QStringLiteral("{\"id\":8105,\"sell\":{\"invoice_no\":\"F-8105\"}}"));
    db.markOutboxRejected(0, QStringLiteral("edit-c"), QStringLiteral("El pago supera el total"));
    db.markOutboxRejected(0, QStringLiteral("sale-a"), QStringLiteral("Cliente bloqueado"));
    AppNav nav;
    SyncPane pane(nullptr, &nav);
    pane.show();
    QWidget* edit = nullptr;
    ORBEL_TRY_VERIFY((edit = pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-edit-c"))) != nullptr);
    EXPECT_TRUE(edit->findChild<QLabel*>(QStringLiteral("solutionText"))->text().startsWith(QStringLiteral("Abra la venta")));
    QWidget* sale = pane.findChild<QWidget*>(QStringLiteral("pendingRow_out-sale-a"));
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->findChild<QPushButton*>(QStringLiteral("openSaleButton")), nullptr);
    EXPECT_NE(sale->findChild<QPushButton*>(QStringLiteral("discardButton")), nullptr);

    QPushButton* open = edit->findChild<QPushButton*>(QStringLiteral("openSaleButton"));
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(nav.section(), AppSection::sales);
    EXPECT_EQ(nav.salesFocusId(), std::optional<qint64>(8105));
}

TEST(SyncPaneLogicTest, TintsAndIcons)
{
    EXPECT_EQ(SyncPaneController::kindIcon(QStringLiteral("repair_signature")), QStringLiteral("wrench.and.screwdriver.fill"));
    EXPECT_EQ(SyncPaneController::kindIcon(QStringLiteral("mystery")), QStringLiteral("arrow.triangle.2.circlepath"));
    EXPECT_EQ(SyncPaneController::statusTint(QStringLiteral("mystery")), OrbelSurface::accent());
    EXPECT_EQ(SyncPaneController::statusTint(QStringLiteral("sending")), SyncPaneController::statusTint(QStringLiteral("queued")));
}

// While a sync runs, the banner's bar shows how far it has come (not an
// endless full bar), and its appearing moves nothing below it.
// The lead under the title uses the width it is given (up to its measure)
// rather than a narrow column.
TEST_F(SyncPaneTest, TheLeadReadsInLongLines)
{
    SyncPane pane;
    pane.resize(1440, 800);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QApplication::processEvents();
    auto* lead = pane.findChild<QLabel*>(QStringLiteral("syncLead"));
    ASSERT_NE(lead, nullptr);
    const int whole = lead->fontMetrics().horizontalAdvance(lead->text());
    EXPECT_GE(lead->width(), std::min(whole, 600)) << lead->text().toStdString();
    // The header spans the page: the lead starts at the page's margin and
    // the button ends at the other one.
    auto* button = pane.findChild<QWidget*>(QStringLiteral("syncNowButton"));
    auto* content = pane.findChild<QWidget*>(QStringLiteral("syncPaneContent"));
    ASSERT_TRUE(button && content);
    EXPECT_LE(lead->mapTo(content, QPoint()).x(), 30);
    EXPECT_GE(button->mapTo(content, QPoint(button->width(), 0)).x(), content->width() - 30);
}

TEST_F(SyncPaneTest, TheBarShowsProgressWithoutMovingTheSectionsBelow)
{
    SyncPane pane;
    pane.resize(720, 900);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QApplication::processEvents();
    auto* bar = pane.findChild<QProgressBar*>(QStringLiteral("syncProgress"));
    auto* section = pane.findChild<QWidget*>(QStringLiteral("serverSection"));
    ASSERT_TRUE(bar && section);
    const int idleTop = section->mapTo(&pane, QPoint()).y();

    server.setFallback(FakeBackend::Reply::json(QJsonObject{{"message", "Stock insuficiente"}}, 422).delayed(1500));
    SyncEngine::shared().monitor()->deliver(true);
    QCoro::Task<> run = SyncEngine::shared().syncNow(QStringLiteral("manual"));
    ORBEL_TRY_VERIFY(bar->isVisible());
    EXPECT_GT(bar->maximum(), bar->minimum()) << "a busy bar says nothing of the progress";
    EXPECT_GE(bar->value(), bar->minimum());
    QApplication::processEvents();
    EXPECT_EQ(section->mapTo(&pane, QPoint()).y(), idleTop);
    orbel::test::awaitTask(std::move(run));
    ORBEL_TRY_VERIFY(!bar->isVisible());
    EXPECT_EQ(section->mapTo(&pane, QPoint()).y(), idleTop);
}

// Without a system keyring (as here: tests get the file store) the pane
// says where the key of the local copy lies, once, in a card of its own;
// with a keyring it says nothing. The file it names is owner-only.
TEST_F(SyncPaneTest, SaysWhenTheKeyLiesBesideTheDataForWantOfAKeyring)
{
    ASSERT_EQ(platform::SecretStore::shared().backend(), platform::SecretStore::Backend::File);
    SyncPane pane;
    pane.resize(1000, 900);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    auto* notice = pane.findChild<QWidget*>(QStringLiteral("keyringNotice"));
    auto* title = pane.findChild<QLabel*>(QStringLiteral("keyringNoticeTitle"));
    auto* text = pane.findChild<QLabel*>(QStringLiteral("keyringNoticeText"));
    ASSERT_TRUE(notice && title && text);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("Sin llavero del sistema en este equipo"));
    EXPECT_TRUE(text->text().contains(QStringLiteral("su clave se guarda en un archivo junto al token de acceso")))
        << text->text().toStdString();
    const auto cut = orbel::test::clippedTexts(notice);
    EXPECT_TRUE(cut.isEmpty()) << orbel::test::describe(cut);
    // One card, not a dialog: nothing else opened.
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(pane.findChildren<QWidget*>(QStringLiteral("keyringNotice")).size(), 1);

    const QFileInfo secrets(platform::SecretStore::shared().fileStorePath());
    ASSERT_TRUE(secrets.exists());
    EXPECT_EQ(secrets.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    pane.controller()->setKeyBesideTheDataCheck([] { return false; });
    EXPECT_FALSE(notice->isVisible());
}

} // namespace
