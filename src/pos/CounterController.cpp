/*
 * Holds the basic state of a sales counter and tells its listeners when that state changes. Most
 * setters pass the new value through assign and emit their group's signal only when it returns
 * true, so a control that writes back the value it was just given starts no signal loop. The
 * constructor reads the starting switches and ties the counter to the sync engine, whose signals
 * later load remote data or refresh the tiles. Choosing a location empties the catalogue first and
 * then reloads products and references in a coroutine that checks after waiting whether its result
 * is still wanted. A few text helpers shared through posdetail come first.
 */
#include "pos/CounterController.h"

#include "core/DisplayFormat.h"

#include "pos/CounterController_p.h"

#include "core/DeviceSnapshot.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "backend/AuthSession.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"
#include "ui/SystemCustomer.h"
#include "ui/FiscalProfile.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <cmath>

using posdetail::assign;

namespace posdetail {

// Gives a form for comparing text without regard to accents or case: "Ñandú" becomes "nandu". The
// result is for matching, not for display.
QString fold(const QString& text)
{
    // Form D splits an accented letter into its base letter and separate marks. Without it "é"
    // could be a single character, and the loop below would find no mark to drop.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

// Unlike QString::trimmed, this leaves line breaks and other white space in place. For text that
// is all blanks, start reaches end in the first loop and the result is empty.
QString trimSpacesTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString quantityText(double value)
{
    return DisplayFormat::quantity(value);
}

// Either sign is enough: the contact's own default flag, or a match by SystemCustomer on id, name
// and type.
bool isWalkIn(const POSCustomer& customer)
{
    return customer.isDefaultContact || SystemCustomer::isDefault(customer.id, customer.name, customer.type);
}

POSCustomer customerFrom(const LocalContact& contact)
{
    return POSCustomer{contact.id, contact.name, contact.mobile, contact.type, contact.isDefault};
}

// Converts to local time before formatting, so a UTC moment comes out as the till's wall clock.
// The C locale keeps the digits the same whatever language the system uses.
QString saleDate(const QDateTime& moment)
{
    return QLocale::c().toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace posdetail

CounterController::CounterController(QObject* parent)
    : QObject(parent)
    , m_catalogRequestID(QUuid::createUuid())
    , m_repairDue(QDateTime::currentDateTime())
    , m_clock(std::make_shared<SyncClock>())
{
    // Both settings must agree: inline tax switched on and order tax not disabled.
    m_showsPOSTax = FiscalProfile::enableInlineTax() && !FiscalProfile::disableOrderTax();
    m_yappyEnabled = QSettings().value(QStringLiteral("orbelpos_yappy_enabled"), false).toBool();
    // The location the counter sells for, however it came to be chosen, is
    // kept for this account: the next start opens the counter on it and new
    // records elsewhere (job sheets, expenses, purchases) start there.
    connect(this, &CounterController::branchChanged, this, [this] {
        // branchChanged also covers the list of locations, so it may arrive with none selected;
        // the key stored earlier then stays.
        if (m_selectedBranch)
            AppDatabase::shared().setMeta(QString::fromLatin1(chosenLocationKey), QString::number(m_selectedBranch->id));
    });
    // Second chance for a start that could not load the remote data. It runs only after bootstrap,
    // while nothing is loaded or loading, and after a run that ended online and not in the failed
    // phase.
    connect(&SyncEngine::shared(), &SyncEngine::runEnded, this, [this] {
        const SyncEngine& engine = SyncEngine::shared();
        if (!m_didBootstrap || m_remoteLoaded || m_remoteLoading || !engine.isOnline()
            || engine.phase() == SyncEngine::Phase::failed)
            return;
        // An empty stored token counts as no token, and the next ended run tries again.
        if (const std::optional<QString> token = AuthSession::storedToken(); token && !token->isEmpty())
            loadRemote(*token);
    });
    // A product saved elsewhere or a sync wrote the local catalogue: the
    // tiles take its prices and codes even while the counter is not shown.
    connect(&SyncEngine::shared(), &SyncEngine::catalogTickChanged, this, &CounterController::followLocalCatalogue);
    connect(&SyncEngine::shared(), &SyncEngine::productsReadBack, this, &CounterController::followServerProducts);
}

// Running tasks guard themselves; nothing is cancelled or written here.
CounterController::~CounterController() = default;

// A null clock is ignored and the one already set stays in use.
void CounterController::setClock(std::shared_ptr<SyncClock> clock)
{
    if (clock)
        m_clock = std::move(clock);
}

// ---- location ------------------------------------------------------------------

void CounterController::selectBranch(const POSBranch& branch, const std::optional<QString>& token)
{
    // Locations are compared by id alone. Choosing the current one again keeps the cart and starts
    // no reload, even if other fields of `branch` differ.
    if (m_selectedBranch && m_selectedBranch->id == branch.id)
        return;
    // A location chosen here is the till's, an edit's or not.
    m_branchBeforeEdit.reset();
    // Set before the signal, because the handler connected in the constructor reads
    // m_selectedBranch to store its id.
    m_selectedBranch = branch;
    Q_EMIT branchChanged();
    if (!m_cart.isEmpty())
        clear();
    m_categoryFilter.clear();
    m_catalog.clear();
    m_catalogRequestID = QUuid::createUuid();
    Q_EMIT catalogChanged();

    const QPointer<CounterController> self(this);
    const qint64 branchId = branch.id;
    // The lambda captures nothing and takes its values as parameters on purpose: parameters are
    // copied into the coroutine's frame, while captures would die with the temporary lambda at its
    // first suspension. The task runs on after this method returns.
    [](QPointer<CounterController> self, std::optional<QString> token, qint64 branchId) -> QCoro::Task<> {
        co_await self->searchProducts(token, true);
        if (!self)
            co_return;
        // The user may have moved to another location during the search. References are then left
        // to that later choice's own coroutine, and without a token they are not asked for.
        if (self->m_selectedBranch && self->m_selectedBranch->id == branchId && token)
            co_await self->loadReferences(*token);
    }(self, token, branchId);
}

// ---- simple setters -----------------------------------------------------------------

void CounterController::setPendingVariation(const std::optional<POSProductItem>& item)
{
    if (assign(m_pendingVariation, item))
        Q_EMIT catalogChanged();
}

void CounterController::setProductQuery(const QString& text)
{
    if (!assign(m_productQuery, text))
        return;
    // Counts edits rather than comparing text, so a scan can tell that keys were typed after its
    // code was read even when they spell the same code.
    ++m_productQueryEdits;
    Q_EMIT catalogChanged();
}

void CounterController::setCategoryFilter(const QString& category)
{
    if (assign(m_categoryFilter, category))
        Q_EMIT catalogChanged();
}

void CounterController::setCatalog(const QList<POSProductItem>& catalog)
{
    if (assign(m_catalog, catalog))
        Q_EMIT catalogChanged();
}

void CounterController::setCatalogLoading(bool loading)
{
    if (assign(m_isCatalogLoading, loading))
        Q_EMIT catalogChanged();
}

void CounterController::setSelectedCustomer(const std::optional<POSCustomer>& customer)
{
    if (assign(m_selectedCustomer, customer))
        Q_EMIT customerChanged();
}

void CounterController::setCustomerQuery(const QString& text)
{
    if (assign(m_customerQuery, text))
        Q_EMIT customerChanged();
}

void CounterController::setCustomers(const QList<POSCustomer>& customers)
{
    if (assign(m_customers, customers))
        Q_EMIT customerChanged();
}

void CounterController::setCart(const QList<POSCartLine>& cart)
{
    if (assign(m_cart, cart))
        Q_EMIT cartChanged();
}

void CounterController::setEditingLineID(const std::optional<QUuid>& id)
{
    if (assign(m_editingLineID, id))
        Q_EMIT cartChanged();
}

void CounterController::setSaleNote(const QString& note)
{
    if (assign(m_saleNote, note))
        Q_EMIT cartChanged();
}

void CounterController::setInvoiceDiscountType(const QString& type)
{
    if (assign(m_invoiceDiscountType, type))
        Q_EMIT cartChanged();
}

void CounterController::setInvoiceDiscountAmount(double amount)
{
    if (assign(m_invoiceDiscountAmount, amount))
        Q_EMIT cartChanged();
}

void CounterController::setPaymentLines(const QList<POSPaymentLine>& lines)
{
    if (assign(m_paymentLines, lines)) {
        // Set only when the lines really change; handing back the same list does not turn a
        // suggested payment into an entered one.
        m_paymentsEntered = true;
        Q_EMIT cartChanged();
    }
}

void CounterController::setChangeReturnLines(const QList<POSPaymentLine>& lines)
{
    if (assign(m_changeReturnLines, lines))
        Q_EMIT cartChanged();
}

void CounterController::setShowMultiplePay(bool show)
{
    if (assign(m_showMultiplePay, show))
        Q_EMIT cartChanged();
}

// The choice is announced with the cart, while the list of taxes it picks from belongs to
// referencesChanged.
void CounterController::setSelectedTaxId(qint64 id)
{
    if (assign(m_selectedTaxId, id))
        Q_EMIT cartChanged();
}

void CounterController::setSelectedTOS(qint64 id)
{
    if (assign(m_selectedTOS, id))
        Q_EMIT cartChanged();
}

void CounterController::setSelectedTable(qint64 id)
{
    if (assign(m_selectedTable, id))
        Q_EMIT cartChanged();
}

void CounterController::setSelectedStaff(qint64 id)
{
    if (assign(m_selectedStaff, id))
        Q_EMIT cartChanged();
}

void CounterController::setSelectedCommission(qint64 id)
{
    if (assign(m_selectedCommission, id))
        Q_EMIT cartChanged();
}

// Changes the value in memory only; the settings key read in the constructor is not written here.
void CounterController::setYappyEnabled(bool enabled)
{
    if (assign(m_yappyEnabled, enabled))
        Q_EMIT referencesChanged();
}

void CounterController::setErrorMessage(const std::optional<QString>& text)
{
    if (!assign(m_errorMessage, text))
        return;
    Q_EMIT statusChanged();
}

void CounterController::setInfoMessage(const std::optional<QString>& text)
{
    // Repeating the text on screen starts no new timer: with 3.2 s per notice, one repeated after
    // 2 s still goes 3.2 s after it first appeared.
    if (!assign(m_infoMessage, text))
        return;
    if (text && !text->isEmpty()) {
        // Each notice goes after its own time: an earlier notice's timer
        // leaves a newer one alone.
        const quint64 shown = ++m_noticeShown;
        // Example: notice A takes number 1 and B, one second later, number 2. At 3.2 s A's timer
        // finds 2 and does nothing; B's own clears it at 4.2 s. Clearing a notice does not raise
        // the count, hence the second test for a message still present.
        QTimer::singleShot(m_noticeTime, this, [this, shown] {
            if (shown == m_noticeShown && m_infoMessage)
                setInfoMessage(std::nullopt);
        });
    }
    Q_EMIT statusChanged();
}

// Applies to notices shown from now on; a timer already running keeps its old time.
void CounterController::setBannerTimes(std::chrono::milliseconds notice, std::chrono::milliseconds stockError)
{
    m_noticeTime = notice;
    m_stockErrorTime = stockError;
}

void CounterController::setSubmitting(bool submitting)
{
    if (assign(m_isSubmitting, submitting))
        Q_EMIT statusChanged();
}

void CounterController::setYappyWaiting(bool waiting)
{
    if (assign(m_yappyWaiting, waiting))
        Q_EMIT yappyChanged();
}

// Writes all the fields before the one signal, so a listener never reads a new order beside an old
// status. It signals even when nothing changed.
void CounterController::setYappyFields(const QString& order, const QString& invoice, const QString& status,
                                      const QString& outcome, bool waiting)
{
    m_yappyOrder = order;
    m_yappyInvoice = invoice;
    m_yappyStatus = status;
    m_yappyOutcome = outcome;
    m_yappyWaiting = waiting;
    Q_EMIT yappyChanged();
}

// Both forms of the record are replaced together. An empty `stored` also drops bytes left from the
// sale before, which would otherwise take the place of `raw` in lastSaleRaw.
void CounterController::setLastSale(qint64 id, const QString& invoice, const QString& contact, double total,
                                   const QJsonObject& raw, const QByteArray& stored)
{
    m_lastSaleId = id;
    m_lastSaleInvoice = invoice;
    m_lastSaleContact = contact;
    m_lastSaleTotal = total;
    m_lastSaleRaw = raw;
    m_lastSaleStored = stored;
    Q_EMIT lastSaleChanged();
}

const QJsonObject& CounterController::lastSaleRaw() const
{
    // Reading a long sale's record back costs a good part of what storing
    // it does: it is read on the first reprint, not with every sale.
    if (!m_lastSaleStored.isEmpty()) {
        // If the stored bytes cannot be read, the `raw` given to setLastSale stays as the answer.
        if (std::optional<QJsonObject> stored = AppDatabase::shared().storedSaleRecord(m_lastSaleStored))
            m_lastSaleRaw = std::move(*stored);
        // Cleared whether or not the read worked, so it is tried once per sale and later calls
        // return the member directly.
        m_lastSaleStored.clear();
    }
    return m_lastSaleRaw;
}

void CounterController::setRepairChecklistState(const QString& item, const QString& state)
{
    // value() gives an empty string for an item not in the map, so contains() is needed for an
    // empty state on a new item to be stored and announced.
    if (m_repairChecklistStates.value(item) == state && m_repairChecklistStates.contains(item))
        return;
    m_repairChecklistStates.insert(item, state);
    Q_EMIT repairChanged();
}

// Stores the id alone; the selected model and the list of models keep their values.
void CounterController::setSelectedRepairBrand(qint64 id)
{
    if (assign(m_selectedRepairBrand, id))
        Q_EMIT repairChanged();
}

void CounterController::setSelectedRepairModel(qint64 id)
{
    if (assign(m_selectedRepairModel, id))
        Q_EMIT repairChanged();
}

void CounterController::setSelectedRepairWarranty(qint64 id)
{
    if (assign(m_selectedRepairWarranty, id))
        Q_EMIT repairChanged();
}

void CounterController::setSelectedRepairStatus(qint64 id)
{
    if (assign(m_selectedRepairStatus, id))
        Q_EMIT repairChanged();
}

void CounterController::setRepairDefects(const QString& text)
{
    if (assign(m_repairDefects, text))
        Q_EMIT repairChanged();
}

void CounterController::setRepairDue(const QDateTime& due)
{
    if (assign(m_repairDue, due))
        Q_EMIT repairChanged();
}

// Switches the use of the date without touching it, so a due date already picked is still there
// when this is turned on again.
void CounterController::setUseRepairDue(bool use)
{
    if (assign(m_useRepairDue, use))
        Q_EMIT repairChanged();
}

void CounterController::setRepairCustomValue(qint64 id, const QString& value)
{
    if (m_repairCustomValues.contains(id) && m_repairCustomValues.value(id) == value)
        return;
    m_repairCustomValues.insert(id, value);
    Q_EMIT repairChanged();
}

void CounterController::setRepairDeskOpen(bool open)
{
    if (assign(m_repairDeskOpen, open))
        Q_EMIT repairChanged();
}

void CounterController::setPlateVIN(const QString& text)
{
    if (assign(m_plateVIN, text))
        Q_EMIT repairChanged();
}

// Announced with the catalogue, not the repair fields, because the parts kind belongs to the group
// of tile properties.
void CounterController::setPartsKind(const QString& kind)
{
    if (assign(m_partsKind, kind))
        Q_EMIT catalogChanged();
}

void CounterController::setPanicUSBEnabled(bool enabled)
{
    if (assign(m_panicUSBEnabled, enabled))
        Q_EMIT deviceChanged();
}
