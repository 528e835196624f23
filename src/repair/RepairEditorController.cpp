#include "repair/RepairEditorController.h"

#include "ui/L10n.h"

#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "core/PendingReference.h"
#include "device/HardwareExamCatalog.h"
#include "device/PanicUSBMonitor.h"
#include "photos/MobilePhotoBridge.h"
#include "pos/CounterController.h"
#include "printing/PrintSettings.h"
#include "printing/RepairLabelPrinter.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "store/SQLiteStore.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"
#include "ui/SystemCustomer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

const QString kNotApplicable = QStringLiteral("not_applicable");

// Spaces and tabs at both ends: a serial of line breaks counts as typed.
QString trimBlanks(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from);
}

bool isBlank(const QString& text)
{
    return trimBlanks(text).isEmpty();
}

// Spaces, tabs and line breaks at both ends.
bool isBlankOrBreaks(const QString& text)
{
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    }
    return true;
}

// A loose JSON value in its text form: a text as is, a number plainly, a flag as "1" or "0".
std::optional<QString> scalarText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return JSONValue::toString(value);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return std::nullopt;
}

} // namespace

RepairEditorController::RepairEditorController(AuthSession& session, MobilePhotoBridge* bridge, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_photoBridge(bridge ? bridge : &MobilePhotoBridge::shared())
    , m_clock(std::make_shared<SyncClock>())
    , m_labelPrinter(&RepairLabelPrinter::printNow)
    , m_photoSessionID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    , m_delivery(QDateTime::currentDateTime())
    , m_customerController(new CounterController(this))
    , m_usb(new PanicUSBMonitor(this))
{
    connect(m_usb, &PanicUSBMonitor::signatureChanged, this, &RepairEditorController::usbSignatureChanged);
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
    if (clock)
        m_clock = std::move(clock);
}

void RepairEditorController::close()
{
    if (m_closed || !m_opened)
        return;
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
    const QStringList names = titles();
    return L10n::t(QStringLiteral("rw.stepOf")).arg(m_step + 1).arg(names.size()).arg(names.value(m_step));
}

bool RepairEditorController::stepReady(int index) const
{
    switch (index) {
    case 0: return m_contact > 0 && m_location > 0;
    case 1:
        if (showExam())
            return !isBlank(m_serial) && (m_exam.has_value() || !m_examHardware.isEmpty());
        return !isBlank(m_serial);
    // The last two steps hold nothing that must be typed: they count as done
    // once they have been opened, not before.
    case lastStep: return m_status > 0 && m_visited.contains(index);
    default: return m_visited.contains(index);
    }
}

QStringList RepairEditorController::missingFields() const
{
    QStringList out;
    if (m_location == 0)
        out << L10n::t(QStringLiteral("rw.miss.branch"));
    if (m_contact == 0)
        out << L10n::t(QStringLiteral("rw.miss.customer"));
    if (isBlank(m_serial))
        out << L10n::t(QStringLiteral("rw.miss.serial"));
    if (m_status == 0)
        out << L10n::t(QStringLiteral("rw.miss.status"));
    return out;
}

void RepairEditorController::advance()
{
    if (m_step == 0 && (m_contact == 0 || m_location == 0)) {
        setError(L10n::t(QStringLiteral("rw.missing")).arg(missingFields().join(QStringLiteral(", "))));
        return;
    }
    if (m_step == 1 && isBlank(m_serial)) {
        setError(L10n::t(QStringLiteral("rw.needSerial")));
        return;
    }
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
    for (const LocalContact& row : AppDatabase::shared().contacts(QString(), 300)) {
        if (row.type == QLatin1String("customer") || row.type == QLatin1String("both"))
            out.append(row);
    }
    return out;
}

QCoro::Task<> RepairEditorController::open()
{
    QPointer<RepairEditorController> self(this);
    m_opened = true;
    m_customerController->seedFromLocal();
    if (m_contact == 0) {
        if (const std::optional<LocalContact> fallback = AppDatabase::shared().defaultCustomer())
            selectContact(POSCustomer{fallback->id, fallback->name, fallback->mobile, fallback->type, fallback->isDefault});
    }
    m_photoBridge->start(m_photoSessionID, QStringLiteral("repair"), false);
    m_usb->start();
    co_await metadata();
    if (!self || m_closed)
        co_return;
    if (m_usb->connected())
        co_await runWizardExam();
}

// ---- metadata and options --------------------------------------------------

QCoro::Task<> RepairEditorController::metadata()
{
    QPointer<RepairEditorController> self(this);
    if (const std::optional<QString> cached = AppDatabase::shared().meta(QStringLiteral("repair_metadata"))) {
        const QJsonDocument doc = QJsonDocument::fromJson(cached->toUtf8());
        if (doc.isObject())
            apply(doc.object());
    }
    const std::optional<QString> bearer = token();
    if (bearer && SyncEngine::shared().isOnline()) {
        QJsonObject reply;
        std::optional<QString> failure;
        try {
            const QString path = QStringLiteral("repair/job-sheets/metadata");
            const APIClient::Query none;
            reply = co_await APIClient::shared().getJSON(path, none, *bearer);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!self)
            co_return;
        if (failure) {
            setError(failure);
        } else {
            const QJsonValue data = reply.value(QStringLiteral("data"));
            const QJsonObject fresh = data.isObject() ? data.toObject() : reply;
            apply(fresh);
            try {
                AppDatabase::shared().store()->run(
                    QStringLiteral(
                        "INSERT INTO ob_kv(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value"),
                    {QStringLiteral("repair_metadata"),
                     QString::fromUtf8(QJsonDocument(fresh).toJson(QJsonDocument::Compact))});
            } catch (...) {
                // The lists are applied; only the offline copy stays older.
            }
        }
    }
    if (m_exam) {
        const Exam held = *m_exam;
        co_await matchOrCreateCatalog(held);
    }
}

std::optional<RepairOption> RepairEditorController::optionFromRow(const QJsonObject& row)
{
    return RepairOptions::fromRow(row);
}

QList<RepairOption> RepairEditorController::opts(const QJsonValue& value)
{
    return RepairOptions::fromList(value);
}

QStringList RepairEditorController::parseChecklist(const QJsonValue& value)
{
    if (value.isArray()) {
        QStringList out;
        for (const QJsonValue& item : value.toArray()) {
            if (!item.isString())
                return {};
            out << item.toString();
        }
        return out;
    }
    const std::optional<QString> text = scalarText(value);
    if (!text || text->isEmpty())
        return {};
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &parseError);
    if (parseError.error == QJsonParseError::NoError && doc.isArray()) {
        QStringList out;
        for (const QJsonValue& item : doc.array()) {
            if (item.isString()) {
                out << item.toString();
            } else if (item.isObject()) {
                const QJsonValue inner = item.toObject().value(QStringLiteral("value"));
                if (inner.isString() || inner.isDouble())
                    out << *scalarText(inner);
            }
        }
        return out;
    }
    QStringList out;
    static const QRegularExpression separators(QStringLiteral("[|,\\n]"));
    for (const QString& piece : text->split(separators, Qt::SkipEmptyParts))
        out << piece.trimmed();
    return out;
}

