/*
 * Shows one sale as a printed-looking invoice, or an empty page when none is chosen, with buttons
 * to edit, pay, send and print. setDocument stores the detail record, the list's sale and the
 * token, and rebuild then draws everything afresh from those members. The actions follow one
 * pattern: set a busy flag, rebuild so the buttons show it, do the work, then clear the flag and
 * rebuild again. Messages go through m_banner, which the next rebuild draws. Since work may end
 * after the view is gone, callbacks and coroutines check a QPointer before touching members.
 */
#include "sales/InvoicePaperView.h"

#include "sales/InvoicePaperLook_p.h"

#include "SalesListModel.h"
#include "core/DisplayFormat.h"

#include "ui/AppNav.h"
#include "backend/APIClient.h"
#include "backend/AuthSession.h"
#include "core/JSONValue.h"
#include "core/StoredSaleChanges.h"
#include "sales/InvoiceEditView.h"
#include "sales/InvoicePrinter.h"
#include "sales/PaperLine.h"
#include "sales/InvoiceSendView.h"
#include "store/AppDatabase.h"
#include "sync/SyncEngine.h"
#include "ui/L10n.h"
#include "printing/InvoicePrintTemplate.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/ReadingDirection.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace invoicepaper;

// Builds the empty page once and keeps it for the view's life; the document page is made and
// thrown away by rebuild.
InvoicePaperView::InvoicePaperView(AuthSession& session, AppNav& nav, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_nav(nav)
{
    setObjectName(QStringLiteral("invoicePaperView"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_empty = new QWidget(m_stack);
    m_empty->setObjectName(QStringLiteral("invoiceEmpty"));
    auto* column = new QVBoxLayout(m_empty);
    column->setSpacing(12);
    column->addStretch(1);
    auto* icon = new QLabel(m_empty);
    icon->setAlignment(Qt::AlignCenter);
    icon->setObjectName(QStringLiteral("invoiceEmptyIcon"));
    icon->setPixmap(Icons::tinted(QStringLiteral("doc.richtext"), 40, OrbelSurface::secondaryText(OrbelSurface::isDark(this))));
    column->addWidget(icon);
    QLabel* title = plain(L10n::t(QStringLiteral("sales.pick")), m_empty, {}, 1.3, QFont::DemiBold);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    QLabel* hint = plain(L10n::t(QStringLiteral("sales.pickHint")), m_empty);
    hint->setObjectName(QStringLiteral("invoiceEmptyHint"));
    // A palette role rather than a fixed colour, so the text follows the palette without being
    // made again.
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setFixedWidth(280);
    // Centred by stretches, not by an alignment flag: a wrapped label placed
    // with one gets the height of its one-line hint and shows half its lines.
    auto* hintRow = new QHBoxLayout;
    hintRow->addStretch(1);
    hintRow->addWidget(hint);
    hintRow->addStretch(1);
    column->addLayout(hintRow);
    m_emptyStatus = plain(QString(), m_empty, {}, 0.85);
    m_emptyStatus->setObjectName(QStringLiteral("invoiceEmptyStatus"));
    m_emptyStatus->setForegroundRole(QPalette::PlaceholderText);
    m_emptyStatus->setAlignment(Qt::AlignCenter);
    column->addWidget(m_emptyStatus);
    column->addStretch(1);
    m_stack->addWidget(m_empty);

    // The template's last status feeds both the line on the empty page and the synced note in the
    // header, so a change there redraws either one.
    connect(&InvoicePrintTemplate::shared(), &InvoicePrintTemplate::lastStatusChanged, this, &InvoicePaperView::rebuild);
    // This must come last, as rebuild writes to m_emptyStatus and switches pages in m_stack.
    rebuild();
}

InvoicePaperView::~InvoicePaperView() = default;

// Replaces all three inputs together and redraws, so the page never mixes one sale's row with the
// previous sale's record.
void InvoicePaperView::setDocument(const std::optional<QJsonObject>& detail, const std::optional<InvoiceSale>& sale,
                                   const std::optional<QString>& token)
{
    // A message belongs to the sale it was about. Setting the same id again, as with a fresh copy
    // of the record, keeps it; another sale, or none on either side, drops it.
    if (!sale || !m_sale || sale->id != m_sale->id)
        m_banner.clear();
    m_detail = detail;
    m_sale = sale;
    m_token = token;
    rebuild();
}

// What the paper is drawn from: the detail record if there is one, otherwise the list's raw copy,
// otherwise an empty object.
QJsonObject InvoicePaperView::sourceRecord() const
{
    if (m_detail)
        return *m_detail;
    if (m_sale)
        return m_sale->raw;
    return {};
}

// What the actions work on. Unlike sourceRecord, it uses the detail only if its id matches the
// chosen sale and otherwise falls back to the list's copy, so an action is not given another
// sale's record. With no sale chosen it returns the detail as it is, possibly nothing.
std::optional<QJsonObject> InvoicePaperView::liveDetail() const
{
    if (!m_sale)
        return m_detail;
    if (m_detail && JSONValue::toInt(m_detail->value(QStringLiteral("id"))) == m_sale->id)
        return m_detail;
    return m_sale->raw;
}

// Shared by paidOf and the payment rows, so an entry listed as change is also the one left out of
// the paid sum.
bool InvoicePaperView::isReturnPayment(const QJsonObject& entry)
{
    return PaperLine::isReturnPayment(entry);
}

QString InvoicePaperView::prettyDate(const QString& raw)
{
    return DisplayFormat::dateText(raw);
}

// Adds up received payments only: entries of 50 and 20 with a return of 10 give 70. With no
// entries the sum is 0, which differs from the NaN of an unreadable one.
double InvoicePaperView::paidOf(const QJsonObject& record)
{
    double sum = 0;
    for (const QJsonObject& line : JSONValue::toArray(record.value(QStringLiteral("payment_lines")))) {
        if (!isReturnPayment(line))
            // One payment without a readable amount leaves the sum unknown.
            sum += JSONValue::toAmount(line.value(QStringLiteral("amount"))).value_or(qQNaN());
    }
    return sum;
}

QString InvoicePaperView::payLabel(const QString& payRaw)
{
    // The money only: a sale still to be sent says so in its own pill.
    return L10n::paymentState(payRaw, true);
}

// Quotation is tested before draft, so a record that is both reads as a quote. Anything that is
// neither is called final.
QString InvoicePaperView::statusLabel(const QJsonObject& record)
{
    if (JSONValue::toInt(record.value(QStringLiteral("is_quotation"))) == 1)
        return l10n("pos.quote");
    if (text(record, "status") == QLatin1String("draft"))
        return l10n("pos.draft");
    return l10n("paper.final");
}

// Looks for the payment state in order of preference: the record itself, the sale's paidState,
// then its paymentStatus. The last can hold sending states such as "queued", so it is used only
// when nothing better is known. Without a sale the result is empty.
QString InvoicePaperView::payRaw(const QJsonObject& source) const
{
    if (const auto status = JSONValue::textAt(source, "payment_status"))
        return *status;
    if (m_sale && !m_sale->paidState.isEmpty())
        return m_sale->paidState;
    return m_sale ? m_sale->paymentStatus : QString();
}

// Redraws only when the palette change really switched between light and dark, since the colours
// are worked out while the widgets are made.
void InvoicePaperView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && int(OrbelSurface::isDark(this)) != m_appliedDark)
        rebuild();
}

// Throws away the old document and makes a new one from the current members. Any change to a flag,
// the banner or the sale shows only after this runs.
void InvoicePaperView::rebuild()
{
    const Palette colors{OrbelSurface::isDark(this)};
    // Stored before setPalette below, which itself raises a palette change: changeEvent then finds
    // the same value and does not start another rebuild.
    m_appliedDark = int(colors.dark);
    QPalette p = palette();
    p.setColor(QPalette::Window, colors.window());
    setPalette(p);
    m_appliedDark = int(colors.dark);

    const QString status = InvoicePrintTemplate::shared().lastStatus();
    m_emptyStatus->setText(status);
    m_emptyStatus->setVisible(!status.isEmpty());
    if (m_document) {
        // Out of the tree at once (a redraw may come from one of its own
        // buttons, so the widget itself goes later).
        m_stack->removeWidget(m_document);
        // Hidden before losing its parent, because a widget without a parent is a window of its
        // own in Qt.
        m_document->hide();
        m_document->setParent(nullptr);
        m_document->deleteLater();
        // Cleared at once, so the return below cannot leave a pointer to a widget waiting to be
        // deleted.
        m_document = nullptr;
    }
    // Either one is enough to draw from: a list row without its detail, or a detail without a row.
    if (!m_sale && !m_detail) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    const QJsonObject source = sourceRecord();
    // Has to exist before buildHeader and buildPaper, which both make their cards as its children.
    m_document = new QWidget(m_stack);
    m_document->setObjectName(QStringLiteral("invoiceDocument"));
    m_documentLayout = new QVBoxLayout(m_document);
    m_documentLayout->setContentsMargins(0, 0, 0, 0);
    m_documentLayout->setSpacing(0);
    m_documentLayout->addWidget(buildHeader(source));
    // The banner sits between the header and the scroll area, so it stays in sight while the paper
    // scrolls.
    if (!m_banner.isEmpty()) {
        const QColor bannerFill = OrbelSurface::withOpacity(kOrange, 0.18);
        QLabel* banner = plain(m_banner, m_document, readable(QColor(150, 90, 0), Contrast::over(bannerFill, colors.window())), 1.0,
                               QFont::DemiBold);
        banner->setObjectName(QStringLiteral("invoiceBanner"));
        banner->setWordWrap(true);
        banner->setStyleSheet(QStringLiteral("QLabel{background:%1;padding:8px 16px;}")
                                  .arg(bannerFill.name(QColor::HexArgb)));
        m_documentLayout->addWidget(banner);
    }
    auto* scroll = new QScrollArea(m_document);
    scroll->setObjectName(QStringLiteral("invoiceScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    holder->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 18, 16, 18);
    row->addStretch(1);
    QWidget* paper = buildPaper(source);
    paper->setMaximumWidth(860);
    // With stretch 100 against 1 on each side the paper takes nearly all the width until it
    // reaches 860; beyond that the two side stretches share the rest and keep it centred.
    row->addWidget(paper, 100, Qt::AlignTop);
    row->addStretch(1);
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    m_documentLayout->addWidget(scroll, 1);
    // A label aligns by its own text's direction: in an Arabic paper a Latin
    // name or an amount would sit on the other side from its Arabic heading.
    // The document's labels keep the paper's reading side instead.
    for (QLabel* label : m_document->findChildren<QLabel*>()) {
        // Only the horizontal part is compared, so a cell set to right and top still counts as
        // right. Centred labels match neither case and are left alone.
        const Qt::Alignment side = label->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute);
        if (side == Qt::AlignLeft)
            ReadingDirection::keepLeading(label);
        else if (side == Qt::AlignRight)
            ReadingDirection::keepTrailing(label);
    }
    // Added only when complete, and after the label pass, so the page comes up already aligned.
    m_stack->addWidget(m_document);
    m_stack->setCurrentWidget(m_document);
}

// Makes the bar above the paper: icon, kind and number, payment pill, synced note and the action
// buttons. It is rebuilt with the document, so the buttons always reflect the flags of that
// moment.
QWidget* InvoicePaperView::buildHeader(const QJsonObject& source)
{
    const Palette colors{OrbelSurface::isDark(this)};
    const bool repair = text(source, "sub_type") == QLatin1String("repair");
    QWidget* bar = card(m_document, QStringLiteral("invoiceHeader"), colors.panel(0.58, 0.72), 0);
    // The header lies on the window rather than on the paper, so its contrasts are measured over
    // the window colour.
    const QColor headerGround = Contrast::over(colors.panel(0.58, 0.72), colors.window());
    // Appended to the style the card already has; setting the border alone would replace that
    // style.
    bar->setStyleSheet(bar->styleSheet() + QStringLiteral("#invoiceHeader{border-bottom:1px solid %1;}").arg(colors.border().name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* tile = new QLabel(bar);
    tile->setFixedSize(38, 38);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:%1;border-radius:9px;").arg(OrbelSurface::accentSoft().name(QColor::HexArgb)));
    tile->setPixmap(Icons::tinted(repair ? QStringLiteral("wrench.and.screwdriver.fill") : QStringLiteral("doc.text.fill"), 15,
                                  readable(OrbelSurface::accent(), Contrast::over(OrbelSurface::accentSoft(), headerGround),
                                           Contrast::kLarge + 0.3),
                                  devicePixelRatioF()));
    row->addWidget(tile);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* kind = plain(l10n(repair ? "paper.kindRepair" : "paper.kindSale"), bar, colors.secondary(), 0.85);
    kind->setObjectName(QStringLiteral("invoiceKind"));
    titles->addWidget(kind);
    QString invoice = JSONValue::textAt(source, "invoice_no").value_or(m_sale ? m_sale->invoiceNo : QStringLiteral("\u2014"));
    QLabel* number = plain(invoice, bar, {}, 1.3, QFont::DemiBold);
    number->setObjectName(QStringLiteral("invoiceNumber"));
    titles->addWidget(number);
    row->addLayout(titles);
    const QString raw = payRaw(source);
    // An empty state is worded by this view's own payLabel; any other uses the sales list's
    // wording, so the pill reads as the list does.
    row->addWidget(pill(raw.isEmpty() ? payLabel(raw) : SalesListModel::payLabel(raw), payPillColor(raw), bar, headerGround, QStringLiteral("invoicePayPill")), 0, Qt::AlignVCenter);
    row->addStretch(1);
    const QString status = InvoicePrintTemplate::shared().lastStatus();
    // Not said of a sale (or an edit of it) still waiting to be sent.
    static const QStringList waiting{QStringLiteral("queued"), QStringLiteral("failed"), QStringLiteral("rejected")};
    // The waiting states are looked up in the list's sale, so a document without a sale shows the
    // note whenever there is a status.
    if (!status.isEmpty() && !(m_sale && waiting.contains(m_sale->paymentStatus))) {
        QLabel* synced = plain(l10n("paper.synced"), bar, colors.secondary(), 0.8, QFont::Medium);
        synced->setObjectName(QStringLiteral("invoiceSynced"));
        synced->setToolTip(status);
        row->addWidget(synced);
    }
    m_actionsRow = new QHBoxLayout;
    m_actionsRow->setSpacing(6);
    row->addLayout(m_actionsRow);
    // Called once the row is part of the bar: buildActions asks the layout for its parent widget,
    // and there is none before that.
    buildActions();
    return bar;
}

namespace {

const QStringList kEditSales = {QStringLiteral("sell.update"), QStringLiteral("edit_sell"), QStringLiteral("update_sell")};
const QStringList kEditPaid = {QStringLiteral("edit_invoice"), QStringLiteral("edit_paid_invoice"),
                               QStringLiteral("edit_paid_invoices"), QStringLiteral("update_paid_invoice")};
const QStringList kRecordPayments = {QStringLiteral("sell.payments"), QStringLiteral("edit_pos_payment"),
                                     QStringLiteral("edit_invoice_payment")};

} // namespace

// Decides in one place which buttons appear and which can be pressed. Rights govern whether edit
// and pay are shown; the busy flags, the sale and its id govern whether buttons are enabled. Send
// and print are always shown.
InvoicePaperView::Actions InvoicePaperView::actions() const
{
    Actions a;
    const bool editSales = m_session.canAny(kEditSales);
    const std::optional<QJsonObject> live = liveDetail();
    // A paid sale is a paid invoice whether the list row or the record at
    // hand says so: either needs the paid-invoice right to be edited.
    const bool paid = (m_sale && m_sale->paymentStatus.toLower() == QLatin1String("paid"))
                      || (live && JSONValue::textAt(*live, "payment_status").value_or(QString()).toLower() == QLatin1String("paid"));
    // Editing an unpaid sale takes one right from kEditSales; a paid one takes a right from
    // kEditPaid as well.
    a.editShown = editSales && (!paid || m_session.canAny(kEditPaid));
    a.editEnabled = !m_openingInPOS && m_sale && m_sale->id >= 0;
    // The right to edit sales also brings the pay button, even without a payment right.
    a.payShown = m_session.canAny(kRecordPayments) || editSales;
    // Payments are saved against the server's sale: none without its id.
    a.payEnabled = m_sale && live.has_value() && m_sale->id >= 1;
    a.sendEnabled = !m_exporting && m_sale.has_value();
    a.printEnabled = !m_printing;
    return a;
}

// Fills the header's action row from actions(), with a busy bar in front while any job runs. The
// buttons are not updated later: a changed flag needs a rebuild.
void InvoicePaperView::buildActions()
{
    const Actions a = actions();
    QWidget* bar = m_actionsRow->parentWidget();
    if (m_printing || m_openingInPOS || m_exporting) {
        auto* busy = new QProgressBar(bar);
        busy->setObjectName(QStringLiteral("invoiceBusy"));
        // A range of 0 to 0 makes Qt show a moving bar with no set end.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(30, 6);
        m_actionsRow->addWidget(busy, 0, Qt::AlignVCenter);
    }
    // Each fill deep enough for its white label (white on the system blue or
    // green is 3 to 4:1).
    const auto button = [&](const char* name, const char* key, const char* symbol, const QColor& tint, bool enabled) {
        const QColor color = readable(tint, Qt::white);
        auto* b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setText(L10n::t(QLatin1String(key)));
        b->setIcon(Icons::tinted(QLatin1String(symbol), 13, Qt::white, devicePixelRatioF()));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setCursor(Qt::PointingHandCursor);
        b->setEnabled(enabled);
        b->setStyleSheet(QStringLiteral("QToolButton{background:%1;color:white;border:none;border-radius:8px;padding:5px 10px;font-weight:600;}"
                                        "QToolButton:disabled{background:%2;}")
                             .arg(color.name(), OrbelSurface::withOpacity(color, 0.4).name(QColor::HexArgb)));
        m_actionsRow->addWidget(b);
        return b;
    };
    if (a.editShown) {
        QToolButton* edit = button("invoiceEdit", "common.edit", "square.and.pencil", QColor(88, 86, 214), a.editEnabled);
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle.
        connect(edit, &QToolButton::clicked, this, [this] { openInPOS(); });
    }
    if (a.payShown) {
        QToolButton* pay = button("invoicePay", "common.pay", "plus.circle.fill", QColor(52, 168, 83), a.payEnabled);
        connect(pay, &QToolButton::clicked, this, [this] { openEditor(); });
    }
    QToolButton* send = button("invoiceSend", "common.send", "paperplane.fill", QColor(0, 122, 255), a.sendEnabled);
    connect(send, &QToolButton::clicked, this, &InvoicePaperView::openSend);
    QToolButton* printButton = button("invoicePrint", "common.print", "printer.fill", OrbelSurface::accent(), a.printEnabled);
    connect(printButton, &QToolButton::clicked, this, &InvoicePaperView::print);
}

// Starts one print job and shows its outcome in the banner. m_printing stays set from here until
// the callback, which disables the button through actions().
void InvoicePaperView::print()
{
    if (m_printing)
        return;
    m_printing = true;
    // Queued, since this runs from the click of a button that rebuild removes.
    QMetaObject::invokeMethod(this, &InvoicePaperView::rebuild, Qt::QueuedConnection);
    // The job may finish after the view is closed; the pointer is then null and the callback
    // leaves without touching anything.
    QPointer<InvoicePaperView> self(this);
    // The pipeline reports every job's end, printed, replaced or refused;
    // one that ends without paper says why on this pane, as the counter does.
    const QString invoice = m_sale ? m_sale->invoiceNo : QString();
    // The invoice number is captured by value, so the message names the sale that was printed even
    // if another has been chosen meanwhile.
    InvoicePrinter::printSmart(liveDetail(), m_sale, [self, invoice](const PrintOutcome& outcome) {
        if (!self)
            return;
        self->m_printing = false;
        if (!outcome.printed)
            self->m_banner = L10n::t(QStringLiteral("pos.msg.notPrinted")).arg(invoice, outcome.message).trimmed();
        else if (!outcome.message.isEmpty())
            self->m_banner = outcome.message; // saved as a PDF: where it went
        // The flag and the banner are set before this, so the one redraw brings the button back
        // and shows the message together.
        QMetaObject::invokeMethod(self, &InvoicePaperView::rebuild, Qt::QueuedConnection);
    });
}

// Opens the payment editor on a record that states its payments, reading the sale from the server
// first when the one at hand does not.
QCoro::Task<> InvoicePaperView::openEditor()
{
    std::optional<QJsonObject> live = liveDetail();
    // Payments need a saved sale, so an id below 1 stops here, as does an opening already under
    // way.
    if (!m_sale || !live || m_sale->id < 1 || m_openingInPOS)
        co_return;
    // A list's copy does not say which payments the sale holds: the editor
    // works on the sale read whole, never on a guess of what was paid.
    if (!live->contains(QStringLiteral("payment_lines")) && !live->contains(QStringLiteral("payments"))) {
        // Reading needs both a token and a connection. Without them the reason goes in the banner
        // and no editor opens.
        if (!m_token || !SyncEngine::shared().isOnline()) {
            m_banner = QStringLiteral("Los pagos de esta factura no están en este equipo: conéctate para registrar un pago.");
            rebuild();
            co_return;
        }
        // The same flag serves openInPOS, so while the sale is being read neither action can start
        // a second time.
        m_openingInPOS = true;
        rebuild();
        QPointer<InvoicePaperView> self(this);
        const QString path = QStringLiteral("sell/") + QString::number(m_sale->id);
        const QString token = *m_token;
        QJsonObject read;
        // Any failure leaves the read record empty, and the check for payment_lines after the wait
        // turns that into a message.
        try {
            const QJsonObject reply = co_await APIClient::shared().getJSON(path, {}, token);
            read = StoredSaleChanges::saleOfReply(reply);
        } catch (...) {
        }
        // The view may have been destroyed during the wait, so no member may be touched before
        // this test.
        if (!self)
            co_return;
        // Cleared before both ways out, so a failed read does not leave the buttons disabled.
        m_openingInPOS = false;
        if (!read.contains(QStringLiteral("payment_lines"))) {
            m_banner = QStringLiteral("No se pudo leer la factura en el servidor: vuelve a intentarlo.");
            rebuild();
            co_return;
        }
        // From here on the record is the one read whole, filled in by the database with the sale's
        // number, contact and total.
        live = AppDatabase::shared().hydrateInvoicePayload(read, m_sale->invoiceNo, m_sale->contactName, m_sale->total);
        rebuild();
    }
    // The editor is a child of the window, not of this view's document, so rebuilding the paper
    // does not close it; it deletes itself when closed.
    auto* editor = new InvoiceEditView(*m_sale, *live, m_token, m_session, window());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<InvoicePaperView> self(this);
    // A queued save leaves a note in the banner, and any other clears the old message. The record
    // is passed on through this view's own signal before the redraw.
    connect(editor, &InvoiceEditView::saved, this, [this](const QJsonObject& record, bool queued) {
        m_banner = queued ? l10n("paper.queued") : QString();
        Q_EMIT saved(record);
        rebuild();
    });
    editor->show();
}

// Opens the send sheet for the chosen sale with the record from liveDetail, which may be only the
// list's copy.
void InvoicePaperView::openSend()
{
    if (!m_sale || m_exporting)
        return;
    auto* sheet = new InvoiceSendView(*m_sale, liveDetail(), m_token, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
}

// Hands the sale to the point of sale for editing. A record lacking lines or payments is read from
// the server when possible; otherwise, or if reading fails, the one at hand is used.
QCoro::Task<> InvoicePaperView::openInPOS()
{
    if (!m_sale || m_sale->id < 1 || m_openingInPOS)
        co_return;
    m_openingInPOS = true;
    rebuild();
    // A copy, because setDocument may put another sale in m_sale during the wait, and the hand-off
    // must stay with the one that was clicked.
    const InvoiceSale sale = *m_sale;
    QJsonObject working = liveDetail().value_or(sale.raw);
    QPointer<InvoicePaperView> self(this);
    // A list's copy without its lines or its payments is read whole first:
    // the edit goes back over every payment the sale holds.
    const bool whole = !(JSONValue::toArray(working.value(QStringLiteral("sell_lines"))).isEmpty()
                         && JSONValue::toArray(working.value(QStringLiteral("products"))).isEmpty())
                       && (working.contains(QStringLiteral("payment_lines")) || working.contains(QStringLiteral("payments")));
    // A record is whole when it has lines, under "sell_lines" or "products", and a payments key.
    // Only the key's presence counts there, so a sale with an empty payment list needs no read.
    if (!whole && m_token && SyncEngine::shared().isOnline()) {
        try {
            const QString path = QStringLiteral("sell/") + QString::number(sale.id);
            const QString token = *m_token;
            const QJsonObject reply = co_await APIClient::shared().getJSON(path, {}, token);
            const QJsonValue data = reply.value(QStringLiteral("data"));
            const QList<QJsonObject> list = JSONValue::toArray(data);
            // Accepts three shapes of reply: the sale as an object under "data", a list there
            // whose first entry is taken, or the sale as the reply itself.
            working = data.isObject() ? data.toObject() : !list.isEmpty() ? list.first() : reply;
        } catch (...) {
            // The hand-off goes on with the record at hand.
        }
        if (!self)
            co_return;
    }
    const QJsonObject record = AppDatabase::shared().hydrateInvoicePayload(working, sale.invoiceNo, sale.contactName, sale.total);
    // The test is made on the completed record, so lines that the database filled in count too.
    // Without any there is nothing to edit and the view stays where it is.
    if (!JSONValue::toArray(record.value(QStringLiteral("sell_lines"))).isEmpty())
        m_nav.editSaleInPOS(sale.id, record);
    // Reached with or without a hand-off, and after a failed read as well, so the buttons come
    // back each time.
    m_openingInPOS = false;
    rebuild();
}
