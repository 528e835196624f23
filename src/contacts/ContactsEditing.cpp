// The contacts section's editor: a new or an existing contact's draft, read
// from the server when it can be, and its save.
#include "contacts/ContactsController.h"
#include "contacts/ContactsController_p.h"
#include "contacts/ContactForm.h"
#include "contacts/ContactWrite.h"

#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "sales/SalesController.h"
#include "sync/BulkIngest.h"
#include "sync/SyncEngine.h"
#include "ui/FiscalProfile.h"
#include "ui/L10n.h"
#include "ui/SystemCustomer.h"

#include <QPointer>
#include <QSettings>

void ContactsController::startNew(const QString& type)
{
    ContactDraft draft;
    draft.type = type;
    draft.kind = type == contacts_internal::kSupplier ? QStringLiteral("company") : QStringLiteral("person");
    draft.payTermType = QStringLiteral("days");
    if (QSettings().value(QStringLiteral("orbelpos_facturacion_enabled")).toBool()) {
        const QList<FiscalProfile::IdentityType> types = FiscalProfile::types();
        draft.taxIdType = types.isEmpty() ? QStringLiteral("none") : types.first().code;
    }
    m_draft = draft;
    setAlert(std::nullopt);
    setBanner(std::nullopt);
    m_showEditor = true;
    Q_EMIT editorChanged();
}

void ContactsController::cancelEditor()
{
    setShowEditor(false);
    setAlert(std::nullopt);
}

QCoro::Task<> ContactsController::openEdit()
{
    if (!m_selected)
        co_return;
    if (selectedIsDefault()) {
        setAlert(QStringLiteral("El cliente predeterminado del sistema no se puede editar."));
        co_return;
    }
    setAlert(std::nullopt);
    setBanner(std::nullopt);
    const LocalContact contact = *m_selected;
    const QPointer<ContactsController> self(this);
    const ContactDraft draft = co_await loadDraft(contact);
    if (!self)
        co_return;
    m_draft = draft;
    m_showEditor = true;
    Q_EMIT editorChanged();
}

ContactDraft ContactsController::localDraft(const LocalContact& contact)
{
    ContactDraft draft;
    draft.id = contact.id;
    draft.type = contact.type;
    draft.kind = QStringLiteral("person");
    draft.firstName = contact.name;
    draft.mobile = contact.mobile;
    draft.payTermType = QStringLiteral("days");
    if (contact.type == contacts_internal::kSupplier) {
        draft.kind = QStringLiteral("company");
        draft.companyName = contact.name;
    }
    return draft;
}

ContactDraft ContactsController::draftFromServer(const LocalContact& contact, const QJsonObject& object)
{
    ContactDraft draft = contactDraftFrom(object, localDraft(contact));
    // The section keeps the tax number as the server holds it: a cédula has
    // dashes of its own, which the counter's number-and-DV reading would cut.
    draft.taxNumber = JSONValue::textOr(object, "tax_number");
    draft.taxDV.clear();
    return draft;
}

QCoro::Task<ContactDraft> ContactsController::loadDraft(LocalContact contact)
{
    const ContactDraft local = localDraft(contact);
    const std::optional<QString> tok = token();
    if (!tok)
        co_return local;
    QJsonObject reply;
    try {
        const QString path = QStringLiteral("contactapi/") + QString::number(contact.id);
        const APIClient::Query query;
        reply = co_await APIClient::shared().getJSON(path, query, *tok);
    } catch (...) {
        co_return local;
    }
    co_return draftFromServer(contact, contactObject(reply));
}

void ContactsController::put(QJsonObject& body, const QString& key, const QString& value)
{
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty())
        body.insert(key, trimmed);
}

QJsonObject ContactsController::saveBody(const ContactDraft& draft)
{
    const QJsonObject fields = formBody(draft);
    if (draft.loaded.isEmpty())
        return fields;
    // The stored contact with what the user changed written over it: the
    // server rebuilds the contact from the body, so a key left out is lost.
    // What the form held when it opened tells a change from a key it only
    // shows; its PIN is never sent back.
    ContactDraft opened = draftFromServer(LocalContact{draft.id.value_or(0), {}, draft.type, {}}, draft.loaded);
    return contactOverStored(draft.loaded, formBody(opened), fields);
}

