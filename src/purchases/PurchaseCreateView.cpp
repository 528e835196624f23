/*
 * Builds the purchase editor's widgets once and then keeps them in step with a
 * PurchaseEditorModel. The model's signals run the sync methods, which copy its state into labels
 * and fields and rebuild the supplier, product and payment rows; handlers on those widgets call
 * the model back. Width takes the same road: resizeEvent hands it to the model, whose signal runs
 * applyWidth to rearrange what is already there. The widgets must exist before the first sync, and
 * start() has to follow construction to load the data.
 */
#include "purchases/PurchaseCreateView.h"
#include "ui/L10n.h"
#include "purchases/PurchaseCreateView_p.h"

#include "core/DisplayFormat.h"

#include "backend/AuthSession.h"
#include "contacts/ContactEditorSheet.h"
#include "photos/MobilePhotoBridge.h"
#include "photos/MobilePhotoUploadPanel.h"
#include "purchases/PurchaseEditorModel.h"
#include "purchases/PurchaseLineCards.h"
#include "purchases/PurchaseLinesModel.h"
#include "purchases/PurchaseLook.h"
#include "purchases/PurchaseText.h"
#include "sync/SyncEngine.h"
#include "ui/InputGuard.h"
#include "ui/ChildConnections.h"
#include "ui/Icons.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

using PurchaseLook::label;
using purchase_create_view::bindNumber;
using purchase_create_view::secondary;
using purchase_create_view::setNumberText;

} // namespace


