// Recording a sale: checks, the sale record, the local write with its outbox
// row, the direct send and every road after it, and the Yappy wait.
#include "pos/CounterController.h"
#include "ui/L10n.h"

#include "pos/CounterController_p.h"
#include "pos/POSFeedbackSound.h"

#include "backend/APIClient.h"
#include "backend/APIConfig.h"
#include "backend/ErrorText.h"
#include "core/InvoiceNumber.h"
#include "core/JSONValue.h"
#include "backend/NetworkAccess.h"
#include "backend/ReplyReading.h"
#include "backend/NetworkError.h"
#include "core/SaleKind.h"
#include "core/SaleLineDraft.h"
#include "core/SalePayloadBuilder.h"
#include "core/SalePayloadInput.h"
#include "core/SalePayloadResult.h"
#include "core/SalePaymentDraft.h"
#include "display/CustomerDisplaySession.h"
#include "fiscal/FiscalIssuer.h"
#include "printing/CashDrawer.h"
#include "sales/InvoicePrinter.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "store/SQLiteStore.h"
#include "sync/PushReplies.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTimer>

namespace {

std::optional<QString> textOf(const QJsonObject& object, const char* key)
{
    return JSONValue::toString(object.value(QLatin1String(key)));
}

QJsonObject firstData(const QJsonObject& reply)
{
    // The sale itself under "data", or a list of sales.
    const QJsonValue data = reply.value(QStringLiteral("data"));
    if (data.isObject())
        return data.toObject();
    if (data.isArray()) {
        const QJsonArray list = data.toArray();
        if (!list.isEmpty() && list.first().isObject())
            return list.first().toObject();
    }
    return {};
}

// A send that reached no server (connection refused, no such host, no
// route to it): nothing of the sale left this till.
bool sentToNoServer(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const NetworkError& e) {
        if (e.kind() == NetworkError::Kind::connectionRefused || e.kind() == NetworkError::Kind::hostNotFound)
            return true;
        // A route that is missing fails the connect itself.
        return e.kind() == NetworkError::Kind::other && e.detail().contains(QStringLiteral("unreachable"), Qt::CaseInsensitive);
    } catch (...) {
        return false;
    }
}

// No further fiscal document will follow this sale from the counter: the
// "sending" placeholder shown when it was recorded goes.
void closeFiscalPlaceholder()
{
    FiscalIssuer* issuer = FiscalIssuer::shared();
    if (issuer->active() && issuer->active()->uuid == QLatin1String("live")) {
        issuer->setActive(std::nullopt);
        issuer->dismissWait();
    }
}

// Why the sale was not stored here, as the store's file said it: nothing
// was recorded nor charged in any case, and what helps differs.
QString notStoredText(int fault)
{
    const QString head = QStringLiteral("No se pudo guardar la venta en este equipo: ");
    const QString nothing = QStringLiteral("No se registró ni se cobró. ");
    if (fault < 0)
        return head + QStringLiteral("los datos de esta cuenta no están abiertos. ") + nothing
               + QStringLiteral("Espere a que la cuenta se abra y vuelva a intentarlo.");
    if (fault == 0)
        return head + QStringLiteral("no se registró ni se cobró. Vuelva a intentarlo.");
    switch (SQLiteStore::fileFaultKind(fault)) {
    case SQLiteStore::FileFaultKind::fullDisk:
        return head + QStringLiteral("el disco está lleno. ") + nothing
               + QStringLiteral("Libere espacio y vuelva a intentarlo.");
    case SQLiteStore::FileFaultKind::busy:
        return head + QStringLiteral("otro programa está usando los datos de OrbelPos. ") + nothing
               + QStringLiteral("Espere un momento y vuelva a intentarlo.");
    case SQLiteStore::FileFaultKind::readOnly:
        return head + QStringLiteral("los datos de OrbelPos no admiten cambios (sin permiso de escritura). ") + nothing
               + QStringLiteral("Revise los permisos de la carpeta de datos y vuelva a intentarlo.");
    case SQLiteStore::FileFaultKind::other:
        break;
    }
    return head + QStringLiteral("error del disco. ") + nothing + QStringLiteral("Vuelva a intentarlo.");
}

} // namespace

// What one recorded sale carries through its send and the Yappy wait.
struct CounterController::SaleContext {
    QString uuid;
    QString localInvoice;
    QString kind;
    QString customerName;
    QJsonObject record;
    bool handled = false;
};

