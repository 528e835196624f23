/*
 * Prints HTML documents one at a time through a single queue object on the application's thread. A
 * job has its pictures and style sheets embedded, is loaded as a page, made into a PDF and then
 * handed to the spooler in one or more runs. Each step starts the next from a callback, so the
 * job's state sits in members that belong to the one running job. A PDF of several pages goes back
 * to the load step with a smaller zoom. Every ending, good or bad, passes through finish, which
 * cleans up, reports and starts the next job.
 */
#include "HTMLPrintJob.h"

#include "PrintSettings.h"
#include "NoPrinterOffer.h"
#include "PrintSpooler.h"
#include "PrintResources.h"
#include "PrintingLogging.h"
#include "backend/AuthSession.h"
#include "PrivatePrintFolder.h"
#include "HtmlPdfEngine.h"
#include "ui/L10n.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QQueue>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

#include <QCoro/QCoroTask>

namespace {

constexpr double kRenderWidthPx = 794.0;
constexpr int kSettleMs = 450;
// Counts layouts, the first included: the fourth PDF is printed as it is, even if it still has
// several pages.
constexpr int kMaxFitPasses = 4;
// setHtml goes through a data: address, which Chromium caps near 2 MB.
constexpr qsizetype kInlineHtmlLimit = 1'500'000;

struct Request {
    QString html;
    QString title;
    PrintRole role = PrintRole::invoice;
    HTMLPrintJob::Done done;
};

// Holds one running job and the jobs waiting behind it. Steps that come back later compare the job
// number or the page pointer first, so a late answer can't touch a newer job or pass.
class PrintQueue : public QObject {
public:
    static PrintQueue& instance()
    {
        // Made on first use, which may be on any thread, then moved to the application's thread,
        // where its queued calls and timers run. It is never deleted.
        static PrintQueue* queue = [] {
            auto* q = new PrintQueue();
            if (QCoreApplication::instance()) {
                q->moveToThread(QCoreApplication::instance()->thread());
            }
            return q;
        }();
        return *queue;
    }

    void enqueue(Request request)
    {
        m_pending.enqueue(std::move(request));
        startNext();
    }

    HTMLPrintJob::PanelHandler panel;

private:
    PrintQueue() = default;

    void startNext()
    {
        if (m_busy || m_pending.isEmpty()) {
            return;
        }
        // From here on each way out of the job must reach finish, which alone clears the flag;
        // without it the waiting jobs would never start.
        m_busy = true;
        m_current = m_pending.dequeue();
        m_paper = PrintSettings::shared().paper(m_current.role);
        m_margin = HTMLPrintJob::marginPoints(m_paper);
        const QSizeF size = paperSize(m_paper);
        // Zoom that fits 794 px into the width between the margins, with points turned into px by
        // 96/72. A sheet 595 points wide with margins of 18 leaves 559 points, or 745.3 px, so the
        // zoom is about 0.939.
        m_zoom = (size.width() - 2 * m_margin) * 96.0 / 72.0 / kRenderWidthPx;
        m_pass = 0;
        m_folder = privatePrintFolder();
        if (m_folder.isEmpty()) {
            finish(false, L10n::t(QStringLiteral("print.folderFailed")));
            return;
        }
        // The page loads nothing itself: its pictures and style sheets are
        // fetched here first and written into it.
        const quint64 job = ++m_jobNumber;
        QCoro::connect(PrintResources::embed(m_current.html, AuthSession::storedToken()), this,
                       [this, job](const QString& html) {
                           if (job != m_jobNumber || !m_busy) {
                               return;
                           }
                           m_current.html = html;
                           load();
                       });
    }

    // The document, with rules that lay it out 794 px wide, scaled onto the
    // paper, with the role's margins. They come last so they win.
    QString pageHtml() const
    {
        const QSizeF mm = paperSizeMillimetres(m_paper);
        const double marginMm = m_margin * 25.4 / 72.0;
        return m_current.html
            + QStringLiteral("<style id=\"orbelpos-print-fit\">@page { size: %1mm %2mm; margin: %3mm; } "
                             "html { zoom: %4; }</style>")
                  .arg(mm.width())
                  .arg(mm.height())
                  .arg(marginMm, 0, 'f', 3)
                  .arg(m_zoom, 0, 'f', 6);
    }