QJsonObject ContactsController::formBody(const ContactDraft& draft)
{
    return contactFormBody(draft);
}

QCoro::Task<> ContactsController::saveDraft()
{
    // A second confirm while this one runs does nothing, whatever the
    // button's state.
    if (m_saving)
        co_return;
    m_saving = true;
    const QPointer<ContactsController> self(this);
    contacts_internal::OnExit saving{self, [](ContactsController& vm) { vm.m_saving = false; }};

    setAlert(std::nullopt);
    const ContactDraft sent = m_draft;
    const QString firstName = sent.firstName.trimmed();
    const QString companyName = sent.companyName.trimmed();
    const QString mobile = sent.mobile.trimmed();
    const bool supplier = sent.type == contacts_internal::kSupplier;
    if (!supplier && firstName.isEmpty()) {
        setAlert(QStringLiteral("El nombre es obligatorio."));
        co_return;
    }
    if (supplier && companyName.isEmpty()) {
        setAlert(QStringLiteral("Razón social obligatoria."));
        co_return;
    }
    if (mobile.isEmpty()) {
        setAlert(QStringLiteral("El móvil es obligatorio."));
        co_return;
    }
    const std::optional<QString> tok = token();
    if (!tok || !online()) {
        setAlert(QStringLiteral("Se necesita conexión para guardar en el sistema."));
        co_return;
    }
    setBusy(true);
    const QJsonObject body = saveBody(sent);
    const QString account = AppDatabase::shared().activeScopeID();

    const WriteOutcome written = co_await saveContactOnServer(sent.id, body, mobile, *tok);
    if (!written.accepted()) {
        if (self) {
            self->setAlert(written.message(QStringLiteral("El sistema no guardó el contacto.")));
            self->setBusy(false);
        }
        co_return;
    }
    const QJsonObject reply = written.record;
    const QJsonValue data = reply.value(QStringLiteral("data"));
    const QJsonObject saved = data.isObject() ? data.toObject() : reply;
    std::optional<qint64> id = sent.id;
    if (const std::optional<std::int64_t> read = JSONValue::toInt(saved.value(QStringLiteral("id"))))
        id = *read;
    if (!id) {
        if (self) {
            self->setAlert(QStringLiteral("El sistema no devolvió el contacto."));
            self->setBusy(false);
        }
        co_return;
    }

    LocalContact contact;
    contact.id = *id;
    // A blank name in the reply is no name.
    contact.name = companyName.isEmpty() ? firstName : companyName;
    for (const char* key : {"supplier_business_name", "name"}) {
        const QString name = contacts_internal::text(saved, key).trimmed();
        if (!name.isEmpty()) {
            contact.name = name;
            break;
        }
    }
    contact.type = sent.type;
    contact.mobile = mobile;
    // An edit keeps what the contact owes and is owed unless the reply says
    // otherwise; only a new contact starts at 0.
    const std::optional<LocalContact> existing =
        sent.id ? AppDatabase::shared().contact(*id) : std::optional<LocalContact>();
    // A figure the reply gives as no money can be is missing, never 0.
    const auto due = [&](const char* key, double kept) {
        const QJsonValue value = saved.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return kept;
        return JSONValue::toAmount(value).value_or(qQNaN());
    };
    contact.sellDue = due("sell_due", existing ? existing->sellDue : 0);
    contact.purchaseDue = due("purchase_due", existing ? existing->purchaseDue : 0);
    contact.isDefault = false;
    if (AppDatabase::shared().activeScopeID() == account)
        AppDatabase::shared().upsertContact(contact, std::nullopt);
    if (!self)
        co_return;

    setShowEditor(false);
    const bool reloadProfile = m_selected && m_selected->id == contact.id;
    reload();
    std::optional<LocalContact> found;
    for (const LocalContact& row : std::as_const(m_rows)) {
        if (row.id == contact.id) {
            found = row;
            break;
        }
    }
    select(found);
    // The detail of a contact edited in place shows its saved facts.
    if (reloadProfile && found)
        startProfileLoad();
    setBusy(false);
}

