/*
 * Puts rows straight into ob_spool and ob_fe and checks how pendingSyncItems() presents them:
 * reason, advice, title, labels and the buttons allowed. The reason is worked out from the kind,
 * status and error text of a row, the title mainly from its JSON payload. Items are looked up by
 * an id made of a prefix, out- for outbox rows and fis- for fiscal documents, and the row's uuid.
 */
#include "store/AppDatabase.h"

#include "StoreTestSupport.h"
#include "store/SQLiteStore.h"

#include <gtest/gtest.h>

namespace {

// Skips enqueueOutbox() so that a test can set any status, error or attempt count directly. The
// creation time is the same for each row, so it cannot decide their order.
void addRow(const QString& uuid, const QString& kind, const QString& payload, const QString& status, const QVariant& error,
            int attempts = 0)
{
    // The values follow the column order, with attempts before the error, which is the reverse of
    // the parameters.
    AppDatabase::shared().store()->run(
        QStringLiteral("INSERT INTO ob_spool(uuid,kind,payload,status,attempts,last_error,created_at) VALUES(?,?,?,?,?,?,'t')"),
        {uuid, kind, payload, status, attempts, error});
}

// Builds the whole list anew on each call. A missing id is reported as a failure and yields a
// default item, so the caller's checks go on without a crash.
AppDatabase::PendingSyncItem itemFor(const QString& id)
{
    for (const auto& item : AppDatabase::shared().pendingSyncItems()) {
        if (item.id == id)
            return item;
    }
    ADD_FAILURE() << "no item " << id.toStdString();
    return {};
}

} // namespace

TEST(PendingSyncItems, ReasonsSolutionsAndLabels)
{
    // 200 characters, over the limit of 180: the expected reason is the first 180 x and an
    // ellipsis, 181 in all. The next text has 181 code units but only 180 perceived characters, so
    // it must come through uncut.
    const QString longError = QString(199, QLatin1Char('x')) + QStringLiteral("é");
    const QString exact = QString(179, QLatin1Char('y')) + QStringLiteral("e\u0301"); // 180 perceived characters
    struct Case
    {
        const char* kind;
        const char* status;
        QVariant error;
        QString reason;
        QString statusLabel;
    };
    // Known phrases in the error decide the reason, in some cases together with the kind, as with
    // the constraint error of an expense. Other error text is shown as it is, shortened if too
    // long, and one of only blanks gets the general pending text. A status without a label of its
    // own is shown with each word capitalised: in review becomes In Review.
    const QList<Case> cases = {
        {"sell", "queued", QVariant(), "Aún no llegó al servidor (cola local o sin red).", "En cola"},
        {"sell", "queued", "HTTP BUSY: 503", "El servidor estaba ocupado.", "En cola"},
        {"sell", "failed", "Yappy: out of stock", "Yappy rechazó el número de celular. La venta no se registró en el servidor.", "Error"},
        {"expense_create", "failed", "SQLSTATE[23000]: Integrity constraint violation", "El gasto apunta a un usuario o categoría que no existe en el servidor, por eso MySQL lo bloquea.", "Error"},
        {"sell", "rejected", "Error 1562", "El RUC del negocio no está afiliado a facturación electrónica DGI.", "Rechazado"},
        {"sell", "failed", "Código QR inválido", "DGI no pudo validar la firma o el código QR del documento.", "Error"},
        {"sell", "rejected", "Producto fuera de inventario", "No hay stock suficiente en el servidor para esta venta.", "Rechazado"},
        {"sell", "failed", longError, QString(180, QLatin1Char('x')) + QChar(0x2026), "Error"},
        {"sell", "failed", exact, exact, "Error"},
        {"sell", "failed", "  \n", "Pendiente de sincronizar.", "Error"},
        {"sell", "processing", QVariant(), "Pendiente de sincronizar.", "Processing"},
        {"sell", "in review", QVariant(), "Pendiente de sincronizar.", "In Review"},
    };
    for (int i = 0; i < cases.size(); ++i)
        addRow(QStringLiteral("c%1").arg(i), QString::fromLatin1(cases[i].kind), QStringLiteral("{}"),
               QString::fromLatin1(cases[i].status), cases[i].error);
    for (int i = 0; i < cases.size(); ++i) {
        const auto item = itemFor(QStringLiteral("out-c%1").arg(i));
        EXPECT_EQ(item.reason, cases[i].reason) << "case " << i;
        EXPECT_EQ(item.statusLabel, cases[i].statusLabel) << "case " << i;
        EXPECT_TRUE(item.canRetry);
        EXPECT_EQ(item.bucket, AppDatabase::PendingSyncItem::Bucket::server);
    }
    EXPECT_EQ(itemFor(QStringLiteral("out-c7")).reason.size(), 181);
    // A refused sale cannot have its lines edited here: the advice is what
    // can be done.
    const QString stockAdvice = itemFor(QStringLiteral("out-c6")).solution;
    // Case 6 is the sale refused for lack of stock.
    EXPECT_FALSE(stockAdvice.contains(QStringLiteral("quite líneas")));
    EXPECT_TRUE(stockAdvice.contains(QStringLiteral("Reintentar")) && stockAdvice.contains(QStringLiteral("Descartar")));
}

