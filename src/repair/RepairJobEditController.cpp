#include "repair/RepairJobEditController.h"

#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "core/RepairSheetEdit.h"
#include "repair/RepairJobReaders.h"
#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"

#include <QJsonDocument>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcRepairEdit, "orbel.repair.edit")

namespace {

qint64 seededID(const QJsonObject& raw, const char* key, const char* objectKey)
{
    if (const std::optional<std::int64_t> id = JSONValue::toInt(raw.value(QLatin1String(key))))
        return *id;
    const QJsonValue fallback = raw.value(QLatin1String(objectKey));
    if (fallback.isObject())
        return JSONValue::toInt(fallback.toObject().value(QStringLiteral("id"))).value_or(0);
    return 0;
}

QString seededText(const QJsonObject& raw, const char* key)
{
    return JSONValue::toString(raw.value(QLatin1String(key))).value_or(QString());
}

// Blanks and tabs only, as the serial field's gate reads them.
QString trimBlanks(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

// The sheet as the server holds it now (either of its two addresses); none
// when neither can be read.
QCoro::Task<std::optional<QJsonObject>> serverSheetNow(qint64 id, QString bearer)
{
    const APIClient::Query none;
    const QStringList paths{QStringLiteral("job-sheet/%1").arg(id), QStringLiteral("repair/job-sheets/%1").arg(id)};
    for (const QString& path : paths) {
        std::optional<QJsonObject> reply;
        try {
            reply = co_await APIClient::shared().getJSON(path, none, bearer);
        } catch (...) {
        }
        if (!reply)
            continue;
        const QJsonValue data = reply->value(QStringLiteral("data"));
        const QJsonObject sheet = data.isObject() ? data.toObject() : *reply;
        if (JSONValue::toInt(sheet.value(QStringLiteral("id"))) == id)
            co_return sheet;
    }
    co_return std::nullopt;
}

} // namespace

const QStringList RepairJobEditController::titles = {QStringLiteral("Cliente y servicio"),
                                                     QStringLiteral("Equipo e inspección"),
                                                     QStringLiteral("Diagnóstico y seguridad"),
                                                     QStringLiteral("Entrega y técnico")};

const QString RepairJobEditController::storeFailure = QStringLiteral("No se pudo guardar la hoja en el equipo.");

RepairJobEditController::RepairJobEditController(RepairJob job, AuthSession& session, SavedCallback onSaved,
                                                 CancelCallback onCancel, QObject* parent)
    : QObject(parent)
    , m_job(std::move(job))
    , m_session(session)
    , m_onSaved(std::move(onSaved))
    , m_onCancel(std::move(onCancel))
{
    const QJsonObject& raw = m_job.raw;
    m_photoSessionID = QStringLiteral("repair-edit-%1-%2")
                           .arg(m_job.id)
                           .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    m_statusID = seededID(raw, "status_id", "status");
    m_brandID = seededID(raw, "brand_id", "brand");
    m_deviceID = seededID(raw, "device_id", "device");
    m_modelID = seededID(raw, "device_model_id", "device_model");
    m_technicianID = seededID(raw, "service_staff", "technician");
    m_serial = seededText(raw, "serial_no");
    m_defects = seededText(raw, "defects");
    m_condition = seededText(raw, "product_condition");
    m_configuration = seededText(raw, "product_configuration");
    m_password = seededText(raw, "security_pwd");
    m_pattern = seededText(raw, "security_pattern");
    m_comment = seededText(raw, "comment_by_ss");
    m_cost = JSONValue::toDouble(raw.value(QStringLiteral("estimated_cost")));
    const std::optional<QDateTime> delivery = readDeliveryDate(raw.value(QStringLiteral("delivery_date")));
    m_deliveryRead = delivery.has_value();
    m_delivery = delivery.value_or(QDateTime::currentDateTime());
    m_openedForm = formBody();
}

RepairJobEditController::~RepairJobEditController() = default;

QList<RepairOption> RepairJobEditController::options(const QString& key)
{
    QJsonObject metadata;
    if (const std::optional<QString> text = AppDatabase::shared().meta(QStringLiteral("repair_metadata"))) {
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
        if (document.isObject())
            metadata = document.object();
    }
    return RepairOptions::fromList(metadata.value(key));
}

std::optional<QDateTime> RepairJobEditController::readDeliveryDate(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    // The form this program and the server write, in this computer's time zone.
    if (text.size() == 19 && text.at(10) == QLatin1Char(' ')) {
        QDateTime local = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (local.isValid())
            return local;
        return std::nullopt;
    }
    if (text.size() == 10) {
        const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid())
            return day.startOfDay();
        return std::nullopt;
    }
    // ISO 8601 with the letter T; a fraction of a second is allowed, and a
    // time without a zone is local time.
    if (text.size() > 10 && text.at(10) == QLatin1Char('T')) {
        const QDateTime instant = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (instant.isValid())
            return instant.toLocalTime();
    }
    return std::nullopt;
}

