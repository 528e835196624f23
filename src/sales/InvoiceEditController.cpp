#include "sales/InvoiceEditController.h"

#include "backend/APIClient.h"
#include "backend/ErrorText.h"
#include "core/StoredSaleFigures.h"
#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "core/InvoiceNumber.h"
#include "core/SalePayloadBuilder.h"
#include "core/StoredSaleChanges.h"
#include "sales/PaperLine.h"
#include "store/AppDatabase.h"
#include "sync/PushReplies.h"
#include "sync/StoredSaleRecheck.h"
#include "sync/SyncEngine.h"
#include "ui/L10n.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>

namespace {

QJsonObject recordOf(const QJsonObject& reply)
{
    const QJsonValue data = reply.value(QStringLiteral("data"));
    if (data.isObject())
        return data.toObject();
    const QList<QJsonObject> list = JSONValue::toArray(data);
    return list.isEmpty() ? reply : list.first();
}

// A figure of the stored sale: `absent` where the server gave no key, NaN
// where it gave one that is no amount (null, a word, "NaN", "1e308"). A sale
// holding a NaN is not edited here: its save would send a made-up 0 back.
double figureOf(const QJsonObject& object, const char* key, double absent)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return absent;
    return JSONValue::toAmount(value).value_or(qQNaN());
}

EditPay payFrom(const QJsonObject& entry)
{
    EditPay pay;
    pay.id = QUuid::createUuid();
    if (auto id = JSONValue::toInt(entry.value(QStringLiteral("id"))))
        pay.paymentId = *id;
    pay.method = JSONValue::textAt(entry, "method").value_or(QStringLiteral("cash"));
    pay.amount = figureOf(entry, "amount", qQNaN());
    pay.paidOn = InvoiceEditController::parsePaidOn(JSONValue::textAt(entry, "paid_on"));
    return pay;
}

EditPay freshPay(const QString& method, double amount)
{
    return EditPay{QUuid::createUuid(), std::nullopt, method, amount, QDateTime::currentDateTime()};
}

// A payment as sent: the loaded one's keys (account, note...) with the
// edited ones written over.
QJsonObject payJson(const EditPay& pay, bool isReturn, const QJsonObject& loaded = {})
{
    QJsonObject out = loaded;
    out.insert(QStringLiteral("amount"), pay.amount);
    out.insert(QStringLiteral("method"), pay.method);
    if (isReturn)
        out.insert(QStringLiteral("is_return"), 1);
    out.insert(QStringLiteral("paid_on"), InvoiceEditController::paidOnText(pay.paidOn));
    if (pay.paymentId)
        out.insert(QStringLiteral("payment_id"), *pay.paymentId);
    return out;
}

} // namespace

InvoiceEditController::InvoiceEditController(InvoiceSale sale, QJsonObject detail, std::optional<QString> token, QObject* parent)
    : QObject(parent)
    , m_sale(std::move(sale))
    , m_detail(std::move(detail))
    , m_token(std::move(token))
{
}

InvoiceEditController::~InvoiceEditController() = default;

QString InvoiceEditController::queuedNotice()
{
    return L10n::t(QStringLiteral("payEdit.queued"));
}

QString InvoiceEditController::notStoredNotice()
{
    return L10n::t(QStringLiteral("payEdit.notStored"));
}

QDateTime InvoiceEditController::parsePaidOn(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return QDateTime::currentDateTime();
    const QLocale posix(QLocale::C);
    for (const char* pattern : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime when = posix.toDateTime(*text, QLatin1String(pattern));
        if (when.isValid())
            return when;
    }
    return QDateTime::currentDateTime();
}

