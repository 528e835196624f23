/*
 * Connects the counter's widgets, sheets and USB monitor to the CounterController, which holds the
 * sale. Buttons and fields call the controller; its change signals come back to handlers that
 * refresh the affected parts and open or close sheets to match its state. Network work runs in
 * coroutines that hold guarded pointers, as the screen or the controller can disappear while they
 * wait. Typed values have to be committed before a payment starts, and after a payment or a closed
 * sheet the focus goes back to the product field for the next scan.
 */
#include "POSView.h"
#include "ui/L10n.h"

#include "core/DisplayFormat.h"
#include "ui/ChildConnections.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "core/JSONValue.h"
#include "backend/POSAccess.h"
#include "device/DeviceService.h"
#include "device/PanicUSBMonitor.h"
#include "display/CustomerDisplayHost.h"
#include "display/CustomerDisplaySession.h"
#include "display/CustomerDisplaySettings.h"
#include "fiscal/FiscalIssuer.h"
#include "fiscal/FiscalQueueSheet.h"
#include "pos/CartLineEditor.h"
#include "contacts/ContactEditorSheet.h"
#include "pos/CounterController.h"
#include "pos/MultiplePaySheet.h"
#include "pos/POSCartArea.h"
#include "pos/POSPaymentBar.h"
#include "pos/POSQtyField.h"
#include "ui/POSChrome.h"
#include "pos/POSRepairDesk.h"
#include "pos/POSUSBStrip.h"
#include "pos/ParkedSalesSheet.h"
#include "pos/VariationPickSheet.h"
#include "pos/YappyPhoneSheet.h"
#include "pos/YappyWaitingSheet.h"
#include "printing/InvoiceSale.h"
#include "sales/InvoicePrinter.h"
#include "sync/SyncEngine.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <QCoro/QCoroTask>

namespace {

// Starts a controller coroutine that outlives the screen; it is never awaited.
template <typename Fn>
void detach(QPointer<CounterController> pos, Fn fn)
{
    // The pointer and the function are passed as parameters because a coroutine keeps its
    // parameters in its own frame. Captures would belong to this temporary lambda, which is gone
    // at the end of the statement while the coroutine may still be waiting.
    [](QPointer<CounterController> pos, Fn fn) -> QCoro::Task<> {
        if (!pos)
            co_return;
        // fn lives in the frame until the awaited call has ended, and so does the access token
        // that callers capture in it.
        co_await fn(*pos);
    }(pos, std::move(fn));
}

} // namespace

