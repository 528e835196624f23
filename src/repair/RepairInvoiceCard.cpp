/*
 * Shows the invoices of one job as a column of rows, with a row for a sale still waiting to be
 * sent on top. No row is ever updated in place: a new job, a connection or outbox signal, or a
 * palette or direction change each end in rebuild(), which drops the rows and makes them again.
 * What to show comes from the controller, which holds the job and reads the invoice objects; the
 * code here only lays it out and signals when the card gains or loses its content.
 */
#include "RepairInvoiceCard.h"

#include "RepairCapsule.h"
#include "RepairInvoiceController.h"
#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "sync/SyncEngine.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

RepairInvoiceCard::RepairInvoiceCard(AppNav& nav, QWidget* parent)
    : QWidget(parent)
    , m_controller(new RepairInvoiceController(nav, this))
{
    setObjectName(QStringLiteral("repairInvoiceCard"));
    // Created before the signals are connected, because rebuild() works on this layout. The card
    // stays empty until a job is set or one of those signals arrives.
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    SyncEngine& sync = SyncEngine::shared();
    connect(&sync, &SyncEngine::isOnlineChanged, this, &RepairInvoiceCard::rebuild);
    connect(&sync, &SyncEngine::pendingOutboxChanged, this, &RepairInvoiceCard::rebuild);
}

// The controller must get the job first, since rebuild() reads it back from there.
void RepairInvoiceCard::setJob(const RepairJob& job)
{
    m_controller->setJob(job);
    rebuild();
}

void RepairInvoiceCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The rows take their colours and tinted symbols when they are made, so a new palette reaches
    // them only by making them again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange)
        rebuild();
}

// Asks the controller afresh, whereas m_shown holds just the last answer that was signalled.
bool RepairInvoiceCard::shouldShow() const
{
    return m_controller->shouldShow();
}

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain line is drawn in the foreground role, so this sets its colour from the palette.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

// Clears and refills the column. With a waiting sale and two invoices the order is: waiting row,
// divider, invoice 0, divider, invoice 1; dividers stand only between rows.
void RepairInvoiceCard::rebuild()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once (a clicked button may be the sender).
            w->hide();
            // New rows reuse the old names, such as "invoiceRow_0", so the old ones must leave the
            // tree now for a search by name to find the new. Deletion itself waits for the event
            // loop.
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands the layout item to the caller; deleting it leaves its widget alone.
        delete item;
    }
    const QList<QJsonObject> invoices = RepairInvoiceController::invoices(m_controller->job().raw);
    const bool pending = m_controller->hasPendingLocal();
    if (pending) {
        m_rows->addWidget(pendingRow());
        if (!invoices.isEmpty())
            m_rows->addWidget(divider(this));
    }
    for (int i = 0; i < invoices.size(); ++i) {
        if (i > 0)
            m_rows->addWidget(divider(this));
        m_rows->addWidget(invoiceRow(invoices.at(i), i));
    }
    const bool show = pending || !invoices.isEmpty();
    // Signals changes only. m_shown starts false, so a first job with nothing to show sends no
    // signal. It is stored before the signal, so a rebuild started by a listener compares with the
    // new value.
    if (show != m_shown) {
        m_shown = show;
        Q_EMIT visibilityWanted(show);
    }
}

QWidget* RepairInvoiceCard::pendingRow()
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("invoicePending"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 9, 0, 9);
    layout->setSpacing(10);
    const QColor orange = RepairCapsule::orange(OrbelSurface::isDark(this));
    layout->addWidget(RepairCapsule::symbol(QStringLiteral("clock.arrow.circlepath"), 18, orange, row));
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(RepairCapsule::text(L10n::t(QStringLiteral("rjd.localInvoice")), 1.0, true, false, row));
    // The text depends on the connection at this moment, which is why a connection change rebuilds
    // the card.
    auto* detail = RepairCapsule::text(RepairInvoiceController::pendingDetail(SyncEngine::shared().isOnline()), 0.9, false, true, row);
    detail->setObjectName(QStringLiteral("invoicePendingDetail"));
    column->addWidget(detail);
    layout->addLayout(column);
    layout->addStretch(1);
    return row;
}

// `index` serves only to give the row and its parts distinct object names.
QWidget* RepairInvoiceCard::invoiceRow(const QJsonObject& invoice, int index)
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("invoiceRow_%1").arg(index));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 9, 0, 9);
    layout->setSpacing(10);
    layout->addWidget(RepairCapsule::symbol(QStringLiteral("doc.text"), 18, OrbelSurface::accent(), row));
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = RepairCapsule::text(RepairInvoiceController::invoiceTitle(invoice), 1.0, true, false, row);
    title->setObjectName(QStringLiteral("invoiceTitle_%1").arg(index));
    column->addWidget(title);
    const QString status = RepairInvoiceController::paymentStatus(invoice);
    // Without a status the label is left out, so no blank line appears under the title.
    if (!status.isEmpty()) {
        auto* statusLabel = RepairCapsule::text(status, 0.9, false, true, row);
        statusLabel->setObjectName(QStringLiteral("invoiceStatus_%1").arg(index));
        column->addWidget(statusLabel);
    }
    layout->addLayout(column);
    layout->addStretch(1);
    layout->addWidget(RepairCapsule::text(DisplayFormat::dateText(JSONValue::toString(invoice.value(QStringLiteral("transaction_date"))).value_or(QString())), 0.9,
                                          false, true, row));
    // An invoice that names no sale gets no button, as there would be nothing to open.
    if (const std::optional<qint64> sale = RepairInvoiceController::saleId(invoice)) {
        auto* view = RepairCapsule::button(L10n::t(QStringLiteral("rjd.view")), RepairCapsule::accentText(OrbelSurface::isDark(this)),
                                           OrbelSurface::accentSoft(), row);
        view->setObjectName(QStringLiteral("invoiceView_%1").arg(index));
        // The id is captured by value because `sale` ends with this block, long before a click.
        connect(view, &QPushButton::clicked, m_controller, [this, id = *sale] { m_controller->openSale(id); });
        layout->addWidget(view);
    }
    return row;
}