QString InvoiceEditController::paidOnText(const QDateTime& when)
{
    return QLocale(QLocale::C).toString(when.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void InvoiceEditController::load()
{
    const QJsonObject& d = m_detail;
    if (auto notes = JSONValue::textAt(d, "additional_notes"))
        m_note = *notes;
    else
        m_note = JSONValue::textAt(d, "sale_note").value_or(QString());
    m_discount = figureOf(d, "discount_amount", 0);
    if (d.value(QStringLiteral("discount_amount")).isNull())
        m_discount = 0; // no discount
    m_discountType = JSONValue::textAt(d, "discount_type").value_or(QStringLiteral("fixed"));
    m_lines.clear();
    for (const QJsonObject& entry : JSONValue::toArray(d.value(QStringLiteral("sell_lines")))) {
        EditLine line;
        if (auto id = JSONValue::toInt(entry.value(QStringLiteral("id"))))
            line.sellLineId = *id;
        line.productId = JSONValue::toInt(entry.value(QStringLiteral("product_id"))).value_or(0);
        line.variationId = JSONValue::toInt(entry.value(QStringLiteral("variation_id"))).value_or(0);
        line.quantity = figureOf(entry, "quantity", qQNaN());
        // The price, else the price with tax; a line with neither readable
        // has no price (a 0 without the other stays 0).
        const double price = figureOf(entry, "unit_price", qQNaN());
        const double withTax = figureOf(entry, "unit_price_inc_tax", qQNaN());
        const bool withTaxGiven = entry.contains(QStringLiteral("unit_price_inc_tax"));
        // Only the price as sold: the one before its discount and tax is
        // worked back from it, as the server works the line out.
        line.unitPrice = JSONValue::isAmount(price) && price != 0 ? price
                         : JSONValue::isAmount(withTax)           ? StoredSaleFigures::line(entry).unitPrice
                         : price == 0 && !withTaxGiven            ? 0.0
                                                                  : qQNaN();
        line.loaded = entry;
        m_lines.append(line);
    }
    m_pays.clear();
    m_changePays.clear();
    // One reader for change given back, the same as the invoice pane's.
    m_loadedPays.clear();
    for (const QJsonObject& entry : JSONValue::toArray(d.value(QStringLiteral("payment_lines")))) {
        const EditPay pay = payFrom(entry);
        m_loadedPays.insert(pay.id, entry);
        (PaperLine::isReturnPayment(entry) ? m_changePays : m_pays).append(pay);
    }
    m_missingFigure = !JSONValue::isAmount(m_discount) || !JSONValue::isAmount(amountDue());
    // The lines the save sends back (a product, a quantity not known to be 0).
    for (const EditLine& line : std::as_const(m_lines)) {
        if (line.productId <= 0 || (JSONValue::isAmount(line.quantity) && line.quantity <= 0))
            continue;
        m_missingFigure = m_missingFigure || !JSONValue::isAmount(line.quantity) || !JSONValue::isAmount(line.unitPrice);
    }
    for (const QList<EditPay>* pays : {&m_pays, &m_changePays})
        for (const EditPay& pay : *pays)
            m_missingFigure = m_missingFigure || !JSONValue::isAmount(pay.amount);
    if (m_missingFigure)
        setError(missingFigureNotice());
    suggestChangeIfNeeded();
    Q_EMIT changed();
}

QString InvoiceEditController::missingFigureNotice()
{
    return L10n::t(QStringLiteral("payEdit.missingFigure"));
}

double InvoiceEditController::draftTotal() const
{
    double sum = 0;
    for (const EditLine& line : m_lines) {
        // A line of none adds nothing, whatever its price.
        if (line.quantity == 0)
            continue;
        sum += line.quantity * line.unitPrice;
    }
    if (m_discountType == QLatin1String("percentage"))
        sum *= 1 - m_discount / 100;
    else
        sum -= m_discount;
    return sum < 0 ? 0 : sum;
}

double InvoiceEditController::amountDue() const
{
    // A total the server gave as no amount is missing; only one it left out
    // falls back to the lines.
    const double finalTotal = figureOf(m_detail, "final_total", 0);
    return !JSONValue::isAmount(finalTotal) || finalTotal > 0 ? finalTotal : draftTotal();
}

namespace {

// The payments' sum, missing (NaN) when one of them is.
double sumOf(const QList<EditPay>& pays)
{
    double sum = 0;
    for (const EditPay& pay : pays) {
        if (!JSONValue::isAmount(pay.amount))
            return qQNaN();
        sum += std::max(0.0, pay.amount);
    }
    return sum;
}

} // namespace

double InvoiceEditController::paidTotal() const
{
    return sumOf(m_pays);
}

double InvoiceEditController::changeAssigned() const
{
    return sumOf(m_changePays);
}

double InvoiceEditController::change() const
{
    return DisplayFormat::dueOf(paidTotal(), amountDue());
}

double InvoiceEditController::pending() const
{
    return DisplayFormat::dueOf(amountDue(), paidTotal());
}

void InvoiceEditController::suggestChangeIfNeeded()
{
    // Nothing is worked out from a figure the server did not give.
    if (m_missingFigure)
        return;
    const double over = paidTotal() - amountDue();
    if (over <= 0.01)
        m_changePays.clear();
    else if (m_changePays.isEmpty())
        m_changePays.append(freshPay(QStringLiteral("cash"), over));
    else if (m_changePays.size() == 1)
        m_changePays.first().amount = over;
}

void InvoiceEditController::addPay(const QString& method)
{
    m_pays.append(freshPay(method, pending()));
    suggestChangeIfNeeded();
    Q_EMIT changed();
}

void InvoiceEditController::deletePay(const QUuid& id)
{
    m_pays.removeIf([&](const EditPay& pay) { return pay.id == id; });
    m_unreadableAmounts.remove(id);
    suggestChangeIfNeeded();
    Q_EMIT changed();
}

void InvoiceEditController::updatePay(const EditPay& pay)
{
    for (EditPay& row : m_pays) {
        if (row.id == pay.id) {
            row = pay;
            suggestChangeIfNeeded();
            Q_EMIT changed();
            return;
        }
    }
}

void InvoiceEditController::addChange(const QString& method)
{
    // With all the change assigned already, a new line starts at 0: the
    // whole change again would pay it out twice.
    const double unassigned = unassignedChange();
    m_changePays.append(freshPay(method, unassigned > 0.01 ? unassigned : 0));
    Q_EMIT changed();
}

void InvoiceEditController::updateChange(const EditPay& pay)
{
    for (EditPay& row : m_changePays) {
        if (row.id == pay.id) {
            row = pay;
            Q_EMIT changed();
            return;
        }
    }
}

void InvoiceEditController::deleteChange(const QUuid& id)
{
    m_changePays.removeIf([&](const EditPay& pay) { return pay.id == id; });
    m_unreadableAmounts.remove(id);
    Q_EMIT changed();
}

void InvoiceEditController::setUnreadableAmount(const QUuid& id, const std::optional<QString>& refusal)
{
    if (refusal)
        m_unreadableAmounts.insert(id, *refusal);
    else
        m_unreadableAmounts.remove(id);
}

void InvoiceEditController::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    Q_EMIT savingChanged();
}

void InvoiceEditController::setError(const std::optional<QString>& error)
{
    m_error = error;
    Q_EMIT errorChanged();
}

QList<QJsonObject> InvoiceEditController::productList() const
{
    QList<QJsonObject> out;
    for (const EditLine& line : m_lines) {
        if (line.quantity <= 0 || line.productId <= 0)
            continue;
        // The line goes back as it came (taxes, names, modifiers), with the
        // edited keys written over.
        QJsonObject product = line.loaded;
        product.insert(QStringLiteral("product_id"), line.productId);
        product.insert(QStringLiteral("variation_id"), line.variationId);
        product.insert(QStringLiteral("quantity"), line.quantity);
        product.insert(QStringLiteral("unit_price"), line.unitPrice);
        if (line.sellLineId)
            product.insert(QStringLiteral("sell_line_id"), *line.sellLineId);
        else
            product.remove(QStringLiteral("sell_line_id"));
        out.append(product);
    }
    return out;
}

QJsonObject InvoiceEditController::sellObject() const
{
    // The loaded record goes back (order tax, suspension, shipping...), the
    // edited keys written over. Lists are sent below in their own shape.
    QJsonObject sell = SalePayloadBuilder::storedBase(m_detail);
    if (sell.contains(QStringLiteral("additional_notes")))
        sell.insert(QStringLiteral("additional_notes"), m_note);
    sell.insert(QStringLiteral("location_id"), qint64(JSONValue::idAt(m_detail, "location_id", "location").value_or(0)));
    sell.insert(QStringLiteral("contact_id"), qint64(JSONValue::idAt(m_detail, "contact_id", "contact").value_or(0)));
    sell.insert(QStringLiteral("status"), JSONValue::textAt(m_detail, "status").value_or(QStringLiteral("final")));
    // Only the server's own number goes back; the list's "#<id>" label never does.
    if (auto invoice = JSONValue::textAt(m_detail, "invoice_no"); invoice && !InvoiceNumber::isStandIn(*invoice))
        sell.insert(QStringLiteral("invoice_no"), *invoice);
    sell.insert(QStringLiteral("transaction_date"), JSONValue::textAt(m_detail, "transaction_date").value_or(m_sale.date));
    sell.insert(QStringLiteral("sale_note"), m_note);
    sell.insert(QStringLiteral("discount_type"), m_discountType);
    sell.insert(QStringLiteral("discount_amount"), m_discount);
    sell.insert(QStringLiteral("source"), QStringLiteral("orbelpos-mac"));
    QJsonArray products;
    for (const QJsonObject& product : productList())
        products.append(product);
    sell.insert(QStringLiteral("products"), products);

    QJsonArray payments;
    for (const EditPay& pay : m_pays) {
        if (pay.amount > 0.0001)
            payments.append(payJson(pay, false, m_loadedPays.value(pay.id)));
    }
    if (payments.isEmpty())
        payments.append(QJsonObject{{QStringLiteral("amount"), 0}, {QStringLiteral("method"), QStringLiteral("cash")}});
    sell.insert(QStringLiteral("payments"), payments);
    if (sell.contains(QStringLiteral("payment_status")))
        sell.insert(QStringLiteral("payment_status"), SalePayloadBuilder::paymentStatus(paidTotal(), amountDue()));

    QList<EditPay> changes = m_changePays;
    const double over = paidTotal() - amountDue();
    if (over > 0.01) {
        const double unassigned = std::max(0.0, over) - changeAssigned();
        if (unassigned > 0.009) {
            auto cash = std::find_if(changes.begin(), changes.end(), [](const EditPay& p) { return p.method == QLatin1String("cash"); });
            if (cash != changes.end())
                cash->amount += std::max(0.0, unassigned);
            else
                changes.append(freshPay(QStringLiteral("cash"), std::max(0.0, unassigned)));
        }
    }
    sell.insert(QStringLiteral("change_return"), std::max(0.0, over));
    QJsonArray returns;
    for (const EditPay& pay : std::as_const(changes)) {
        if (pay.amount > 0.0001)
            returns.append(payJson(pay, true, m_loadedPays.value(pay.id)));
    }
    sell.insert(QStringLiteral("change_return_payments"), returns);
    if (JSONValue::toInt(m_detail.value(QStringLiteral("is_quotation"))) == 1)
        sell.insert(QStringLiteral("is_quotation"), 1);
    return sell;
}

QJsonObject InvoiceEditController::mergedDetail() const
{
    QJsonObject merged = m_detail;
    // The server's time of the read: this copy is the edit, not that read.
    // Kept, another edit made over this copy would find the sale changed on
    // the server by this one, once sent, and be refused.
    merged.remove(QStringLiteral("updated_at"));
    merged.insert(QStringLiteral("additional_notes"), m_note);
    merged.insert(QStringLiteral("sale_note"), m_note);
    merged.insert(QStringLiteral("discount_amount"), m_discount);
    merged.insert(QStringLiteral("discount_type"), m_discountType);
    QJsonArray lines;
    for (const QJsonObject& product : productList())
        lines.append(product);
    merged.insert(QStringLiteral("sell_lines"), lines);
    // The copy kept until the server's comes: the payments and the change
    // given back (as the server lists them, marked as returns), and the
    // status they make, so the list and the paper do not keep the old one.
    const QJsonObject sell = sellObject();
    QJsonArray payments = sell.value(QStringLiteral("payments")).toArray();
    for (const QJsonValue& change : sell.value(QStringLiteral("change_return_payments")).toArray())
        payments.append(change);
    merged.insert(QStringLiteral("payment_lines"), payments);
    const double due = amountDue();
    merged.insert(QStringLiteral("final_total"), due);
    merged.insert(QStringLiteral("payment_status"), SalePayloadBuilder::paymentStatus(paidTotal(), due));
    return merged;
}

QString InvoiceEditController::queuedPayload(const QJsonObject& sell) const
{
    // The sale as the editor read it goes with the edit: a payment taken or
    // a line changed elsewhere before the row is sent is not written over.
    const QJsonObject envelope = StoredSaleChanges::queuedEdit(m_sale.id, sell, m_detail);
    return QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

bool InvoiceEditController::storeQueued(double total, const QJsonObject& merged, const QJsonObject& sell)
{
    const QString payload = queuedPayload(sell);
    const AppDatabase::ServerSaleCopy copy{m_sale.id, JSONValue::textAt(merged, "invoice_no").value_or(QString()),
                                           m_sale.contactName, total, m_sale.date, merged};
    if (!AppDatabase::shared().cacheRemoteSaleWithOutbox(copy, AppDatabase::newOutboxUuid(),
                                                         QStringLiteral("sell_update"), payload))
        return false;
    SyncEngine::shared().pendingRefresh();
    return true;
}

QCoro::Task<> InvoiceEditController::save()
{
    if (m_saving)
        co_return;
    if (m_missingFigure) {
        setError(missingFigureNotice());
        co_return;
    }
    // An amount typed and refused is never sent as the last one read.
    for (const EditPay& pay : m_pays + m_changePays) {
        if (const auto refused = m_unreadableAmounts.constFind(pay.id); refused != m_unreadableAmounts.cend()) {
            setError(*refused);
            co_return;
        }
    }
    setError(std::nullopt);
    setSaving(true);
    if (productList().isEmpty()) {
        setError(L10n::t(QStringLiteral("payEdit.needsProduct")));
        setSaving(false);
        co_return;
    }
    if (overAssigned()) {
        setError(L10n::t(QStringLiteral("payEdit.changeOverAssigned")));
        setSaving(false);
        co_return;
    }
    if (m_sale.id < 1) {
        setError(L10n::t(QStringLiteral("payEdit.notOnServer")));
        setSaving(false);
        co_return;
    }
    QPointer<InvoiceEditController> self(this);
    bool online = m_token && SyncEngine::shared().isOnline();
    bool unchecked = false;
    if (online) {
        // The PUT rebuilds the whole sale: one changed elsewhere since the
        // sheet opened (a payment taken at another till) is not written
        // over. What was typed stays here for the user to look over.
        const qint64 id = m_sale.id;
        const QJsonObject opened = m_detail;
        const QString readToken = *m_token;
        const StoredSaleRecheck::Found found = co_await StoredSaleRecheck::readAgain(id, opened, readToken);
        if (!self)
            co_return;
        if (found.changed()) {
            setError(StoredSaleRecheck::changedElsewhereText(
                found, QStringLiteral(". Lo que escribiste sigue aquí: cierra y abre de nuevo la factura para verla como está ahora")));
            setSaving(false);
            co_return;
        }
        // Not read now: the edit is never sent unchecked; it waits in the
        // outbox with the sale it was made over, and the push checks it.
        if (!found.read()) {
            online = false;
            unchecked = true;
        }
    }
    const QJsonObject sell = sellObject();
    const QJsonObject merged = mergedDetail();
    const double due = amountDue();
    AppDatabase& db = AppDatabase::shared();
    const auto cache = [this, &db](double total, const QJsonObject& record) {
        db.cacheRemoteSale(m_sale.id, JSONValue::textAt(record, "invoice_no").value_or(QString()), m_sale.contactName, total,
                           m_sale.date, record);
    };

    if (!online) {
        if (!storeQueued(due, merged, sell)) {
            setError(notStoredNotice());
            setSaving(false);
            co_return;
        }
        setSaving(false);
        Q_EMIT saved(merged, unchecked);
        co_return;
    }

    // Sent the way every write is: the row is queued first (a kill or a lost
    // reply leaves it to the push), then claimed and sent, and its reply read
    // as the push reads any other.
    const QString path = QStringLiteral("sell/") + QString::number(m_sale.id);
    const QString token = *m_token;
    const QString uuid = AppDatabase::newOutboxUuid();
    const QString payload = queuedPayload(sell);
    if (!db.enqueueOutbox(uuid, QStringLiteral("sell_update"), payload)) {
        setError(notStoredNotice());
        setSaving(false);
        co_return;
    }
    const PushReplies::Delivery delivery = co_await SyncEngine::shared().sendOutboxRow(uuid, token);
    if (!self)
        co_return;
    if (delivery.taken && delivery.reading.verdict == PushReplies::Verdict::refused) {
        // The server refused the data: say why, keep the sheet open, and
        // leave the stored sale as it was; the sheet holds the change, so
        // the refused row does not wait in the sync pane as well.
        db.discardOutbox(uuid);
        SyncEngine::shared().refreshPendingOutbox();
        setError(delivery.error ? errorText(delivery.error) : delivery.reading.text);
        setSaving(false);
        co_return;
    }
    if (!delivery.taken || delivery.reading.verdict != PushReplies::Verdict::sent) {
        // The row waits in the outbox; the local copy shows the change meanwhile.
        cache(due, merged);
        SyncEngine::shared().pendingRefresh();
        setError(queuedNotice());
        setSaving(false);
        Q_EMIT saved(merged, true);
        co_return;
    }

    QJsonObject fresh;
    bool fetched = false;
    try {
        const QJsonObject reply = co_await APIClient::shared().getJSON(path, {}, token);
        fresh = recordOf(reply);
        fetched = true;
    } catch (...) {
    }
    if (!self)
        co_return;
    if (fetched) {
        cache(figureOf(fresh, "final_total", qQNaN()), fresh);
    } else {
        fresh = merged;
        cache(due, merged);
    }
    setSaving(false);
    Q_EMIT saved(fresh, false);
}