QStringList RepairEditorController::tagValues(const QStringList& keys, const QList<QJsonObject>& sources)
{
    QStringList out;
    QSet<QString> seen;
    for (const QJsonObject& source : sources) {
        for (const QString& key : keys) {
            for (const QString& item : parseChecklist(source.value(key))) {
                const QString text = item.trimmed();
                if (text.isEmpty() || seen.contains(text.toLower()))
                    continue;
                seen.insert(text.toLower());
                out << text;
            }
        }
    }
    return out;
}

qint64 RepairEditorController::localOptionId(const QString& name)
{
    // FNV-1a 32-bit: stable for one name, and the mask keeps the negation in
    // range (the magnitude of a signed hash can overflow).
    quint32 h = 2166136261u;
    for (const char byte : name.toUtf8()) {
        h ^= quint32(quint8(byte));
        h *= 16777619u;
    }
    const qint64 magnitude = qint64(h & 0x7FFFFFFFu);
    return magnitude == 0 ? -1 : -magnitude;
}

void RepairEditorController::apply(const QJsonObject& metadata)
{
    const auto chosen = [](const QList<RepairOption>& list, qint64 id) -> std::optional<RepairOption> {
        for (const RepairOption& option : list) {
            if (option.id == id)
                return option;
        }
        return std::nullopt;
    };
    const std::optional<RepairOption> keptBrand = chosen(m_brands, m_brand);
    const std::optional<RepairOption> keptDevice = chosen(m_devices, m_device);
    const std::optional<RepairOption> keptModel = chosen(m_models, m_model);

    m_locations = opts(metadata.value(QStringLiteral("locations")));
    m_statuses = opts(metadata.value(QStringLiteral("statuses")));
    m_brands = opts(metadata.value(QStringLiteral("brands")));
    m_devices = opts(metadata.value(QStringLiteral("devices")));
    m_models = opts(metadata.value(QStringLiteral("models")));
    m_techs = opts(metadata.value(QStringLiteral("technicians")));

    // A choice the server no longer lists (one made on this computer) keeps its row.
    const auto keep = [](QList<RepairOption>& list, const std::optional<RepairOption>& option) {
        if (option && !list.contains(*option))
            list.append(*option);
    };
    keep(m_brands, keptBrand);
    keep(m_devices, keptDevice);
    keep(m_models, keptModel);

    const QJsonObject settings = metadata.value(QStringLiteral("settings")).toObject();
    QJsonObject jobsheet;
    if (metadata.value(QStringLiteral("jobsheet_settings")).isObject())
        jobsheet = metadata.value(QStringLiteral("jobsheet_settings")).toObject();
    else
        jobsheet = metadata.value(QStringLiteral("job_sheet_settings")).toObject();
    const QList<QJsonObject> sources{jobsheet, settings, metadata};
    m_defaultChecklist = tagValues(
        {QStringLiteral("default_repair_checklist"), QStringLiteral("repair_checklist"), QStringLiteral("checklist")},
        sources);
    m_defectTags = tagValues({QStringLiteral("problem_reported_by_customer"),
                              QStringLiteral("problems_reported_by_customer"), QStringLiteral("problems"),
                              QStringLiteral("defects")},
                             sources);
    m_conditionTags = tagValues(
        {QStringLiteral("product_condition"), QStringLiteral("conditions"), QStringLiteral("condition")}, sources);
    m_configurationTags = tagValues({QStringLiteral("product_configuration"), QStringLiteral("configuration"),
                                     QStringLiteral("configurations"), QStringLiteral("accessories")},
                                    sources);

    if (m_location == 0)
        m_location = m_locations.isEmpty() ? 0 : m_locations.first().id;
    if (m_status == 0)
        m_status = m_statuses.isEmpty() ? 0 : m_statuses.first().id;
    seedChecklist();
    Q_EMIT optionsChanged();
    touch();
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
        const std::optional<qint64> brandId = JSONValue::toInt(option.raw.value(QStringLiteral("brand_id")));
        if (!brandId || *brandId == 0 || *brandId == m_brand)
            out.append(option);
    }
    return out;
}