// A row held behind an unsure row of its record says so: syncing again does
// not move it, settling the first does. Rows of another record do not wait.
TEST(PendingSyncItems, ARowWaitingBehindAnUnsureOneOfItsRecordSaysSo)
{
    addRow(QStringLiteral("w1"), QStringLiteral("repair_update"), QStringLiteral(R"({"id":7,"job":{"update_note":"a"}})"),
           QStringLiteral("unsure"), AppDatabase::unsureText());
    // Same record id 7 as w1 and added after it, so this is the row that has to wait; w3 carries
    // id 8 and keeps the ordinary queued reason.
    addRow(QStringLiteral("w2"), QStringLiteral("repair_update"), QStringLiteral(R"({"id":7,"job":{"update_note":"b"}})"),
           QStringLiteral("queued"), QVariant());
    addRow(QStringLiteral("w3"), QStringLiteral("repair_update"), QStringLiteral(R"({"id":8,"job":{"update_note":"c"}})"),
           QStringLiteral("queued"), QVariant());
    const auto waiting = itemFor(QStringLiteral("out-w2"));
    EXPECT_TRUE(waiting.reason.startsWith(QStringLiteral("Espera a un envío anterior del mismo documento"))) << waiting.reason.toStdString();
    EXPECT_TRUE(waiting.solution.contains(QStringLiteral("Sin confirmar")));
    EXPECT_EQ(itemFor(QStringLiteral("out-w3")).reason, QStringLiteral("Aún no llegó al servidor (cola local o sin red)."));
    EXPECT_EQ(itemFor(QStringLiteral("out-w1")).reason, QStringLiteral("Se envió sin respuesta: puede haber llegado al servidor."));
}

