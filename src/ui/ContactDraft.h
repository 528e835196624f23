#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The editable form of a contact. Each screen's save builds its own server
// request from it. `id` is absent while the contact is not on the server.
struct ContactDraft {
    std::optional<qint64> id;
    QString type = QStringLiteral("customer"); // "customer", "supplier" or "both"
    QString kind = QStringLiteral("person");   // "person" or "company"
    QString firstName;
    QString lastName;
    QString companyName;
    QString mobile;
    QString landline;
    QString alternate;
    QString email;
    QString taxIdType;
    QString taxNumber;
    QString taxDV;
    QString dgiIdNumber;
    QString contactCode;
    QString pin;
    QString address;
    QString address2;
    QString city;
    QString state;
    QString country;
    QString zip;
    QString shipping;
    QString creditLimit;
    QString payTerm;
    QString payTermType = QStringLiteral("days"); // "days" or "months"
    // The contact as the server gave it when the draft was loaded from it
    // (empty otherwise): a save sends it back with only what was changed
    // written over, so keys the form does not show are kept.
    QJsonObject loaded;

    bool operator==(const ContactDraft&) const = default;

    // The purchase editor's new supplier: a company supplier.
    static ContactDraft newSupplier()
    {
        ContactDraft d;
        d.type = QStringLiteral("supplier");
        d.kind = QStringLiteral("company");
        return d;
    }
};