POSView::POSView(AuthSession& session, AppNav& nav, CounterController& pos, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_nav(nav)
    , m_pos(&pos)
{
    setObjectName(QStringLiteral("posView"));
    m_online = SyncEngine::shared().isOnline();
    m_usb = new PanicUSBMonitor(this);
    m_contactDraft.payTermType = QStringLiteral("days");
    m_productDebounce = new QTimer(this);
    m_productDebounce->setSingleShot(true);
    m_productDebounce->setInterval(180);
    m_customerDebounce = new QTimer(this);
    m_customerDebounce->setSingleShot(true);
    m_customerDebounce->setInterval(280);
    // These last-seen values are taken before any signal is connected, so the first signal is
    // compared with the controller's real state and not mistaken for a change.
    m_lastTax = pos.selectedTaxId();
    m_lastLinkedDevice = pos.linkedDeviceLabel();
    m_lastDeskRepair = pos.deskMode() == POSDeskMode::repair;
    // The widgets have to be there before the connections: the catalogue and customer handlers
    // below use the product and customer fields without a null test.
    build();
    refreshOutboxMark();

    // Runs once typing has paused for 180 ms. It first tries the text as a scan and falls back to
    // a catalogue search; the generation tells whether the search it started is still the latest
    // when it ends.
    connect(m_productDebounce, &QTimer::timeout, this, [this] {
        if (!m_pos)
            return;
        const quint64 generation = m_productSearchGeneration;
        // With scanners that do not send Return, the pause itself marks the end of a scan. If the
        // text was taken as one, there is nothing left to search for.
        if (!m_pos->scansEndWithReturn() && m_pos->scanProductQuery(false, true)) {
            m_productSearching = false;
            refreshProductTrailing();
            focusProductField();
            return;
        }
        QPointer<POSView> self(this);
        const std::optional<QString> token = m_session.accessToken();
        [](QPointer<POSView> self, QPointer<CounterController> pos, std::optional<QString> token,
           quint64 generation) -> QCoro::Task<> {
            co_await pos->searchProducts(token, false);
            // Typing during the search raises the generation. If it was 7 at the start and is 8
            // now, a newer search owns the busy mark and this one must leave it alone.
            if (self && generation == self->m_productSearchGeneration) {
                self->m_productSearching = false;
                self->refreshProductTrailing();
            }
        }(self, m_pos, token, generation);
    });
    connect(m_customerDebounce, &QTimer::timeout, this, [this] {
        const std::optional<QString> token = m_session.accessToken();
        detach(m_pos, [token](CounterController& pos) { return pos.searchCustomers(token); });
    });

    // The fiscal queue sheet comes up while the issuer's flag is raised.
    connect(FiscalIssuer::shared(), &FiscalIssuer::showQueueChanged, this, &POSView::syncFiscalQueue);
    connect(FiscalIssuer::shared(), &FiscalIssuer::queueChanged, this, &POSView::refreshCart);

    CounterController* p = &pos;
    connect(p, &CounterController::cartChanged, this, [this] {
        // A sale recorded or a cart cleared: the next scan starts the next sale.
        const bool hasLines = !m_pos->cart().isEmpty();
        // The move from some lines to none is what counts; a cart that was already empty does not
        // pull the focus.
        if (m_cartHadLines && !hasLines)
            returnFocusToScan();
        m_cartHadLines = hasLines;
        refreshCart();
        refreshBottomBar();
        refreshConfirm();
        syncLineEditor();
        syncMultiplePay();
        publishIfChanged();
        onTaxChanged();
    });
    connect(p, &CounterController::catalogChanged, this, [this] {
        refreshCatalog();
        syncVariation();
        const QString query = m_pos->productQuery();
        if (m_productEdit->text() != query) {
            // The controller's query is only being shown here, so the field must not report it as
            // new input.
            const QSignalBlocker block(m_productEdit);
            m_productEdit->setText(query);
        }
        // catalogChanged also fires for things other than the query, so the last query handled is
        // kept as a property of the field. It is stored before the search starts, so a further
        // signal with the same text does not start a second one.
        if (query != m_productEdit->property("lastQuery").toString()) {
            m_productEdit->setProperty("lastQuery", query);
            searchProductsLive();
        }
        const QString linked = m_pos->linkedDeviceLabel();
        // The parts are loaded when the linked device changes to another non-empty label; removing
        // the link updates the remembered label and loads nothing.
        if (linked != m_lastLinkedDevice) {
            m_lastLinkedDevice = linked;
            if (!linked.isEmpty()) {
                const std::optional<QString> token = m_session.accessToken();
                detach(m_pos, [token](CounterController& pos) { return pos.loadDeviceParts(token); });
            }
        }
    });
    connect(p, &CounterController::customerChanged, this, [this] {
        const QString query = m_pos->customerQuery();
        // Each new query restarts the 280 ms timer, so typing five letters quickly leads to one
        // customer search. Other customer changes keep the same query and leave the timer alone.
        if (query != m_customerEdit->property("lastQuery").toString()) {
            m_customerEdit->setProperty("lastQuery", query);
            m_customerDebounce->start();
        }
        refreshCustomer();
        publishIfChanged();
    });
    connect(p, &CounterController::referencesChanged, this, [this] {
        refreshPickers();
        refreshBottomBar();
    });
    connect(p, &CounterController::repairChanged, this, [this] {
        const bool repair = m_pos->deskMode() == POSDeskMode::repair;
        refreshPickers();
        refreshRepair();
        // repairChanged also comes for edits inside the repair form, so the USB monitor is
        // adjusted just when the desk enters or leaves repair mode.
        if (repair != m_lastDeskRepair) {
            m_lastDeskRepair = repair;
            syncPOSUSBMonitor();
        }
    });
    connect(p, &CounterController::deviceChanged, this, &POSView::refreshRepair);
    connect(p, &CounterController::statusChanged, this, &POSView::onStatusChanged);
    connect(p, &CounterController::yappyChanged, this, [this] {
        syncYappyWaiting();
        refreshBottomBar();
    });
    connect(p, &CounterController::lastSaleChanged, this, &POSView::refreshBottomBar);
    connect(p, &CounterController::branchChanged, this, [this] {
        refreshBottomBar();
        refreshCatalog();
    });
    connect(&m_session, &AuthSession::yappyEnabledChanged, this, [this] {
        if (m_pos)
            m_pos->setYappyEnabled(m_session.yappyEnabled());
    });
    connect(&SyncEngine::shared(), &SyncEngine::isOnlineChanged, this, [this] {
        m_online = SyncEngine::shared().isOnline();
        refreshBottomBar();
        refreshOutboxMark();
        Q_EMIT stateChanged();
    });
    connect(&SyncEngine::shared(), &SyncEngine::pendingOutboxChanged, this, &POSView::refreshOutboxMark);
    connect(&SyncEngine::shared(), &SyncEngine::phaseChanged, this, &POSView::refreshOutboxMark);
    connect(&SyncEngine::shared(), &SyncEngine::catalogTickChanged, this, [this] {
        // This handler fills an empty catalogue and leaves one that already has products as it is.
        if (m_pos && m_pos->catalog().isEmpty())
            m_pos->seedFromLocal();
    });
    // The sale id and its detail arrive as separate changes in either order. Both lead to
    // consumePOSEdit(), which waits until it has the two.
    connect(&m_nav, &AppNav::posEditSaleIdChanged, this, &POSView::consumePOSEdit);
    connect(&m_nav, &AppNav::posEditDetailChanged, this, &POSView::consumePOSEdit);
    connect(&m_nav, &AppNav::posRepairSeedChanged, this, &POSView::consumeRepairSeed);
    connect(m_usb, &PanicUSBMonitor::signatureChanged, this, &POSView::onSignatureChanged);
    refreshAll();
}

// The pointer is dereferenced without a test, so callers need the controller to be alive.
CounterController& POSView::pos() const
{
    return *m_pos;
}

CartLineEditor* POSView::lineEditor() const
{
    return m_lineEditor;
}

ContactEditorSheet* POSView::contactSheet() const
{
    return m_contactSheet;
}

YappyPhoneSheet* POSView::yappyPhoneSheet() const
{
    return m_yappyPhoneSheet;
}

YappyWaitingSheet* POSView::yappyWaitingSheet() const
{
    return m_yappyWaitingSheet;
}

ParkedSalesSheet* POSView::parkedSheet() const
{
    return m_parkedSheet;
}

VariationPickSheet* POSView::variationSheet() const
{
    return m_variationSheet;
}

MultiplePaySheet* POSView::multiplePaySheet() const
{
    return m_multiplePaySheet;
}

// Child widgets are deleted by the base destructor, when this class's own members are already
// gone. Handlers that use those members must no longer be reachable by then, so connections are
// dealt with first.
POSView::~POSView()
{
    orbel::ui::dropChildConnections(this);
    m_usb->stop();
}

// ---- pure rules -----------------------------------------------------------

POSView::PaneWidths POSView::paneWidths(double w, double posWidth)
{
    // At a width of 1400 in both arguments the left pane gets 0.48 * 1400 - 12 = 660 and the right
    // one 1400 - 660 - 12 = 728. At 1000 the layout is compact, with 460 and 528.
    PaneWidths out;
    const bool compact = posWidth < 1180;
    out.inset = compact ? 8 : 12;
    out.left = compact ? std::max(300.0, 0.46 * w) : std::max(480.0, 0.48 * w - 12);
    // The minimum wins over the fit: a compact width of 500 gives 300 for each pane, which
    // together with the gap is more than the space there is.
    out.right = std::max(compact ? 300.0 : 380.0, w - out.left - 12);
    return out;
}

QString POSView::yappyDigits(const QString& phone)
{
    return YappyPhoneSheet::asciiDigits(phone);
}

// ---- screen flags -----------------------------------------------------------

void POSView::setConfirmCancel(bool show)
{
    // An unchanged value returns at once, so stateChanged is emitted for real changes and handlers
    // can set the flag again without harm.
    if (m_confirmCancel == show)
        return;
    m_confirmCancel = show;
    refreshConfirm();
    // Focus goes back when the question is dismissed. While it is up, returnFocusToScan() declines
    // because it tests this same flag.
    if (!show)
        returnFocusToScan();
    Q_EMIT stateChanged();
}

void POSView::setShowContact(bool show)
{
    // This test also ends a loop: closing the sheet emits finished, whose handler calls this
    // method again with false, and by then the flag is already false. The other sheet flags work
    // in the same way.
    if (m_showContact == show)
        return;
    m_showContact = show;
    syncSheets();
    Q_EMIT stateChanged();
}

void POSView::setShowYappyPhone(bool show)
{
    if (m_showYappyPhone == show)
        return;
    m_showYappyPhone = show;
    syncSheets();
    Q_EMIT stateChanged();
}

void POSView::setYappyPhone(const QString& phone)
{
    // The sheet reports its text here and gets it back through setPhone, so an equal number has to
    // stop the exchange.
    if (m_yappyPhone == phone)
        return;
    m_yappyPhone = phone;
    if (m_yappyPhoneSheet)
        m_yappyPhoneSheet->setPhone(phone);
    Q_EMIT stateChanged();
}

void POSView::setShowParked(bool show)
{
    if (m_showParked == show)
        return;
    m_showParked = show;
    syncSheets();
    Q_EMIT stateChanged();
}

// ---- appearing ----------------------------------------------------------------

void POSView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    appeared();
}

