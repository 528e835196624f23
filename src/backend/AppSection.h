#pragma once

#include <QList>
#include <QString>

#include <optional>

// The sidebar sections of the main shell; the text code equals the case name.
enum class AppSection { pos, sales, purchases, expenses, repair, panic, products, contacts, reports, settings, sync };

// Enumerations with text codes specialise this for their type.
template <typename E>
std::optional<E> fromRaw(const QString& raw);

QString rawValue(AppSection section);
template <>
std::optional<AppSection> fromRaw<AppSection>(const QString& raw);
// Every section, in sidebar order.
QList<AppSection> allAppSections();