void RepairJobEditController::setStep(int step)
{
    if (step == m_step)
        return;
    m_step = step;
    Q_EMIT changed();
}

void RepairJobEditController::back()
{
    if (canGoBack())
        setStep(std::max(m_step - 1, 0));
}

void RepairJobEditController::next()
{
    if (showsNext())
        setStep(m_step + 1);
}

QString RepairJobEditController::subtitle() const
{
    return m_job.number + QStringLiteral(" · Paso ") + QString::number(m_step + 1) + QStringLiteral(" de 4");
}

QString RepairJobEditController::customerText() const
{
    return m_job.customer.isEmpty() ? QStringLiteral("—") : m_job.customer;
}

void RepairJobEditController::set(QString& field, const QString& value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

void RepairJobEditController::set(qint64& field, qint64 value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

void RepairJobEditController::setStatusID(qint64 id) { set(m_statusID, id); }
void RepairJobEditController::setBrandID(qint64 id) { set(m_brandID, id); }
void RepairJobEditController::setDeviceID(qint64 id) { set(m_deviceID, id); }
void RepairJobEditController::setModelID(qint64 id) { set(m_modelID, id); }
void RepairJobEditController::setTechnicianID(qint64 id) { set(m_technicianID, id); }
void RepairJobEditController::setSerial(const QString& text) { set(m_serial, text); }
void RepairJobEditController::setDefects(const QString& text) { set(m_defects, text); }
void RepairJobEditController::setCondition(const QString& text) { set(m_condition, text); }
void RepairJobEditController::setConfiguration(const QString& text) { set(m_configuration, text); }
void RepairJobEditController::setPassword(const QString& text) { set(m_password, text); }
void RepairJobEditController::setPattern(const QString& text) { set(m_pattern, text); }
void RepairJobEditController::setComment(const QString& text) { set(m_comment, text); }

void RepairJobEditController::setDelivery(const QDateTime& date)
{
    if (!date.isValid() || (date == m_delivery && m_deliveryEdited))
        return;
    m_delivery = date;
    m_deliveryEdited = true;
    Q_EMIT changed();
}

void RepairJobEditController::setCost(double cost)
{
    // NaN never equals itself: compare the bits of the state instead.
    if (cost == m_cost || (std::isnan(cost) && std::isnan(m_cost)))
        return;
    m_cost = cost;
    Q_EMIT changed();
}

bool RepairJobEditController::canSave() const
{
    return !m_busy && m_statusID >= 1 && !trimBlanks(m_serial).isEmpty();
}

QJsonObject RepairJobEditController::updateBody() const
{
    return updateBodyOver(m_job.raw);
}

QJsonObject RepairJobEditController::updateBodyOver(const QJsonObject& base) const
{
    // The stored sheet with what the user changed written over it: the
    // server rebuilds the sheet from the body, so a key left out (the
    // customer, the intake checks, the custom fields) is lost, and a value
    // only shown keeps the server's own form.
    const QJsonObject fields = formBody();
    QJsonObject body = base;
    const bool sent = m_job.id > 0;
    if (!sent) {
        // Made here and not on the server yet: its copy holds what the list
        // shows besides the wizard's keys (a pending number, names, a local
        // date); none of them is the sheet's.
        for (const char* key : {"id", "job_sheet_no", "customer", "status", "status_name", "brand", "device",
                                "device_model", "created_at"})
            body.remove(QLatin1String(key));
    }
    body = RepairSheetEdit::over(body, m_openedForm, fields);
    if (sent && fields.value(QStringLiteral("status_id")) != m_openedForm.value(QStringLiteral("status_id")))
        followStatus(body);
    return body;
}

QJsonObject RepairJobEditController::formBody() const
{
    QJsonObject body;
    body.insert(QStringLiteral("status_id"), m_statusID);
    body.insert(QStringLiteral("serial_no"), m_serial);
    if (sendsDelivery())
        body.insert(QStringLiteral("delivery_date"),
                    QLocale::c().toString(m_delivery.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    body.insert(QStringLiteral("estimated_cost"), m_cost);
    body.insert(QStringLiteral("defects"), m_defects);
    body.insert(QStringLiteral("product_condition"), m_condition);
    body.insert(QStringLiteral("product_configuration"), m_configuration);
    body.insert(QStringLiteral("security_pwd"), m_password);
    body.insert(QStringLiteral("security_pattern"), m_pattern);
    body.insert(QStringLiteral("comment_by_ss"), m_comment);
    const std::pair<const char*, qint64> ids[] = {
        {"brand_id", m_brandID}, {"device_id", m_deviceID}, {"device_model_id", m_modelID}, {"service_staff", m_technicianID}};
    for (const auto& [key, id] : ids) {
        if (id > 0)
            body.insert(QLatin1String(key), id);
    }
    return body;
}

QJsonObject RepairJobEditController::localRecord(const QJsonObject& body) const
{
    QJsonObject record = m_job.raw;
    for (auto it = body.begin(); it != body.end(); ++it)
        record.insert(it.key(), it.value());
    followStatus(record);
    return record;
}

void RepairJobEditController::followStatus(QJsonObject& record) const
{
    std::optional<RepairOption> chosen;
    for (const RepairOption& option : options(QStringLiteral("statuses"))) {
        if (option.id == m_statusID) {
            chosen = option;
            break;
        }
    }
    // The list's status column, colour and stage read the "status" object
    // before "status_name": it follows the new status too.
    if (chosen)
        RepairJobReaders::applyStatus(record, *chosen);
    else
        record.insert(QStringLiteral("status_name"), m_job.status);
}

void RepairJobEditController::finish(std::optional<QString> error)
{
    m_busy = false;
    m_error = std::move(error);
    Q_EMIT changed();
}

QCoro::Task<> RepairJobEditController::save()
{
    if (!canSave())
        co_return;
    if (!std::isfinite(m_cost)) {
        m_error = QStringLiteral("El costo estimado no es un número válido.");
        Q_EMIT changed();
        co_return;
    }
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();

    // The request runs on copies: the sheet may be closed meanwhile, and a
    // save that reached the server is still handed to the owner.
    QJsonObject body = updateBody();
    const QJsonObject form = formBody();
    const qint64 id = m_job.id;
    const QString sessionID = m_photoSessionID;
    const SavedCallback onSaved = m_onSaved;
    const std::optional<QString> token = m_session.accessToken();
    QPointer<RepairJobEditController> self(this);

    // A sheet made here that the server has not taken yet is changed through
    // the outbox, after its creation.
    if (token && SyncEngine::shared().isOnline() && id > 0) {
        const QString path = QStringLiteral("job-sheet/") + QString::number(id);
        const QString bearer = *token;
        // The server rebuilds the sheet from the body: written over the sheet
        // as it is now, a change another desk saved since this one was read
        // is kept. Unread, the copy the sheet opened with is used.
        const std::optional<QJsonObject> now = co_await serverSheetNow(id, bearer);
        if (now && self)
            body = self->updateBodyOver(*now);
        // Each stored edit adds an activity: after one that may have arrived,
        // the same form saved again is held once.
        const APIClient::Repeat repeat = APIClient::sameBody("PUT", path, form);
        const WriteOutcome written = co_await APIClient::shared().put(path, body, bearer, repeat);
        if (!written.accepted()) {
            if (self)
                self->finish(written.message(QStringLiteral("El servidor no aceptó los cambios de la hoja.")));
            co_return;
        }
        const QJsonObject reply = written.record;
        // The server has the change; a photo bind that fails keeps the sheet
        // open so that saving again binds them (the PUT is repeated as is).
        if (!AppDatabase::shared().bindMobilePhotos(sessionID, id)) {
            qCWarning(lcRepairEdit) << "photos of" << sessionID << "not bound to job sheet" << id;
            if (self)
                self->finish(storeFailure);
            co_return;
        }
        SyncEngine::shared().pendingRefresh();
        SyncEngine::shared().requestSync(QStringLiteral("repair-edit-attachments"));
        const QJsonValue data = reply.value(QStringLiteral("data"));
        const QJsonObject record = data.isObject() ? data.toObject() : reply;
        if (onSaved)
            onSaved(record);
        if (self)
            self->finish(std::nullopt);
        co_return;
    }

    QJsonObject envelope;
    envelope.insert(QStringLiteral("id"), id);
    envelope.insert(QStringLiteral("job"), body);
    if (id > 0) {
        // The same form left unsure online is held here too: the push would
        // store it a second time.
        const QString path = QStringLiteral("job-sheet/") + QString::number(id);
        if (const std::optional<QString> held = APIClient::shared().heldBeforeQueueing(APIClient::sameBody("PUT", path, form))) {
            finish(*held);
            co_return;
        }
        // The push reads the sheet again and writes over it only what the
        // user changed here.
        envelope.insert(QStringLiteral("opened"), m_openedForm);
        envelope.insert(QStringLiteral("form"), form);
    }
    const QJsonObject record = localRecord(body);
    const QString payload = QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
    const QString uuid = AppDatabase::newOutboxUuid();
    if (!AppDatabase::shared().cacheRepairJobWithOutbox(id, record, uuid, QStringLiteral("repair_update"), payload,
                                                        sessionID)) {
        finish(storeFailure);
        co_return;
    }
    SyncEngine::shared().pendingRefresh();
    if (onSaved)
        onSaved(record);
    if (self)
        self->finish(std::nullopt);
}

void RepairJobEditController::cancel()
{
    if (m_onCancel)
        m_onCancel();
}
