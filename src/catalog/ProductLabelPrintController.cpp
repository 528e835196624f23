/*
 * Keeps the state of a label run: the products found, the queue with its copies, the fields to
 * print and the message for the user. Searches and scans fill the catalogue list, add() moves
 * products from there into the queue, and jobs() turns the queue into one label per copy for
 * printQueue(). State changes are announced through the one signal changed(), on which a view can
 * redraw itself whole. Printing ends in a callback, and until it arrives m_printing blocks a
 * second run.
 */
#include "ProductLabelPrintController.h"

#include "core/DisplayFormat.h"

#include "catalog/Code39.h"
#include "catalog/ProductLabelPrinter.h"
#include "core/TextFold.h"
#include "printing/NoPrinterOffer.h"
#include "printing/PrintSettings.h"
#include "printing/PrintSpooler.h"
#include "printing/PrintTypes.h"
#include "store/AppDatabase.h"
#include "ui/L10n.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Upper bound of the listed results. A product beyond it is not in m_catalog, which is one reason
// why consumeScanner() also asks the database.
constexpr int kCatalogLimit = 120;

// The first match in list order wins. The caller folds the code beforehand; only the item's SKU is
// folded here, so passing an unfolded code would miss matches.
std::optional<CatalogItem> exactSku(const QList<CatalogItem>& items, const QString& foldedCode)
{
    for (const CatalogItem& item : items) {
        if (foldCaseAndAccents(item.sku) == foldedCode)
            return item;
    }
    return std::nullopt;
}

// An empty SKU counts as blank too, since the loop then finds nothing to object to.
bool blankSku(const QString& sku)
{
    for (const QChar c : sku) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

} // namespace

ProductLabelPrintController::ProductLabelPrintController(QObject* parent)
    : QObject(parent)
{
    // A new printer or paper reaches the views by the same signal as the queue, so the destination
    // shown stays current.
    connect(&PrintSettings::shared(), &PrintSettings::changed, this, &ProductLabelPrintController::changed);
}

QString ProductLabelPrintController::printerName() const
{
    const QString name = PrintSettings::shared().labelPrinter();
    return name.isEmpty() ? L10n::t(QStringLiteral("labels.systemPrinter")) : name;
}

int ProductLabelPrintController::totalLabels() const
{
    int total = 0;
    for (const LabelQueueItem& entry : m_queue)
        total += entry.copies;
    return total;
}

bool ProductLabelPrintController::canPrint() const
{
    return !m_queue.isEmpty() && !m_printing && (showName || showSKU || showPrice || showBarcode);
}

// Falls back in steps: the selected product while it is still queued, then the first in the queue,
// then the first search result. A selection whose product was removed needs no cleaning up for
// that reason.
std::optional<CatalogItem> ProductLabelPrintController::previewItem() const
{
    if (m_selectedPreviewId) {
        for (const LabelQueueItem& entry : m_queue) {
            if (entry.id == *m_selectedPreviewId)
                return entry.item;
        }
    }
    if (!m_queue.isEmpty())
        return m_queue.first().item;
    if (!m_catalog.isEmpty())
        return m_catalog.first();
    return std::nullopt;
}

int ProductLabelPrintController::missingSKUCount() const
{
    return int(std::count_if(m_queue.cbegin(), m_queue.cend(),
                             [](const LabelQueueItem& entry) { return blankSku(entry.item.sku); }));
}

QString ProductLabelPrintController::labelCount(int total)
{
    return L10n::count(QStringLiteral("lbl.count"), total);
}

void ProductLabelPrintController::reloadCatalog()
{
    m_catalog = AppDatabase::shared().searchCatalog(m_query, kCatalogLimit);
    Q_EMIT changed();
}

void ProductLabelPrintController::setQuery(const QString& query)
{
    m_query = query;
    reloadCatalog();
}

// A product already queued gets more copies and keeps its place and the item stored at first. The
// sum stops at 99: 95 copies plus a default of 10 give 99. The product also becomes the preview,
// and an older message is dropped.
void ProductLabelPrintController::add(const CatalogItem& item)
{
    auto found = std::find_if(m_queue.begin(), m_queue.end(),
                              [&](const LabelQueueItem& entry) { return entry.id == item.variationId; });
    if (found != m_queue.end())
        found->copies = std::min(found->copies + m_copiesDefault, 99);
    else
        m_queue.append(LabelQueueItem{item.variationId, item, m_copiesDefault});
    m_selectedPreviewId = item.variationId;
    m_banner.reset();
    Q_EMIT changed();
}

void ProductLabelPrintController::addVisible()
{
    // A list of its own, so the loop does not depend on m_catalog while add() signals listeners
    // after every product. The last one added ends up as the preview.
    const QList<CatalogItem> visible = m_catalog.mid(0, 40);
    for (const CatalogItem& item : visible)
        add(item);
}

