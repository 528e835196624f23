#pragma once

#include <QString>

// The reference shown for a record made here that the server has not yet
// numbered (a job sheet, an expense): "OFF-" and the last six digits of its
// temporary id, the negative milliseconds of its making. The raw id is no
// reference a person can read out or search.
namespace PendingReference {

// Empty for an id of 0 or more: a server id needs no stand-in.
QString of(qint64 temporaryId);

} // namespace PendingReference
