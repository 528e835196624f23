#pragma once

#include "device/PanicIPhoneBridge.h"
#include "repair/RepairOption.h"

#include <QList>
#include <QString>

#include <optional>

// The text rules behind filling a job sheet's brand, device type and model
// from an examined phone: folded names, the tolerant match, the device type
// synonyms and merging option lists. Pure; any thread.
namespace RepairCatalogMatch {

// Trimmed, accents and tildes removed, lowercased ("  Teléfono" -> "telefono").
QString folded(const QString& text);
// Whether a folded name is a catch-all entry ("otro", "n/a", "sin tipo", ...)
// that never matches.
bool isGeneric(const QString& foldedName);
// User-perceived characters of a text.
int characters(const QString& text);

// The option whose folded name equals the text's, else the first whose name
// (4 or more characters) contains it or, for a text of 5 or more, is
// contained in it. Generic options and texts under 2 characters never match.
std::optional<RepairOption> fuzzyMatch(const QString& text, const QList<RepairOption>& options);
// The synonyms looked for when matching a device type ("iphone": teléfono,
// celular, smartphone...).
QStringList deviceTypeSynonyms(const QString& type);
// The device type option for a type: a name equal to a synonym, else the
// first option containing a synonym of 4 or more characters.
std::optional<RepairOption> matchDeviceType(const QString& type, const QList<RepairOption>& devices);

// Replaces options with the same id in place; appends the others.
void mergeOptions(const QList<RepairOption>& incoming, QList<RepairOption>& list);
// "iPad", "Apple Watch", "iPod" or "iPhone", from the exam's product type,
// model and name, and its "Clase" reading.
QString examDeviceType(const PanicIPhoneBridge::Exam& exam);
// The exam's model, else its product type, else "iPhone".
QString examModelName(const PanicIPhoneBridge::Exam& exam);

} // namespace RepairCatalogMatch
