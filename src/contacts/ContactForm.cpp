/*
 * Turns a contact draft into the JSON body the server takes, and a server contact back into a
 * draft. A form field added to one direction belongs in the other too, or it is lost on the next
 * edit. The tax number and its check digit are joined with a dash going out and split at the first
 * dash coming in. The fiscal id type also travels in custom_field1 and the kind in custom_field2,
 * where the reading side looks for them.
 */
#include "contacts/ContactForm.h"

#include "contacts/ContactsController.h"
#include "core/JSONValue.h"

#include <QSettings>

QJsonObject contactFormBody(const ContactDraft& draft)
{
    QJsonObject body;
    const auto put = [&body](const char* key, const QString& value) {
        ContactsController::put(body, QLatin1String(key), value);
    };
    const QString firstName = draft.firstName.trimmed();
    body.insert(QStringLiteral("type"), draft.type.isEmpty() ? QStringLiteral("customer") : draft.type);
    // A company supplier may have no person's name: the server needs one.
    body.insert(QStringLiteral("first_name"), firstName.isEmpty() ? draft.companyName.trimmed() : firstName);
    // Inserted directly, like type and first_name, so the key is in the body even when the value
    // is blank.
    body.insert(QStringLiteral("mobile"), draft.mobile.trimmed());
    put("last_name", draft.lastName);
    put("email", draft.email);
    put("landline", draft.landline);
    put("alternate_number", draft.alternate);
    put("address_line_1", draft.address);
    put("address_line_2", draft.address2);
    put("city", draft.city);
    put("state", draft.state);
    put("country", draft.country);
    put("zip_code", draft.zip);
    put("shipping_address", draft.shipping);
    put("credit_limit", draft.creditLimit);
    put("pay_term_number", draft.payTerm);
    // A term type without a number means nothing, so it goes along only when a number was typed.
    if (!draft.payTerm.trimmed().isEmpty())
        body.insert(QStringLiteral("pay_term_type"), draft.payTermType);
    put("contact_id", draft.contactCode);
    if (draft.kind == QLatin1String("company") || draft.type == QLatin1String("supplier"))
        put("supplier_business_name", draft.companyName);
    // The check digit travels with the number, as the tax office writes it.
    const QString number = draft.taxNumber.trimmed();
    const QString dv = draft.taxDV.trimmed();
    // Number "12345" with check digit "67" gives "12345-67"; when one of the two is blank the
    // other stands alone, without a dash.
    const QString taxId = number.isEmpty() ? dv : dv.isEmpty() ? number : number + QLatin1Char('-') + dv;
    put("tax_number", taxId);
    put("dgi_id_number", draft.dgiIdNumber.trimmed().isEmpty() ? taxId : draft.dgiIdNumber);
    if (QSettings().value(QStringLiteral("orbelpos_facturacion_enabled")).toBool() && !draft.taxIdType.isEmpty())
        body.insert(QStringLiteral("dgi_id_type"), draft.taxIdType);
    put("custom_field1", draft.taxIdType);
    put("custom_field2", draft.kind);
    return body;
}

ContactDraft contactDraftFrom(const QJsonObject& c, const ContactDraft& fallback)
{
    const auto textOr = [&c](const char* key, const QString& otherwise) { return JSONValue::textOr(c, key, otherwise); };
    ContactDraft d;
    d.id = fallback.id;
    d.type = textOr("type", fallback.type.isEmpty() ? QStringLiteral("customer") : fallback.type);
    // An empty company name on the server is taken as it is.
    d.companyName = textOr("supplier_business_name", fallback.companyName);
    // A company name, the server's or the fallback's, outranks the kind stored in custom_field2.
    d.kind = !d.companyName.isEmpty() ? QStringLiteral("company") : textOr("custom_field2", QStringLiteral("person"));
    d.firstName = JSONValue::firstText(c, {"first_name", "name"}).value_or(fallback.firstName);
    d.lastName = textOr("last_name", QString());
    d.mobile = textOr("mobile", fallback.mobile);
    d.landline = textOr("landline", QString());
    d.alternate = textOr("alternate_number", QString());
    d.email = textOr("email", QString());
    // dgi_id_type is sent only with invoicing enabled, so custom_field1 keeps the choice for the
    // other case.
    d.taxIdType = JSONValue::firstText(c, {"dgi_id_type", "custom_field1"}).value_or(QStringLiteral("none"));
    const QString tax = textOr("tax_number", QString());
    const qsizetype dash = tax.indexOf(QLatin1Char('-'));
    if (dash < 0) {
        d.taxNumber = tax;
    } else {
        QStringList parts{tax.left(dash), tax.mid(dash + 1)};
        // Dropping empty parts makes "-67" load as number "67" with no check digit, while a lone
        // "-" leaves no parts and is kept as written.
        parts.removeAll(QString());
        d.taxNumber = parts.isEmpty() ? tax : parts.first();
        d.taxDV = parts.size() > 1 ? parts.at(1) : QString();
    }
    d.dgiIdNumber = textOr("dgi_id_number", QString());
    d.contactCode = textOr("contact_id", QString());
    d.pin = JSONValue::firstText(c, {"customer_pin", "repair_portal_pin", "pin"}).value_or(QString());
    d.address = textOr("address_line_1", QString());
    d.address2 = textOr("address_line_2", QString());
    d.city = textOr("city", QString());
    d.state = textOr("state", QString());
    d.country = textOr("country", QString());
    d.zip = textOr("zip_code", QString());
    d.shipping = textOr("shipping_address", QString());
    d.creditLimit = textOr("credit_limit", QString());
    d.payTerm = textOr("pay_term_number", QString());
    d.payTermType = textOr("pay_term_type", QStringLiteral("days"));
    // The server's whole object stays with the draft, since it can hold keys the form does not
    // show.
    d.loaded = c;
    return d;
}
