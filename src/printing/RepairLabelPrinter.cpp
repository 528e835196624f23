/*
 * Composes the label as one HTML document with its styles inside and hands it to HTMLPrintJob
 * under the repair label role. printNow gets its markup from html(), so a document made there is
 * the one that would be printed for the same values.
 */
#include "RepairLabelPrinter.h"

#include "HTMLPrintJob.h"
#include "HtmlEscape.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace RepairLabelPrinter {

QString html(const QString& jobNo, const QString& customer, const QString& serial, const QString& device,
             const QString& brand, const QString& date)
{
    // Empty parts are dropped so the dot stands only between two texts: "Acme" and "X1" give "Acme
    // · X1", no brand gives "X1", and neither leaves the line blank.
    QStringList deviceParts;
    for (const QString& part : {brand, device}) {
        if (!part.isEmpty()) {
            deviceParts.append(part);
        }
    }
    // Escaped once, after joining; the separator has no characters special to HTML.
    const QString deviceLine = htmlEscape(deviceParts.join(QStringLiteral(" \u00B7 ")));
    // Only the serial gets a dash when empty; the other values then leave their place blank.
    const QString serialLine = serial.isEmpty() ? QStringLiteral("\u2014") : htmlEscape(serial);
    return QStringLiteral("<html><head><meta charset=\"utf-8\"><style>\n"
                          "*{margin:0;padding:0;box-sizing:border-box}\n"
                          "body{font-family:-apple-system,Helvetica,Arial,sans-serif;padding:6px;color:#111}\n"
                          ".no{font-size:15px;font-weight:800;letter-spacing:.02em}\n"
                          ".sku{font-size:11px;color:#444;margin:3px 0 6px}\n"
                          ".row{font-size:11px;margin:2px 0}\n"
                          ".b{font-weight:700}\n"
                          "</style></head><body>\n"
                          "<div class=\"no\">")
        + htmlEscape(jobNo)
        + QStringLiteral("</div>\n<div class=\"sku\">MANTENIMIENTO</div>\n<div class=\"row\"><span class=\"b\">Cliente</span> ")
        + htmlEscape(customer) + QStringLiteral("</div>\n<div class=\"row\"><span class=\"b\">Equipo</span> ") + deviceLine
        + QStringLiteral("</div>\n<div class=\"row\"><span class=\"b\">Serie</span> ") + serialLine
        + QStringLiteral("</div>\n<div class=\"row\"><span class=\"b\">Fecha</span> ") + htmlEscape(date)
        + QStringLiteral("</div>\n</body></html>");
}

// The job number is used twice: escaped within the document, and as plain text in the job's second
// argument.
void printNow(const QString& jobNo, const QString& customer, const QString& serial, const QString& device,
              const QString& brand, const QString& date, PrintDone done)
{
    HTMLPrintJob::run(html(jobNo, customer, serial, device, brand, date), jobNo, QUrl(), PrintRole::repairLabel,
                      std::move(done));
}

} // namespace RepairLabelPrinter