void ProductLabelPrintController::consumeScanner()
{
    const QString code = m_query.trimmed();
    if (code.isEmpty())
        return;
    // Three lookups, the cheapest first: the results already listed, the database with the code as
    // typed, then the database with the folded code. All three compare against the same folded
    // code.
    const QString folded = foldCaseAndAccents(code);
    std::optional<CatalogItem> found = exactSku(m_catalog, folded);
    if (!found)
        found = exactSku(AppDatabase::shared().searchCatalog(code, 20), folded);
    // The local search tells accented letters apart; a code typed with
    // accents also finds the SKU written without them.
    const QString plain = foldCaseAndAccents(code);
    // Asked again only if folding removed more than case. "CAFÉ-1" folds to "cafe-1" but only
    // case-folds to "café-1", so it gets the second search; "ABC-1" does not.
    if (!found && plain != code.toCaseFolded())
        found = exactSku(AppDatabase::shared().searchCatalog(plain, 20), folded);
    if (found) {
        add(*found);
        m_query.clear();
        reloadCatalog();
        // Set after add(), which clears the banner. reloadCatalog() has already signalled by then,
        // so changed() is sent once more to show the message.
        m_banner = L10n::t(QStringLiteral("labels.added")).arg(found->name);
        m_bannerOK = true;
        Q_EMIT changed();
        return;
    }
    // No SKU matched: a single result is taken as the one meant. With none or several, the query
    // and the queue stay as they are.
    if (m_catalog.size() == 1) {
        add(m_catalog.first());
        m_query.clear();
        reloadCatalog();
    }
}

void ProductLabelPrintController::setCopies(qint64 id, int copies)
{
    for (LabelQueueItem& entry : m_queue) {
        if (entry.id == id)
            entry.copies = std::clamp(copies, 1, 99);
    }
    Q_EMIT changed();
}

void ProductLabelPrintController::setCopiesDefault(int copies)
{
    m_copiesDefault = std::clamp(copies, 1, 50);
    Q_EMIT changed();
}

void ProductLabelPrintController::remove(qint64 id)
{
    // The preview selection is left alone; previewItem() copes with an id that is no longer
    // queued.
    m_queue.removeIf([id](const LabelQueueItem& entry) { return entry.id == id; });
    Q_EMIT changed();
}

void ProductLabelPrintController::clearQueue()
{
    m_queue.clear();
    m_selectedPreviewId.reset();
    Q_EMIT changed();
}

void ProductLabelPrintController::setPreview(qint64 id)
{
    m_selectedPreviewId = id;
    Q_EMIT changed();
}

// One setter for all four flags: the member pointer names the flag, and listeners hear of the
// change as they would not if the public member were written directly.
void ProductLabelPrintController::setField(bool ProductLabelPrintController::*field, bool on)
{
    this->*field = on;
    Q_EMIT changed();
}

QList<ProductLabelPaperView::Job> ProductLabelPrintController::jobs() const
{
    QList<ProductLabelPaperView::Job> out;
    out.reserve(totalLabels());
    for (const LabelQueueItem& entry : m_queue) {
        // Built once per queue entry and then repeated, so copies are identical and adjacent:
        // entries of 3 and 2 copies give five jobs, the first three alike. The placeholder stands
        // in for an empty SKU only.
        const ProductLabelPaperView::Job job{
            entry.item.name,
            entry.item.sku.isEmpty() ? QStringLiteral("SIN-SKU") : entry.item.sku,
            DisplayFormat::money(entry.item.price),
            Code39::payload(entry.item),
            showName,
            showSKU,
            showPrice,
            showBarcode,
        };
        for (int copy = 0; copy < entry.copies; ++copy)
            out.append(job);
    }
    return out;
}

void ProductLabelPrintController::printQueue(QWidget* progressParent)
{
    if (!canPrint()) {
        m_banner = L10n::t(QStringLiteral("labels.pickFields"));
        m_bannerOK = false;
        Q_EMIT changed();
        return;
    }
    m_printing = true;
    m_banner.reset();
    Q_EMIT changed();
    // Labels, paper and printer are fixed here, before the event loop turns, so later edits of the
    // queue or the settings do not reach this run.
    const QList<ProductLabelPaperView::Job> labels = jobs();
    const PrintPaperKind paper = PrintSettings::shared().labelPaper();
    const QString printer = PrintSettings::shared().labelPrinter();
    // The print callback may come after the page is closed. The guarded pointers turn null then,
    // so neither a dead controller nor a dead parent widget is used.
    const QPointer<ProductLabelPrintController> self(this);
    const QPointer<QWidget> parent(progressParent);
    // A turn of the event loop first, so the button shows "Imprimiendo…".
    QTimer::singleShot(0, this, [self, parent, labels, paper, printer] {
        ProductLabelPrinter::run(labels, paper, printer, [self, count = labels.size(), printer](const PrintOutcome& outcome) {
            if (!self)
                return;
            self->m_printing = false;
            const bool ok = outcome.printed;
            // Looked up after the run, and used only to choose the message for a failure that
            // brought no text of its own.
            const bool noPrinter = !PrintSpooler::anyQueue();
            if (ok && !outcome.message.isEmpty()) {
                // Saved as a PDF: where it went, as every such print says.
                self->m_banner = outcome.message;
                self->m_bannerOK = true;
            } else if (ok) {
                const QString to = printer.isEmpty() ? L10n::t(QStringLiteral("labels.theSystem")) : printer;
                self->m_banner = L10n::t(QStringLiteral("labels.sent")).arg(QString::number(count), to);
                self->m_bannerOK = true;
            } else {
                // Why, when the spooler or the PDF said; without any
                // printer, where one is set up.
                self->m_banner = !outcome.message.isEmpty() ? outcome.message
                                 : noPrinter                ? NoPrinterOffer::whereToSetAPrinter()
                                                            : L10n::t(QStringLiteral("labels.dialogFailed"));
                self->m_bannerOK = false;
            }
            // The view is brought up to date first, so whoever handles printed() finds the banner
            // and the print button in their final state.
            Q_EMIT self->changed();
            Q_EMIT self->printed(ok);
        }, parent.data());
    });
}