TEST(PendingSyncItems, TitlesRetryAndFiscalItems)
{
    AppDatabase& db = AppDatabase::shared();
    // The invoice number is present but empty, so the title has to fall back to the id: Documento
    // #77.
    addRow(QStringLiteral("u1"), QStringLiteral("sell_update"), QStringLiteral("{\"id\":77,\"sell\":{\"invoice_no\":\"\"}}"),
           QStringLiteral("failed"), QVariant());
    // The title keeps the last six digits of the temporary number: 1712345678901 becomes
    // OFF-678901.
    addRow(QStringLiteral("u2"), QStringLiteral("repair_create"), QStringLiteral("{\"temp_id\":-1712345678901}"),
           QStringLiteral("queued"), QVariant());
    addRow(QStringLiteral("u3"), QStringLiteral("sell"), QStringLiteral("{\"sells\":[{\"invoice_no\":\"F-12\"}]}"),
           QStringLiteral("sending"), QVariant(), 2);
    addRow(QStringLiteral("u4"), QStringLiteral("expense_create"), QStringLiteral("{\"expense\":{\"additional_notes\":\"Luz\"}}"),
           QStringLiteral("queued"), QVariant());
    // A payload that cannot be parsed must not drop the row; its title then comes from the kind
    // alone.
    addRow(QStringLiteral("u5"), QStringLiteral("purchase_create"), QStringLiteral("not json"), QStringLiteral("queued"), QVariant());
    // An array where the other payloads are objects, on a row that is already acked and so must
    // not appear in the list.
    addRow(QStringLiteral("u6"), QStringLiteral("sell"), QStringLiteral("[1]"), QStringLiteral("acked"), QVariant());
    // An unknown kind is shown under its raw name, with a general title.
    addRow(QStringLiteral("u7"), QStringLiteral("custom_kind"), QStringLiteral("{}"), QStringLiteral("queued"), QVariant());
    // The update times run against the insert order, so the expected f2, f1, f3 can only come from
    // sorting by date. f4 is the newest but authorized, and therefore not listed.
    db.store()->exec(QStringLiteral(
        "INSERT INTO ob_fe(uuid,server_id,invoice_no,contact_name,status,status_label,last_error,updated_at) VALUES"
        "('f1',0,'','Ana','offline','',NULL,'2025-01-02'),"
        "('f2',40,'F-9','Luis','rejected','Rechazada','Error 4003 firma','2025-01-03'),"
        "('f3',41,'F-10','Eva','processing','',NULL,'2025-01-01'),"
        "('f4',42,'F-11','Eva','authorized','',NULL,'2025-01-04');"));

    const auto items = db.pendingSyncItems();
    QStringList ids;
    for (const auto& item : items)
        ids.append(item.id);
    // Newest outbox rows first (acked ones left out), then open fiscal documents by update time.
    EXPECT_EQ(ids, (QStringList{"out-u7", "out-u5", "out-u4", "out-u3", "out-u2", "out-u1", "fis-f2", "fis-f1", "fis-f3"}));

    EXPECT_EQ(itemFor(QStringLiteral("out-u1")).title, QStringLiteral("Documento #77"));
    EXPECT_EQ(itemFor(QStringLiteral("out-u1")).kindLabel, QStringLiteral("Edición de venta"));
    // An offline sheet's temporary number is never shown: it reads as new,
    // by the pending number the repair list shows.
    EXPECT_EQ(itemFor(QStringLiteral("out-u2")).title, QStringLiteral("Hoja nueva OFF-678901"));
    const auto sending = itemFor(QStringLiteral("out-u3"));
    EXPECT_EQ(sending.title, QStringLiteral("F-12"));
    // A row in flight is being sent: no button until it settles.
    EXPECT_FALSE(sending.canRetry);
    EXPECT_FALSE(sending.canDiscard);
    EXPECT_EQ(sending.attempts, 2);
    EXPECT_EQ(sending.reason, QStringLiteral("Se está enviando al servidor ahora."));
    EXPECT_EQ(itemFor(QStringLiteral("out-u4")).title, QStringLiteral("Luz"));
    EXPECT_EQ(itemFor(QStringLiteral("out-u5")).title, QStringLiteral("Compra local"));
    EXPECT_EQ(itemFor(QStringLiteral("out-u7")).kindLabel, QStringLiteral("custom_kind"));
    EXPECT_EQ(itemFor(QStringLiteral("out-u7")).title, QStringLiteral("Documento local"));

    const auto f1 = itemFor(QStringLiteral("fis-f1"));
    // Without an invoice number the contact name stands alone; f2, which has both, joins them with
    // a dot.
    EXPECT_EQ(f1.title, QStringLiteral("Ana"));
    // f1 is offline with server id 0 and offers no retry, unlike the rejected f2, which has the
    // server id 40.
    EXPECT_FALSE(f1.canRetry);
    // The stored label is empty, so this text is derived from the status offline.
    EXPECT_EQ(f1.statusLabel, QStringLiteral("Sin red"));
    EXPECT_EQ(f1.reason, QStringLiteral("Aún no llegó al servidor (cola local o sin red)."));
    EXPECT_EQ(f1.bucket, AppDatabase::PendingSyncItem::Bucket::fiscal);
    const auto f2 = itemFor(QStringLiteral("fis-f2"));
    EXPECT_EQ(f2.title, QStringLiteral("F-9 · Luis"));
    EXPECT_TRUE(f2.canRetry);
    EXPECT_EQ(f2.kindLabel, QStringLiteral("Factura fiscal"));
    EXPECT_EQ(f2.reason, QStringLiteral("DGI no pudo validar la firma o el código QR del documento."));
    // f3 has no error text, so its reason comes from the status processing. An outbox sale with
    // that same status gets the general pending text instead.
    EXPECT_EQ(itemFor(QStringLiteral("fis-f3")).reason, QStringLiteral("El documento fiscal sigue en el servidor tributario."));
}
