// The purchase editor's save: the purchase record, a creation or an edit
// sent to the server or kept in the outbox, and the attachments bound to it.
#include "purchases/PurchaseEditorModel.h"
#include "ui/L10n.h"
#include "purchases/PurchaseEditorModel_p.h"

#include "backend/APIClient.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "store/CatalogItem.h"
#include "store/LocalContact.h"
#include "store/LocalLocation.h"
#include "core/SQLiteError.h"
#include "store/SQLiteStore.h"
#include "sync/PurchaseLookUp.h"
#include "sync/SyncEngine.h"

#include <cmath>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <exception>

using purchaseeditor::WriteMethod;
using purchaseeditor::ServerWrite;
using purchaseeditor::runIgnoring;
using purchaseeditor::writeToServer;

namespace {

QString refusalFallback()
{
    return L10n::t(QStringLiteral("buy.refused"));
}

// The store's outbox write swallows its errors; the row is read back so a
// purchase that was not stored is never reported as queued.
bool queueOutboxRow(const QString& uuid, const QString& payload)
{
    // The check matches uuid, kind and payload together, so a row left under the same uuid with
    // another text does not count as this purchase being stored.
    const QString kind = QStringLiteral("purchase_create");
    AppDatabase::shared().enqueueOutbox(uuid, kind, payload);
    const std::shared_ptr<SQLiteStore> store = AppDatabase::shared().store();
    // Without an open store there is nothing to read back, so the purchase counts as not stored
    // and save() shows an error instead of finishing.
    if (!store)
        return false;
    bool stored = false;
    try {
        // The count has to be exactly 1. A query that throws also ends in false, so a doubtful
        // write is treated as a failed one and the form stays as it is for another press.
        store->query(QStringLiteral("SELECT COUNT(*) FROM ob_spool WHERE uuid=? AND kind=? AND payload=?"),
                     {uuid, kind, payload}, [&stored](const SQLiteRow& row) { stored = row.int64(0) == 1; });
    } catch (const SQLiteError&) {
        return false;
    }
    return stored;
}

QString unsureSaveText()
{
    return L10n::t(QStringLiteral("buy.mayHaveArrived"));
}

} // namespace

// ---- save -------------------------------------------------------------------------

QJsonObject PurchaseEditorModel::purchaseRecord() const
{
    QJsonArray products;
    for (const PurchaseLineDraft& line : m_lines) {
        // Both prices travel: purchase_price is the cost after the line discount,
        // pp_without_discount the cost as entered. With a unit cost of 10 and a 25 percent
        // discount they are 7.5 and 10.
        QJsonObject record{{QStringLiteral("product_id"), line.productId},
                           {QStringLiteral("variation_id"), line.variationId},
                           {QStringLiteral("quantity"), line.quantity},
                           {QStringLiteral("purchase_price"), line.netUnitCost()},
                           {QStringLiteral("pp_without_discount"), line.unitCost}};
        // A line without a server id goes out without purchase_line_id, which is how an added line
        // differs from one the stored purchase already had.
        if (line.serverId)
            record.insert(QStringLiteral("purchase_line_id"), *line.serverId);
        // Discounts up to 0.0001 count as none, which absorbs rounding dust. Type and amount are
        // inserted together, so neither goes out without the other.
        if (line.discountPercent > 0.0001) {
            record.insert(QStringLiteral("discount_type"), QStringLiteral("percentage"));
            record.insert(QStringLiteral("discount_amount"), line.discountPercent);
        }
        if (line.taxId != 0)
            record.insert(QStringLiteral("tax_id"), line.taxId);
        if (!line.lotNumber.trimmed().isEmpty())
            record.insert(QStringLiteral("lot_number"), line.lotNumber.trimmed());
        products.append(record);
    }
    // The contact falls back to 0 so the record can be built without a supplier; save() stops
    // before this point when none is picked.
    QJsonObject purchase{{QStringLiteral("location_id"), m_branchID},
                         {QStringLiteral("contact_id"), m_supplier ? m_supplier->id : 0},
                         {QStringLiteral("status"), m_status},
                         {QStringLiteral("transaction_date"), dateText(m_transactionDate)},
                         {QStringLiteral("source"), QStringLiteral("orbelpos-mac")},
                         {QStringLiteral("products"), products}};
    // The comparison is also false for NaN, so a zero, negative or unreadable rate is sent as 1.
    if (m_exchangeRate > 0)
        purchase.insert(QStringLiteral("exchange_rate"), m_exchangeRate);
    else
        purchase.insert(QStringLiteral("exchange_rate"), 1);
    if (!m_refNo.trimmed().isEmpty())
        purchase.insert(QStringLiteral("ref_no"), m_refNo.trimmed());
    // With another discount type, the empty default included, both keys are left out, even if an
    // amount is still held in the form.
    if (m_discountType == QLatin1String("fixed") || m_discountType == QLatin1String("percentage")) {
        purchase.insert(QStringLiteral("discount_type"), m_discountType);
        purchase.insert(QStringLiteral("discount_amount"), m_discountAmount);
    }
    if (m_taxId != 0)
        purchase.insert(QStringLiteral("tax_rate_id"), m_taxId);
    if (!m_shippingDetails.trimmed().isEmpty())
        purchase.insert(QStringLiteral("shipping_details"), m_shippingDetails.trimmed());
    if (m_shippingCharges > 0)
        purchase.insert(QStringLiteral("shipping_charges"), m_shippingCharges);
    if (!m_notes.trimmed().isEmpty())
        purchase.insert(QStringLiteral("additional_notes"), m_notes.trimmed());
    // The term's number and type go together or not at all. "30" sends 30 with the chosen type,
    // while an empty text, "0" or "-5" sends neither.
    if (const std::optional<qint64> term = wholeNumber(m_payTermNumber); term && *term > 0) {
        purchase.insert(QStringLiteral("pay_term_number"), *term);
        purchase.insert(QStringLiteral("pay_term_type"), m_payTermType);
    }
    QJsonArray payments;
    for (const PurchasePayDraft& pay : m_pays) {
        // Written as a negated comparison so that a NaN amount is skipped along with zero,
        // negative and tiny ones.
        if (!(pay.amount > 0.0001))
            continue;
        QJsonObject record{{QStringLiteral("amount"), pay.amount},
                           {QStringLiteral("method"), pay.method},
                           {QStringLiteral("paid_on"), dateText(pay.paidOn)}};
        if (pay.accountId)
            record.insert(QStringLiteral("account_id"), *pay.accountId);
        if (!pay.note.trimmed().isEmpty())
            record.insert(QStringLiteral("note"), pay.note.trimmed());
        payments.append(record);
    }
    // The key is absent, not an empty array, when no payment row has a usable amount.
    if (!payments.isEmpty())
        purchase.insert(QStringLiteral("payments"), payments);
    return purchase;
}