    // The page goes from the event loop: this may run inside one of its callbacks.
    void dropPage()
    {
        if (m_page) {
            // m_page is null at once, so late callbacks of the old page no longer match it, while
            // the page itself lives until the timer has fired.
            QTimer::singleShot(0, [page = std::shared_ptr<HtmlPdfPage>(m_page.release())] {});
        }
    }

    void load()
    {
        dropPage();
        removeFile(m_htmlFile);
        HtmlPdfEngine* engine = HtmlPdfEngine::instance();
        if (!engine) {
            finish(false, L10n::t(QStringLiteral("print.documentNotReady")) + QLatin1Char(' ') + HtmlPdfEngine::unavailableText());
            return;
        }
        m_page.reset(engine->createPage());
        HtmlPdfPage* page = m_page.get();
        const auto loaded = [this, page](bool ok) {
            if (page != m_page.get()) {
                return;
            }
            if (!ok) {
                finish(false, L10n::t(QStringLiteral("print.documentNotReady")));
                return;
            }
            // A short pause lets fonts and images settle before the PDF.
            const quint64 job = m_jobNumber;
            // The job number stays the same across fit passes, so the page pointer is checked as
            // well.
            QTimer::singleShot(kSettleMs, this, [this, page, job] {
                if (job == m_jobNumber && page == m_page.get()) {
                    makePdf();
                }
            });
        };
        const QString html = pageHtml();
        if (html.size() <= kInlineHtmlLimit) {
            m_page->setHtml(html, loaded);
            return;
        }
        // Too big for an inline address: load it from our private folder.
        QTemporaryFile file(m_folder + QStringLiteral("/doc-XXXXXX.html"));
        // The page may still be reading the file after this function returns, so the temporary
        // file must not delete itself here. The next pass or finish removes it.
        file.setAutoRemove(false);
        if (!file.open() || file.write(html.toUtf8()) < 0 || !file.flush()) {
            finish(false, L10n::t(QStringLiteral("print.documentNotReady")));
            return;
        }
        m_htmlFile = file.fileName();
        file.close();
        m_page->loadFile(m_htmlFile, loaded);
    }

    void makePdf()
    {
        const QSizeF size = paperSize(m_paper);
        // Same paper and margins as in the page's own style rule. ExactMatch keeps the size as
        // given instead of snapping to a near standard one.
        const QPageLayout layout(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                 QPageLayout::Portrait, QMarginsF(m_margin, m_margin, m_margin, m_margin),
                                 QPageLayout::Point);
        HtmlPdfPage* page = m_page.get();
        // The page runs no callback once deleted.
        m_page->printToPdf(layout, [this, page](const QByteArray& pdf) {
            if (page == m_page.get()) {
                pdfReady(pdf);
            }
        });
    }

    void pdfReady(const QByteArray& pdf)
    {
        if (pdf.isEmpty()) {
            finish(false, L10n::t(QStringLiteral("print.documentNotMade")));
            return;
        }
        const int pages = pageCount(pdf);
        if (pages <= 0) {
            finish(false, L10n::t(QStringLiteral("print.documentNotMade")));
            return;
        }
        // The whole document goes onto one sheet: shrink and lay out again.
        if (pages > 1 && ++m_pass < kMaxFitPasses) {
            // Dividing by the page count assumes that the height shrinks with the zoom, and 0.98
            // leaves a little room. Three pages at 0.939 give 0.939 / 3 * 0.98, about 0.307.
            m_zoom = m_zoom / pages * 0.98;
            load();
            return;
        }
        QTemporaryFile file(m_folder + QStringLiteral("/job-XXXXXX.pdf"));
        file.setAutoRemove(false);
        if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) {
            finish(false, L10n::t(QStringLiteral("print.pdfNotSaved")));
            return;
        }
        m_pdfFile = file.fileName();
        file.close();

        const PrintSettings& settings = PrintSettings::shared();
        m_printer = settings.printer(m_current.role);
        const bool withPanel = m_current.role == PrintRole::invoice && settings.showInvoicePrintPanel();
        const int copies = settings.copies(m_current.role);
        m_runs.clear();
        if (withPanel) {
            // The panel comes up for every copy, one print after the other.
            for (int i = 0; i < copies; ++i) {
                m_runs.append({true, 1});
            }
        } else {
            // Without a panel a single run carries the copy count, so three copies are one call to
            // the spooler.
            m_runs.append({false, copies});
        }
        m_printedAny = false;
        nextRun();
    }