void POSView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only the USB monitor stops; everything started here runs to its end.
    m_usb->stop();
}

// Runs on each show event, not just the first, so everything in it has to bear repetition.
void POSView::appeared()
{
    if (!m_pos)
        return;
    const std::optional<QString> token = m_session.accessToken();
    m_pos->bootstrap(token);
    m_pos->applyPOSTaxVisibility();
    // Requests are looked for here as well as in the signal handlers, since one made before this
    // screen existed has no signal left to deliver.
    consumePOSEdit();
    consumeRepairSeed();
    focusProductField();
    m_pos->publishCustomerDisplay();
    // The settings need a signed-in session; without a token the counter goes on with what the
    // controller has.
    if (token) {
        const QString t = *token;
        detach(m_pos, [t](CounterController& pos) { return pos.loadPOSSettings(t); });
    }
    m_pos->setPanicUSBEnabled(true);
    m_pos->setYappyEnabled(m_session.yappyEnabled());
    syncPOSUSBMonitor();
    // The customer display window follows its setting each time the counter shows.
    if (CustomerDisplaySettings::shared().enabled())
        CustomerDisplayHost::shared().open();
    else if (QWidget* display = CustomerDisplayHost::shared().window())
        display->hide();
    m_appearedOnce = true;
}

// Decides whether the monitor runs: it needs both repair mode and a visible screen. It is called
// when the screen appears and when the mode flips.
void POSView::syncPOSUSBMonitor()
{
    if (!m_pos)
        return;
    m_pos->setPanicUSBEnabled(true);
    if (m_pos->deskMode() == POSDeskMode::repair && isVisible()) {
        m_usb->start();
        return;
    }
    m_usb->stop();
    // Leaving repair mode drops the exam so that it cannot cling to an ordinary sale. A screen
    // that is merely hidden in repair mode keeps it.
    if (m_pos->deskMode() != POSDeskMode::repair)
        m_pos->applyUSBExam(std::nullopt, false);
}

