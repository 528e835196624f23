// Locations (ob_desk), local sales and their invoice numbers (ob_ticket,
// ob_ticket_line); the invoice records kept with them are in
// AppDatabaseSaleRecords.cpp.
#include "store/AppDatabase.h"
#include "core/InvoiceNumber.h"

#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "core/StoredSaleChanges.h"
#include "core/StoredSaleFigures.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "store/LocalLocation.h"
#include "store/LocalSale.h"
#include "store/PayloadLookups_p.h"
#include "store/SaleRows_p.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "store/StoreLogging.h"
#include "store/TypedStoreSupport_p.h"

#include <QHash>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QVariantList>

#include <limits>

using typedstore::compactJson;
using typedstore::rollbackTo;
using typedstore::live;
using typedstore::nowIso;
using typedstore::parseObject;
using typedstore::queueOutboxRow;

namespace {


std::optional<QString> textOf(const QJsonObject& object, const QString& key)
{
    return JSONValue::toString(object.value(key));
}

LocalSale readSale(const SQLiteRow& row, bool withError)
{
    LocalSale sale;
    sale.id = row.int64(0);
    sale.uuid = row.text(1);
    sale.invoiceNo = row.text(2);
    sale.contactName = row.text(3);
    sale.total = row.real(4);
    sale.status = row.text(5);
    sale.createdAt = row.text(6);
    if (!row.isNull(7) && row.int64(7) != 0)
        sale.serverId = row.int64(7);
    if (withError)
        sale.lastError = row.optText(8);
    return sale;
}

} // namespace

// ---- locations ---------------------------------------------------------------

QString LocalLocation::serverName(const QJsonObject& record, const QString& fallback)
{
    const QString name = DisplayFormat::outsideName(JSONValue::textOr(record, "name", QString()));
    return name.isEmpty() ? fallback : name;
}