#define ORBEL_EDITOR_SETTER(name, member)                                                                              \
    void RepairEditorController::name(qint64 id)                                                                       \
    {                                                                                                                  \
        if (member == id)                                                                                              \
            return;                                                                                                    \
        member = id;                                                                                                   \
        touch();                                                                                                       \
    }
ORBEL_EDITOR_SETTER(setLocation, m_location)
ORBEL_EDITOR_SETTER(setContact, m_contact)
ORBEL_EDITOR_SETTER(setStatus, m_status)
ORBEL_EDITOR_SETTER(setBrand, m_brand)
ORBEL_EDITOR_SETTER(setDevice, m_device)
ORBEL_EDITOR_SETTER(setTech, m_tech)
#undef ORBEL_EDITOR_SETTER

void RepairEditorController::setModel(qint64 id)
{
    m_model = id;
    seedChecklist();
    touch();
}

// ---- customer ----------------------------------------------------------------

void RepairEditorController::selectContact(const POSCustomer& customer)
{
    Q_EMIT contactSelected(customer);
    m_contact = customer.id;
    m_customerController->setSelectedCustomer(customer);
    m_customerController->setCustomerQuery(customer.name);
    touch();
}

void RepairEditorController::editContact()
{
    const std::optional<LocalContact> stored = m_contact != 0 ? AppDatabase::shared().contact(m_contact) : std::nullopt;
    if (!stored || stored->isDefault || SystemCustomer::isDefault(stored->id, stored->name, stored->type)) {
        setError(L10n::t(QStringLiteral("rw.defaultCustomer")));
        return;
    }
    m_customerController->setSelectedCustomer(POSCustomer{stored->id, stored->name, stored->mobile, stored->type, false});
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
    if (m_contactBusy)
        return;
    m_contactBusy = true;
    Q_EMIT contactEditorChanged();
    touch();
    [](QPointer<RepairEditorController> self, ContactDraft draft, std::optional<QString> bearer) -> QCoro::Task<> {
        QPointer<CounterController> pos = &self->customerController();
        const std::optional<POSCustomer> saved = co_await pos->saveCustomer(draft, bearer);
        if (!self || !pos)
            co_return;
        if (saved) {
            self->selectContact(*saved);
            self->m_showContactEditor = false;
        }
        self->setError(pos->errorMessage());
        self->m_contactBusy = false;
        Q_EMIT self->contactEditorChanged();
        self->touch();
    }(this, m_contactDraft, token());
}

