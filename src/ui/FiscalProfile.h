#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The business's local fiscal settings and the tax systems the program
// knows. Static only; no state of its own. Nothing here throws.
namespace FiscalProfile {

struct IdentityType {
    QString code;
    QString label;
    bool operator==(const IdentityType&) const = default;
};

struct TaxSystem {
    QString name;
    QList<IdentityType> types;
};

// "orbelpos_tax_label_1" when not empty, else "Nº fiscal".
QString taxLabel();

// Per-line tax entry and the order-level tax switch: the account's ob_kv row
// wins ("1" is true, any other text false), else the settings value.
// Writing stores both (the table write is skipped when no database is open).
bool enableInlineTax();
void setEnableInlineTax(bool value);
bool disableOrderTax();
void setDisableOrderTax(bool value);

// The identity document types: the stored list, else those of the stored
// identity code.
QList<IdentityType> types();
void setTypes(const QList<IdentityType>& types);

std::optional<QString> code(const QJsonObject& setting, const std::optional<QJsonObject>& active);
QStringList flattenStrings(const QJsonValue& value);
std::optional<QString> detectCode(const QString& text);
TaxSystem types(const QString& forCode);
std::optional<bool> parseInlineTax(const QJsonObject& business, const QJsonObject& posSettings);
std::optional<bool> parseDisableOrderTax(const QJsonObject& posSettings);

} // namespace FiscalProfile