QList<LocalLocation> AppDatabase::locations()
{
    QList<LocalLocation> out;
    try {
        live(store())->query(QStringLiteral("SELECT id,name FROM ob_desk ORDER BY name"), {},
                             [&](const SQLiteRow& row) { out.append(LocalLocation{row.int64(0), row.text(1)}); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "locations read failed:" << e.message();
    }
    return out;
}

std::optional<QJsonObject> AppDatabase::locationPayload(qint64 id)
{
    std::optional<QJsonObject> out;
    try {
        live(store())->query(QStringLiteral("SELECT json FROM ob_desk WHERE id=? LIMIT 1"), {id},
                             [&](const SQLiteRow& row) { out = parseObject(row.text(0)); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "location read failed:" << e.message();
        return std::nullopt;
    }
    return out;
}

// ---- local sales -----------------------------------------------------------------

namespace {

// The first sale object of an outbox envelope {"sells": [...]}, empty when
// there is none.
QJsonObject firstSell(const QJsonObject& envelope)
{
    const QJsonArray sells = envelope.value(QStringLiteral("sells")).toArray();
    for (const QJsonValue& value : sells) {
        if (value.isObject())
            return value.toObject();
    }
    return {};
}

QByteArray jsonBytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

bool AppDatabase::insertSale(const QString& uuid, const QString& invoiceNo, qint64 locationId,
                             const std::optional<LocalContact>& contact, double total, const QString& payload,
                             const QList<SaleLine>& lines, std::optional<qint64> updatesSaleId)
{
    const std::optional<QJsonObject> envelope = parseObject(payload);
    return storeSale(uuid, invoiceNo, locationId, contact, total, envelope ? firstSell(*envelope) : QJsonObject(),
                     payload.toUtf8(), lines, updatesSaleId);
}

bool AppDatabase::insertSale(const QString& uuid, const QString& invoiceNo, qint64 locationId,
                             const std::optional<LocalContact>& contact, double total, const QJsonObject& sale,
                             const QList<SaleLine>& lines, std::optional<qint64> updatesSaleId,
                             const QJsonObject& basedOn, QByteArray* storedRecord, int* fault)
{
    // {"sells":[sale]} as QJsonDocument writes it, without copying the sale
    // into an envelope first.
    const QByteArray record = jsonBytes(sale);
    QByteArray payload;
    payload.reserve(record.size() + 12);
    payload.append("{\"sells\":[").append(record).append("]}");
    return storeSale(uuid, invoiceNo, locationId, contact, total, sale, payload, lines, updatesSaleId, basedOn,
                     storedRecord, fault);
}

bool AppDatabase::storeSale(const QString& uuid, const QString& invoiceNo, qint64 locationId,
                            const std::optional<LocalContact>& contact, double total, const QJsonObject& sale,
                            const QByteArray& payload, const QList<SaleLine>& lines,
                            std::optional<qint64> updatesSaleId, const QJsonObject& basedOn, QByteArray* storedRecord,
                            int* fault)
{
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
    }
    std::shared_ptr<SQLiteStore> db;
    try {
        db = live(store());
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "sale not stored:" << e.message();
        if (fault)
            *fault = -1;
        return false;
    }
    // What the file said when a statement failed (a full disk, a busy or
    // read-only store), for the counter's sentence.
    const quint64 faultsBefore = db->fileFaults().count;
    const auto noteFault = [&] {
        if (!fault)
            return;
        const SQLiteStore::FileFaults faults = db->fileFaults();
        *fault = faults.count > faultsBefore ? faults.code : 0;
    };
    // The new row is a sale of its customer's, or the edited sale's row now.
    const SaleCountRenewal counts(*this, db, {uuid}, updatesSaleId ? QList<qint64>{*updatesSaleId} : QList<qint64>{});
    const QString createdAt = nowIso();
    // Bound as UTF-8 bytes: the record is written once, as JSON gives it.
    const QByteArray record = displayRecord(uuid, invoiceNo, locationId, contact, total, createdAt, sale, lines);
    QByteArray rowPayload = payload;
    QString kind = QStringLiteral("sell");
    if (updatesSaleId) {
        kind = QStringLiteral("sell_update");
        rowPayload = jsonBytes(StoredSaleChanges::queuedEdit(*updatesSaleId, QJsonDocument::fromJson(payload).object(), basedOn));
    }

    // The sale, its lines, the stock and the outbox row stand or fall
    // together: a sale stored without its outbox row would never be sent.
    QMutexLocker transaction(&m_writeTxMutex);
    static const QString savepoint = QStringLiteral("SAVEPOINT orbel_insert_sale");
    static const QString release = QStringLiteral("RELEASE orbel_insert_sale");
    try {
        db->run(savepoint);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "sale not stored:" << e.message();
        noteFault();
        return false;
    }
    try {
        // An edit of a server sale is that sale: it carries its id from the
        // start, so every reader takes it (the newest row) for the sale.
        db->run(QStringLiteral("INSERT INTO "
                               "ob_ticket(uuid,invoice_no,location_id,contact_id,contact_name,total,status,created_at,"
                               "payload,server_id) VALUES(?,?,?,?,?,?,?,?,?,?)"),
                {uuid, invoiceNo, locationId, contact ? QVariant(contact->id) : QVariant(),
                 contact ? contact->name : QStringLiteral("Cliente"), total, QStringLiteral("queued"), createdAt,
                 record, updatesSaleId ? QVariant(*updatesSaleId) : QVariant()});
        // One statement each for the lines and the stock, prepared once for
        // the whole cart; the first failing row undoes the sale.
        QString failure;
        const auto fail = [&failure](qsizetype, const QString& message) {
            if (failure.isEmpty())
                failure = message;
        };
        db->runBatch(QStringLiteral("INSERT INTO ob_ticket_line(sale_uuid,product_id,variation_id,name,qty,price,"
                                    "stock_taken) VALUES(?,?,?,?,?,?,?)"),
                     lines.size(),
                     [&](SQLiteBinder& bind, qsizetype n) {
                         const SaleLine& line = lines.at(n);
                         const CatalogItem& item = line.first;
                         bind.text(1, uuid);
                         bind.int64(2, item.productId);
                         bind.int64(3, item.variationId);
                         bind.text(4, item.name);
                         bind.real(5, line.second);
                         bind.real(6, item.price);
                         bind.real(7, item.enableStock ? line.second : 0.0);
                     },
                     fail);
        if (failure.isEmpty()) {
            QList<qsizetype> tracked;
            tracked.reserve(lines.size());
            for (qsizetype n = 0; n < lines.size(); ++n) {
                if (lines.at(n).first.enableStock)
                    tracked.append(n);
            }
            db->runBatch(QStringLiteral("UPDATE ob_sku SET qty = qty - ? WHERE variation_id=?"), tracked.size(),
                         [&](SQLiteBinder& bind, qsizetype n) {
                             const SaleLine& line = lines.at(tracked.at(n));
                             bind.real(1, line.second);
                             bind.int64(2, line.first.variationId);
                         },
                         fail);
        }
        if (!failure.isEmpty())
            throw SQLiteError::exec(failure);
        db->run(QStringLiteral("INSERT INTO ob_spool(uuid,kind,payload,status,attempts,created_at) "
                               "VALUES(?,?,?,'queued',0,?)"),
                {uuid, kind, rowPayload, createdAt});
        db->run(release);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "sale not stored, nothing kept:" << e.message();
        noteFault();
        rollbackTo(*db, QStringLiteral("orbel_insert_sale"));
        return false;
    }
    if (storedRecord)
        *storedRecord = record;
    return true;
}

bool AppDatabase::saleEditWaiting(qint64 serverId) const
{
    bool waiting = false;
    const auto active = store();
    if (!active)
        return false;
    try {
        active->query(QStringLiteral("SELECT 1 FROM ob_spool WHERE kind='sell_update' AND status IN "
                                     "('queued','sending','failed','unsure') AND json_valid(payload) "
                                     "AND json_extract(payload,'$.id')=? LIMIT 1"),
                      {serverId}, [&](const SQLiteRow&) { waiting = true; });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "waiting edits read failed:" << e.message();
        return true; // unknown: the copy kept here is printed
    }
    return waiting;
}

QHash<qint64, double> AppDatabase::stockHeldByUnsentSales(std::optional<qint64> locationId)
{
    QHash<qint64, double> held;
    try {
        const std::shared_ptr<SQLiteStore> db = live(store());
        db->query(QStringLiteral("SELECT l.variation_id, SUM(COALESCE(l.stock_taken,l.qty)) FROM ob_ticket_line l "
                                 "JOIN ob_ticket t ON t.uuid=l.sale_uuid WHERE t.status IN ('queued','failed') "
                                 "AND (? IS NULL OR t.location_id=?) GROUP BY l.variation_id"),
                  {locationId ? QVariant(*locationId) : QVariant(), locationId ? QVariant(*locationId) : QVariant()},
                  [&held](const SQLiteRow& row) {
                      if (row.real(1) > 0)
                          held.insert(row.int64(0), row.real(1));
                  });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "unsent sales not read:" << e.message();
    }
    return held;
}

void AppDatabase::restoreStockForSale(const QString& uuid)
{
    struct Taken {
        qint64 lineId = 0;
        qint64 variationId = 0;
        double qty = 0;
        bool known = false;
    };
    std::shared_ptr<SQLiteStore> db;
    QList<Taken> lines;
    try {
        db = live(store());
        db->query(QStringLiteral("SELECT id, variation_id, qty, stock_taken FROM ob_ticket_line WHERE sale_uuid=?"),
                  {uuid}, [&](const SQLiteRow& row) {
                      const bool known = !row.isNull(3);
                      lines.append({row.int64(0), row.int64(1), known ? row.real(3) : row.real(2), known});
                  });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "sale lines read failed:" << e.message();
        return;
    }
    for (const Taken& line : std::as_const(lines)) {
        if (line.variationId == 0 || line.qty == 0)
            continue;
        try {
            if (line.known) {
                // Exactly what the write took, and only once.
                db->run(QStringLiteral("UPDATE ob_sku SET qty = qty + ? WHERE variation_id=?"), {line.qty, line.variationId});
                db->run(QStringLiteral("UPDATE ob_ticket_line SET stock_taken=0 WHERE id=?"), {line.lineId});
            } else {
                // Rows stored before the write was recorded: the sale lowered
                // only products that keep stock.
                db->run(QStringLiteral("UPDATE ob_sku SET qty = qty + ? WHERE variation_id=? AND enable_stock=1"),
                        {line.qty, line.variationId});
                // Given back: a second refusal gives nothing more.
                db->run(QStringLiteral("UPDATE ob_ticket_line SET stock_taken=0 WHERE id=?"), {line.lineId});
            }
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "stock not given back:" << line.variationId << e.message();
        }
    }
}

QList<LocalSale> AppDatabase::sales(int limit)
{
    QList<LocalSale> out;
    std::shared_ptr<SQLiteStore> db;
    try {
        db = live(store());
        // Of a sale's rows only the one that is the sale: an edit the server
        // refused, or an older copy, is no sale of its own.
        db->query(QStringLiteral("SELECT id,uuid,invoice_no,contact_name,total,status,created_at,server_id,last_error "
                                 "FROM ob_ticket t WHERE %1 ORDER BY id DESC LIMIT ?")
                      .arg(salerows::isTheSale(QStringLiteral("t"))),
                  {limit}, [&](const SQLiteRow& row) { out.append(readSale(row, true)); });
        return out;
    } catch (const SQLiteError&) {
        out.clear();
    }
    try {
        if (db)
            db->query(QStringLiteral("SELECT id,uuid,invoice_no,contact_name,total,status,created_at,server_id FROM "
                                     "ob_ticket t WHERE %1 ORDER BY id DESC LIMIT ?")
                          .arg(salerows::isTheSale(QStringLiteral("t"))),
                      {limit}, [&](const SQLiteRow& row) { out.append(readSale(row, false)); });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "sales read failed:" << e.message();
    }
    return out;
}

QHash<qint64, AppDatabase::CachedSaleState> AppDatabase::cachedSaleStates(int limit)
{
    QHash<qint64, CachedSaleState> out;
    try {
        const auto db = live(store());
        // One JSON read per record; an unreadable record gives no states.
        // The total's type tells a null total (missing) from no key at all.
        // Of a sale's rows only the one that is the sale, windowed as the
        // sales list is: an older copy of an edited sale has no states of
        // its own.
        db->query(QStringLiteral("SELECT id, CASE WHEN json_valid(payload) THEN json_extract(payload,"
                                 "'$.payment_status','$.status','$.is_quotation','$.is_suspend','$.final_total') END, "
                                 "CASE WHEN json_valid(payload) THEN json_type(payload,'$.final_total') END "
                                 "FROM (SELECT id,status,payload,server_id FROM ob_ticket w WHERE %1 ORDER BY id DESC LIMIT ?) t")
                      .arg(salerows::isTheSale(QStringLiteral("w"))),
                  {limit}, [&](const SQLiteRow& row) {
                      if (row.isNull(1))
                          return;
                      const QJsonArray values = QJsonDocument::fromJson(row.text(1).toUtf8()).array();
                      const auto kept = [&values](int i) {
                          const QJsonValue value = values.at(i);
                          return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
                      };
                      CachedSaleState states;
                      states.paymentStatus = kept(0);
                      states.status = kept(1);
                      states.isQuotation = kept(2);
                      states.isSuspend = kept(3);
                      states.finalTotal = row.optText(2) == QLatin1String("null") ? QJsonValue(QJsonValue::Null) : kept(4);
                      out.insert(row.int64(0), states);
                  });
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "cached sale states read failed:" << e.message();
        out.clear();
    }
    return out;
}

QList<QJsonObject> AppDatabase::salesForContact(qint64 id, const QString& name, int limit)
{
    QList<QJsonObject> out;
    const auto collect = [&](const SQLiteRow& row) {
        std::optional<QJsonObject> record = parseObject(row.text(0));
        if (!record)
            return;
        // An edit's own record was written before the server named it.
        if (!record->contains(QStringLiteral("id")) && !row.isNull(1) && row.int64(1) > 0)
            record->insert(QStringLiteral("id"), row.int64(1));
        out.append(*record);
    };
    try {
        const auto db = live(store());
        // A sale edited here is listed once, as it is now.
        const QString theSale = salerows::isTheSale(QStringLiteral("t"));
        db->query(QStringLiteral("SELECT payload, server_id FROM ob_ticket t WHERE contact_id=? AND %1 ORDER BY id DESC LIMIT ?").arg(theSale),
                  {id, limit}, collect);
        if (out.isEmpty() && !name.isEmpty())
            db->query(QStringLiteral("SELECT payload, server_id FROM ob_ticket t WHERE contact_name LIKE ? AND %1 ORDER BY id DESC "
                                     "LIMIT ?")
                          .arg(theSale),
                      {QLatin1Char('%') + name + QLatin1Char('%'), limit}, collect);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "customer sales read failed:" << e.message();
        return {};
    }
    return out;
}

void AppDatabase::cacheRemoteSale(qint64 id, const QString& invoiceNo, const QString& contactName, double total,
                                  const QString& date, const QJsonObject& raw)
{
    cacheRemoteSales({ServerSaleCopy{id, invoiceNo, contactName, total, date, raw}});
}

namespace {

// One server sale written over its earlier copy (and over the local row of a
// sale made here that the server acknowledged); throws on a failing
// statement, so the caller's savepoint decides what stays.
void writeServerSale(SQLiteStore& db, const AppDatabase::ServerSaleCopy& sale, const QJsonObject& record,
                     const QString& text)
{
    const qint64 id = sale.id;
    // The column holds a figure; a missing one stays missing in the record.
    const double total = JSONValue::isAmount(sale.total) ? sale.total : 0.0;
    const qint64 locationId = JSONValue::toInt(record.value(QStringLiteral("location_id"))).value_or(0);
    const qint64 contactId = JSONValue::toInt(record.value(QStringLiteral("contact_id"))).value_or(0);
    const QString serverUuid = QStringLiteral("srv-") + QString::number(id);
    // A sale made here that the server acknowledged already carries the
    // server id: update that row, so the sale is listed and counted once.
    // Of several (an edit made here has a row of its own), the newest the
    // server has taken: an edit still waiting to be sent, or refused, keeps
    // its own record.
    QString uuid = serverUuid;
    db.query(QStringLiteral("SELECT uuid FROM ob_ticket t WHERE server_id=? AND uuid!=? AND NOT (status IN "
                            "('queued','failed','rejected') AND EXISTS(SELECT 1 FROM ob_spool o WHERE o.uuid=t.uuid "
                            "AND o.kind='sell_update')) ORDER BY id DESC LIMIT 1"),
             {id, serverUuid}, [&](const SQLiteRow& row) { uuid = row.text(0); });
    // A reload of the list meets mostly sales kept as they are: those are not
    // written again (nor their lines, which the same record gave).
    bool unchanged = false;
    db.query(QStringLiteral("SELECT 1 FROM ob_ticket WHERE uuid=? AND server_id=? AND status='synced' AND payload=? "
                            "AND invoice_no IS ? AND location_id IS ? AND contact_id IS ? AND contact_name IS ? "
                            "AND total=? AND created_at=? AND (?=? OR NOT EXISTS(SELECT 1 FROM ob_ticket WHERE uuid=?))"),
             {uuid, id, text, sale.invoiceNo, locationId, contactId, sale.contactName, total, sale.date, uuid,
              serverUuid, serverUuid},
             [&](const SQLiteRow&) { unchanged = true; });
    if (unchanged)
        return;
    if (uuid != serverUuid) {
        // A copy filed earlier under "srv-" goes; the local row holds the sale.
        db.run(QStringLiteral("DELETE FROM ob_ticket_line WHERE sale_uuid=?"), {serverUuid});
        db.run(QStringLiteral("DELETE FROM ob_ticket WHERE uuid=?"), {serverUuid});
    }
    db.run(QStringLiteral(
               "INSERT INTO "
               "ob_ticket(uuid,invoice_no,location_id,contact_id,contact_name,total,status,server_id,created_at,"
               "payload) VALUES(?,?,?,?,?,?,'synced',?,?,?) ON CONFLICT(uuid) DO UPDATE SET "
               "invoice_no=excluded.invoice_no, location_id=excluded.location_id, contact_id=excluded.contact_id, "
               "contact_name=excluded.contact_name, total=excluded.total, payload=excluded.payload, "
               "created_at=excluded.created_at, server_id=excluded.server_id, status='synced'"),
           {uuid, sale.invoiceNo, locationId, contactId, sale.contactName, total, id, sale.date, text});
    db.run(QStringLiteral("DELETE FROM ob_ticket_line WHERE sale_uuid=?"), {uuid});
    for (const QJsonObject& line : JSONValue::toArray(record.value(QStringLiteral("sell_lines")))) {
        const auto productId = JSONValue::toInt(line.value(QStringLiteral("product_id")));
        const auto variationId = JSONValue::toInt(line.value(QStringLiteral("variation_id")));
        const QString name = textOf(line, QStringLiteral("product_name"))
                                 .value_or(textOf(line, QStringLiteral("name")).value_or(QString()));
        const double incTax = JSONValue::toDouble(line.value(QStringLiteral("unit_price_inc_tax")));
        const double price = incTax != 0 ? incTax : JSONValue::toDouble(line.value(QStringLiteral("unit_price")));
        db.run(QStringLiteral("INSERT INTO ob_ticket_line(sale_uuid,product_id,variation_id,name,qty,price) "
                              "VALUES(?,?,?,?,?,?)"),
               {uuid, productId ? QVariant(qint64(*productId)) : QVariant(),
                variationId ? QVariant(qint64(*variationId)) : QVariant(), name,
                JSONValue::toDouble(line.value(QStringLiteral("quantity"))), price});
    }
}

} // namespace

void AppDatabase::cacheRemoteSales(const QList<ServerSaleCopy>& sales)
{
    if (sales.isEmpty())
        return;
    struct Prepared {
        const ServerSaleCopy* sale;
        QJsonObject record;
        QString text;
    };
    QList<Prepared> prepared;
    prepared.reserve(sales.size());
    PayloadLookups lookups;
    for (const ServerSaleCopy& sale : sales) {
        // Kept as the program keeps a server's record: a note megabytes long
        // would be written here and read back with every sale opened.
        QJsonObject record = hydrateInvoicePayload(JSONValue::keptTexts(sale.raw), sale.invoiceNo, sale.contactName,
                                                   sale.total, lookups);
        QString text = compactJson(record);
        prepared.append(Prepared{&sale, std::move(record), std::move(text)});
    }

    std::shared_ptr<SQLiteStore> db;
    try {
        db = live(store());
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "server sales not cached:" << e.message();
        return;
    }
    // The sales written may be new to a customer, or another's now.
    QList<qint64> serverIds;
    serverIds.reserve(sales.size());
    for (const ServerSaleCopy& sale : sales)
        serverIds.append(sale.id);
    const SaleCountRenewal counts(*this, db, {}, serverIds);
    QMutexLocker transaction(&m_writeTxMutex);
    const QString outer = QStringLiteral("orbel_cache_sales");
    try {
        db->exec(QStringLiteral("SAVEPOINT ") + outer);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "server sales not cached:" << e.message();
        return;
    }
    const QString savepoint = QStringLiteral("orbel_cache_sale");
    for (const Prepared& item : std::as_const(prepared)) {
        const qint64 id = item.sale->id;
        try {
            db->exec(QStringLiteral("SAVEPOINT ") + savepoint);
        } catch (const SQLiteError& e) {
            qCWarning(lcStore) << "server sale not cached:" << id << e.message();
            continue;
        }
        try {
            writeServerSale(*db, *item.sale, item.record, item.text);
            db->exec(QStringLiteral("RELEASE ") + savepoint);
        } catch (const SQLiteError& e) {
            // The earlier copy of the sale, if any, stays as it was.
            qCWarning(lcStore) << "server sale not cached:" << id << e.message();
            rollbackTo(*db, savepoint);
        }
    }
    try {
        db->exec(QStringLiteral("RELEASE ") + outer);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "server sales not cached:" << e.message();
        rollbackTo(*db, outer);
    }
    transaction.unlock();
    // A sale this till made, downloaded again (after a reset, on a history
    // filed newest first): its number is never given again here.
    for (const ServerSaleCopy& sale : sales) {
        const qint64 locationId = JSONValue::toInt(sale.raw.value(QStringLiteral("location_id"))).value_or(0);
        noteOwnInvoiceNo(locationId, sale.invoiceNo);
        for (const char* key : {"invoice_no", "local_invoice_no"}) {
            if (const std::optional<QString> number = textOf(sale.raw, QString::fromLatin1(key)))
                noteOwnInvoiceNo(locationId, *number);
        }
    }
}

bool AppDatabase::cacheRemoteSaleWithOutbox(const ServerSaleCopy& sale, const QString& uuid, const QString& kind,
                                            const QString& payload)
{
    // A row the sender cannot use would fail later, after the user was told it was kept.
    if (payload.trimmed().isEmpty() || payload.trimmed() == QLatin1String("{}"))
        return false;
    const QJsonObject record =
        hydrateInvoicePayload(JSONValue::keptTexts(sale.raw), sale.invoiceNo, sale.contactName, sale.total);
    const QString text = compactJson(record);
    std::shared_ptr<SQLiteStore> db = store();
    if (!db)
        return false;
    {
        QMutexLocker lock(&m_mutex);
        clearRepairSyncMemo();
    }
    const SaleCountRenewal counts(*this, db, {uuid}, {sale.id});
    QMutexLocker transaction(&m_writeTxMutex);
    const QString savepoint = QStringLiteral("orbel_sale_update");
    try {
        db->exec(QStringLiteral("SAVEPOINT ") + savepoint);
        writeServerSale(*db, sale, record, text);
        queueOutboxRow(*db, uuid, kind, payload);
        db->exec(QStringLiteral("RELEASE ") + savepoint);
    } catch (const SQLiteError& e) {
        qCWarning(lcStore) << "sale change not stored, nothing kept:" << e.message();
        rollbackTo(*db, savepoint);
        return false;
    }
    return true;
}