void RepairEditorController::cancelContact()
{
    m_showContactEditor = false;
    Q_EMIT contactEditorChanged();
    touch();
}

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
    for (const QString& name : checklistNames()) {
        if (!m_checklist.contains(name))
            m_checklist.insert(name, kNotApplicable);
    }
}

// ---- USB exam ------------------------------------------------------------------

void RepairEditorController::usbSignatureChanged()
{
    const QString signature = m_usb->signature();
    if (signature == m_lastUSBSignature)
        return;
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
    if (m_examRunning) {
        m_examAgain = true;
        co_return;
    }
    QPointer<RepairEditorController> self(this);
    m_examRunning = true;
    do {
        m_examAgain = false;
        ExamRunner runner = m_examRunner;
        co_await runner();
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
    return index >= 0 && index < int(m_custom.size()) ? m_custom[size_t(index)] : QString();
}

void RepairEditorController::setCustom(int index, const QString& text)
{
    if (index < 0 || index >= int(m_custom.size()) || m_custom[size_t(index)] == text)
        return;
    m_custom[size_t(index)] = text;
    touch();
}

// ---- save ------------------------------------------------------------------------

QJsonObject RepairEditorController::checklistForSave() const
{
    QJsonObject out;
    if (!showExam()) {
        for (auto it = m_checklist.cbegin(); it != m_checklist.cend(); ++it)
            out.insert(it.key(), it.value());
    }
    for (const HardwareExamCatalog::Test& test : HardwareExamCatalog::tests()) {
        const QString mark = m_examHardware.value(test.key);
        const QString code = mark == QLatin1String("good")      ? QStringLiteral("yes")
                             : mark == QLatin1String("damaged") ? QStringLiteral("no")
                                                                : kNotApplicable;
        out.insert(test.label, code);
    }
    return out;
}

QString RepairEditorController::examBlock(const Exam& exam)
{
    QStringList lines{QStringLiteral("=== EXAMEN USB ==="), QStringLiteral("Equipo: ") + exam.title()};
    if (!exam.imei.isEmpty())
        lines << QStringLiteral("IMEI: ") + exam.imei;
    if (exam.healthPercent)
        lines << QStringLiteral("Salud batería: %1%").arg(*exam.healthPercent);
    if (exam.cycles)
        lines << QStringLiteral("Ciclos: %1").arg(*exam.cycles);
    return lines.join(QLatin1Char('\n'));
}

QString RepairEditorController::panicBlock(const QList<QJsonObject>& matches)
{
    QStringList lines{QStringLiteral("=== PANIC (3) ===")};
    for (qsizetype i = 0; i < std::min<qsizetype>(matches.size(), 3); ++i) {
        const QJsonObject& match = matches[i];
        const QJsonValue patternValue = match.value(QStringLiteral("pattern_value"));
        QString title;
        if (patternValue.isString() || patternValue.isDouble())
            title = *JSONValue::toString(patternValue);
        else
            title = JSONValue::toString(match.value(QStringLiteral("pattern")))
                        .value_or(QStringLiteral("Hallazgo"));
        const QJsonValue diagnosis = match.value(QStringLiteral("diagnosis"));
        QString detail;
        if (diagnosis.isString() || diagnosis.isDouble())
            detail = *JSONValue::toString(diagnosis);
        else
            detail = JSONValue::toString(match.value(QStringLiteral("description"))).value_or(QString());
        QString line = QString::number(i + 1) + QStringLiteral(". ") + title;
        if (!detail.isEmpty())
            line += QStringLiteral(" \u2014 ") + detail;
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QString RepairEditorController::commentForSave() const
{
    QString text = m_comment;
    if (m_exam) {
        QStringList parts;
        const QString block = examBlock(*m_exam);
        for (const QString& part : {text, block}) {
            if (!isBlankOrBreaks(part))
                parts << part;
        }
        text = parts.join(QStringLiteral("\n\n"));
    }
    if (!m_panicMatches.isEmpty()) {
        QStringList parts;
        for (const QString& part : {text, panicBlock(m_panicMatches)}) {
            if (!part.isEmpty())
                parts << part;
        }
        text = parts.join(QStringLiteral("\n\n"));
    }
    return text;
}

QString RepairEditorController::conditionForSave() const
{
    QStringList damaged;
    for (const HardwareExamCatalog::Test& test : HardwareExamCatalog::tests()) {
        if (m_examHardware.value(test.key) == QLatin1String("damaged"))
            damaged << test.label;
    }
    if (damaged.isEmpty())
        return m_condition;
    QStringList parts;
    for (const QString& part : {m_condition, QStringLiteral("Examen USB: fallas en ") + damaged.join(QStringLiteral(", "))}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral(" · "));
}

QJsonObject RepairEditorController::jobRecord() const
{
    const QJsonObject checklist = checklistForSave();
    QJsonObject job{
        {QStringLiteral("contact_id"), m_contact},
        {QStringLiteral("service_type"), m_service},
        {QStringLiteral("serial_no"), m_serial},
        {QStringLiteral("status_id"), m_status},
        {QStringLiteral("delivery_date"), m_delivery.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {QStringLiteral("estimated_cost"), m_cost},
        {QStringLiteral("checklist"), checklist},
        {QStringLiteral("repair_checklist"), checklist},
        {QStringLiteral("defects"), m_defects},
        {QStringLiteral("product_condition"), conditionForSave()},
        {QStringLiteral("product_configuration"), m_configuration},
        {QStringLiteral("security_pwd"), m_password},
        {QStringLiteral("security_pattern"), m_pattern},
        {QStringLiteral("comment_by_ss"), commentForSave()},
        {QStringLiteral("pick_up_on_site_addr"), m_address},
    };
    for (int i = 0; i < int(m_custom.size()); ++i)
        job.insert(QStringLiteral("custom_field_%1").arg(i + 1), m_custom[size_t(i)]);
    const std::pair<const char*, qint64> ids[] = {{"location_id", m_location},
                                                        {"brand_id", m_brand},
                                                        {"device_id", m_device},
                                                        {"device_model_id", m_model},
                                                        {"service_staff", m_tech}};
    for (const auto& [key, id] : ids) {
        if (id > 0)
            job.insert(QLatin1String(key), id);
    }
    return job;
}

QString RepairEditorController::optionName(const QList<RepairOption>& list, qint64 id)
{
    for (const RepairOption& option : list) {
        if (option.id == id)
            return option.name;
    }
    return QString();
}

QString RepairEditorController::customerName() const
{
    // A customer picked from the server's search may not be stored here yet.
    const std::optional<POSCustomer>& selected = m_customerController->selectedCustomer();
    if (selected && selected->id == m_contact && !selected->name.isEmpty())
        return selected->name;
    if (m_contact != 0) {
        if (const std::optional<LocalContact> stored = AppDatabase::shared().contact(m_contact);
            stored && !stored->name.isEmpty())
            return stored->name;
    }
    return QStringLiteral("Cliente");
}

bool RepairEditorController::save()
{
    if (m_busy)
        return false;
    const QStringList missing = missingFields();
    if (!missing.isEmpty()) {
        setError(L10n::t(QStringLiteral("rw.cannotSave")).arg(missing.join(QStringLiteral(", "))));
        if (m_location == 0 || m_contact == 0)
            setStep(0);
        else if (isBlank(m_serial))
            setStep(1);
        else
            setStep(lastStep);
        return false;
    }
    if (!std::isfinite(m_cost)) {
        setError(L10n::t(QStringLiteral("rw.badCost")));
        setStep(lastStep);
        return false;
    }
    m_busy = true;
    setError(std::nullopt);

    const QJsonObject job = jobRecord();
    AppDatabase& db = AppDatabase::shared();
    qint64 tempId = -m_clock->now().toMSecsSinceEpoch();
    // Two sheets saved within one millisecond must not share the local row.
    while (db.cachedRepairJob(tempId))
        --tempId;
    const QString jobNo = PendingReference::of(tempId);
    const QString customer = customerName();
    const QString statusName = optionName(m_statuses, m_status);
    const QString brandName = optionName(m_brands, m_brand);
    const QString deviceName = optionName(m_devices, m_device);

    QJsonObject local = job;
    local.insert(QStringLiteral("id"), tempId);
    local.insert(QStringLiteral("job_sheet_no"), jobNo);
    local.insert(QStringLiteral("customer"), QJsonObject{{QStringLiteral("name"), customer}});
    local.insert(QStringLiteral("status"),
                 QJsonObject{{QStringLiteral("name"), statusName.isEmpty() ? QStringLiteral("Pendiente") : statusName}});
    local.insert(QStringLiteral("brand"), QJsonObject{{QStringLiteral("name"), brandName}});
    local.insert(QStringLiteral("device"), QJsonObject{{QStringLiteral("name"), deviceName}});
    local.insert(QStringLiteral("device_model"), QJsonObject{{QStringLiteral("name"), optionName(m_models, m_model)}});
    // The list orders sheets by their dates: without one the new sheet would
    // sink below every server sheet, out of sight. The sync replaces this copy.
    local.insert(QStringLiteral("created_at"), m_clock->now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));

    const QJsonObject payload{{QStringLiteral("temp_id"), tempId},
                              {QStringLiteral("photo_session_id"), m_photoSessionID},
                              {QStringLiteral("job"), job}};
    const QString payloadText = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    // An empty payload would be sent as a sheet without data: keep the wizard open instead.
    const bool stored = payloadText != QLatin1String("{}") && !payloadText.isEmpty()
                        && db.cacheRepairJobWithOutbox(tempId, local,
                                                       AppDatabase::newOutboxUuid(),
                                                       QStringLiteral("repair_create"), payloadText);
    if (!stored) {
        m_busy = false;
        setError(L10n::t(QStringLiteral("rw.storeFailed")));
        return false;
    }

    SyncEngine& sync = SyncEngine::shared();
    sync.pendingRefresh();
    if (sync.isOnline()) {
        const QString reason = QStringLiteral("repair-create");
        Q_EMIT syncRequested(reason);
        sync.requestSync(reason);
    }
    m_busy = false;
    touch();

    if (PrintSettings::shared().autoPrintRepairLabelAfterClose() && m_labelPrinter)
        m_labelPrinter(jobNo, customer, m_serial, deviceName, brandName,
                       m_delivery.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    finish();
    return true;
}