namespace {

// The keys of a sale record the counter decides anew at every send: the
// sale's identity, its lists, its kind, the change and what a phone at the
// counter adds. The others are what a user may change on a stored sale.
const char* const kSentAnew[] = {"type",           "status",       "source",     "invoice_no",
                                 "transaction_date", "products",     "payments",   "is_quotation",
                                 "is_suspend",     "change_return", "change_return_payments",
                                 "yappy_phone",    "yappy_alias",  "usb_exam",   "staff_note"};

QJsonObject editableKeys(QJsonObject record)
{
    for (const char* key : kSentAnew)
        record.remove(QLatin1String(key));
    return record;
}

// A payment of the stored sale as the server holds it, by its id.
QJsonObject storedPaymentOf(const QJsonObject& sale, std::optional<std::int64_t> id)
{
    if (!id)
        return {};
    for (const QJsonObject& payment : JSONValue::toArray(sale.value(QStringLiteral("payment_lines")))) {
        std::optional<std::int64_t> own = JSONValue::toInt(payment.value(QStringLiteral("id")));
        if (!own)
            own = JSONValue::toInt(payment.value(QStringLiteral("payment_id")));
        if (own == id)
            return payment;
    }
    return {};
}

} // namespace

QJsonObject CounterController::saleRecord(const QString& invoice, const QString& date, const QString& kind,
                                          const QString& yappyPhone) const
{
    const SaleKind saleKind = fromRaw<SaleKind>(kind).value_or(SaleKind::final);
    QList<SaleLineDraft> lines;
    for (const POSCartLine& line : std::as_const(m_cart)) {
        SaleLineDraft draft(line);
        if (const auto stored = m_storedLines.constFind(line.id()); stored != m_storedLines.constEnd()) {
            draft.stored = stored->stored;
            draft.opened = stored->opened;
        }
        lines.append(draft);
    }
    const auto draftOf = [this](const POSPaymentLine& line) {
        SalePaymentDraft draft(line);
        draft.stored = m_storedPayments.value(line.id(), storedPaymentOf(m_editedSale, line.paymentId()));
        return draft;
    };
    const QList<POSPaymentLine> recorded = paymentsRecorded(kind);
    QList<SalePaymentDraft> payments;
    for (const POSPaymentLine& line : recorded)
        payments.append(draftOf(line));
    const qint64 locationId = m_selectedBranch ? m_selectedBranch->id : 0;
    const qint64 contactId = m_selectedCustomer ? m_selectedCustomer->id : 0;
    const SalePayloadInput input(locationId, contactId, QStringLiteral("orbelpos-mac"), invoice, date, saleKind, lines,
                                 payments, m_invoiceDiscountType, m_invoiceDiscountAmount);
    QJsonObject record = SalePayloadBuilder::build(input).sale;

    const POSAmountCalculator::Result amounts = amountsPaidBy(recorded);
    const QString phone = yappyPhone.trimmed();
    if (!phone.isEmpty()) {
        record.insert(QStringLiteral("yappy_phone"), phone);
        record.insert(QStringLiteral("yappy_alias"), phone);
    }
    // Change given back on an earlier visit is sent again as it was: the
    // server rebuilds the sale's payments from the body.
    const bool changeGivenBefore = std::any_of(m_changeReturnLines.cbegin(), m_changeReturnLines.cend(),
                                               [](const POSPaymentLine& line) { return line.takenBefore(); });
    if (amounts.changeDue() > 0.001 || changeGivenBefore) {
        QJsonArray change;
        double given = 0;
        for (const POSPaymentLine& line : std::as_const(m_changeReturnLines)) {
            if (!(line.amount() > 0.0001))
                continue;
            QJsonObject entry = SalePayloadBuilder::paymentEntry(draftOf(line), date);
            entry.insert(QStringLiteral("is_return"), 1);
            change.append(entry);
            given += line.amount();
        }
        // All the change the sale gave: before and now.
        record.insert(QStringLiteral("change_return"),
                      amounts.changeDue() > 0.001 ? amounts.changeDue() + storedReturned() : given);
        record.insert(QStringLiteral("change_return_payments"), change);
    }
    if (m_panicUSBEnabled) {
        if (const std::optional<QJsonObject> payload = usbExamPayload())
            record.insert(QStringLiteral("usb_exam"), *payload);
        const QString trimmed = m_saleNote.trimmed();
        const QString note = trimmed.isEmpty() ? usbExamNote() : trimmed;
        if (!note.isEmpty()) {
            record.insert(QStringLiteral("sale_note"), note);
            record.insert(QStringLiteral("staff_note"), note);
        }
    }
    if (!record.contains(QStringLiteral("sale_note")) && !m_saleNote.trimmed().isEmpty())
        record.insert(QStringLiteral("sale_note"), m_saleNote);
    const auto putId = [&record](const char* key, qint64 id) {
        if (id != 0)
            record.insert(QLatin1String(key), id);
    };
    putId("types_of_service_id", m_selectedTOS);
    putId("res_table_id", m_selectedTable);
    putId("res_waiter_id", m_selectedStaff);
    putId("commission_agent", m_selectedCommission);
    if ((m_showsPOSTax || !m_editedSale.isEmpty()) && m_selectedTaxId != 0) {
        record.insert(QStringLiteral("tax_rate_id"), m_selectedTaxId);
        record.insert(QStringLiteral("tax_id"), m_selectedTaxId);
    }
    if (m_repairModuleOn && !m_plateVIN.trimmed().isEmpty())
        record.insert(QStringLiteral("repair_serial_no"), m_plateVIN.trimmed());
    if (m_deskMode == POSDeskMode::repair) {
        record.insert(QStringLiteral("sub_type"), QStringLiteral("repair"));
        record.insert(QStringLiteral("has_module_data"), true);
        if (m_repairJobSheetId)
            record.insert(QStringLiteral("repair_job_sheet_id"), *m_repairJobSheetId);
        putId("repair_status_id", m_selectedRepairStatus);
        putId("repair_brand_id", m_selectedRepairBrand);
        putId("repair_model_id", m_selectedRepairModel);
        putId("repair_warranty_id", m_selectedRepairWarranty);
        QString serial = m_plateVIN.trimmed();
        if (serial.isEmpty() && m_usbExam)
            serial = m_usbExam->imei;
        if (!serial.isEmpty())
            record.insert(QStringLiteral("repair_serial_no"), serial);
        if (!m_repairDefects.trimmed().isEmpty())
            record.insert(QStringLiteral("repair_defects"), m_repairDefects.trimmed());
        if (!m_repairChecklistItems.isEmpty()) {
            QJsonObject checklist;
            for (const QString& item : std::as_const(m_repairChecklistItems))
                checklist.insert(item, m_repairChecklistStates.value(item, QStringLiteral("not_applicable")));
            record.insert(QStringLiteral("repair_checklist"), checklist);
        }
        if (m_useRepairDue)
            record.insert(QStringLiteral("repair_due_date"), posdetail::saleDate(m_repairDue));
        for (const RepairCustomField& field : std::as_const(m_repairCustomFields)) {
            const QString value = m_repairCustomValues.value(field.id).trimmed();
            if (!value.isEmpty())
                record.insert(QStringLiteral("repair_custom_field_") + QString::number(field.id), value);
        }
    }
    return record;
}

