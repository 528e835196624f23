#pragma once

#include "catalog/ProductLabelPaperView.h"
#include "printing/PrintTypes.h"

#include <QStringList>

#include <functional>

enum class PrintPaperKind;
class QWidget;

// Prints labels, one per page at the label paper's size, through the
// system spooler (lp) without a print dialog. Main thread.
namespace ProductLabelPrinter {

inline constexpr char16_t kJobTitle[] = u"Etiquetas OrbelPos";

// Writes the labels as a PDF: each page the paper's size with 2 pt margins,
// landscape when the paper is at least as wide as tall, the label scaled to
// the printable width. `progress` is told after each page. False when the
// file could not be written or there is nothing to print.
bool writePdf(const QList<ProductLabelPaperView::Job>& jobs, QSizeF pageSize, const QString& path,
              const std::function<void(int done, int total)>& progress = {});

// The lp arguments for that file: the job title, the paper as a custom
// media size, and the printer only when a queue of that name exists.
QStringList lpArguments(PrintPaperKind paper, const QString& printerName, const QString& pdfPath);

// Renders the labels (with a progress dialog over `progressParent` when
// given) and hands them to lp; `done` gets printed when lp took the job or
// the PDF offered instead was saved (its message then says where), else why
// not when that is known. With no jobs it reports not printed at once.
void run(const QList<ProductLabelPaperView::Job>& jobs, PrintPaperKind paper, const QString& printerName,
         PrintDone done, QWidget* progressParent = nullptr);

} // namespace ProductLabelPrinter