// The cards are built first, then the signals are connected, then each sync runs once by hand.
// That order matters because the sync methods use the widget pointers mostly without a null check.
PurchaseCreateView::PurchaseCreateView(AuthSession& session, std::optional<QJsonObject> editingPurchase, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_model(std::make_unique<PurchaseEditorModel>(std::move(editingPurchase)))
{
    setObjectName(QStringLiteral("purchaseEditor"));
    InputGuard::markHoldsInput(this);
    // A plain child widget does not paint its own background, so the purchases screen underneath
    // would show through the gaps between the cards.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, PurchaseLook::windowBackground(OrbelSurface::isDark(this)));
    setPalette(palette);
    m_model->setToken(session.accessToken());
    // The lines model keeps working on *m_model and is a child of this widget, so its lifetime is
    // tied to the view and not to the editor model.
    m_lines = new PurchaseLinesModel(*m_model, this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("purchaseEditorScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("purchaseEditorContent"));
    m_column = new QVBoxLayout(content);
    m_error = label(QString(), content);
    m_error->setObjectName(QStringLiteral("purchaseEditorError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("QLabel{color:rgb(220,53,69);background:rgba(220,53,69,0.08);border-radius:10px;"
                                          "padding:12px;}"));
    m_column->addWidget(m_error);
    m_column->addWidget(buildSupplierCard(content));
    m_column->addWidget(buildProductsCard(content));
    // A QBoxLayout rather than a QHBoxLayout, so that applyWidth can flip its direction without
    // moving the two cards to another layout.
    m_pair = new QBoxLayout(QBoxLayout::LeftToRight);
    m_pair->addWidget(buildTotalsCard(content), 1, Qt::AlignTop);
    m_pair->addWidget(buildShippingCard(content), 1, Qt::AlignTop);
    m_column->addLayout(m_pair);
    m_column->addWidget(buildPaymentsCard(content));
    // Photos and PDFs sent from a phone, filed under this editor's session;
    // a save binds them to the purchase.
    m_photoPanel = new MobilePhotoUploadPanel(MobilePhotoBridge::shared(), m_model->attachmentSessionID(),
                                              QStringLiteral("purchase"), true, content);
    m_column->addWidget(m_photoPanel);
    // Spare height collects below the last card instead of stretching the cards apart.
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    root->addWidget(m_scroll, 1);

    PurchaseEditorModel* model = m_model.get();
    connect(model, &PurchaseEditorModel::totalsChanged, this, &PurchaseCreateView::syncTotals);
    connect(model, &PurchaseEditorModel::fieldsChanged, this, &PurchaseCreateView::syncFields);
    connect(model, &PurchaseEditorModel::branchesChanged, this, &PurchaseCreateView::syncBranches);
    connect(model, &PurchaseEditorModel::supplierChanged, this, &PurchaseCreateView::syncSupplier);
    connect(model, &PurchaseEditorModel::suppliersChanged, this, &PurchaseCreateView::syncSuppliers);
    connect(model, &PurchaseEditorModel::catalogChanged, this, &PurchaseCreateView::syncCatalog);
    connect(model, &PurchaseEditorModel::paysChanged, this, &PurchaseCreateView::syncPays);
    // Busy and error states both show in the header's save button and the error label, so one
    // method serves the two signals.
    connect(model, &PurchaseEditorModel::busyChanged, this, &PurchaseCreateView::syncHeader);
    connect(model, &PurchaseEditorModel::errorChanged, this, &PurchaseCreateView::syncHeader);
    connect(model, &PurchaseEditorModel::supplierSheetChanged, this, &PurchaseCreateView::syncSheet);
    connect(model, &PurchaseEditorModel::canvasWidthChanged, this, &PurchaseCreateView::applyWidth);
    // These three only need the area's visibility and heights worked out again; the row contents
    // reach the views through m_lines.
    connect(model, &PurchaseEditorModel::lineInserted, this, &PurchaseCreateView::syncLinesArea);
    connect(model, &PurchaseEditorModel::lineRemoved, this, &PurchaseCreateView::syncLinesArea);
    connect(model, &PurchaseEditorModel::linesReset, this, &PurchaseCreateView::syncLinesArea);
    connect(model, &PurchaseEditorModel::finished, this, &PurchaseCreateView::done);
    // applyWidth is also where the tax column is shown or hidden. With the width unchanged, its
    // other steps find nothing to rebuild.
    connect(&SyncEngine::shared(), &SyncEngine::inlineTaxEnabledChanged, this, &PurchaseCreateView::applyWidth);

    // Runs first because it settles m_linesWide and m_payRowsWide, which syncLinesArea and
    // syncPays read further down.
    applyWidth();
    syncBranches();
    syncFields();
    syncSupplier();
    syncSuppliers();
    syncCatalog();
    syncLinesArea();
    syncPays();
    syncTotals();
    syncHeader();
}

// Members are destroyed after this body, and child widgets later still, in QWidget's destructor.
// Left to that order, the cards would outlive m_model, hence the explicit delete while it still
// exists.
PurchaseCreateView::~PurchaseCreateView()
{
    orbel::ui::dropChildConnections(this);
    // An open line card reads the model when its field loses focus: it goes
    // while the model is still there.
    delete m_cards;
    if (m_sheet)
        m_sheet->deleteLater();
}

// Null while no sheet is open. The QPointer also turns null by itself if the sheet is deleted
// elsewhere.
ContactEditorSheet* PurchaseCreateView::supplierSheet() const
{
    return m_sheet;
}

// The constructor has connected the signals by now, so whatever is loaded here reaches the widgets
// through the sync methods. A width of zero is not passed on, and the model then keeps the one it
// had.
void PurchaseCreateView::start()
{
    if (width() > 0)
        m_model->setCanvasWidth(width());
    m_model->bootstrap();
    m_model->seedEditingPurchaseIfNeeded();
}

// ---- width ------------------------------------------------------------------------

bool PurchaseCreateView::pairSideBySide() const
{
    // Read from the layout itself, so there is no separate flag to keep in step with applyWidth.
    return m_pair->direction() == QBoxLayout::LeftToRight;
}

void PurchaseCreateView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_model->setCanvasWidth(width());
}

// Two thresholds give three arrangements. At 800, for instance, the width is neither narrow nor
// wide: two grid columns, totals above shipping, lines as cards, but payment rows still on one
// line. Exactly 760 is no longer narrow, and exactly 920 is already wide.
void PurchaseCreateView::applyWidth()
{
    const double w = m_model->canvasWidth();
    const bool narrow = isNarrow(w);
    const bool wide = isWide(w);
    m_column->setSpacing(narrow ? 12 : 16);
    const int margin = narrow ? 12 : 20;
    m_column->setContentsMargins(margin, margin, margin, margin);

    const int columns = narrow ? 1 : wide ? 3 : 2;
    // m_gridColumns starts at 3, so a first pass at a wide width would see no change; the count
    // check makes sure the cells are still placed that once.
    if (columns != m_gridColumns || m_grid->count() == 0) {
        m_gridColumns = columns;
        for (QWidget* cell : std::as_const(m_gridCells))
            m_grid->removeWidget(cell);
        // All three columns are set, because a column left over from a wider arrangement would
        // keep its stretch and hold empty space.
        for (int c = 0; c < 3; ++c)
            m_grid->setColumnStretch(c, c < columns ? 1 : 0);
        // Cells fill row by row. Cell 4 lands in row 1, column 1 with three columns, and in row 2,
        // column 0 with two. Only the layout positions change, so the fields keep their text.
        for (int i = 0; i < m_gridCells.size(); ++i)
            m_grid->addWidget(m_gridCells[i], i / columns, i % columns, Qt::AlignTop);
    }
    m_pair->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_pair->setSpacing(wide ? 14 : 12);
    // The tax column follows the inline-tax setting.
    m_table->setColumnHidden(PurchaseLinesModel::Tax, !SyncEngine::shared().inlineTaxEnabled());
    // Guarded because switchLines closes and reopens an editor in use, which should happen only
    // when the arrangement really changes.
    if (wide != m_linesWide)
        switchLines(wide);
    const bool payWide = !narrow;
    if (payWide != m_payRowsWide) {
        // Set before the call, since syncPays reads the flag to choose the layout of each row.
        // Rows are built for one arrangement and are therefore made anew.
        m_payRowsWide = payWide;
        syncPays();
    }
}

// ---- sync from the model ------------------------------------------------------------

void PurchaseCreateView::syncHeader()
{
    // canSave can depend on supplier, fields and totals, so the sync methods for those end by
    // calling this one.
    m_save->setEnabled(m_model->canSave() && !m_model->busy());
    m_save->setText(m_model->busy()      ? QStringLiteral("Guardando")
                    : m_model->isEditing() ? L10n::t(QStringLiteral("buy.saveChanges"))
                                           : L10n::t(QStringLiteral("buy.save")));
    // Without an error the text is emptied and the label hidden, so it takes no room at the top of
    // the column.
    m_error->setText(m_model->error().value_or(QString()));
    m_error->setVisible(m_model->error().has_value());
}

void PurchaseCreateView::syncTotals()
{
    const double total = m_model->purchaseTotal();
    m_total->setText(PurchaseText::money(total));
    // The amounts are doubles, so less than half a cent counts as settled: a due of 0.004 reads as
    // paid, while 0.01 still reads as due.
    m_paidWord->setText(m_model->dueTotal() < 0.005 ? L10n::t(QStringLiteral("badge.paidF")) : L10n::t(QStringLiteral("buy.dueWord")));
    // Nothing to pay yet is not "Pagada".
    m_paidWord->setVisible(total >= 0.005);
    m_items->setText(L10n::t(QStringLiteral("buy.items")).arg(DisplayFormat::quantity(m_model->itemsQty())));
    m_net->setText(PurchaseText::money(m_model->linesNet()));
    m_subtotal->setText(PurchaseText::money(m_model->linesNet()));
    // Negated so that the discount shows as a deduction between the subtotal and the grand total.
    m_discountLine->setText(PurchaseText::money(-m_model->invoiceDiscount()));
    m_taxLine->setText(PurchaseText::money(m_model->invoiceTax()));
    m_shippingLine->setText(PurchaseText::money(m_model->shippingCharges()));
    m_grandTotal->setText(PurchaseText::money(total));
    // m_payAll stands for the whole payments card here: the paid and due labels are used without a
    // check of their own, so they have to be created along with it.
    if (m_payAll) {
        m_payAll->setEnabled(total > 0);
        m_paidLabel->setText(L10n::t(QStringLiteral("buy.paid")).arg(PurchaseText::money(m_model->paidTotal())));
        const double due = m_model->dueTotal();
        m_dueLabel->setText(L10n::t(QStringLiteral("buy.due")).arg(PurchaseText::money(due)));
        PurchaseLook::setTone(m_dueLabel, due < 0.005 ? PurchaseLook::green() : PurchaseLook::orange());
    }
    syncHeader();
}

// Selections, dates and texts are compared before they are written. Setting a line edit's text
// moves the cursor to the end and drops its undo history, which would disturb someone typing when
// the model reports back the same value.
void PurchaseCreateView::syncFields()
{
    for (QPushButton* chip : std::as_const(m_chips)) {
        // Each chip carries its status code in the "code" property, so the selected look follows
        // the model and not the last click.
        const bool on = chip->property("code").toString() == m_model->status();
        chip->setProperty("selectedOption", on);
        chip->setStyleSheet(on ? QStringLiteral("QPushButton{color:white;background:%1;border:none;border-radius:9px;"
                                                "padding:9px 12px;font-weight:600;text-align:left;}")
                                     .arg(OrbelSurface::accent().name())
                               : QStringLiteral("QPushButton{border:1px solid rgba(140,156,176,0.6);border-radius:9px;"
                                                "padding:9px 12px;font-weight:600;text-align:left;}"));
    }
    if (m_branch->selection() != QVariant(m_model->branchID()))
        m_branch->setSelection(m_model->branchID());
    if (m_date->date() != m_model->transactionDate())
        m_date->setDate(m_model->transactionDate());
    if (m_ref->text() != m_model->refNo())
        m_ref->setText(m_model->refNo());
    setNumberText(m_rate, m_model->exchangeRate());
    if (m_term->text() != m_model->payTermNumber())
        m_term->setText(m_model->payTermNumber());
    if (m_termType->selection().toString() != m_model->payTermType())
        m_termType->setSelection(m_model->payTermType());
    // An invalid selection also converts to an empty string, which would look equal to an empty
    // discount type. The extra check makes the select pick a choice on the first pass.
    if (m_discountType->selection().toString() != m_model->discountType() || !m_discountType->selection().isValid())
        m_discountType->setSelection(m_model->discountType());
    setNumberText(m_discountAmount, m_model->discountAmount());
    // An amount means nothing without a discount type, so the field can be used only once one is
    // chosen.
    m_discountAmount->setEnabled(!m_model->discountType().isEmpty());
    if (m_orderTax->selection() != QVariant(m_model->taxId()))
        m_orderTax->setSelection(m_model->taxId());
    if (m_shippingDetails->text() != m_model->shippingDetails())
        m_shippingDetails->setText(m_model->shippingDetails());
    setNumberText(m_shippingCharges, m_model->shippingCharges());
    if (m_notes->toPlainText() != m_model->notes())
        m_notes->setPlainText(m_model->notes());
    syncHeader();
}

void PurchaseCreateView::syncBranches()
{
    // The choices are replaced first and the selection set after them, so that the model's id is
    // looked up in the new list. The same holds for the taxes below.
    OrbelSelectChoices choices;
    for (const POSBranch& branch : m_model->branches())
        choices.append(OrbelSelectChoice{branch.id, branch.name, std::nullopt});
    m_branch->setChoices(choices);
    // Six branches or fewer fit in a plain list; the search box comes with the seventh.
    m_branch->setSearchable(choices.size() > 6);
    m_branch->setSelection(m_model->branchID());
    // The list opens with a "none" entry of value 0, so an order tax can be taken off again.
    OrbelSelectChoices taxes{OrbelSelectChoice{qint64(0), L10n::t(QStringLiteral("buy.discountNone")), std::nullopt}};
    for (const LocalTaxRate& rate : m_model->taxes()) {
        // A rate of zero shows its name alone, without a "(0)" style suffix.
        const QString title = rate.amount == 0 ? rate.name
                                               : QStringLiteral("%1 (%2)").arg(rate.name, DisplayFormat::percent(rate.amount));
        taxes.append(OrbelSelectChoice{rate.id, title, std::nullopt});
    }
    m_orderTax->setChoices(taxes);
    m_orderTax->setSelection(m_model->taxId());
    // Each payment row holds its own copy of the payment method choices, so the rows are rebuilt
    // when the lists change.
    syncPays();
}

void PurchaseCreateView::syncSupplier()
{
    const std::optional<POSCustomer>& supplier = m_model->supplier();
    if (m_supplierField->text() != m_model->supplierQuery())
        m_supplierField->setText(m_model->supplierQuery());
    // The chosen supplier's box and the result list exclude each other: results show only while
    // nothing is picked and something has been typed. Picking a supplier therefore hides the rows
    // without having to clear them.
    m_chosen->setVisible(supplier.has_value());
    if (supplier) {
        m_chosenName->setText(supplier->name);
        m_chosenMobile->setText(supplier->mobile);
        m_chosenMobile->setVisible(!supplier->mobile.isEmpty());
    }
    m_results->setVisible(!supplier && !m_model->supplierQuery().isEmpty());
    syncHeader();
}

void PurchaseCreateView::syncSuppliers()
{
    // takeAt hands over the layout item, which must be deleted here. The widget goes through
    // deleteLater because this can run inside the click handler of one of these very buttons.
    while (QLayoutItem* item = m_resultRows->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QList<POSCustomer>& list = m_model->suppliers();
    if (list.isEmpty()) {
        QLabel* none = secondary(L10n::t(QStringLiteral("buy.supplierMissing")), m_results);
        none->setObjectName(QStringLiteral("purchaseSupplierNone"));
        m_resultRows->addWidget(none);
        auto* create = new QPushButton(L10n::t(QStringLiteral("buy.createSupplier")), m_results);
        create->setObjectName(QStringLiteral("purchaseCreateSupplier"));
        create->setFlat(true);
        connect(create, &QPushButton::clicked, this, [this] { m_model->openSupplierEditor(true); });
        m_resultRows->addWidget(create, 0, Qt::AlignLeft);
    }
    // At most eight hits are shown, each one a real button, so a broad search stays quick to
    // build; further typing narrows it.
    for (int i = 0; i < list.size() && i < 8; ++i) {
        // Copied, so that the click handler keeps its own supplier even after the model has
        // replaced its list.
        const POSCustomer supplier = list.at(i);
        auto* row = new QPushButton(Icons::icon(QStringLiteral("building.2")),
                                    supplier.name + (supplier.mobile.isEmpty() ? QString() : QStringLiteral("   ·   ") + supplier.mobile),
                                    m_results);
        row->setObjectName(QStringLiteral("purchaseSupplierHit"));
        row->setFlat(true);
        row->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:9px 10px;}"));
        connect(row, &QPushButton::clicked, this, [this, supplier] { m_model->pickSupplier(supplier); });
        m_resultRows->addWidget(row);
    }
    // Whether the rebuilt rows are visible at all is decided in syncSupplier.
    syncSupplier();
}

void PurchaseCreateView::syncCatalog()
{
    // Brings the field back in line when the model changes the query itself; while the user types,
    // the two are already equal.
    if (m_productField->text() != m_model->productQuery())
        m_productField->setText(m_model->productQuery());
    // Old rows are cleared before the early returns below, so an emptied query leaves no stale
    // hits behind.
    while (QLayoutItem* item = m_hitRows->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    m_hits->setVisible(!m_model->productQuery().isEmpty());
    if (m_model->productQuery().isEmpty())
        return;
    const QList<POSProductItem>& hits = m_model->catalog();
    if (hits.isEmpty()) {
        QLabel* none = secondary(L10n::t(QStringLiteral("buy.noProducts")), m_hits);
        none->setObjectName(QStringLiteral("purchaseNoProducts"));
        none->setContentsMargins(14, 14, 14, 14);
        m_hitRows->addWidget(none);
        return;
    }
    for (int i = 0; i < hits.size() && i < 10; ++i) {
        const POSProductItem hit = hits.at(i);
        // One arg() call with all four strings replaces the markers in a single pass, so a percent
        // sign in a product name is not taken for a marker. An unknown stock is shown as 0.
        const QString text = QStringLiteral("%1%2      %3      %4")
                                 .arg(hit.name(), hit.sku().isEmpty() ? QString() : QStringLiteral("  ·  ") + hit.sku(),
                                      L10n::t(QStringLiteral("buy.hitStock")).arg(DisplayFormat::quantity(hit.stock().value_or(0))),
                                      PurchaseText::money(hit.price()));
        auto* row = new QPushButton(Icons::icon(QStringLiteral("plus.circle.fill")), text, m_hits);
        row->setObjectName(QStringLiteral("purchaseProductHit"));
        row->setFlat(true);
        row->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:9px 12px;}"));
        connect(row, &QPushButton::clicked, this, [this, hit] { m_model->add(hit); });
        m_hitRows->addWidget(row);
    }
}

void PurchaseCreateView::syncLinesArea()
{
    const int rows = int(m_model->lines().size());
    // Both views depend on m_linesWide, so at most one of them shows; without lines the hint takes
    // their place.
    m_table->setVisible(rows > 0 && m_linesWide);
    m_cards->setVisible(rows > 0 && !m_linesWide);
    m_summary->setVisible(rows > 0);
    m_hint->setVisible(rows == 0);
    // Table and cards scroll on their own past fourteen rows or three
    // cards, so a long purchase does not re-lay the whole editor on every
    // added line.
    const int visible = std::min(rows, 14);
    // Header, visible rows, both frame edges and two spare pixels. With a header of 30, rows of 40
    // and a frame of 1, three lines give 30 + 120 + 2 + 2 = 154; from the fourteenth line on the
    // height stays the same.
    const int height = m_table->horizontalHeader()->height() + visible * m_table->verticalHeader()->defaultSectionSize()
                       + 2 * m_table->frameWidth() + 2;
    // Setting a height makes the layout run again, so it is skipped when nothing changed.
    if (m_table->height() != height)
        m_table->setFixedHeight(height);
    int cardsHeight = 0;
    // A card's height depends on whether its line has a SKU, so the first three lines are measured
    // one by one instead of multiplying a fixed height.
    for (int row = 0; row < std::min(rows, 3); ++row)
        cardsHeight += PurchaseLineCardDelegate::cardHeight(m_cards->font(), !m_model->lines().at(row).sku.isEmpty())
                       + PurchaseLineCardDelegate::cardGap;
    if (m_cards->height() != cardsHeight)
        m_cards->setFixedHeight(cardsHeight);
}

// Works in three steps: note what is being typed in the view on its way out and close its editor,
// swap the views, then open an editor on the same line in the other view and put the text back.
// Without a focused field in the old view only the swap happens.
void PurchaseCreateView::switchLines(bool wide)
{
    // The field being typed in, if any: its line, column, text and cursor.
    QAbstractItemView* from = wide ? static_cast<QAbstractItemView*>(m_cards) : m_table;
    auto* typing = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    int row = -1;
    int column = -1;
    QString text;
    int cursor = 0;
    // The focused field has to lie inside the view being left; typing in, say, the notes field
    // leaves row at -1 and is not touched.
    if (typing && from->isAncestorOf(typing) && from->currentIndex().isValid()) {
        row = from->currentIndex().row();
        if (wide) {
            // A card is one editor for the whole line, so the view's current index does not tell
            // the column. It is found by asking the card which of its fields has the focus; if
            // none matches, column stays -1 and nothing is reopened.
            for (int c : {PurchaseLinesModel::Quantity, PurchaseLinesModel::Cost, PurchaseLinesModel::Discount,
                          PurchaseLinesModel::Lot}) {
                auto* card = qobject_cast<PurchaseLineCard*>(m_cards->indexWidget(m_cards->currentIndex()));
                if (card && card->field(c) == typing)
                    column = c;
            }
        } else {
            column = from->currentIndex().column();
        }
        // Read before the editor closes, because closing it takes the field and its text away.
        text = typing->text();
        cursor = typing->cursorPosition();
        // What reads as a number is in the line already; the open editor
        // closes here so that it can never write an old text back later.
        if (QWidget* open = from->indexWidget(from->currentIndex())) {
            // Emitted in the delegate's name because the view's own commit and close slots are
            // protected. Commit comes first, as a closed editor has nothing left to write; NoHint
            // keeps the view from opening the next cell.
            Q_EMIT from->itemDelegate()->commitData(open);
            Q_EMIT from->itemDelegate()->closeEditor(open, QAbstractItemDelegate::NoHint);
        }
    }
    // Set before syncLinesArea runs, which uses it to choose the visible view.
    m_linesWide = wide;
    // setModel installs a new selection model and does not delete the previous one, so the old
    // pointer is kept and freed after the swap.
    QItemSelectionModel* oldSelection = m_cards->selectionModel();
    // The cards are detached while the table is in use, so they do no work for hidden rows. The
    // model column has to be set afterwards, since QListView ignores a column its current model
    // does not have.
    m_cards->setModel(wide ? nullptr : m_lines);
    // An editable column, so that a card opens for editing.
    m_cards->setModelColumn(PurchaseLinesModel::Quantity);
    delete oldSelection;
    syncLinesArea();
    // Nothing was being typed, or the line no longer exists: the swap alone is enough.
    if (row < 0 || column < 0 || row >= m_model->lines().size())
        return;
    QLineEdit* target = nullptr;
    if (wide) {
        const QModelIndex index = m_lines->index(row, column);
        m_table->setCurrentIndex(index);
        m_table->edit(index);
        // In the table the cell's editor is the line edit itself, while below it is a card that
        // holds several.
        target = qobject_cast<QLineEdit*>(m_table->indexWidget(index));
    } else {
        // The card opens on its own model column whichever field was in use; the field for the
        // noted column is then taken from the card.
        const QModelIndex index = m_lines->index(row, m_cards->modelColumn());
        m_cards->setCurrentIndex(index);
        m_cards->edit(index);
        // Only about three cards are in sight at a time, so the line may lie outside the visible
        // part.
        m_cards->scrollTo(index);
        if (auto* card = qobject_cast<PurchaseLineCard*>(m_cards->indexWidget(index)))
            target = card->field(column);
    }
    if (!target)
        return;
    // The raw text is restored, not the number in the line, so a half-typed entry such as "12."
    // survives. setText clears the modified flag and moves the cursor to the end, so both are set
    // after it.
    target->setText(text);
    target->setModified(true);
    target->setCursorPosition(cursor);
    target->setFocus(Qt::OtherFocusReason);
}

void PurchaseCreateView::syncPays()
{
    // Null until the payments card has been built.
    if (!m_payRowsLayout)
        return;
    while (QLayoutItem* item = m_payRowsLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QList<PurchasePayDraft>& pays = m_model->pays();
    m_noPays->setVisible(pays.isEmpty());
    const QList<POSPaymentMethod> methods = m_model->paymentMethods();
    OrbelSelectChoices choices;
    for (const POSPaymentMethod& method : methods)
        choices.append(OrbelSelectChoice{method.code, method.label, std::nullopt});
    const bool dark = OrbelSurface::isDark(this);
    for (int i = 0; i < pays.size(); ++i) {
        const PurchasePayDraft& pay = pays.at(i);
        auto* row = new QWidget(m_payRows);
        row->setObjectName(QStringLiteral("purchasePayRow"));
        row->setAttribute(Qt::WA_StyledBackground, true);
        // The rule names the row's object name, so its border and fill do not spread to the fields
        // inside.
        row->setStyleSheet(QStringLiteral("#purchasePayRow{background:%1;border:1px solid rgba(140,156,176,0.6);"
                                          "border-radius:10px;}")
                               .arg(m_payRowsWide ? (dark ? QStringLiteral("rgba(0,0,0,0.2)") : QStringLiteral("rgba(255,255,255,0.72)"))
                                                  : PurchaseLook::cardFill(dark).name()));
        auto* method = new OrbelSelect(L10n::t(QStringLiteral("buy.method")), choices, QStringLiteral("creditcard"), row);
        method->setObjectName(QStringLiteral("purchasePayRowMethod"));
        // Selected before the signal is connected, so filling in a row does not write back to the
        // model.
        method->setSelection(pay.method);
        connect(method, &OrbelSelect::selectionChanged, this,
                [this, i](const QVariant& value) { m_model->setPaymentMethod(i, value.toString()); });
        auto* amount = new QLineEdit(PurchaseLineDelegate::showNumber(pay.amount), row);
        amount->setObjectName(QStringLiteral("purchasePayRowAmount"));
        amount->setPlaceholderText(QStringLiteral("Monto"));
        // The reader checks the index because an old row lives on until its deferred deletion.
        // After the second of two payments is removed, its row still asks for index 1 of a list of
        // one, and gets 0.
        bindNumber(this, amount, [this, i] { return i < m_model->pays().size() ? m_model->pays().at(i).amount : 0.0; },
                   [this, i](double v) { m_model->setPaymentAmount(i, v); });
        // As tall as the select and fields beside it; named by its tooltip,
        // as they are by their placeholders.
        auto* date = new OrbelCalendarField(QString(), pay.paidOn, true, row);
        date->setObjectName(QStringLiteral("purchasePayRowDate"));
        date->setCompact(true);
        date->setToolTip(L10n::t(QStringLiteral("buy.payDate")));
        connect(date, &OrbelCalendarField::dateChanged, this,
                [this, i](const QDateTime& when) { m_model->setPaymentDate(i, when); });
        auto* note = new QLineEdit(pay.note, row);
        note->setPlaceholderText(QStringLiteral("Nota"));
        // textEdited fires for the user's typing only, not for text set by code.
        connect(note, &QLineEdit::textEdited, this, [this, i](const QString& text) { m_model->setPaymentNote(i, text); });
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("purchasePayRowDelete"));
        remove->setIcon(Icons::icon(QStringLiteral("trash")));
        remove->setAutoRaise(true);
        // Removal goes by id and not by position, so it names the same payment whatever has
        // happened to the order.
        const QUuid id = pay.id;
        connect(remove, &QToolButton::clicked, this, [this, id] { m_model->removePayment(id); });
        if (m_payRowsWide) {
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(10, 10, 10, 10);
            h->setSpacing(10);
            method->setFixedWidth(160);
            amount->setFixedWidth(110);
            date->setMinimumWidth(200);
            h->addWidget(method, 0, Qt::AlignBottom);
            h->addWidget(amount, 0, Qt::AlignBottom);
            h->addWidget(date, 0, Qt::AlignBottom);
            // The note takes all the width the other fields leave.
            h->addWidget(note, 1, Qt::AlignBottom);
            h->addWidget(remove, 0, Qt::AlignBottom);
        } else {
            auto* v = new QVBoxLayout(row);
            v->setContentsMargins(10, 10, 10, 10);
            v->setSpacing(8);
            auto* top = new QHBoxLayout;
            top->addWidget(method);
            top->addStretch(1);
            top->addWidget(remove);
            v->addLayout(top);
            v->addWidget(amount);
            v->addWidget(date);
            v->addWidget(note);
        }
        m_payRowsLayout->addWidget(row);
    }
    // Paid and due amounts follow from the payments, so they are refreshed with every rebuild.
    syncTotals();
}

// Brings the sheet in line with the model's flag: opens it when wanted and missing, closes it when
// no longer wanted, and otherwise refreshes its busy state and alert. Testing m_sheet keeps a
// repeated signal from opening a second one.
void PurchaseCreateView::syncSheet()
{
    if (m_model->showSupplierEditor() && !m_sheet) {
        auto* sheet = new ContactEditorSheet(m_model->supplierDraft(), this);
        sheet->setObjectName(QStringLiteral("purchaseSupplierSheet"));
        sheet->setEntityNoun(QStringLiteral("proveedor"));
        sheet->setCompanyOnly(true);
        connect(sheet, &ContactEditorSheet::draftChanged, this,
                [this](const ContactDraft& draft) { m_model->setSupplierDraft(draft); });
        // The callback is empty because the outcome comes back through the model's signals;
        // passing this view as context ties the callback to its lifetime.
        connect(sheet, &ContactEditorSheet::saveRequested, this,
                [this] { QCoro::connect(m_model->saveSupplier(), this, [] {}); });
        connect(sheet, &ContactEditorSheet::cancelRequested, this, [this] { m_model->cancelSupplierEditor(); });
        // Taken from the sheet after it has been set up, so the model starts from the draft the
        // sheet holds even if the user saves without changing anything.
        m_model->setSupplierDraft(sheet->draft());
        m_sheet = sheet;
        sheet->open();
    }
    if (!m_sheet)
        return;
    if (!m_model->showSupplierEditor()) {
        m_sheet->close();
        // Deferred, since the request to close can come from the sheet's own cancel signal. The
        // pointer is cleared at once, so the next opening creates a new sheet.
        m_sheet->deleteLater();
        m_sheet = nullptr;
        return;
    }
    m_sheet->setBusy(m_model->supplierBusy());
    m_sheet->setAlertText(m_model->supplierAlert());
}

void PurchaseCreateView::save()
{
    // The Return key arrives here without passing the save button, so the button's disabled state
    // is not enough.
    if (!m_model->canSave())
        return;
    // The session's token may have changed since the constructor handed it over, so it is read
    // again just before the request.
    m_model->setToken(m_session.accessToken());
    // A successful save closes the editor through the model's finished signal, so nothing is left
    // to do in the callback.
    QCoro::connect(m_model->save(), this, [] {});
}

void PurchaseCreateView::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the editor in the same way as a finished save, through done, without saving.
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT done();
        return;
    }
    // Return saves unless a field has it (a search field's Return searches).
    const bool inField = qobject_cast<QLineEdit*>(focusWidget()) || qobject_cast<QPlainTextEdit*>(focusWidget());
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !inField) {
        save();
        return;
    }
    // QWidget's handler ignores keys it has no use for, so the rest, including Return from within
    // a field, travels on to the parent.
    QWidget::keyPressEvent(event);
}
