#pragma once

#include <QJsonObject>
#include <QStringList>

// A job sheet edit written over the sheet as the server holds it: the
// server rebuilds the sheet from the body, so every key of `sheet` goes
// back as it is, and only the fields the user changed (`form` against
// `opened`, the same fields as the form opened) are written over it. The
// screen's save and the push of a queued edit build the same body, so a
// field another desk changed meanwhile is kept on either road.
namespace RepairSheetEdit {

// The body, and (through `changed`, when given) the keys written.
QJsonObject over(const QJsonObject& sheet, const QJsonObject& opened, const QJsonObject& form,
                 QStringList* changed = nullptr);

// The note each edit adds to the sheet's history.
QString updateNote();

} // namespace RepairSheetEdit