void POSView::onSignatureChanged()
{
    if (!m_pos)
        return;
    // Unplugging clears the exam at once, without a new examination.
    if (!m_usb->connected()) {
        m_pos->applyUSBExam(std::nullopt, false);
        return;
    }
    // The exam blocks on USB: it runs on the bridge's worker and comes back
    // to the controller only if it still exists.
    [](QPointer<CounterController> pos) -> QCoro::Task<> {
        const std::optional<PanicIPhoneBridge::Exam> exam = co_await DeviceService::shared().examineConnectedAsync();
        if (pos)
            pos->applyUSBExam(exam, true);
    }(m_pos);
}

// ---- change handlers ------------------------------------------------------------

void POSView::onStatusChanged()
{
    // A payment ended, whichever button or key started it.
    if (m_wasSubmitting && !m_pos->isSubmitting())
        returnFocusToScan();
    // The old value is needed for the test above, so it is updated after it. Without it each
    // status message would look like the end of a payment and pull the focus away.
    m_wasSubmitting = m_pos->isSubmitting();
    refreshBanner();
    refreshBottomBar();
    refreshOutboxMark();
    if (m_multiplePaySheet)
        m_multiplePaySheet->refresh();
}

// Saves a newly chosen tax as the default for later sales. It hangs on cartChanged, so most of the
// guarding is about telling a new tax from any other cart change.
void POSView::onTaxChanged()
{
    const qint64 tax = m_pos->selectedTaxId();
    if (tax == m_lastTax)
        return;
    // The remembered tax moves on even when an edited sale is open, so its tax is not taken for a
    // fresh choice once the edit has ended.
    m_lastTax = tax;
    // An edited sale's tax is that sale's, not the shop's choice for the
    // next ones.
    if (m_pos->editingSaleId())
        return;
    // The tax is stored only if it is in the controller's list, as its name is saved along with
    // the id.
    for (const LocalTaxRate& rate : m_pos->taxes()) {
        if (rate.id != tax)
            continue;
        QSettings settings;
        settings.setValue(QStringLiteral("orbelpos_default_sales_tax"), tax);
        settings.setValue(QStringLiteral("orbelpos_active_tax_name"), rate.name);
        SyncEngine::shared().setActiveTax(rate.name);
        return;
    }
}

// Sends the cart to the customer display when something in it has really changed. Several signals
// lead here for one action, and equal content is sent once.
void POSView::publishIfChanged()
{
    if (!m_pos)
        return;
    // The key joins the discount, the customer id or "-", and each line's id, quantity and
    // subtotal. With 17 significant digits two different doubles do not become the same text, so
    // the smallest price change counts.
    QString key = QString::number(m_pos->invoiceDiscountAmount(), 'g', 17) + QLatin1Char('|')
        + (m_pos->selectedCustomer() ? QString::number(m_pos->selectedCustomer()->id) : QStringLiteral("-"));
    for (const POSCartLine& line : m_pos->cart())
        key += QLatin1Char('|') + line.id().toString() + QString::number(line.quantity(), 'g', 17)
            + QString::number(line.subtotal(), 'g', 17);
    if (key == m_lastPublishKey)
        return;
    // The key is stored before publishing, so a signal raised on the way does not publish the same
    // content again.
    m_lastPublishKey = key;
    m_pos->publishCustomerDisplay();
}

// Takes over a request from the navigation to edit an existing sale. With just one of id and
// detail present it leaves the request in place and waits for the other.
void POSView::consumePOSEdit()
{
    const std::optional<qint64> id = m_nav.posEditSaleId();
    if (!id)
        return;
    const std::optional<QJsonObject> detail = m_nav.posEditDetail();
    if (!detail)
        return;
    // Both halves are cleared before the permission checks, so a refused request is dropped
    // instead of coming back at the next show. The local copies carry on from here.
    m_nav.setPosEditSaleId(std::nullopt);
    m_nav.setPosEditDetail(std::nullopt);
    if (!m_pos)
        return;
    const QString status = JSONValue::textOr(*detail, "payment_status").toLower();
    if (!m_session.canAny(POSAccess::salesUpdate))
        return;
    // A paid sale needs a second permission on top of the one for updating. The status was
    // lowercased, so "Paid" and "paid" are treated alike.
    if (status == QStringLiteral("paid") && !m_session.canAny(POSAccess::salesEditPaid))
        return;
    m_pos->loadInvoiceForEdit(*detail, *id);
}

