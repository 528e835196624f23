#pragma once

#include "backend/WriteOutcome.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// A contact saved on the server, from the contacts section or the counter:
// a change of contact `id`, or a new contact. A new contact made twice is two
// customers: after a try that may have arrived, the next save of the same
// contact (its kind, mobile and name) is held once so that the user looks
// before it goes again; with `supplierName` (a supplier made from a
// purchase), it is looked for first among the suppliers of that name with
// that mobile and, when there, taken without sending again; not found counts
// as absent only once the first request cannot still be under way.
QCoro::Task<WriteOutcome> saveContactOnServer(std::optional<qint64> id, QJsonObject body, QString mobile,
                                              QString token, QString supplierName = QString());

// The body of an edit of a stored contact: the contact as the server gave it
// (`stored`) with the form's fields written over it where they changed from
// what the form held when it opened (`opened`; a field emptied is emptied on
// the server). The server rebuilds the contact from the body, so a key left
// out is lost; its PIN is the server's own and never goes back.
QJsonObject contactOverStored(QJsonObject stored, const QJsonObject& opened, const QJsonObject& now);
