#pragma once

#include "printing/InvoiceSale.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// Exports one sale's invoice as a PDF: the server's receipt when it can be
// had (fresh when online, else the stored copy), otherwise the built-in
// invoice; one page 794 points wide and as tall as the document. The file
// goes to the private print folder (0700) with mode 0600 and is left there.
namespace InvoicePDFExporter {

struct Result {
    std::optional<QString> path; // the PDF written
    QString error;               // why not, when no path
};
using Completion = std::function<void(const Result&)>;

// Returns at once; `completion` runs once on the main thread.
void make(const std::optional<QJsonObject>& detail, const std::optional<InvoiceSale>& sale, Completion completion);

// The page width of the exported PDF, in points.
constexpr double pageWidthPoints = 794.0;

} // namespace InvoicePDFExporter