QJsonObject CounterController::editedSaleBody(const QJsonObject& record, const QString& kind) const
{
    // The stored sale, with the keys the user changed here written over it;
    // a key the stored sale does not hold takes the counter's value.
    QJsonObject body = SalePayloadBuilder::storedBase(m_editedSale);
    const QJsonObject now = editableKeys(record);
    const QStringList changed = JSONValue::writeChanges(body, editableKeys(m_editedSaleKeys), now, QJsonValue());
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        if (!body.contains(it.key()))
            body.insert(it.key(), it.value());
    }
    if (changed.contains(QStringLiteral("sale_note"))) {
        // The note the server shows is the one the user wrote now; the USB
        // exam's note is the staff's too, as on a new sale.
        if (body.contains(QStringLiteral("additional_notes")))
            body.insert(QStringLiteral("additional_notes"), body.value(QStringLiteral("sale_note")));
        if (record.contains(QStringLiteral("staff_note")))
            body.insert(QStringLiteral("staff_note"), record.value(QStringLiteral("staff_note")));
    }
    // What this send is: its kind, its lines, its payments and change.
    for (const char* key : {"type", "status", "source", "products", "payments", "change_return",
                            "change_return_payments", "yappy_phone", "yappy_alias", "usb_exam"}) {
        const QLatin1String name(key);
        if (record.contains(name))
            body.insert(name, record.value(name));
    }
    if (!body.contains(QStringLiteral("transaction_date")))
        body.insert(QStringLiteral("transaction_date"), record.value(QStringLiteral("transaction_date")));
    if (!body.contains(QStringLiteral("invoice_no")))
        body.insert(QStringLiteral("invoice_no"), record.value(QStringLiteral("invoice_no")));
    // The figures the stored sale holds are those of the sale as it is now,
    // paid by what this send records.
    const POSAmountCalculator::Result amounts = amountsPaidBy(paymentsRecorded(kind));
    const auto refigure = [&body](const char* key, const QJsonValue& value) {
        if (body.contains(QLatin1String(key)))
            body.insert(QLatin1String(key), value);
    };
    refigure("total_before_tax", amounts.subtotal());
    refigure("tax_amount", amounts.taxAmount());
    refigure("final_total", amounts.grandTotal());
    refigure("payment_status", SalePayloadBuilder::paymentStatus(amounts.paidTotal() - amounts.changeReturnedTotal(),
                                                                 amounts.grandTotal()));
    // A held sale completed, a quotation made a sale: said, not left to the
    // stored flag.
    if (kind == QLatin1String("suspend") || body.contains(QStringLiteral("is_suspend")))
        body.insert(QStringLiteral("is_suspend"), kind == QLatin1String("suspend") ? 1 : 0);
    if (kind == QLatin1String("quotation") || body.contains(QStringLiteral("is_quotation")))
        body.insert(QStringLiteral("is_quotation"), kind == QLatin1String("quotation"));
    return body;
}