void POSView::consumeRepairSeed()
{
    const std::optional<QJsonObject> seed = m_nav.posRepairSeed();
    if (!seed)
        return;
    // The seed is cleared before it is used, so the same repair is not started again when the
    // screen next appears.
    m_nav.setPosRepairSeed(std::nullopt);
    if (m_pos)
        m_pos->beginInvoiceForRepair(*seed);
}

// ---- actions --------------------------------------------------------------------

void POSView::clearPressed()
{
    // A cart with lines asks first; an empty one has no lines to lose and is cleared at once.
    if (!m_pos->cart().isEmpty())
        setConfirmCancel(true);
    else
        m_pos->clear();
}

// Commits what is still being typed. A quantity field normally commits on Return or on losing
// focus, and a shortcut or a button that does not take the focus causes neither, so the sale would
// go out with the old quantity.
void POSView::commitTypedFields()
{
    // Only a field inside this window's counter is committed; one in a separate sheet is not a
    // descendant within the same window and keeps its text. Unreadable text goes back to the last
    // quantity.
    if (auto* qty = qobject_cast<POSQtyField*>(QApplication::focusWidget()); qty && isAncestorOf(qty))
        qty->apply();
    if (m_bottomBar)
        m_bottomBar->commitTyped();
}

// Starts the submission and returns without waiting; the outcome reaches the screen through
// statusChanged. The token and kind are copied into the lambda because the coroutine outlives this
// call.
void POSView::submitKind(const QString& kind)
{
    commitTypedFields();
    const std::optional<QString> token = m_session.accessToken();
    detach(m_pos, [token, kind](CounterController& pos) { return pos.submit(token, kind, std::nullopt); });
}

void POSView::cardPressed()
{
    // Typed values are committed before payWith, so that the payment is set up on the final cart.
    // submitKind() commits once more, which for the same text yields the same quantity.
    commitTypedFields();
    m_pos->payWith(QStringLiteral("card"), std::nullopt);
    submitKind(QStringLiteral("final"));
}

void POSView::cashPressed()
{
    commitTypedFields();
    // Checked before payWith, so pressing cash on an empty cart or during a running payment leaves
    // the payment method as it was.
    if (m_pos->cart().isEmpty() || m_pos->isSubmitting())
        return;
    m_pos->payWith(QStringLiteral("cash"), std::nullopt);
    submitKind(QStringLiteral("final"));
}

void POSView::yappyPressed()
{
    commitTypedFields();
    // The request needs a connection, so offline no phone sheet opens; typed fields have been
    // committed by then all the same.
    if (!SyncEngine::shared().isOnline())
        return;
    // The number is set before the sheet is shown, as the sheet is constructed with it. Without a
    // customer it starts empty, which also removes the number of the previous sale.
    setYappyPhone(m_pos->selectedCustomer() ? m_pos->selectedCustomer()->mobile : QString());
    setShowYappyPhone(true);
}

void POSView::splitPressed()
{
    commitTypedFields();
    m_pos->setShowMultiplePay(!m_pos->showMultiplePay());
    // Opening the split starts it with one payment line to fill in; lines left from before are
    // kept and none is added.
    if (m_pos->showMultiplePay() && m_pos->paymentLines().isEmpty())
        m_pos->addPaymentLine(std::nullopt);
}

void POSView::reprintLast()
{
    if (m_pos->lastSaleInvoice().isEmpty())
        return;
    // However the print ends (printed, PDF, cancelled, refused), the next scan goes to the field.
    const PrintDone report = m_pos->reportPrint(m_pos->lastSaleInvoice());
    // The callback may run long after this call, so it holds the screen through a guarded pointer.
    // The outcome is reported to the controller's handler even if the screen has gone.
    InvoicePrinter::printAgain(m_pos->lastSaleId(), m_pos->lastSaleInvoice(), m_pos->lastSaleContact(),
                               m_pos->lastSaleTotal(), m_pos->lastSaleRaw(),
                               [self = QPointer<POSView>(this), report](const PrintOutcome& outcome) {
                                   report(outcome);
                                   if (self)
                                       self->returnFocusToScan();
                               });
    returnFocusToScan();
}