// Hands the files gathered under an editor session to a purchase the server knows by id. It is
// static and takes values, so it still works once the editor is gone, and a failing statement does
// not stop the save.
void PurchaseEditorModel::bindAttachments(const QString& sessionID, qint64 purchaseId)
{
    runIgnoring(QStringLiteral("UPDATE ob_adjunto SET server_id=?,status='queued',last_error=NULL WHERE session_id=?"),
                {purchaseId, sessionID});
}

PurchaseEditorModel::SaveCompletion PurchaseEditorModel::saveCompletion(bool creation) const
{
    // Per variation: what this purchase now puts into stock minus what it
    // had put in before (nothing for a new purchase or one not received).
    SaveCompletion completion;
    // The session id is copied because the completion may be used after the editor has been
    // destroyed.
    completion.attachmentSessionID = m_attachmentSessionID;
    // The hash sums the quantities while the list keeps the variations in the order they were
    // first met, since a QHash has no dependable iteration order.
    QList<qint64> order;
    QHash<qint64, double> delta;
    const auto addTo = [&order, &delta](qint64 variation, double quantity) {
        // This test has to come before the += below, because operator[] creates the entry. Two
        // lines of one variation with 2 and 3 thus give one change of 5.
        if (!delta.contains(variation))
            order.append(variation);
        delta[variation] += quantity;
    };
    if (m_status == QLatin1String("received")) {
        for (const PurchaseLineDraft& line : m_lines)
            addTo(line.variationId, line.quantity);
    }
    // An edit first takes back what the stored purchase had added. Going from 5 to 8 while
    // received gives 5 less and 8 more, so +3; moving a received purchase of 5 to another status
    // gives -5.
    if (!creation && m_editingPurchase
        && JSONValue::textAt(*m_editingPurchase, "status") == QStringLiteral("received")) {
        for (const QJsonObject& former : JSONValue::toArray(m_editingPurchase->value(QLatin1String("purchase_lines")))) {
            const std::optional<std::int64_t> variation = JSONValue::toInt(former.value(QLatin1String("variation_id")));
            if (variation)
                addTo(*variation, -JSONValue::toDouble(former.value(QLatin1String("quantity"))));
        }
    }
    for (qint64 variation : order) {
        const double change = delta.value(variation);
        // A variation whose old and new quantities cancel out needs no stock update.
        if (change != 0)
            completion.stock.append({variation, change});
    }
    return completion;
}