void CounterController::requestSync(const QString& reason)
{
    SyncEngine::shared().requestSync(reason);
    Q_EMIT syncRequested(reason);
}

QCoro::Task<> CounterController::submit(std::optional<QString> token, QString kind, std::optional<QString> yappyPhone)
{
    // A second press while a sale is being recorded records nothing.
    if (m_isSubmitting)
        co_return;
    co_await runSubmit(std::move(token), std::move(kind), std::move(yappyPhone));
}

QCoro::Task<> CounterController::runSubmit(std::optional<QString> token, QString kind, std::optional<QString> yappyPhone)
{
    const QPointer<CounterController> self(this);
    applyPermissionLocks();
    setErrorMessage(std::nullopt);
    setInfoMessage(std::nullopt);

    SyncEngine& sync = SyncEngine::shared();
    if (!m_selectedBranch) {
        setErrorMessage(L10n::t(QStringLiteral("pos.msg.pickBranch")));
        co_return;
    }
    if (!m_selectedCustomer) {
        setErrorMessage(L10n::t(QStringLiteral("pos.msg.pickCustomer")));
        co_return;
    }
    if (m_cart.isEmpty()) {
        setErrorMessage(L10n::t(QStringLiteral("pos.msg.emptyCart")));
        co_return;
    }
    if (yappyPhone && (!token || !sync.isOnline())) {
        setErrorMessage(L10n::t(QStringLiteral("pos.msg.yappyOnline")));
        co_return;
    }
    // An edited sale is read again first: one changed elsewhere since it was
    // opened here (a payment taken at another till) is not written over.
    // A sale that cannot be read now is not written unchecked: the edit is
    // queued with the sale it was made over, and the push checks it.
    bool unchecked = false;
    if (m_editingSaleId && token && sync.isOnline()) {
        setSubmitting(true);
        const QString readToken = *token;
        const EditRecheck found = co_await recheckEditedSale(readToken);
        if (!self)
            co_return;
        setSubmitting(false);
        if (found == EditRecheck::changed)
            co_return;
        if (found == EditRecheck::unread) {
            // A Yappy charge waits on the server: without the check the
            // cashier tries again, the cart as it is.
            if (yappyPhone) {
                setErrorMessage(m_recheckUnread + QStringLiteral(" Vuelve a intentarlo."));
                co_return;
            }
            unchecked = true;
        }
    }

    AppDatabase& db = AppDatabase::shared();
    SaleContext sale;
    sale.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // An edited sale keeps the server's number; a new one takes the till's.
    const std::optional<QString> ownNumber = m_editingSaleId ? JSONValue::textAt(m_editedSale, "invoice_no") : std::nullopt;
    sale.localInvoice = ownNumber && !InvoiceNumber::isStandIn(*ownNumber) ? *ownNumber
                                                                           : db.takeLocalInvoiceNo(m_selectedBranch->id);
    sale.kind = kind;
    sale.customerName = m_selectedCustomer->name;
    const QString date = posdetail::saleDate(QDateTime::currentDateTime());

    if (m_panicUSBEnabled) {
        if (m_plateVIN.trimmed().isEmpty() && m_usbExam && !m_usbExam->imei.isEmpty())
            setPlateVIN(m_usbExam->imei);
        writeUSBCommentToSaleNote();
    }
    const QJsonObject record = saleRecord(sale.localInvoice, date, kind, yappyPhone.value_or(QString()));
    sale.record = m_editingSaleId ? editedSaleBody(record, kind) : record;
    const POSAmountCalculator::Result amounts = calculatedAmounts();

    // The local write: the ticket, its lines (stock only for lines that
    // track it: a stored sale's lines took none), and the outbox row.
    std::optional<LocalContact> contact = LocalContact{m_selectedCustomer->id, m_selectedCustomer->name,
                                                       m_selectedCustomer->type, m_selectedCustomer->mobile, 0, 0, false};
    QList<AppDatabase::SaleLine> localLines;
    localLines.reserve(m_cart.size());
    for (const POSCartLine& line : std::as_const(m_cart)) {
        CatalogItem item;
        item.productId = line.productId();
        item.variationId = line.variationId();
        item.name = line.name();
        item.sku = line.sku();
        item.price = line.unitPrice();
        item.qty = line.maxStock().value_or(0);
        item.enableStock = line.tracksStock();
        localLines.append({item, line.quantity()});
    }
    // The sale is fixed here: what is scanned while it is being sent belongs
    // to the next sale, and its totals and cash are the ones sent.
    const double total = amounts.grandTotal();
    const double cash = cashTaken();
    QHash<QUuid, double> soldLines;
    for (const POSCartLine& line : std::as_const(m_cart))
        soldLines.insert(line.id(), line.quantity());
    // The record goes to the store as it is: written as JSON once there.
    QByteArray storedRecord;
    int fault = 0;
    if (!db.insertSale(sale.uuid, sale.localInvoice, m_selectedBranch->id, contact, total, sale.record, localLines,
                       m_editingSaleId, m_editingSaleId ? m_editedSale : QJsonObject(), &storedRecord, &fault)) {
        // Nothing was kept: the cart stays for another try, no drawer, no chime.
        setErrorMessage(notStoredText(fault));
        co_return;
    }
    // The tiles show the stock the sale left, as the store now holds it.
    QHash<qint64, double> taken;
    for (const AppDatabase::SaleLine& line : std::as_const(localLines))
        taken[line.first.variationId] += line.second;
    takeFromTiles(taken);
    // A sale the server did not take gives its stock back: the store did,
    // so do the tiles.
    const auto giveTilesBack = [this, &taken]() {
        QHash<qint64, double> back;
        for (auto it = taken.cbegin(); it != taken.cend(); ++it)
            back.insert(it.key(), -it.value());
        takeFromTiles(back);
    };
    // A sale adds no product or contact: only the outbox count moves.
    sync.refreshPendingOutbox();
    setSubmitting(true);

    sale.handled =
        FiscalIssuer::shouldHandle(kind, amounts.taxAmount(), m_selectedTaxId, m_editingSaleId.value_or(0));
    if (sale.handled)
        FiscalIssuer::shared()->beginSubmitting(sale.localInvoice, sale.customerName, total);

    // Empties the counter after the sale, keeping what was added meanwhile.
    const auto clearSold = [this, &soldLines]() {
        QList<POSCartLine> added;
        for (const POSCartLine& line : std::as_const(m_cart)) {
            const double left = line.quantity() - soldLines.value(line.id(), 0.0);
            if (left > 0.0001) {
                POSCartLine kept = line;
                kept.setQuantity(left);
                added.append(kept);
            }
        }
        clear();
        if (!added.isEmpty()) {
            m_cart = added;
            Q_EMIT cartChanged();
        }
    };

    const bool online = token && sync.isOnline() && !unchecked;
    const bool yappy = yappyPhone.has_value();
    // Kept for the push: the sale was made here, as when there is no network.
    const auto queueAsOffline = [&](const QString& message) {
        setInfoMessage(message);
        if (kind == QLatin1String("final")) {
            // "Última" prints the sale as stored here, with the figures the
            // screen showed (the record sent holds none of them).
            setLastSale(0, sale.localInvoice, sale.customerName, total, sale.record, storedRecord);
            if (cash > 0.009)
                CashDrawer::pulseIfCashSale(cash);
            if (sale.handled)
                FiscalIssuer::shared()->enqueueSale(sale.uuid, 0, sale.localInvoice, sale.customerName, total,
                                                    sale.record, true);
        }
        clearSold();
        if (kind == QLatin1String("final"))
            POSFeedbackSound::play(QStringLiteral("Glass"));
        requestSync(QStringLiteral("after-sale"));
        setSubmitting(false);
    };
    if (unchecked) {
        queueAsOffline(m_recheckUnread + QStringLiteral(" Quedó en cola y se enviará tras comprobarla."));
        co_return;
    }
    if (!online) {
        queueAsOffline(L10n::t(QStringLiteral("pos.msg.queued")).arg(sale.localInvoice));
        co_return;
    }

    // The push's own send path: the row is claimed, so a sync that runs
    // meanwhile does not send it a second time.
    const PushReplies::Delivery delivery = co_await sync.sendOutboxRow(sale.uuid, *token);
    if (!self)
        co_return;
    if (!delivery.taken) {
        // Not expected (the row was stored a moment ago): the push sends it.
        setInfoMessage(L10n::t(QStringLiteral("pos.msg.savedLocal")));
        clearSold();
        requestSync(QStringLiteral("after-sale"));
        setSubmitting(false);
        co_return;
    }

    const PushReplies::Verdict verdict = delivery.reading.verdict;
    if (verdict == PushReplies::Verdict::refused) {
        // The server refused the sale: no sale was made. The row shows in the
        // sync pane with the server's words; the cart stays to be corrected.
        const QString message = delivery.reading.text;
        giveTilesBack();
        if (sale.handled)
            closeFiscalPlaceholder();
        if (yappy) {
            setYappyFields(QString(), sale.localInvoice, message, QStringLiteral("error"), true);
        } else {
            setErrorMessage(message);
        }
        sync.refreshPendingOutbox();
        setSubmitting(false);
        co_return;
    }
    if (!yappy && sentToNoServer(delivery.error)) {
        // Nothing left this till (refused, no such host): the sale is queued
        // as an offline one, with its drawer, chime and reprint.
        queueAsOffline(L10n::t(QStringLiteral("pos.msg.queuedNoServer")).arg(sale.localInvoice, delivery.reading.text));
        co_return;
    }
    if (verdict != PushReplies::Verdict::sent) {
        const QString message = delivery.reading.text;
        if (yappy) {
            if (verdict == PushReplies::Verdict::unsure) {
                // The server may hold the sale and its charge: nothing is given
                // back; the sync looks it up before anything is sent again.
                if (sale.handled)
                    closeFiscalPlaceholder();
                setYappyFields(QString(), sale.localInvoice,
                               QStringLiteral("El servidor no respondió: la venta puede haber llegado al servidor. "
                                              "Verifique el pago antes de cobrar de nuevo."),
                               QStringLiteral("error"), true);
                requestSync(QStringLiteral("after-sale"));
                setSubmitting(false);
                co_return;
            }
            // Not taken by the server: nobody waits for this payment.
            db.markOutboxRejected(0, sale.uuid, message);
            db.restoreStockForSale(sale.uuid);
            giveTilesBack();
            if (sale.handled)
                closeFiscalPlaceholder();
            setYappyFields(QString(), sale.localInvoice, message, QStringLiteral("error"), true);
            sync.refreshPendingOutbox();
            setSubmitting(false);
            co_return;
        }
        if (verdict == PushReplies::Verdict::unsure) {
            // Ringing it up again would make two sales: it may be there already.
            setInfoMessage(QStringLiteral("Factura %1 guardada en este equipo. El servidor no respondió y puede haberla "
                                          "recibido: se comprobará sola antes de enviarla otra vez. No la cobre de nuevo.")
                               .arg(sale.localInvoice));
        } else {
            setInfoMessage(L10n::t(QStringLiteral("pos.msg.savedLocal")) + QStringLiteral(" (") + message + QStringLiteral(")"));
        }
        // Queued like an offline sale: its fiscal document waits offline too.
        if (sale.handled)
            FiscalIssuer::shared()->enqueueSale(sale.uuid, 0, sale.localInvoice, sale.customerName, total, sale.record,
                                                true);
        clearSold();
        requestSync(QStringLiteral("after-sale"));
        setSubmitting(false);
        co_return;
    }

    const QJsonObject& reply = delivery.reply;
    const QJsonObject first = firstData(reply);
    const QString invoice = textOf(reply, "invoice_no").value_or(textOf(first, "invoice_no").value_or(sale.localInvoice));
    const std::optional<qint64> serverId = delivery.serverId;
    const QJsonObject saleReply = first.isEmpty() ? reply : first;

    // The reprint copy: the sale reply with the examination keys.
    const auto reprintCopy = [this, &saleReply]() {
        QJsonObject copy = saleReply;
        if (const std::optional<QJsonObject> payload = usbExamPayload())
            copy.insert(QStringLiteral("usb_exam"), *payload);
        const QString note = usbExamNote();
        if (!note.isEmpty()) {
            copy.insert(QStringLiteral("sale_note"), note);
            copy.insert(QStringLiteral("staff_note"), note);
        }
        return copy;
    };

    if (yappy) {
        const QString yappyError = textOf(saleReply, "yappy_error").value_or(QString());
        const QString order = textOf(saleReply, "yappy_order_number").value_or(QString());
        if (!yappyError.isEmpty() || order.isEmpty()) {
            // Without an order nobody waits for this payment: the row must not
            // be sent again unattended, and the stock goes back.
            QString status = yappyError;
            if (status.isEmpty())
                status = textOf(saleReply, "yappy_msg").value_or(L10n::t(QStringLiteral("pos.msg.yappyNoOrder")));
            db.markOutboxRejected(0, sale.uuid, status);
            db.restoreStockForSale(sale.uuid);
            giveTilesBack();
            if (sale.handled)
                closeFiscalPlaceholder();
            setYappyFields(QString(), invoice, status, QStringLiteral("error"), true);
            setSubmitting(false);
            co_return;
        }
        setYappyFields(order, invoice, L10n::t(QStringLiteral("pos.msg.yappyWaiting")), QStringLiteral("pending"), true);
        const QJsonObject copy = reprintCopy();
        const qint64 id = serverId.value_or(0);
        const std::optional<QString> paidInvoice = co_await pollYappy(order);
        if (!self)
            co_return;
        if (paidInvoice) {
            // The status reply gives the invoice number only; the sale reply
            // and its server id are what is printed and kept for reprint.
            QJsonObject kept = copy;
            kept.insert(QStringLiteral("invoice_no"), *paidInvoice);
            const QString contactName = m_selectedCustomer ? m_selectedCustomer->name : QString();
            setLastSale(id, *paidInvoice, contactName, total, kept);
            if (sale.handled)
                FiscalIssuer::shared()->enqueueSale(sale.uuid, id, *paidInvoice, contactName, total, kept, true);
            else
                InvoicePrinter::printAfterSaleIfNeeded(id, *paidInvoice, contactName, total, kept,
                                                       reportPrint(*paidInvoice));
            clearSold();
            sync.refreshPendingOutbox();
        } else if (sale.handled) {
            closeFiscalPlaceholder();
        }
        setSubmitting(false);
        co_return;
    }

    if (m_repairJobSheetId) {
        const qint64 jobId = *m_repairJobSheetId;
        try {
            const QString path = QStringLiteral("repair/job-sheets/") + QString::number(jobId);
            const APIClient::Query query;
            const QJsonObject job = co_await APIClient::shared().getJSON(path, query, *token);
            const QJsonValue data = job.value(QStringLiteral("data"));
            db.cacheRepairJob(jobId, data.isObject() ? data.toObject() : job);
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    if (const std::optional<qint64> keptId = m_editingSaleId ? m_editingSaleId : serverId; keptId && *keptId > 0) {
        // The server's copy of the sale, when its reply holds it, is the one
        // the sales list, the detail and the printed documents read: it is
        // kept as the server now holds it (figures it worked out included).
        const QJsonValue data = reply.value(QStringLiteral("data"));
        const QJsonObject stored = data.isObject() ? data.toObject() : saleReply;
        const bool lines = stored.contains(QStringLiteral("sell_lines"));
        const bool totalled = stored.contains(QStringLiteral("final_total"));
        if (m_editingSaleId ? lines || totalled : lines && totalled) {
            const std::optional<double> storedTotal = JSONValue::toAmount(stored.value(QStringLiteral("final_total")));
            const QString storedDate = textOf(stored, "transaction_date").value_or(date);
            db.cacheRemoteSale(*keptId, invoice, sale.customerName, storedTotal.value_or(total), storedDate, stored);
        }
    }
    setInfoMessage(L10n::t(QStringLiteral("pos.msg.saved")).arg(invoice));
    if (kind == QLatin1String("final")) {
        POSFeedbackSound::play(QStringLiteral("Glass"));
        if (cash > 0.009)
            CashDrawer::pulseIfCashSale(cash);
        CustomerDisplaySession::shared().celebrate(invoice, total, sale.customerName);
        const QJsonObject copy = reprintCopy();
        const qint64 id = serverId.value_or(0);
        setLastSale(id, invoice, sale.customerName, total, copy);
        if (sale.handled)
            FiscalIssuer::shared()->enqueueSale(sale.uuid, id, invoice, sale.customerName, total, copy, true);
        else
            InvoicePrinter::printAfterSaleIfNeeded(id, invoice, sale.customerName, total, copy, reportPrint(invoice));
    }
    const std::optional<USBExam> exam = m_usbExam;
    const bool connected = m_usbConnected;
    clearSold();
    if (connected)
        applyUSBExam(exam, true);
    sync.refreshPendingOutbox();
    setSubmitting(false);
}

QCoro::Task<std::optional<QString>> CounterController::pollYappy(QString order)
{
    const QPointer<CounterController> self(this);
    QString cleaned;
    for (const QChar c : std::as_const(order)) {
        if (c.isLetterOrNumber())
            cleaned.append(c);
    }
    if (cleaned.isEmpty())
        co_return std::nullopt;

    // A 2 s pause through the injectable clock.
    const auto wait = [](std::shared_ptr<SyncClock> clock) -> QCoro::Task<> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(clock->realDelay(kYappyInterval));
        co_await timer;
    };

    for (int poll = 0; poll < kYappyPolls; ++poll) {
        if (!m_yappyWaiting)
            co_return std::nullopt;
        if (!SyncEngine::shared().isOnline()) {
            m_yappyStatus = L10n::t(QStringLiteral("pos.msg.yappyLost"));
            Q_EMIT yappyChanged();
            co_await wait(m_clock);
            if (!self)
                co_return std::nullopt;
            continue;
        }
        QUrl url = APIConfig::shared().baseURL();
        url.setPath(QStringLiteral("/yappy/payment-status/") + cleaned);
        // A plain request: no bearer token, no other header.
        const QNetworkRequest request(url);
        std::optional<QJsonObject> reply;
        try {
            const QByteArray method("GET");
            const QByteArray body;
            const int idleMs = 60000;
            NetworkAccess::HttpReply answer = co_await NetworkAccess::send(request, method, body, idleMs);
            // Read beside the window, its texts ("msg") cut.
            QCoro::Task<std::optional<QJsonObject>> reading = ReplyReading::objectBeside(std::move(answer));
            reply = co_await std::move(reading);
        } catch (...) {
        }
        if (!self)
            co_return std::nullopt;
        if (!m_yappyWaiting)
            co_return std::nullopt;
        if (reply) {
            const QString status = textOf(*reply, "status").value_or(QStringLiteral("pending"));
            const bool paid = JSONValue::toBool(reply->value(QStringLiteral("paid"))).value_or(false)
                              || status == QLatin1String("paid");
            if (paid) {
                const QString invoice = textOf(*reply, "invoice_no").value_or(m_yappyInvoice);
                m_yappyStatus = textOf(*reply, "msg").value_or(L10n::t(QStringLiteral("pos.msg.paid")));
                Q_EMIT yappyChanged();
                setInfoMessage(L10n::t(QStringLiteral("pos.msg.yappyPaid")).arg(invoice));
                POSFeedbackSound::play(QStringLiteral("Glass"));
                setYappyWaiting(false);
                // The submission completes the sale from its own reply.
                co_return invoice;
            }
            if (JSONValue::toBool(reply->value(QStringLiteral("rejected"))).value_or(false)) {
                m_yappyStatus = textOf(*reply, "msg").value_or(L10n::t(QStringLiteral("pos.msg.refused")));
                m_yappyOutcome = QStringLiteral("rejected");
                Q_EMIT yappyChanged();
                co_return std::nullopt;
            }
        }
        co_await wait(m_clock);
        if (!self)
            co_return std::nullopt;
    }
    if (m_yappyWaiting) {
        m_yappyStatus = L10n::t(QStringLiteral("pos.msg.timeout"));
        m_yappyOutcome = QStringLiteral("error");
        Q_EMIT yappyChanged();
    }
    co_return std::nullopt;
}

PrintDone CounterController::reportPrint(const QString& invoice)
{
    return [self = QPointer<CounterController>(this), invoice](const PrintOutcome& outcome) {
        if (!self)
            return;
        if (outcome.printed) {
            // Saved as a PDF: where the file went.
            if (!outcome.message.isEmpty())
                self->setInfoMessage(outcome.message);
            return;
        }
        self->setErrorMessage(L10n::t(QStringLiteral("pos.msg.notPrinted")).arg(invoice, outcome.message).trimmed());
    };
}
