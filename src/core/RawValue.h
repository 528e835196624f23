#pragma once

#include <QString>

#include <optional>

// Enumerations that travel as text give their text with an overload of
// rawValue(E) and are read back with fromRaw<E>(text), which is absent for
// a text that names no case (letter case counts).
template <typename E>
std::optional<E> fromRaw(const QString& text);