    // Takes one run off the list and is called again when that run has ended, until the list is
    // empty. A cancelled or refused copy doesn't stop the others: with three panels and the second
    // cancelled, the other two copies still go to the spooler, yet the job is reported as not
    // printed.
    void nextRun()
    {
        if (m_runs.isEmpty()) {
            // One copy refused or cancelled is no complete print.
            const bool printed = m_printedAny && m_lastError.isEmpty();
            // A document saved as a PDF tells where it went. A copy: finish
            // clears both.
            const QString message = printed ? m_savedAt : m_lastError;
            finish(printed, message);
            return;
        }
        const Run run = m_runs.takeFirst();
        if (!PrintSpooler::anyQueue()) {
            // With no printer at all, an empty print panel or a straight print
            // would go nowhere: the document is offered as a PDF instead, once
            // for all its copies.
            m_runs.clear();
            QString name = m_current.title;
            // A slash would be read as a folder in the file name: 12/5 becomes 12-5.
            name.replace(QLatin1Char('/'), QLatin1Char('-'));
            const QString target = NoPrinterOffer::choosePdfTarget(QApplication::activeWindow(), name + QStringLiteral(".pdf"));
            const QString error = target.isEmpty() ? NoPrinterOffer::whereToSetAPrinter()
                                                   : NoPrinterOffer::savePdfAs(m_pdfFile, target);
            if (error.isEmpty()) {
                m_printedAny = true;
                m_savedAt = NoPrinterOffer::savedAt(target);
            } else {
                m_lastError = error;
            }
            nextRun();
            return;
        }
        HTMLPrintJob::PanelChoice choice;
        choice.printerName = m_printer;
        choice.copies = run.copies;
        if (run.panel) {
            const bool accepted = panel ? panel(choice, m_current.title) : showSystemPanel(choice, m_paper);
            if (!accepted) {
                m_lastError = L10n::t(QStringLiteral("print.cancelled"));
                nextRun();
                return;
            }
        }
        QStringList args;
        // An empty or unknown name prints on the system's default printer.
        if (PrintSpooler::hasQueue(choice.printerName)) {
            args << QStringLiteral("-d") << choice.printerName;
        }
        const QSizeF roleMm = paperSizeMillimetres(m_paper);
        const QSizeF mm = choice.paperMillimetres.isValid() && !choice.paperMillimetres.isEmpty()
            ? choice.paperMillimetres
            : roleMm;
        args << QStringLiteral("-t") << m_current.title << QStringLiteral("-o")
             << QStringLiteral("media=Custom.%1x%2mm").arg(mm.width()).arg(mm.height());
        // The page was laid out for the role's paper: another sheet gets it scaled to fit.
        if (mm.toSize() != roleMm.toSize()) {
            args << QStringLiteral("-o") << QStringLiteral("fit-to-page");
        }
        // A fromPage of 0 leaves the range out and prints all pages. An end before the start is
        // raised to it: from 2 to 0 becomes 2-2.
        if (choice.fromPage > 0) {
            const int last = std::max(choice.fromPage, choice.toPage);
            args << QStringLiteral("-o") << QStringLiteral("page-ranges=%1-%2").arg(choice.fromPage).arg(last);
        }
        args << QStringLiteral("-n") << QString::number(std::clamp(choice.copies, 1, 999)) << m_pdfFile;
        PrintSpooler::submit(args, [this](bool accepted, const QString& error) {
            if (accepted) {
                m_printedAny = true;
            } else {
                m_lastError = error;
            }
            nextRun();
        });
    }