void POSView::continueYappy()
{
    // The length is judged on the digits, so spaces or dashes in the number do not count towards
    // the minimum. A number that is too short leaves the sheet open for correction.
    const QString digits = yappyDigits(m_yappyPhone);
    if (digits.size() < YappyPhoneSheet::kMinDigits) {
        m_pos->setErrorMessage(L10n::t(QStringLiteral("pos.msg.yappyNumber")));
        return;
    }
    setShowYappyPhone(false);
    commitTypedFields();
    const auto method = m_pos->yappyMethod();
    // The configured method's own code is used if there is one, else the plain "yappy".
    m_pos->payWith(method ? method->code : QStringLiteral("yappy"), std::nullopt);
    const std::optional<QString> token = m_session.accessToken();
    detach(m_pos, [token, digits](CounterController& pos) {
        return pos.submit(token, QStringLiteral("final"), digits);
    });
}

void POSView::saveContact()
{
    m_contactBusy = true;
    if (m_contactSheet)
        m_contactSheet->setBusy(true);
    Q_EMIT stateChanged();
    QPointer<POSView> self(this);
    // The draft is passed by value, so edits made in the sheet while the save is under way do not
    // alter what is being saved.
    [](QPointer<POSView> self, QPointer<CounterController> pos, ContactDraft draft,
       std::optional<QString> token) -> QCoro::Task<> {
        if (!pos)
            co_return;
        const std::optional<POSCustomer> saved = co_await pos->saveCustomer(draft, token);
        if (!self)
            co_return;
        // The busy state ends for success and refusal alike. A saved contact closes the sheet; a
        // refusal leaves it open with the draft still in it.
        self->m_contactBusy = false;
        if (self->m_contactSheet)
            self->m_contactSheet->setBusy(false);
        if (saved) {
            self->setShowContact(false);
        } else if (self->m_contactSheet && pos) {
            // The sheet covers the counter's banner: the refusal shows in it too.
            const QString refusal = pos->errorText();
            self->m_contactSheet->setAlertText(refusal.isEmpty() ? std::nullopt : std::optional<QString>(refusal));
        }
        Q_EMIT self->stateChanged();
    }(self, m_pos, m_contactDraft, m_session.accessToken());
}

void POSView::openNewContact()
{
    ContactDraft draft;
    draft.type = QStringLiteral("customer");
    draft.kind = QStringLiteral("person");
    draft.payTermType = QStringLiteral("days");
    // A setting that was never stored counts as off, and the draft then keeps its default tax id
    // type.
    if (QSettings().value(QStringLiteral("orbelpos_facturacion_enabled"), false).toBool())
        draft.taxIdType = QStringLiteral("none");
    m_contactDraft = draft;
    // An open sheet holds a copy of the draft and setShowContact(true) does nothing for it, so the
    // new draft has to be handed over here.
    if (m_contactSheet)
        m_contactSheet->setDraft(draft);
    setShowContact(true);
}

void POSView::openEditContact()
{
    QPointer<POSView> self(this);
    [](QPointer<POSView> self, QPointer<CounterController> pos, std::optional<QString> token) -> QCoro::Task<> {
        if (!pos)
            co_return;
        if (const auto customer = pos->selectedCustomer()) {
            // The id is taken before the wait, so the draft belongs to the customer selected when
            // the button was pressed. The sheet is shown after loading and so opens with the
            // loaded data.
            const qint64 id = customer->id;
            ContactDraft draft = co_await pos->loadContactDraft(id, token);
            if (!self)
                co_return;
            self->m_contactDraft = draft;
            if (self->m_contactSheet)
                self->m_contactSheet->setDraft(draft);
        }
        if (self)
            self->setShowContact(true);
    }(self, m_pos, m_session.accessToken());
}

// Called for each new product query. It cancels the waiting search and then chooses: no search
// with a linked device, an immediate one for an empty text, and a delayed one otherwise.
void POSView::searchProductsLive()
{
    m_productDebounce->stop();
    // Raising the number makes a search already on its way outdated, so its end no longer touches
    // the busy mark. This has to happen on each path below, including those that start no new
    // search.
    ++m_productSearchGeneration;
    const QString text = m_pos->productQuery().trimmed();
    if (!m_pos->linkedDeviceLabel().isEmpty()) {
        m_productSearching = false;
        refreshProductTrailing();
        return;
    }
    // An empty field asks for the unfiltered list at once, since there is no further typing to
    // wait for.
    if (text.isEmpty()) {
        m_productSearching = false;
        refreshProductTrailing();
        const std::optional<QString> token = m_session.accessToken();
        detach(m_pos, [token](CounterController& pos) { return pos.searchProducts(token, false); });
        return;
    }
    m_productSearching = true;
    refreshProductTrailing();
    m_productDebounce->start();
}

void POSView::handleProductSubmit()
{
    // A search still waiting for its pause would handle the scanned text a second time after the
    // scan, so it is cancelled first.
    if (m_productDebounce->isActive())
        m_productDebounce->stop();
    ++m_productSearchGeneration;
    // The scan is the text up to this Return, handled in turn; what stays in
    // the field is selected, so the next scan's keys replace it.
    m_pos->submitScan(m_productEdit ? m_productEdit->text() : m_pos->productQuery(), m_session.accessToken());
    focusProductField();
    if (m_productEdit && !m_productEdit->text().isEmpty())
        m_productEdit->selectAll();
}

