/*
 * Renders label jobs into one temporary PDF and hands it to the print spooler or, when the
 * computer has no print queue, lets the user save it. run() drives the sequence: it gets a private
 * folder, has writePdf() draw the pages, then either offers the file for saving or submits it with
 * the arguments from lpArguments(). The temporary file is removed after a failed write, after
 * saving, or once the spooler has answered. The outcome goes back through the callback, not a
 * return value.
 */
#include "ProductLabelPrinter.h"

#include "printing/NoPrinterOffer.h"
#include "printing/PrintSpooler.h"
#include "printing/PrintTypes.h"
#include "printing/PrivatePrintFolder.h"
#include "ui/L10n.h"
#include "ui/SheetPresenter.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QProgressDialog>
#include <QUuid>

#include <algorithm>

namespace ProductLabelPrinter {

namespace {

// In points, taken off each of the four sides.
constexpr qreal kMargin = 2;

} // namespace

bool writePdf(const QList<ProductLabelPaperView::Job>& jobs, QSizeF pageSize, const QString& path,
              const std::function<void(int done, int total)>& progress)
{
    // The margins use 4 points each way, so a page that is not larger has no printable area and
    // would give a scale of zero or less.
    if (jobs.isEmpty() || pageSize.width() <= 2 * kMargin || pageSize.height() <= 2 * kMargin)
        return false;
    const bool landscape = pageSize.width() >= pageSize.height();
    // QPageSize is always portrait; the orientation turns it back.
    const QSizeF portrait(std::min(pageSize.width(), pageSize.height()),
                          std::max(pageSize.width(), pageSize.height()));
    // A 200 x 100 label is described as 100 x 200 and turned to landscape. ExactMatch keeps Qt
    // from swapping the size for a similar standard one.
    const QPageLayout layout(QPageSize(portrait, QPageSize::Point, QString(), QPageSize::ExactMatch),
                             landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                             QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point);
    QPdfWriter writer(path);
    writer.setTitle(QString::fromUtf16(kJobTitle));
    writer.setCreator(QStringLiteral("OrbelPos"));
    // One device unit per point, so the label is drawn in its own measures.
    writer.setResolution(72);
    // Set before the painter begins, so that the first page already has the label's size.
    if (!writer.setPageLayout(layout))
        return false;
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    ProductLabelPaperView view(jobs, pageSize);
    const QRectF printable = layout.paintRect(QPageLayout::Point);
    // With a page of 200 x 100 the printable area is 196 x 96 and the scale 0.98. The height
    // becomes 98, so its last 2 points are clipped.
    const qreal scale = printable.width() / pageSize.width();
    const int total = view.pageCount();
    for (int page = 1; page <= total; ++page) {
        // The painter already begins on the first page. Asking for a new one there too would put a
        // blank label in front.
        if (page > 1 && !writer.newPage()) {
            painter.end();
            return false;
        }
        // draw() takes no page number, so the page has to be chosen by this call, and the
        // rectangle it returns is not needed.
        view.rectForPage(page);
        // Without the save and restore the scale would multiply from page to page.
        painter.save();
        // Fitted to the printable width; what falls below the printable
        // height is cut rather than spilling onto a page of its own.
        painter.setClipRect(QRectF(QPointF(0, 0), printable.size()));
        // Follows the clip, whose rectangle is measured in unscaled points.
        painter.scale(scale, scale);
        view.draw(painter);
        painter.restore();
        if (progress)
            progress(page, total);
    }
    // Ending the painter completes the file, so its result counts as part of the success.
    return painter.end();
}

QStringList lpArguments(PrintPaperKind paper, const QString& printerName, const QString& pdfPath)
{
    QStringList args;
    // An empty or unknown name prints on the system's default printer.
    if (PrintSpooler::hasQueue(printerName))
        args << QStringLiteral("-d") << printerName;
    // Paper of 50 x 25 mm gives "media=Custom.50x25mm". The numbers use a decimal point whatever
    // the system's language.
    const QSizeF mm = paperSizeMillimetres(paper);
    args << QStringLiteral("-t") << QString::fromUtf16(kJobTitle) << QStringLiteral("-o")
         << QStringLiteral("media=Custom.%1x%2mm").arg(mm.width()).arg(mm.height()) << pdfPath;
    return args;
}

void run(const QList<ProductLabelPaperView::Job>& jobs, PrintPaperKind paper, const QString& printerName,
         PrintDone done, QWidget* progressParent)
{
    // Holds its own copy of `done`, because the spooler's callback may call it after run() has
    // returned.
    const auto finish = [done](bool printed, const QString& message = {}) { done(PrintOutcome{printed, message}); };
    if (jobs.isEmpty()) {
        finish(false);
        return;
    }
    const QString folder = privatePrintFolder();
    if (folder.isEmpty()) {
        finish(false);
        return;
    }
    // The random part keeps the files of separate runs apart in the shared folder.
    const QString path =
        folder + QStringLiteral("/labels-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".pdf");

    std::unique_ptr<QProgressDialog> dialog;
    if (progressParent) {
        dialog = std::make_unique<QProgressDialog>(QStringLiteral("Preparando etiquetas…"), QString(), 0,
                                                   int(jobs.size()), progressParent);
        dialog->setWindowTitle(QString::fromUtf16(kJobTitle));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setCancelButton(nullptr);
        dialog->setMinimumDuration(400);
        SheetPresenter::present(dialog.get());
        dialog->setValue(0);
    }
    // Null when no parent was given, which is why each use checks it first.
    QProgressDialog* shown = dialog.get();
    // The writing blocks this thread. setValue() on a window-modal dialog also processes events,
    // which lets the dialog repaint meanwhile.
    const bool written = writePdf(jobs, paperSize(paper), path, [shown](int page, int) {
        if (shown)
            shown->setValue(page);
    });
    // A failed write can leave a partial file behind, so it is removed here too.
    if (!written) {
        QFile::remove(path);
        finish(false);
        return;
    }
    if (!PrintSpooler::anyQueue()) {
        // No printer on this computer: the labels as a PDF, where the user says.
        dialog.reset();
        // The dialog is already deleted and `shown` dangles, so this branch must not use it. An
        // empty target ends as not printed, with no message.
        const QString target = NoPrinterOffer::choosePdfTarget(progressParent, QString::fromUtf16(kJobTitle) + QStringLiteral(".pdf"));
        const QString failure = target.isEmpty() ? QString() : NoPrinterOffer::savePdfAs(path, target);
        QFile::remove(path);
        if (target.isEmpty())
            finish(false);
        else if (!failure.isEmpty())
            finish(false, failure);
        else
            finish(true, NoPrinterOffer::savedAt(target));
        return;
    }
    if (shown)
        shown->setLabelText(L10n::t(QStringLiteral("print.sending")));
    // The callback takes over the dialog, which the unique_ptr would otherwise delete on return.
    // The QPointer turns null if the parent destroys the dialog first.
    QPointer<QProgressDialog> waiting = dialog.release();
    PrintSpooler::submit(lpArguments(paper, printerName, path), [path, waiting, finish](bool accepted, const QString& error) {
        // The file has to last until the spooler answers, so it is removed here and not after
        // submit().
        QFile::remove(path);
        if (waiting)
            waiting->deleteLater();
        finish(accepted, error);
    });
}

} // namespace ProductLabelPrinter
