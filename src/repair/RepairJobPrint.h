#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

struct RepairJob;
namespace ExamPrintTemplate {
struct Context;
}

// Loose readers of a job sheet record and the printed job sheet: the
// server's print HTML made ready (its inspection tables out, the USB exam
// block in, the exam text of the comment shortened) and the local document
// printed when the server's cannot be had. Pure; any thread.
namespace RepairJobPrint {

// A value as display text: a JSON text holding a list of texts joins them
// with ", ", a list joins its elements, other texts and numbers as they are.
QString text(const QJsonValue& value);
// `key` of the record when it is a non-empty text, else the nested object's key without its prefix
// ("customer_mobile" under "customer" reads "mobile"), else its "name".
QString value(const QJsonObject& record, const QString& key, const QString& nested);
// Whether the record carries a USB examination: the comment names it, or a
// checklist entry is one of the hardware test labels.
bool hasUSBExam(const QJsonObject& record);

// Drops the server's inspection blocks and tables. Each table pattern
// matches inside one table only, so a table without the text is kept.
QString removeInspection(const QString& html);
// The server's HTML made ready for printing; `fragment` (may be empty) goes
// before the first marker found, else at the end.
QString injectUSBExam(const QString& html, const QString& fragment, const QString& commentSummary);
// A one-line summary of the USB exam text in the technician's comment.
QString usbCommentSummary(const QJsonObject& record);
// The short local job sheet (values escaped).
QString fallbackHTML(const RepairJob& job);

} // namespace RepairJobPrint