void POSView::focusProductField()
{
    if (m_productEdit)
        m_productEdit->setFocus(Qt::OtherFocusReason);
}

void POSView::syncFiscalQueue()
{
    FiscalIssuer* issuer = FiscalIssuer::shared();
    // One queue sheet at a time, and none while the counter is hidden. The flag stays as it is in
    // both cases.
    if (!issuer->showQueue() || m_fiscalQueueSheet || !isVisible())
        return;
    auto* sheet = new FiscalQueueSheet(issuer, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] { returnFocusToScan(); });
    m_fiscalQueueSheet = sheet;
    sheet->show();
}

// Puts the keyboard focus in the product field unless a question or a sheet still needs it.
// Callers need not know what else is open, as that is checked here.
void POSView::returnFocusToScan()
{
    // The zero delay moves the check past the current event. A sheet that is just finishing has
    // closed by then, and a sheet opened in the same step is seen.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible() || m_confirmCancel)
            return;
        for (QWidget* sheet : std::initializer_list<QWidget*>{m_lineEditor, m_contactSheet, m_yappyPhoneSheet, m_parkedSheet,
                                                                m_variationSheet, m_multiplePaySheet, m_yappyWaitingSheet,
                                                                m_fiscalQueueSheet}) {
            if (sheet && sheet->isVisible())
                return;
        }
        focusProductField();
    });
}

// ---- sheets -----------------------------------------------------------------------

