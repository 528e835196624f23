#pragma once

#include "repair/RepairOption.h"

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// How the job sheet page reads a job sheet record: display texts, lists,
// colours and verdicts that absorb the server's variations (missing keys,
// numbers as text, lists as JSON text, nested objects for flat names). Pure:
// nothing is cached or written, nothing fails; any thread.
namespace RepairJobReaders {

// `key` when it reads as a non-empty text; else, when `nested` names an
// object, its key without the "<nested>_" prefix, else its "name"; else "".
QString value(const QJsonObject& raw, const QString& key, const QString& nested = {});
// A text holding a JSON list of texts joins them with ", "; a list joins its
// elements; other texts and numbers as they are; anything else "".
QString text(const QJsonValue& value);
// "carry_in", "pick_up", "on_site" in Spanish; any other code unchanged.
QString serviceName(const QString& code);

// The status options of a metadata document: "statuses", else
// "repair_statuses", else the same inside "data". Elements without an id
// are skipped; the name falls back to "status_name", then "Estado".
QList<RepairOption> parseStatusList(const QJsonObject& metadata);
// The option's "color" as exactly six hex digits (leading and trailing '#'
// trimmed), else the accent colour.
QColor statusColor(const RepairOption& option);
// Whether the option is a finishing stage ("is_completed_status" true or 1).
bool isCompletedStatus(const RepairOption& option);
// A local copy moved to `option`: "status_id" and "status_name", and the
// "status" object (which the stored row's status column and the list's stage
// read first) when the record has one: its id, name, completion flag and,
// when the option has one, colour.
void applyStatus(QJsonObject& raw, const RepairOption& option);

// The activity entries to show, newest first, at most 10, duplicates (same
// "created_at", "update_note" and "updated_status") folded; a record with
// only a "last_event" gives one entry made from it.
QList<QJsonObject> activities(const QJsonObject& raw);
// "linked_invoices", else "invoices".
QList<QJsonObject> invoices(const QJsonObject& raw);
// The sale id of an invoice: "id", else "transaction_id".
std::optional<qint64> invoiceSaleId(const QJsonObject& invoice);
// "checklist" when it is an object.
QJsonObject checks(const QJsonObject& raw);
bool hasUSBExam(const QJsonObject& raw);
// The checklist keys to show, sorted: only the hardware exam labels when the
// record carries an exam, else all.
QStringList visibleCheckKeys(const QJsonObject& raw);
// The name a checklist row shows: a USB exam's test in the chosen language
// (its key is the program's own Spanish label), any other item as the shop
// wrote it.
QString checkTitle(const QJsonObject& raw, const QString& key);

enum class Verdict { good, bad, neutral };
// Exact, case-folded comparison with the good words, then the bad ones.
Verdict verdict(const QString& state);
QString verdictBadge(Verdict verdict);

// Lightbox inputs, one per object of "media": the address ("display_url",
// else "url", else "display_path") and the title ("display_name", else
// "file_name", else "Foto").
QStringList mediaSources(const QJsonObject& raw);
QStringList mediaTitles(const QJsonObject& raw);

} // namespace RepairJobReaders