    // Fills the choice from the system print dialog and leaves it unchanged on cancel. The printer
    // object only carries settings into and out of the dialog; nothing is painted on it.
    static bool showSystemPanel(HTMLPrintJob::PanelChoice& choice, PrintPaperKind paper)
    {
        QPrinter printer;
        if (!choice.printerName.isEmpty()) {
            printer.setPrinterName(choice.printerName);
        }
        printer.setCopyCount(choice.copies);
        printer.setPageSize(QPageSize(paperSizeMillimetres(paper), QPageSize::Millimeter, QString(),
                                      QPageSize::FuzzyMatch));
        QPrintDialog dialog(&printer);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
        dialog.setMinMax(1, 1);
        // exec runs its own event loop, so new jobs can be enqueued meanwhile; m_busy keeps them
        // waiting.
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        choice.printerName = printer.printerName();
        choice.copies = printer.copyCount();
        if (printer.printRange() == QPrinter::PageRange) {
            choice.fromPage = printer.fromPage();
            choice.toPage = printer.toPage();
        }
        choice.paperMillimetres = printer.pageLayout().pageSize().size(QPageSize::Millimeter);
        return true;
    }

    static int pageCount(const QByteArray& pdf)
    {
        // The buffer is declared first so that it outlives the document that reads from it.
        QBuffer buffer;
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        if (document.status() != QPdfDocument::Status::Ready) {
            return 0;
        }
        return document.pageCount();
    }

    static void removeFile(QString& path)
    {
        if (!path.isEmpty()) {
            QFile::remove(path);
            path.clear();
        }
    }

    void finish(bool printed, const QString& message)
    {
        dropPage();
        removeFile(m_pdfFile);
        removeFile(m_htmlFile);
        // The request is moved out and the state reset before the callback runs: a callback that
        // opens a dialog spins the event loop, and the next job may then start and fill these
        // members.
        Request ended = std::move(m_current);
        m_current = {};
        m_lastError.clear();
        m_savedAt.clear();
        m_busy = false;
        if (!printed) {
            qCWarning(lcPrinting) << "print job ended without printing:" << ended.title << message;
        }
        if (ended.done) {
            ended.done(PrintOutcome{printed, message});
        }
        Q_EMIT HTMLPrintJob::events().jobFinished(ended.title, printed, message);
        // Next job from the event loop, so a long queue never nests.
        QTimer::singleShot(0, this, [this] { startNext(); });
    }

    struct Run {
        bool panel = false;
        int copies = 1;
    };

    QQueue<Request> m_pending;
    Request m_current;
    bool m_busy = false;
    // Goes up by one per started job; callbacks keep a copy to see whether their job is still the
    // running one.
    quint64 m_jobNumber = 0;
    std::unique_ptr<HtmlPdfPage> m_page;
    PrintPaperKind m_paper = PrintPaperKind::a4;
    double m_margin = 18;
    double m_zoom = 1;
    // PDFs of the current job that came out with more than one page.
    int m_pass = 0;
    QString m_folder;
    QString m_pdfFile;
    QString m_htmlFile;
    QString m_printer;
    QList<Run> m_runs;
    bool m_printedAny = false;
    // Reason of the latest failed or cancelled run. Any text here makes the whole job count as not
    // printed, even if other copies went through.
    QString m_lastError;
    QString m_savedAt;
};

} // namespace

void HTMLPrintJob::run(const QString& html, const QString& title, const QUrl& baseUrl, PrintRole role, Done done)
{
    Q_UNUSED(baseUrl)
    Request request{html, title, role, std::move(done)};
    PrintQueue& queue = PrintQueue::instance();
    // Queued even when called on the main thread, so run returns before the job starts and done is
    // never called from inside it.
    QMetaObject::invokeMethod(
        &queue, [request = std::move(request)]() mutable { PrintQueue::instance().enqueue(std::move(request)); },
        Qt::QueuedConnection);
}

void HTMLPrintJob::setPanelHandler(PanelHandler handler)
{
    // An empty handler brings the system dialog back, since the queue falls back to it.
    PrintQueue::instance().panel = std::move(handler);
}

HTMLPrintJob& HTMLPrintJob::events()
{
    static HTMLPrintJob* instance = [] {
        auto* events = new HTMLPrintJob();
        if (QCoreApplication::instance()) {
            events->moveToThread(QCoreApplication::instance()->thread());
        }
        return events;
    }();
    return *instance;
}

double HTMLPrintJob::marginPoints(PrintPaperKind paper)
{
    // The zoom, the style rule and the PDF layout all use this value. On a sheet 80 mm wide, about
    // 227 points, 6 leaves 215 points for the content, while 18 would leave 191.
    return (paper == PrintPaperKind::a4 || paper == PrintPaperKind::letter) ? 18.0 : 6.0;
}
