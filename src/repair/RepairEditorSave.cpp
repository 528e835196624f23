// The job sheet wizard's save: the job record and the texts it carries, the
// local copy and its queued row written together, and the label sticker.
#include "repair/RepairEditorController.h"

#include "repair/RepairEditorController_p.h"

#include "core/JSONValue.h"
#include "core/PendingReference.h"
#include "device/HardwareExamCatalog.h"
#include "pos/CounterController.h"
#include "printing/PrintSettings.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"
#include "ui/L10n.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

using RepairEditorRules::isBlank;

namespace {

// Spaces, tabs and line breaks at both ends.
bool isBlankOrBreaks(const QString& text)
{
    // An empty text never enters the loop, so it counts as blank too.
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    }
    return true;
}

} // namespace

// ---- save ------------------------------------------------------------------------

QJsonObject RepairEditorController::checklistForSave() const
{
    QJsonObject out;
    if (!showExam()) {
        for (auto it = m_checklist.cbegin(); it != m_checklist.cend(); ++it)
            out.insert(it.key(), it.value());
    }
    for (const HardwareExamCatalog::Test& test : HardwareExamCatalog::tests()) {
        // value() gives an empty string for a test without a mark, so an unmarked test takes the
        // last branch below instead of failing.
        const QString mark = m_examHardware.value(test.key);
        // The exam's own words become the checklist's codes: "good" is stored as "yes", "damaged"
        // as "no", and everything else as not applicable.
        const QString code = mark == QLatin1String("good")      ? QStringLiteral("yes")
                             : mark == QLatin1String("damaged") ? QStringLiteral("no")
                                                                : RepairEditorRules::notApplicable();
        // The entry is stored under the label people read, not under the key that finds the mark.
        out.insert(test.label, code);
    }
    return out;
}

// Builds the exam text from what the phone reported. IMEI, battery health and cycles are optional,
// and a value that is absent leaves out its whole line.
QString RepairEditorController::examBlock(const Exam& exam)
{
    QStringList lines{QStringLiteral("=== EXAMEN USB ==="), QStringLiteral("Equipo: ") + exam.title()};
    if (!exam.imei.isEmpty())
        lines << QStringLiteral("IMEI: ") + exam.imei;
    // Only %1 is replaced and the last percent sign stays: 87 gives "Salud batería: 87%".
    if (exam.healthPercent)
        lines << QStringLiteral("Salud batería: %1%").arg(*exam.healthPercent);
    if (exam.cycles)
        lines << QStringLiteral("Ciclos: %1").arg(*exam.cycles);
    return lines.join(QLatin1Char('\n'));
}

