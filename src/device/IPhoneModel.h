#pragma once

#include <QString>

#include <optional>

// Product type ("iPhone15,2") to marketing name ("iPhone 14 Pro").
namespace IPhoneModel {

// Nothing for an empty type; an unknown type comes back unchanged.
std::optional<QString> name(const QString& productType);

} // namespace IPhoneModel