// Ends a save that the server or the outbox has accepted. The stock comes first, so whoever reacts
// to finished() reads the new quantities. The pointer is tested again after each signal, because a
// connected slot may close and delete the editor.
void PurchaseEditorModel::finishSave(QPointer<PurchaseEditorModel> self, const SaveCompletion& completion)
{
    // MAX keeps local stock from going below zero: with 2 on hand and a change of -5 the row ends
    // at 0, not -3.
    for (const auto& [variation, change] : completion.stock)
        runIgnoring(QStringLiteral("UPDATE ob_sku SET qty = MAX(0, qty + ?) WHERE variation_id=?"), {change, variation});
    SyncEngine::shared().pendingRefresh();
    if (self)
        Q_EMIT self->finished();
    const QString reason = QStringLiteral("purchase-save");
    if (self)
        Q_EMIT self->syncRequested(reason);
    // The sync is requested whether or not the editor still exists, since it concerns the stored
    // data and not the window.
    SyncEngine::shared().requestSync(reason);
    if (!self)
        return;
    self->setBusy(false);
    self->setError(std::nullopt);
}

// Checks the form, then takes one of three ways: a PUT for an existing purchase, a POST for a new
// one online, or an outbox row offline. The checks run before busy is set, so their early returns
// have nothing to undo; later exits have to clear it while the editor lives.
QCoro::Task<> PurchaseEditorModel::save()
{
    setError(std::nullopt);
    if (m_branchID == 0) {
        setError(L10n::t(QStringLiteral("buy.pickBranchFirst")));
        co_return;
    }
    if (!m_supplier) {
        setError(L10n::t(QStringLiteral("buy.pickSupplierFirst")));
        co_return;
    }
    if (m_lines.isEmpty()) {
        setError(L10n::t(QStringLiteral("buy.addProductFirst")));
        co_return;
    }
    // A figure the stored purchase gave unreadable (NaN) is typed again.
    if (!std::isfinite(m_shippingCharges) || !std::isfinite(m_discountAmount)) {
        setError(L10n::t(QStringLiteral("buy.badShippingDiscount")));
        co_return;
    }
    for (const PurchaseLineDraft& line : m_lines) {
        // NaN is tested before the quantity check below, because NaN > 0 is false and would
        // otherwise bring up the message about a quantity above zero. Infinite quantities and
        // costs pass here and are caught afterwards.
        if (std::isnan(line.quantity) || std::isnan(line.unitCost) || !std::isfinite(line.discountPercent)
            || !std::isfinite(line.sellPrice)) {
            setError(L10n::t(QStringLiteral("buy.badQuantityCost")));
            co_return;
        }
        if (!(line.quantity > 0)) {
            setError(L10n::t(QStringLiteral("buy.quantityAboveZero")));
            co_return;
        }
        // An infinite quantity or cost would be sent as null and would add
        // infinity to the local stock.
        if (!std::isfinite(line.quantity) || !std::isfinite(line.unitCost)) {
            setError(L10n::t(QStringLiteral("buy.badQuantityCost")));
            co_return;
        }
    }
    setBusy(true);
    // The record is taken once, before anything is awaited. The same copy is compared with the
    // earlier try, sent and remembered, so typing during the request cannot make them differ.
    const QJsonObject record = purchaseRecord();
    const bool online = m_token.has_value() && SyncEngine::shared().isOnline();
    std::optional<std::int64_t> editId;
    if (m_editingPurchase)
        editId = JSONValue::toInt(m_editingPurchase->value(QLatin1String("id")));
    // Once the request has left, the save is finished from here whatever
    // the window does: the editor may be closed (and gone) by the reply.
    const SaveCompletion completion = saveCompletion(!editId);
    // After a co_await, `this` may be gone. Members are then reached through this pointer once it
    // has been tested, while locals stay alive in the coroutine's frame.
    QPointer<PurchaseEditorModel> self(this);

    if (editId) {
        // An edit is refused offline instead of being queued, since the outbox row written at the
        // end is of the creation kind.
        if (!online) {
            setError(L10n::t(QStringLiteral("buy.editNeedsConnection")));
            setBusy(false);
            co_return;
        }
        const QString path = QStringLiteral("purchase/") + QString::number(*editId);
        // A copy of the token, so the request does not depend on the member while the coroutine is
        // suspended.
        const QString token = *m_token;
        const QString fallback = refusalFallback();
        const ServerWrite outcome = co_await writeToServer(WriteMethod::put, path, record, token, fallback);
        if (outcome.failure) {
            if (self) {
                self->setError(outcome.failure);
                self->setBusy(false);
            }
            co_return;
        }
        // The phone files of this session belong to the edited purchase.
        bindAttachments(completion.attachmentSessionID, *editId);
        finishSave(self, completion);
        co_return;
    }

    if (online) {
        const QString path = QStringLiteral("purchase");
        const QString token = *m_token;
        // Any field counts: a cost, a discount or a payment typed after the
        // unsure try is a change the server does not hold.
        const bool changedSince = m_unsureSent && *m_unsureSent != record;
        const QStringList changes = changedSince ? purchaselookup::changesBetween(*m_unsureSent, record) : QStringList();
        if (changedSince && !m_storedEarlier) {
            // The form changed after a try that may have arrived: what
            // became of that try decides, never the new form's look-up.
            QCoro::Task<APIClient::Earlier> ask =
                APIClient::shared().earlierWrite(purchaselookup::repeatFor(*m_unsureSent), token);
            // This asks about the record sent before, not the current one. Nothing new has been
            // sent yet, so if the editor closes during the wait the save simply ends.
            const APIClient::Earlier earlier = co_await std::move(ask);
            if (!self)
                co_return;
            // A found record is kept, so later presses skip this look-up and go straight to the
            // comparison below.
            if (earlier.state == APIClient::Earlier::State::found) {
                m_storedEarlier = earlier.record;
            } else if (earlier.state == APIClient::Earlier::State::unsure
                       && (earlier.stillStoring || !m_toldEarlierUnsure)) {
                // While the first may still be storing, every press is held.
                m_toldEarlierUnsure = !earlier.stillStoring;
                // After a plain unsure answer the flag is now true, and the next press that is
                // still unsure goes on to send the form. While the first try is still storing the
                // flag stays false, so pressing again ends here once more.
                setError(purchaselookup::unsureBeforeChangeText(earlier.compare, changes));
                setBusy(false);
                co_return;
            } else {
                // Not there, or the user was told and pressed again.
                m_unsureSent.reset();
                m_toldEarlierUnsure = false;
            }
        }
        QJsonObject created;
        if (m_storedEarlier && m_unsureSent) {
            // The server already holds the earlier version, so a changed form is refused on each
            // press until its record equals the one sent. Then the stored purchase is taken as the
            // result without another POST.
            if (changedSince) {
                setError(purchaselookup::storedBeforeChangeText(*m_storedEarlier, changes));
                setBusy(false);
                co_return;
            }
            // Put back as it went: it is the purchase the server holds.
            created = *m_storedEarlier;
        } else {
            // A purchase whose earlier try may have arrived, in this editor
            // or another one since, even before a restart, is looked for
            // first.
            const QJsonObject body{{QStringLiteral("purchases"), QJsonArray{record}}};
            const QString fallback = refusalFallback();
            QCoro::Task<ServerWrite> write =
                writeToServer(WriteMethod::post, path, body, token, fallback, purchaselookup::repeatFor(record));
            const ServerWrite outcome = co_await std::move(write);
            if (outcome.failure) {
                if (self) {
                    // Keeping the record lets the next press tell a plain repeat from a changed
                    // form. The other two fields describe an older try and are cleared with it. A
                    // definite refusal leaves all three alone.
                    if (outcome.mayHaveArrived) {
                        self->m_unsureSent = record;
                        self->m_storedEarlier.reset();
                        self->m_toldEarlierUnsure = false;
                    }
                    self->setError(outcome.mayHaveArrived ? unsureSaveText() : *outcome.failure);
                    self->setBusy(false);
                }
                co_return;
            }
            const QJsonObject& reply = outcome.reply;
            // The purchase may be the first element of a "data" array, a "data" object or the
            // reply itself, tried in that order. For {"data":[{"id":41}]} the id read below is 41.
            created = reply;
            const QJsonValue data = reply.value(QLatin1String("data"));
            if (data.isArray() && !data.toArray().isEmpty())
                created = data.toArray().first().toObject();
            else if (data.isObject())
                created = data.toObject();
        }
        // The earlier try is settled, so its traces go; kept, they would make a later save compare
        // against a purchase already dealt with.
        if (self) {
            self->m_unsureSent.reset();
            self->m_storedEarlier.reset();
        }
        // A reply without a readable id leaves the attachments unbound but still counts as a
        // successful save.
        if (const std::optional<std::int64_t> id = JSONValue::toInt(created.value(QLatin1String("id"))))
            bindAttachments(completion.attachmentSessionID, *id);
        finishSave(self, completion);
        co_return;
    }

    // The same purchase left unsure online is held here too: queued, the
    // push looks for it before it posts.
    if (const std::optional<QString> held = APIClient::shared().heldBeforeQueueing(purchaselookup::repeatFor(record))) {
        setError(*held);
        setBusy(false);
        co_return;
    }
    // There is no server id to bind attachments to yet, so the session id travels inside the
    // queued payload next to the purchase.
    const QJsonObject payload{{QStringLiteral("purchase"), record},
                              {QStringLiteral("attachment_session_id"), m_attachmentSessionID}};
    const QString uuid = AppDatabase::newOutboxUuid();
    const QString text = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    if (!queueOutboxRow(uuid, text)) {
        setError(L10n::t(QStringLiteral("buy.localSaveFailed")));
        setBusy(false);
        co_return;
    }
    // A queued purchase changes local stock at once, just like one the server has accepted.
    finishSave(self, completion);
}
