/*
 * Keeps the values of the job sheet wizard and decides which step may be left and what is still
 * missing. Widgets write through the setters, which store the value and call touch(), and they
 * read everything back on changed(). Opening picks a customer, starts the photo session and the
 * USB monitor, loads the metadata and then examines a connected phone. Waiting work runs in
 * coroutines that hold a QPointer to the controller, because the wizard may be destroyed before
 * they resume. Exam runs and catalogue matches each have a running flag and a pending slot, so
 * requests made during a run collapse into one more.
 */
#include "repair/RepairEditorController.h"

#include "repair/RepairEditorController_p.h"
#include "ui/L10n.h"

#include "backend/AuthSession.h"
#include "core/JSONValue.h"
#include "device/PanicUSBMonitor.h"
#include "photos/MobilePhotoBridge.h"
#include "pos/CounterController.h"
#include "printing/RepairLabelPrinter.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"
#include "ui/SystemCustomer.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>

RepairEditorController::RepairEditorController(AuthSession& session, MobilePhotoBridge* bridge, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_photoBridge(bridge ? bridge : &MobilePhotoBridge::shared())
    , m_clock(std::make_shared<SyncClock>())
    , m_labelPrinter([](const QString& jobNo, const QString& customer, const QString& serial, const QString& device,
                        const QString& brand, const QString& date, PrintDone done) {
        RepairLabelPrinter::printNow(jobNo, customer, serial, device, brand, date, std::move(done));
    })
    , m_photoSessionID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    , m_delivery(QDateTime::currentDateTime())
    , m_customerController(new CounterController(this))
    , m_usb(new PanicUSBMonitor(this))
{
    connect(m_usb, &PanicUSBMonitor::signatureChanged, this, &RepairEditorController::usbSignatureChanged);
    // showExam() reads the connection live from the monitor, so the views must be told when it
    // changes, even though no member here did.
    connect(m_usb, &PanicUSBMonitor::changed, this, &RepairEditorController::touch);
}

RepairEditorController::~RepairEditorController()
{
    close();
}

std::optional<QString> RepairEditorController::token() const
{
    return m_session.accessToken();
}

void RepairEditorController::setClock(std::shared_ptr<SyncClock> clock)
{
    // A null clock is ignored and the one made in the constructor stays, so m_clock remains
    // usable.
    if (clock)
        m_clock = std::move(clock);
}

void RepairEditorController::close()
{
    // Runs once, and only after open(): an explicit close followed by the destructor stops the
    // session a single time, and a controller that was never opened has nothing to stop.
    if (m_closed || !m_opened)
        return;
    // Also read by open() and by the exam and match loops after their waits, which then start no
    // further work.
    m_closed = true;
    m_photoBridge->stop(m_photoSessionID);
    m_usb->stop();
}

void RepairEditorController::finish()
{
    // onDone may delete the view that owns this controller: nothing after it.
    if (m_onDone)
        m_onDone();
}

void RepairEditorController::touch()
{
    Q_EMIT changed();
}

// ---- frame -----------------------------------------------------------------

void RepairEditorController::setStep(int step)
{
    // Out-of-range steps are pulled in rather than refused: 7 becomes 3 and -1 becomes 0.
    step = std::clamp(step, 0, lastStep);
    if (step == m_step)
        return;
    m_step = step;
    m_visited.insert(step);
    touch();
}

void RepairEditorController::setError(const std::optional<QString>& error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
    touch();
}

QStringList RepairEditorController::titles() const
{
    // The second title follows showExam(), so it can change while the wizard is open, for instance
    // when a phone is plugged in.
    return {L10n::t(QStringLiteral("rw.step.customer")),
            L10n::t(showExam() ? QStringLiteral("rw.step.exam") : QStringLiteral("rw.step.device")),
            L10n::t(QStringLiteral("rw.step.diagnosis")), L10n::t(QStringLiteral("rw.step.delivery"))};
}

bool RepairEditorController::showExam() const
{
    return m_usb->connected() || m_exam.has_value() || m_examBusy;
}

QString RepairEditorController::subtitle() const
{
    // With m_step 1 the text is filled with 2, 4 and the second title.
    const QStringList names = titles();
    return L10n::t(QStringLiteral("rw.stepOf")).arg(m_step + 1).arg(names.size()).arg(names.value(m_step));
}

bool RepairEditorController::stepReady(int index) const
{
    // Done means the user has been on the step and moved on with its fields
    // valid: the open step and steps never opened carry no check.
    if (index == m_step || !m_visited.contains(index))
        return false;
    switch (index) {
    case 0: return m_contact > 0 && m_location > 0 && !customerTextUnpicked();
    case 1:
        // With the exam shown, a serial alone is not enough: an exam result or at least one
        // hardware mark must exist too.
        if (showExam())
            return !RepairEditorRules::isBlank(m_serial) && (m_exam.has_value() || !m_examHardware.isEmpty());
        return !RepairEditorRules::isBlank(m_serial);
    case lastStep: return m_status > 0;
    // The diagnosis step has no required field, so having visited and left it is enough.
    default: return true;
    }
}

bool RepairEditorController::customerTextUnpicked() const
{
    // Compares the typed text with the picked customer, ignoring outer blanks. After picking
    // "abc", the text "abcd" counts as unpicked until a result is chosen or the name is restored.
    // An empty field does not count, and the contact chosen before stays in force.
    const QString typed = m_customerController->customerQuery().trimmed();
    if (typed.isEmpty())
        return false;
    const std::optional<POSCustomer>& chosen = m_customerController->selectedCustomer();
    return !chosen || chosen->id != m_contact || chosen->name.trimmed() != typed;
}

QStringList RepairEditorController::missingFields() const
{
    // Covers the whole sheet, not just the open step, in the order branch, customer, serial,
    // status.
    QStringList out;
    if (m_location == 0)
        out << L10n::t(QStringLiteral("rw.miss.branch"));
    if (m_contact == 0 || customerTextUnpicked())
        out << L10n::t(QStringLiteral("rw.miss.customer"));
    if (RepairEditorRules::isBlank(m_serial))
        out << L10n::t(QStringLiteral("rw.miss.serial"));
    if (m_status == 0)
        out << L10n::t(QStringLiteral("rw.miss.status"));
    return out;
}

void RepairEditorController::advance()
{
    if (m_step == 0 && (m_contact == 0 || m_location == 0 || customerTextUnpicked())) {
        setError(L10n::t(QStringLiteral("rw.missing")).arg(missingFields().join(QStringLiteral(", "))));
        return;
    }
    if (m_step == 1 && RepairEditorRules::isBlank(m_serial)) {
        setError(L10n::t(QStringLiteral("rw.needSerial")));
        return;
    }
    // Reached only when the open step's checks pass, so an earlier message does not follow the
    // user. On the last step this clears the error and the step stays.
    setError(std::nullopt);
    setStep(std::min(m_step + 1, lastStep));
}

void RepairEditorController::back()
{
    if (m_step >= 1)
        setStep(m_step - 1);
}

QList<LocalContact> RepairEditorController::contacts() const
{
    QList<LocalContact> out;
    // The type filter runs on rows already fetched, so the list can be shorter than the 300 asked
    // for.
    for (const LocalContact& row : AppDatabase::shared().contacts(QString(), 300)) {
        if (row.type == QLatin1String("customer") || row.type == QLatin1String("both"))
            out.append(row);
    }
    return out;
}

QCoro::Task<> RepairEditorController::open()
{
    QPointer<RepairEditorController> self(this);
    // Set before the first wait, so that a close() during the metadata load really stops the
    // bridge and the monitor.
    m_opened = true;
    m_customerController->seedFromLocal();
    // A contact set before opening is kept; the default customer only fills an empty choice.
    if (m_contact == 0) {
        if (const std::optional<LocalContact> fallback = AppDatabase::shared().defaultCustomer())
            selectContact(POSCustomer{fallback->id, fallback->name, fallback->mobile, fallback->type, fallback->isDefault});
    }
    m_photoBridge->start(m_photoSessionID, QStringLiteral("repair"), false);
    m_usb->start();
    co_await metadata();
    // The wizard may have been destroyed or closed during the load. The pointer is tested first,
    // because m_closed is a member of the object that may be gone.
    if (!self || m_closed)
        co_return;
    // The monitor has been running during the load, so usbSignatureChanged() may already have
    // begun an exam; runWizardExam() then queues a re-run instead of starting a second one
    // alongside.
    if (m_usb->connected())
        co_await runWizardExam();
}

void RepairEditorController::setBrands(const QList<RepairOption>& list)
{
    m_brands = list;
    Q_EMIT optionsChanged();
    touch();
}

void RepairEditorController::setDevices(const QList<RepairOption>& list)
{
    m_devices = list;
    Q_EMIT optionsChanged();
    touch();
}

void RepairEditorController::setModels(const QList<RepairOption>& list)
{
    m_models = list;
    Q_EMIT optionsChanged();
    touch();
}

QList<RepairOption> RepairEditorController::modelsForBrand() const
{
    QList<RepairOption> out;
    // A "brand_id" that is absent, unreadable or 0 names no brand: such a
    // model is offered for every brand.
    for (const RepairOption& option : m_models) {
        // With brand 5 chosen, models whose brand_id is 5, 0 or absent are offered and one with 7
        // is left out.
        const std::optional<qint64> brandId = JSONValue::toInt(option.raw.value(QStringLiteral("brand_id")));
        if (!brandId || *brandId == 0 || *brandId == m_brand)
            out.append(option);
    }
    return out;
}

// Generates the plain id setters. Writing the same id again emits nothing, so a view that writes
// back the value it was just shown does not start a loop of changes.
#define ORBEL_EDITOR_SETTER(name, member)                                                                              \
    void RepairEditorController::name(qint64 id)                                                                       \
    {                                                                                                                  \
        if (member == id)                                                                                              \
            return;                                                                                                    \
        member = id;                                                                                                   \
        touch();                                                                                                       \
    }
// setContact() changes the id alone. selectContact() also updates the customer controller, without
// which customerTextUnpicked() can report a mismatch.
ORBEL_EDITOR_SETTER(setLocation, m_location)
ORBEL_EDITOR_SETTER(setContact, m_contact)
ORBEL_EDITOR_SETTER(setStatus, m_status)
ORBEL_EDITOR_SETTER(setBrand, m_brand)
ORBEL_EDITOR_SETTER(setDevice, m_device)
ORBEL_EDITOR_SETTER(setTech, m_tech)
#undef ORBEL_EDITOR_SETTER

void RepairEditorController::setModel(qint64 id)
{
    // No equality test here, unlike the other id setters, so the same id seeds again. The id must
    // be stored first because checklistNames() looks the model up by it.
    m_model = id;
    seedChecklist();
    touch();
}

// ---- customer ----------------------------------------------------------------

void RepairEditorController::selectContact(const POSCustomer& customer)
{
    // Emitted while m_contact still holds the former customer. The id, the selected customer and
    // the query text are then set together, since customerTextUnpicked() compares all three.
    Q_EMIT contactSelected(customer);
    m_contact = customer.id;
    m_customerController->setSelectedCustomer(customer);
    m_customerController->setCustomerQuery(customer.name);
    touch();
}

void RepairEditorController::editContact()
{
    // The local store decides: no contact, an id it does not hold, or the default customer ends in
    // the error and opens no editor.
    const std::optional<LocalContact> stored = m_contact != 0 ? AppDatabase::shared().contact(m_contact) : std::nullopt;
    if (!stored || stored->isDefault || SystemCustomer::isDefault(stored->id, stored->name, stored->type)) {
        setError(L10n::t(QStringLiteral("rw.defaultCustomer")));
        return;
    }
    m_customerController->setSelectedCustomer(POSCustomer{stored->id, stored->name, stored->mobile, stored->type, false});
    // The lambda captures nothing because it is a temporary that dies at the first suspension; its
    // arguments are copied into the coroutine frame and live on. The returned task is dropped and
    // the work goes on by itself.
    [](QPointer<RepairEditorController> self, qint64 id, std::optional<QString> bearer) -> QCoro::Task<> {
        QPointer<CounterController> pos = &self->customerController();
        const ContactDraft draft = co_await pos->loadContactDraft(id, bearer);
        if (!self)
            co_return;
        self->m_contactDraft = draft;
        self->m_showContactEditor = true;
        Q_EMIT self->contactEditorChanged();
        self->touch();
    }(this, m_contact, token());
}

void RepairEditorController::newContact()
{
    m_contactDraft = ContactDraft();
    m_showContactEditor = true;
    Q_EMIT contactEditorChanged();
    touch();
}

void RepairEditorController::saveContact()
{
    // Blocks a second save until the first has finished; the coroutine below clears the flag.
    if (m_contactBusy)
        return;
    m_contactBusy = true;
    Q_EMIT contactEditorChanged();
    touch();
    // The draft goes in by value, so edits made while the save runs do not reach it.
    [](QPointer<RepairEditorController> self, ContactDraft draft, std::optional<QString> bearer) -> QCoro::Task<> {
        QPointer<CounterController> pos = &self->customerController();
        const std::optional<POSCustomer> saved = co_await pos->saveCustomer(draft, bearer);
        // Both pointers are tested, as the customer controller is read again for its message.
        if (!self || !pos)
            co_return;
        if (saved) {
            self->selectContact(*saved);
            self->m_showContactEditor = false;
        }
        // Runs after success and failure alike, so the wizard's error takes over what the customer
        // controller now reports. Only a success closes the editor.
        self->setError(pos->errorMessage());
        self->m_contactBusy = false;
        Q_EMIT self->contactEditorChanged();
        self->touch();
    }(this, m_contactDraft, token());
}

void RepairEditorController::cancelContact()
{
    // Hides the editor only: the draft stays until another one is set.
    m_showContactEditor = false;
    Q_EMIT contactEditorChanged();
    touch();
}

// The same pattern for text, stored exactly as given; blanks are judged where a value is checked,
// not here.
#define ORBEL_EDITOR_TEXT(name, member)                                                                                \
    void RepairEditorController::name(const QString& text)                                                             \
    {                                                                                                                  \
        if (member == text)                                                                                            \
            return;                                                                                                    \
        member = text;                                                                                                 \
        touch();                                                                                                       \
    }
ORBEL_EDITOR_TEXT(setService, m_service)
ORBEL_EDITOR_TEXT(setAddress, m_address)
ORBEL_EDITOR_TEXT(setSerial, m_serial)
ORBEL_EDITOR_TEXT(setDefects, m_defects)
ORBEL_EDITOR_TEXT(setCondition, m_condition)
ORBEL_EDITOR_TEXT(setConfiguration, m_configuration)
ORBEL_EDITOR_TEXT(setPassword, m_password)
ORBEL_EDITOR_TEXT(setPattern, m_pattern)
ORBEL_EDITOR_TEXT(setComment, m_comment)
ORBEL_EDITOR_TEXT(setPanicStatus, m_panicStatus)
#undef ORBEL_EDITOR_TEXT

// ---- device and inspection -----------------------------------------------------

void RepairEditorController::setChecklistState(const QString& name, const QString& code)
{
    m_checklist.insert(name, code);
    touch();
}

QStringList RepairEditorController::checklistNames() const
{
    // Default names come first, then those of the chosen model, with empty names and repeats
    // dropped: defaults A, B and model names B, C give A, B, C.
    QStringList names = m_defaultChecklist;
    for (const RepairOption& option : m_models) {
        if (option.id == m_model) {
            names << parseChecklist(option.raw.value(QStringLiteral("repair_checklist")));
            break;
        }
    }
    QStringList out;
    for (const QString& name : names) {
        if (!name.isEmpty() && !out.contains(name))
            out << name;
    }
    return out;
}

void RepairEditorController::seedChecklist()
{
    // Adds missing names only, so marks already made survive a change of model. Names of the
    // former model are not removed from the map.
    for (const QString& name : checklistNames()) {
        if (!m_checklist.contains(name))
            m_checklist.insert(name, RepairEditorRules::notApplicable());
    }
}

// ---- USB exam ------------------------------------------------------------------

void RepairEditorController::usbSignatureChanged()
{
    const QString signature = m_usb->signature();
    if (signature == m_lastUSBSignature)
        return;
    // Stored before the connection test, so a change seen without a phone also becomes the value
    // that the next signature is compared with.
    m_lastUSBSignature = signature;
    if (m_usb->connected())
        runWizardExam();
}

void RepairEditorController::setExam(const std::optional<Exam>& exam)
{
    m_exam = exam;
    touch();
}

void RepairEditorController::setExamBusy(bool busy)
{
    if (m_examBusy == busy)
        return;
    m_examBusy = busy;
    touch();
}

void RepairEditorController::setExamHardware(const QMap<QString, QString>& marks)
{
    m_examHardware = marks;
    touch();
}

void RepairEditorController::setExamMark(const QString& key, const QString& mark)
{
    m_examHardware.insert(key, mark);
    touch();
}

void RepairEditorController::setPanicBusy(bool busy)
{
    if (m_panicBusy == busy)
        return;
    m_panicBusy = busy;
    touch();
}

void RepairEditorController::setPanicMatches(const QList<QJsonObject>& matches)
{
    m_panicMatches = matches;
    touch();
}

QCoro::Task<> RepairEditorController::runWizardExam()
{
    if (!m_examRunner)
        co_return;
    // The caller returns at once and does not wait for the re-run. Three requests during one run
    // still lead to a single further run.
    if (m_examRunning) {
        m_examAgain = true;
        co_return;
    }
    QPointer<RepairEditorController> self(this);
    m_examRunning = true;
    do {
        m_examAgain = false;
        // A copy keeps the callable and its captures alive while its coroutine is suspended, even
        // if setExamRunner() replaces the member or the controller is destroyed.
        ExamRunner runner = m_examRunner;
        co_await runner();
        // After destruction no member may be touched, not even to lower m_examRunning.
        if (!self)
            co_return;
    } while (m_examAgain && !m_closed);
    m_examRunning = false;
}

QCoro::Task<> RepairEditorController::matchOrCreateCatalog(Exam exam)
{
    if (!m_catalogMatcher)
        co_return;
    if (m_matchRunning) {
        // Overwrites an exam already waiting, so only the latest is matched next.
        m_matchAgain = std::move(exam);
        co_return;
    }
    QPointer<RepairEditorController> self(this);
    m_matchRunning = true;
    std::optional<Exam> next = std::move(exam);
    while (next && !m_closed) {
        const Exam current = std::move(*next);
        m_matchAgain.reset();
        CatalogMatcher matcher = m_catalogMatcher;
        co_await matcher(current);
        if (!self)
            co_return;
        // A moved-from optional still counts as holding a value, hence the explicit reset after
        // the move.
        next = std::move(m_matchAgain);
        m_matchAgain.reset();
    }
    m_matchRunning = false;
}

// ---- diagnosis and delivery ------------------------------------------------------

void RepairEditorController::setDelivery(const QDateTime& when)
{
    m_delivery = when;
    touch();
}

void RepairEditorController::setCost(double cost)
{
    m_cost = cost;
    touch();
}

QString RepairEditorController::custom(int index) const
{
    // An index outside 0 to 4 reads as empty text, and setCustom() ignores it.
    return index >= 0 && index < int(m_custom.size()) ? m_custom[size_t(index)] : QString();
}

void RepairEditorController::setCustom(int index, const QString& text)
{
    if (index < 0 || index >= int(m_custom.size()) || m_custom[size_t(index)] == text)
        return;
    m_custom[size_t(index)] = text;
    touch();
}
