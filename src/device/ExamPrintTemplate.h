#pragma once

#include "device/PanicIPhoneBridge.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The printable inspection report of one USB examination: the readers that
// rebuild it from a stored job sheet or sale, and its HTML (a whole A4 page
// or a block embedded in another document). Pure, any thread.
namespace ExamPrintTemplate {

struct Context {
    QString business;       // blank prints "OrbelPos"
    QString logoURL;        // blank: no logo
    QString technician;
    QString customer;       // "—" means no customer (no signature name)
    QString customerMobile;
    QString jobNo;
    QDateTime date;
    std::optional<PanicIPhoneBridge::Exam> exam;
    QHash<QString, QString> hardware; // test key -> "good" / "damaged" / "not_applicable"
    QList<QJsonObject> matches;       // panic findings: "pattern_value", "diagnosis"
    bool standalone = true;
};

// Any stored word to "good", "damaged" or "not_applicable".
QString normalize(const QString& word);

// The examination saved with a job sheet or sale ("usb_exam", else the
// "=== EXAMEN USB ===" block of its comment), or nothing.
std::optional<PanicIPhoneBridge::Exam> exam(const QJsonObject& record);
// The fifteen test states of a record (plus "cellular" when its "usb_exam"
// has one).
QHash<QString, QString> hardware(const QJsonObject& record);
// Up to five findings of the "=== PANIC" block of a comment.
QList<QJsonObject> panicMatches(const QString& comment);

// The whole A4 page.
QString document(const Context& context);
// The block for another document; its style is scoped under .orbel-exam so
// the host page keeps its own paper and body style.
QString fragment(const Context& context);

// The invoice's examination block for a repair record, as the invoice
// template's hook expects it: nothing when the record holds neither a usable
// examination nor any hardware state.
std::optional<QString> invoiceBlock(const QJsonObject& record, const QString& business, const QString& technician,
                                    const QString& customer, const QString& customerMobile, const QString& jobNo,
                                    const QDateTime& date);

// Installs invoiceBlock as InvoicePrintTemplate::shared()'s examReport.
void installInvoiceHook();

} // namespace ExamPrintTemplate