// Turns the panic matches into a numbered list under a heading, one line for each match, such as
// "1. title — detail".
QString RepairEditorController::panicBlock(const QList<QJsonObject>& matches)
{
    QStringList lines{QStringLiteral("=== PANIC (3) ===")};
    // Takes the first three in the order given: with five matches, the last two are left out.
    for (qsizetype i = 0; i < std::min<qsizetype>(matches.size(), 3); ++i) {
        const QJsonObject& match = matches[i];
        // The title comes from pattern_value when that is a string or a number, then from pattern,
        // then from a fixed word. The type test comes first because the optional is dereferenced
        // without a check.
        const QJsonValue patternValue = match.value(QStringLiteral("pattern_value"));
        QString title;
        if (patternValue.isString() || patternValue.isDouble())
            title = *JSONValue::toString(patternValue);
        else
            title = JSONValue::toString(match.value(QStringLiteral("pattern")))
                        .value_or(QStringLiteral("Hallazgo"));
        // Same choice for the detail, but with nothing to fall back on it stays empty and the dash
        // is left out.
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

// Joins the typed comment, the exam block and the panic block with an empty line between them. The
// result is built anew and m_comment stays untouched, so a save that failed and is tried again
// does not add the blocks twice.
QString RepairEditorController::commentForSave() const
{
    QString text = m_comment;
    if (m_exam) {
        QStringList parts;
        const QString block = examBlock(*m_exam);
        // A comment of nothing but spaces or line breaks is dropped here, so the exam block does
        // not start below a gap.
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

// Adds the labels of the damaged tests to the typed condition. With "Rayado" typed and tests A and
// B damaged it gives "Rayado · Examen USB: fallas en A, B"; with nothing typed the separator is
// left out.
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

// Collects the wizard's fields under the names the record uses. save() sends this object as it is
// and also uses it as the base of the local copy.
QJsonObject RepairEditorController::jobRecord() const
{
    // Built once, because the same object goes in under two keys and both must agree.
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
    // Keys count from 1 while the array counts from 0: the first entry becomes custom_field_1.
    for (int i = 0; i < int(m_custom.size()); ++i)
        job.insert(QStringLiteral("custom_field_%1").arg(i + 1), m_custom[size_t(i)]);
    // An id of zero or less means nothing was chosen, and its key is then left out of the record
    // instead of being sent as 0.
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

// Gives an empty name when the id is not in the list; callers choose their own fallback.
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
    // The selection must still be the sheet's contact, or the label could carry another customer's
    // name.
    if (selected && selected->id == m_contact && !selected->name.isEmpty())
        return selected->name;
    if (m_contact != 0) {
        if (const std::optional<LocalContact> stored = AppDatabase::shared().contact(m_contact);
            stored && !stored->name.isEmpty())
            return stored->name;
    }
    return QStringLiteral("Cliente");
}

// Checks the fields, writes the local copy together with its queued row, asks for a sync and ends
// the wizard. It returns false, with the wizard still open, when a save is already running, a
// field is missing or refused, or the write fails.
bool RepairEditorController::save()
{
    if (m_busy)
        return false;
    const QStringList missing = missingFields();
    if (!missing.isEmpty()) {
        setError(L10n::t(QStringLiteral("rw.cannotSave")).arg(missing.join(QStringLiteral(", "))));
        // Opens the earliest step that has a gap: with both the customer and the serial missing,
        // the user lands on step 0.
        if (m_location == 0 || m_contact == 0 || customerTextUnpicked())
            setStep(0);
        else if (isBlank(m_serial))
            setStep(1);
        else
            setStep(lastStep);
        return false;
    }
    // A cost that is not finite has no JSON number and would be written as null, so it is stopped
    // before the record is built.
    if (!std::isfinite(m_cost)) {
        setError(L10n::t(QStringLiteral("rw.badCost")));
        setStep(lastStep);
        return false;
    }
    m_busy = true;
    setError(std::nullopt);

    const QJsonObject job = jobRecord();
    AppDatabase& db = AppDatabase::shared();
    // The provisional id is the clock in milliseconds, negated: 1700000000000 gives
    // -1700000000000, and a second sheet in that millisecond takes -1700000000001.
    qint64 tempId = -m_clock->now().toMSecsSinceEpoch();
    // Two sheets saved within one millisecond must not share the local row.
    while (db.cachedRepairJob(tempId))
        --tempId;
    const QString jobNo = PendingReference::of(tempId);
    const QString customer = customerName();
    const QString statusName = optionName(m_statuses, m_status);
    const QString brandName = optionName(m_brands, m_brand);
    const QString deviceName = optionName(m_devices, m_device);

    // The record holds ids alone, so the local copy also gets the names a list can show without
    // looking them up.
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

    // The queued payload carries the plain record, without the names added to the local copy.
    // temp_id ties it to the local row.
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
        // Cleared before the error is set, so whoever reads busy() in answer to the error finds
        // the save available again.
        m_busy = false;
        setError(L10n::t(QStringLiteral("rw.storeFailed")));
        return false;
    }

    SyncEngine& sync = SyncEngine::shared();
    sync.pendingRefresh();
    // When offline no sync is asked for; the queued row is already stored and the wizard still
    // ends normally.
    if (sync.isOnline()) {
        const QString reason = QStringLiteral("repair-create");
        Q_EMIT syncRequested(reason);
        sync.requestSync(reason);
    }
    m_busy = false;
    touch();

    if (PrintSettings::shared().autoPrintRepairLabelAfterClose() && m_labelPrinter) {
        // Outlives the wizard: the print ends after it closed.
        PrintDone told = [tell = m_labelPrintDone, jobNo](const PrintOutcome& outcome) {
            if (tell)
                tell(jobNo, outcome);
        };
        // Called before finish() while the fields can still be read. The callback holds copies of
        // the job number and the handler, not the controller.
        m_labelPrinter(jobNo, customer, m_serial, deviceName, brandName,
                       m_delivery.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), std::move(told));
    }
    // Must stay last: it runs the owner's done callback, which may take down the view and this
    // controller with it.
    finish();
    return true;
}