void POSView::syncSheets()
{
    // These four follow state held by the controller; the three sheets below follow flags held by
    // this screen.
    syncLineEditor();
    syncVariation();
    syncYappyWaiting();
    syncMultiplePay();

    // The sheet is created when the flag is up and none exists, and closed when the flag is down.
    // Calling this again in a settled state changes nothing.
    if (m_showContact && !m_contactSheet) {
        auto* sheet = new ContactEditorSheet(m_contactDraft, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setEntityNoun(QStringLiteral("cliente"));
        sheet->setCompanyOnly(false);
        sheet->setAlertText(std::nullopt);
        sheet->setBusy(m_contactBusy);
        sheet->setFiscalLabel(SyncEngine::shared().fiscalLabel());
        connect(sheet, &ContactEditorSheet::draftChanged, this, [this](const ContactDraft& d) { m_contactDraft = d; });
        connect(sheet, &ContactEditorSheet::saveRequested, this, &POSView::saveContact);
        connect(sheet, &ContactEditorSheet::cancelRequested, this, [this] { setShowContact(false); });
        // finished covers every way the dialog can close, such as Escape, so the flag cannot stay
        // up without a sheet.
        connect(sheet, &QDialog::finished, this, [this] {
            setShowContact(false);
            returnFocusToScan();
        });
        m_contactSheet = sheet;
        sheet->show();
    } else if (!m_showContact && m_contactSheet) {
        m_contactSheet->close();
        m_contactSheet = nullptr;
    }

    // The same pattern as the contact sheet: the flag decides, and the number typed in it is
    // mirrored in m_yappyPhone, where continueYappy() reads it.
    if (m_showYappyPhone && !m_yappyPhoneSheet) {
        auto* sheet = new YappyPhoneSheet(m_yappyPhone, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &YappyPhoneSheet::phoneChanged, this, [this](const QString& p) { setYappyPhone(p); });
        connect(sheet, &YappyPhoneSheet::continueRequested, this, &POSView::continueYappy);
        connect(sheet, &YappyPhoneSheet::cancelRequested, this, [this] { setShowYappyPhone(false); });
        connect(sheet, &QDialog::finished, this, [this] {
            setShowYappyPhone(false);
            returnFocusToScan();
        });
        m_yappyPhoneSheet = sheet;
        sheet->show();
    } else if (!m_showYappyPhone && m_yappyPhoneSheet) {
        m_yappyPhoneSheet->close();
        m_yappyPhoneSheet = nullptr;
    }

    if (m_showParked && !m_parkedSheet) {
        auto* sheet = new ParkedSalesSheet(m_session.accessToken(), this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // The sheet is taken down before the parked sale is loaded, so the cart's change signals
        // find the screen without it.
        connect(sheet, &ParkedSalesSheet::opened, this, [this](const QJsonObject& record, qint64 id) {
            setShowParked(false);
            if (m_pos)
                m_pos->loadInvoiceForEdit(record, id);
        });
        connect(sheet, &QDialog::finished, this, [this] {
            setShowParked(false);
            returnFocusToScan();
        });
        m_parkedSheet = sheet;
        sheet->show();
    } else if (!m_showParked && m_parkedSheet) {
        m_parkedSheet->close();
        m_parkedSheet = nullptr;
    }
}

// Matches the line editor to the controller's editing id. An id that names no line in the cart
// counts as none, so removing the edited line closes its editor too.
void POSView::syncLineEditor()
{
    if (!m_pos)
        return;
    const POSCartLine* line = nullptr;
    if (const auto& id = m_pos->editingLineID()) {
        for (const POSCartLine& l : m_pos->cart()) {
            if (l.id() == *id) {
                line = &l;
                break;
            }
        }
    }
    if (line && !m_lineEditor) {
        auto* sheet = new CartLineEditor(*line, m_pos->warranties(), m_pos->allowOverselling(),
                                         [this](const QStringList& names) { return m_session.canAny(names); }, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // The id is copied for the delete handler, since the cart line may have been replaced or
        // removed by the time it runs.
        const QUuid id = line->id();
        // The edited line goes into the cart before the id is cleared, because clearing it is what
        // closes the editor that supplied the line.
        connect(sheet, &CartLineEditor::saved, this, [this](const POSCartLine& edited) {
            m_pos->updateLine(edited);
            m_pos->setEditingLineID(std::nullopt);
        });
        connect(sheet, &CartLineEditor::deleteRequested, this, [this, id] { m_pos->removeLine(id); });
        connect(sheet, &CartLineEditor::cancelRequested, this, [this] { m_pos->setEditingLineID(std::nullopt); });
        connect(sheet, &QDialog::finished, this, [this] {
            if (m_pos)
                m_pos->setEditingLineID(std::nullopt);
            returnFocusToScan();
        });
        m_lineEditor = sheet;
        sheet->show();
    } else if (!line && m_lineEditor) {
        CartLineEditor* sheet = m_lineEditor;
        // The member is cleared before close(), which emits finished right away. That handler
        // changes the controller and can lead back here, where no editor must be found a second
        // time.
        m_lineEditor = nullptr;
        sheet->close();
    }
}

void POSView::syncVariation()
{
    if (!m_pos)
        return;
    const auto& pending = m_pos->pendingVariation();
    // The sheet belongs to one product; it goes when nothing is pending any more or when another
    // product is.
    if (m_variationSheet && (!pending || m_variationSheet->item().id() != pending->id())) {
        VariationPickSheet* sheet = m_variationSheet;
        m_variationSheet = nullptr;
        sheet->close();
    }
    if (pending && !m_variationSheet) {
        auto* sheet = new VariationPickSheet(*pending, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // A copy, because the handler below clears the pending product before it adds this one to
        // the cart.
        const POSProductItem item = *pending;
        connect(sheet, &VariationPickSheet::picked, this, [this, item](const POSVariationOption& option) {
            m_pos->setPendingVariation(std::nullopt);
            m_pos->addToCart(item, 1, option);
            focusProductField();
        });
        connect(sheet, &VariationPickSheet::cancelled, this, [this] { m_pos->setPendingVariation(std::nullopt); });
        connect(sheet, &QDialog::finished, this, [this] {
            if (m_pos)
                m_pos->setPendingVariation(std::nullopt);
            returnFocusToScan();
        });
        m_variationSheet = sheet;
        sheet->show();
    }
}

void POSView::syncYappyWaiting()
{
    if (!m_pos)
        return;
    if (m_pos->yappyWaiting()) {
        if (!m_yappyWaitingSheet) {
            auto* sheet = new YappyWaitingSheet(this);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            connect(sheet, &YappyWaitingSheet::closeRequested, this, [this] { m_pos->setYappyWaiting(false); });
            connect(sheet, &QDialog::finished, this, [this] {
                if (m_pos)
                    m_pos->setYappyWaiting(false);
                returnFocusToScan();
            });
            m_yappyWaitingSheet = sheet;
            sheet->show();
        }
        // The values are set on each call, not just at creation, so an open sheet follows the
        // progress of the payment.
        m_yappyWaitingSheet->setValues(m_pos->yappyOrder(), m_pos->yappyInvoice(), m_pos->yappyStatus(),
                                       m_pos->yappyOutcome());
    } else if (m_yappyWaitingSheet) {
        YappyWaitingSheet* sheet = m_yappyWaitingSheet;
        m_yappyWaitingSheet = nullptr;
        sheet->close();
    }
}

// Matches the split payment sheet to the controller's flag. As with the line editor, the member is
// cleared before closing so that the finished handler cannot close the sheet twice.
void POSView::syncMultiplePay()
{
    if (!m_pos)
        return;
    if (m_pos->showMultiplePay() && !m_multiplePaySheet) {
        auto* sheet = new MultiplePaySheet(*m_pos, m_session, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &QDialog::finished, this, [this] {
            if (m_pos)
                m_pos->setShowMultiplePay(false);
            returnFocusToScan();
        });
        m_multiplePaySheet = sheet;
        sheet->show();
    } else if (!m_pos->showMultiplePay() && m_multiplePaySheet) {
        MultiplePaySheet* sheet = m_multiplePaySheet;
        m_multiplePaySheet = nullptr;
        sheet->close();
    }
}

// The gradient is made anew for each paint from the present height and colour mode, so it follows
// a resize or a change to the dark look.
void POSView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), POSChrome::canvasGradient(POSChrome::isDark(), height()));
}
