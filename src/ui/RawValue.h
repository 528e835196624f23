#pragma once

#include <QString>

#include <optional>

// Enumerations with text codes (stored in settings or sent to the server)
// specialise this for their type: fromRaw<AppLang>("ar").
template <typename E>
std::optional<E> fromRaw(const QString& raw);
