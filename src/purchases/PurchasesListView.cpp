/*
 * Puts the purchases section on screen: a list with search, filters and totals on the left, the
 * open purchase on the right, and the editor, payment sheet and delete prompt above them. Server
 * work goes to the controller as coroutines tied to this widget by QCoro::connect, and the
 * controller's changed() brings the new state back through refresh(). The detail pane only sends
 * requests, which the slots here carry out. Closing the editor reloads the list and, after an
 * edit, also reads that purchase again if it is still selected.
 */
#include "purchases/PurchasesListView.h"

#include "backend/AuthSession.h"
#include "purchases/PurchaseCreateView.h"
#include "purchases/PurchaseDetailPane.h"
#include "purchases/PurchaseLook.h"
#include "purchases/PurchasePaySheet.h"
#include "purchases/PurchaseRowDelegate.h"
#include "purchases/PurchasesController.h"
#include "purchases/PurchasesListModel.h"
#include "ui/DocumentFilterSheet.h"
#include "ui/FilterLaunchButton.h"
#include "ui/FilterSummaryStrip.h"
#include "ui/Hairline.h"
#include "ui/Icons.h"
#include "ui/AppNav.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"
#include "ui/SheetPresenter.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QCoro/QCoroTask>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

// Builds both panes before anything uses them: applyPalette() finds widgets by object name, and
// refresh() writes to the labels, the model and the detail pane, so these two calls come last. The
// access rights are taken from the session once, here, and decide which create buttons get built.
PurchasesListView::PurchasesListView(PurchasesController& controller, AuthSession& session, QWidget* parent)
    : QWidget(parent)
    , m_vm(controller)
    , m_session(session)
    , m_access(PurchaseAccess::from(session))
{
    setObjectName(QStringLiteral("purchasesScreen"));
    setAutoFillBackground(true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("purchasesSplit"));
    m_split->setChildrenCollapsible(false);
    QWidget* list = buildList();
    list->setMinimumWidth(340);
    list->setMaximumWidth(480);
    m_detail = new PurchaseDetailPane(m_vm, m_access, m_split);
    m_detail->setMinimumWidth(420);
    m_split->addWidget(list);
    m_split->addWidget(m_detail);
    // Index 1 is the detail pane: it takes the extra width when the window grows, while the list
    // stays between 340 and 480 pixels.
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({390, 800});
    root->addWidget(m_split);

    connect(m_detail, &PurchaseDetailPane::newRequested, this, &PurchasesListView::openCreate);
    connect(m_detail, &PurchaseDetailPane::editRequested, this, &PurchasesListView::openEdit);
    connect(m_detail, &PurchaseDetailPane::payRequested, this, &PurchasesListView::openNewPayment);
    connect(m_detail, &PurchaseDetailPane::editPaymentRequested, this, &PurchasesListView::beginEditingPayment);
    connect(m_detail, &PurchaseDetailPane::deletePaymentRequested, this, &PurchasesListView::confirmDeletePayment);
    connect(m_detail, &PurchaseDetailPane::statusRequested, this, &PurchasesListView::tapStatus);
    connect(&m_vm, &PurchasesController::changed, this, &PurchasesListView::refresh);
    applyPalette();
    refresh();
}

PurchasesListView::~PurchasesListView() = default;

// Null as soon as closing begins, although the old editor lives on until its fade has ended.
PurchaseCreateView* PurchasesListView::editor() const
{
    return m_editor;
}

PurchasePaySheet* PurchasesListView::paySheet() const
{
    return m_paySheet;
}

QMessageBox* PurchasesListView::deleteAlert() const
{
    return m_deleteAlert;
}

// Fills the members that refresh() updates later; the detail pane does not exist yet, so refresh()
// cannot run from here. applyPalette() looks up purchasesHeader, purchaseSearchRow and
// purchaseRefresh by these names, so renaming one here leaves that widget without its colours.
QWidget* PurchasesListView::buildList()
{
    auto* pane = new QWidget(m_split);
    pane->setObjectName(QStringLiteral("purchasesList"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(pane);
    header->setObjectName(QStringLiteral("purchasesHeader"));
    header->setAutoFillBackground(true);
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(14, 14, 14, 14);
    rows->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* title = PurchaseLook::label(L10n::t(QStringLiteral("pur.title")), header, 1.6, true);
    title->setObjectName(QStringLiteral("purchasesTitle"));
    m_count = PurchaseLook::label(QString(), header, 0.85);
    m_count->setObjectName(QStringLiteral("purchaseCount"));
    m_count->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(title);
    titles->addWidget(m_count);
    titleRow->addLayout(titles);
    titleRow->addStretch(1);
    m_filterButton = new FilterLaunchButton(header);
    m_filterButton->setObjectName(QStringLiteral("purchaseFilters"));
    connect(m_filterButton, &QAbstractButton::clicked, this, &PurchasesListView::openFilters);
    titleRow->addWidget(m_filterButton);
    if (m_access.canCreate) {
        // White on the accent fill, like its label.
        auto* create = new QPushButton(QIcon(Icons::tinted(QStringLiteral("plus"), 16, Qt::white, devicePixelRatioF())),
                                       L10n::t(QStringLiteral("rep.new")), header);
        create->setObjectName(QStringLiteral("purchaseCreate"));
        create->setMinimumHeight(36);
        create->setCursor(Qt::PointingHandCursor);
        create->setStyleSheet(PurchaseLook::primaryButtonStyle(OrbelSurface::isDark(this)));
        connect(create, &QPushButton::clicked, this, &PurchasesListView::openCreate);
        titleRow->addWidget(create);
    }
    auto* refreshButton = new QToolButton(header);
    refreshButton->setObjectName(QStringLiteral("purchaseRefresh"));
    refreshButton->setIcon(Icons::icon(QStringLiteral("arrow.clockwise")));
    refreshButton->setToolTip(L10n::t(QStringLiteral("rpt.refresh")));
    refreshButton->setFixedSize(36, 36);
    refreshButton->setCursor(Qt::PointingHandCursor);
    connect(refreshButton, &QToolButton::clicked, this, &PurchasesListView::reload);
    titleRow->addWidget(refreshButton);
    rows->addLayout(titleRow);

    m_totals = new FilterSummaryStrip(header);
    m_totals->setObjectName(QStringLiteral("purchaseTotals"));
    rows->addWidget(m_totals);

    auto* searchRow = new QWidget(header);
    searchRow->setObjectName(QStringLiteral("purchaseSearchRow"));
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(10, 6, 10, 6);
    auto* glass = new QLabel(searchRow);
    glass->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 14, OrbelSurface::secondaryText(OrbelSurface::isDark(this))));
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName(QStringLiteral("purchaseSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(L10n::t(QStringLiteral("pur.search")));
    m_search->setText(m_vm.search());
    searchLayout->addWidget(glass);
    searchLayout->addWidget(m_search, 1);
    // textEdited is sent for the user's typing and not for setText(), so refresh() can write the
    // controller's text into the field without it coming back here as an edit.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_vm.setSearch(text); });
    connect(m_search, &QLineEdit::returnPressed, this, &PurchasesListView::reload);
    rows->addWidget(searchRow);
    m_error = PurchaseLook::label(QString(), header, 0.85);
    m_error->setObjectName(QStringLiteral("purchaseListError"));
    m_error->setWordWrap(true);
    PurchaseLook::setTone(m_error, PurchaseLook::red());
    rows->addWidget(m_error);
    column->addWidget(header);
    column->addWidget(new Hairline(pane));

    m_content = new QStackedWidget(pane);
    m_listPage = new QWidget(m_content);
    auto* listBox = new QVBoxLayout(m_listPage);
    listBox->setContentsMargins(10, 10, 10, 10);
    m_list = new QListView(m_listPage);
    listBox->addWidget(m_list);
    m_list->setObjectName(QStringLiteral("purchaseList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The view may measure one row and use that size for the rest, which holds only while the
    // delegate gives every row the same height.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The view keeps no selection of its own. The open purchase is the controller's selected one,
    // reported by the model through SelectedRole, so the highlight cannot differ from what the
    // detail pane shows.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setSpacing(0);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_model = new PurchasesListModel(m_vm, this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PurchaseRowDelegate(m_list));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        // The purchase is taken from the controller's rows, so the clicked index is checked
        // against their present number and not against the model's.
        if (index.row() < 0 || index.row() >= m_vm.rows().size())
            return;
        const RemotePurchase row = m_vm.rows().at(index.row());
        // Built again for a new language (a new controller), the section
        // opens this purchase again.
        setProperty(kSectionKeptState, row.id);
        // Nothing is left to do at the end: what open() publishes arrives through changed() and
        // refresh().
        QCoro::connect(m_vm.open(row, m_session.accessToken()), this, [] {});
    });
    m_empty = PurchaseLook::emptyState(QStringLiteral("shippingbox"), L10n::t(QStringLiteral("pur.emptyTitle")),
                                       L10n::t(QStringLiteral("pur.emptyDetail")), m_content);
    m_empty->setObjectName(QStringLiteral("purchasesEmpty"));
    if (m_access.canManagePurchase) {
        QPushButton* create = PurchaseLook::addAction(m_empty, L10n::t(QStringLiteral("pur.new")));
        create->setObjectName(QStringLiteral("purchaseEmptyNew"));
        connect(create, &QPushButton::clicked, this, &PurchasesListView::openCreate);
    }
    // While the first page loads: a word where the rows will be, rather than
    // a bar in the title row and figures that read as real.
    m_loading = PurchaseLook::emptyState(QStringLiteral("shippingbox"), L10n::t(QStringLiteral("pur.loading")), QString(),
                                         m_content);
    m_loading->setObjectName(QStringLiteral("purchasesLoading"));
    m_content->addWidget(m_listPage);
    m_content->addWidget(m_empty);
    m_content->addWidget(m_loading);
    column->addWidget(m_content, 1);
    return pane;
}

// Loads on showing only until a load has succeeded in setting hasLoaded(); later showings keep the
// rows as they are, and the refresh button fetches new ones.
void PurchasesListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_vm.hasLoaded())
        return;
    // Read before the load starts, because a click on a row during the wait overwrites this
    // property.
    const QVariant kept = property(kSectionKeptState);
    QCoro::connect(m_vm.load(m_session.accessToken()), this, [this, kept] {
        // Runs once the load has ended, when the rows are there to search for the kept purchase.
        // It is also told whether a purchase is selected by now, as one may have been clicked
        // meanwhile.
        if (const std::optional<RemotePurchase> row = keptRow(kept, m_vm.rows(), m_vm.selected().has_value()))
            QCoro::connect(m_vm.open(*row, m_session.accessToken()), this, [] {});
    });
}

// The editor lies over the split and belongs to no layout, so its size has to be carried along by
// hand.
void PurchasesListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_editor)
        m_editor->setGeometry(rect());
}

// setPalette() in applyPalette() raises PaletteChange again and leads back here. The second pass
// sets equal colours, which QWidget ignores, and that ends the round; a colour that differed on
// each call would keep it going.
void PurchasesListView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
}

void PurchasesListView::applyPalette()
{
    const bool dark = OrbelSurface::isDark(this);
    // Starts from the present palette so that only the Window role changes.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, PurchaseLook::windowBackground(dark));
    setPalette(palette);
    if (auto* header = findChild<QWidget*>(QStringLiteral("purchasesHeader"))) {
        QPalette band = header->palette();
        band.setColor(QPalette::Window, PurchaseLook::headerBand(dark));
        header->setPalette(band);
    }
    // The search row and the refresh button on the lists' rounded card.
    const QString card = QStringLiteral("background:%1;border:1px solid %2;border-radius:%3px;")
                             .arg(PurchaseLook::cardFill(dark).name(QColor::HexArgb),
                                  PurchaseLook::cardBorder(dark).name(QColor::HexArgb));
    // The card text still has its %3 open, and each use fills in its own radius: 9 here, and 18
    // for the refresh button, half of its fixed 36 pixels, which makes it a circle.
    if (auto* search = findChild<QWidget*>(QStringLiteral("purchaseSearchRow")))
        search->setStyleSheet(QStringLiteral("#purchaseSearchRow{") + card.arg(9)
                              + QStringLiteral("} QLineEdit{background:transparent;border:none;}"));
    if (auto* refresh = findChild<QWidget*>(QStringLiteral("purchaseRefresh")))
        refresh->setStyleSheet(QStringLiteral("QToolButton{") + card.arg(18) + QStringLiteral("}"));
}

// Calls may overlap, for instance a filter change during a refresh: the controller publishes the
// reply of the newest load only.
void PurchasesListView::reload()
{
    QCoro::connect(m_vm.load(m_session.accessToken()), this, [] {});
}

// Counts the rows now held by the controller, so it follows the filters and the search of the last
// load.
QString PurchasesListView::countText() const
{
    return L10n::count(QStringLiteral("docs.count"), m_vm.rows().size());
}

// Runs on every changed() and brings the whole section in line with the controller. It must not
// itself change the controller in a way that sends changed(), or it would call itself without end.
void PurchasesListView::refresh()
{
    m_count->setText(countText());
    // True only with no rows to show: a reload over 40 rows keeps them and their totals on screen
    // until the reply is in.
    const bool firstLoad = m_vm.isLoading() && m_vm.rows().isEmpty();
    m_totals->setVisible(!firstLoad);
    m_filterButton->setCount(m_vm.filters().activeCount());
    // The last argument tells how many rows each of the three sums leaves out for want of a
    // readable total.
    m_totals->setAmounts(m_vm.totalAmount(), m_vm.totalPaid(), m_vm.totalDue(), m_vm.missingTotals());
    // Written only when different, since setText() moves the cursor to the end and would disturb
    // someone typing in the middle of the text.
    if (m_search->text() != m_vm.search())
        m_search->setText(m_vm.search());
    m_error->setText(m_vm.error().value_or(QString()));
    m_error->setVisible(m_vm.error().has_value());
    m_model->sync();
    // Loading without rows shows the loading page, any rows show the list, and the rest shows the
    // empty page. A failed first load therefore ends on the empty page, with the error text above
    // it in the header.
    m_content->setCurrentWidget(firstLoad ? m_loading : !m_vm.rows().isEmpty() ? m_listPage : m_empty);
    m_detail->scheduleRebuild();
}

void PurchasesListView::openFilters()
{
    // The sheet gets a pointer to the controller's own filters and edits them in place, so nothing
    // has to be copied back when it closes.
    auto* sheet = new DocumentFilterSheet(DocumentFilterSheet::Kind::purchases, &m_vm.filters(),
                                          PurchasesController::locationChoices(), window());
    sheet->setObjectName(QStringLiteral("purchaseFilterSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // An edit has changed the filters but not yet the rows, so only the number on the button
    // follows here; applying or clearing starts the load.
    connect(sheet, &DocumentFilterSheet::filtersEdited, this,
            [this] { m_filterButton->setCount(m_vm.filters().activeCount()); });
    connect(sheet, &DocumentFilterSheet::applied, this, &PurchasesListView::reload);
    connect(sheet, &DocumentFilterSheet::cleared, this, &PurchasesListView::reload);
    sheet->open();
}

void PurchasesListView::openCreate()
{
    if (m_editor)
        return;
    // A new purchase has no earlier copy to read again, so closeEditor() finds no id and only
    // reloads the list.
    m_editedId.reset();
    m_editor = new PurchaseCreateView(m_session, std::nullopt, this);
    connect(m_editor, &PurchaseCreateView::done, this, &PurchasesListView::closeEditor);
    m_editor->setGeometry(rect());
    // The fade sets opacity 0 before show(), so the editor does not flash up at full strength
    // first.
    fade(m_editor, true);
    m_editor->show();
    m_editor->raise();
    m_editor->start();
}

void PurchasesListView::openEdit()
{
    if (m_editor || m_awaitingCopy)
        return;
    // An edit starts from the server's current copy: after a save, or a read
    // that failed or is slow, the copy shown may be older than the purchase
    // and its save would undo the newer lines and their stock.
    if (!m_vm.detailCurrent()) {
        // Keeps further edit requests out while the read is on its way. The callback clears it
        // whatever the result, so a failed read can be tried again.
        m_awaitingCopy = true;
        // Remembers which purchase was asked for, since the selection may move during the wait.
        const std::optional<qint64> wanted = m_vm.selected() ? std::optional<qint64>(m_vm.selected()->id) : std::nullopt;
        QCoro::connect(m_vm.currentDetail(m_session.accessToken()), this, [this, wanted](bool current) {
            m_awaitingCopy = false;
            // Opens only if the purchase asked for is still the selected one: when 12 was wanted
            // and 15 is selected by now, nothing opens. An empty wanted id equals no id, so it
            // opens nothing either.
            if (current && m_vm.selected() && wanted == m_vm.selected()->id)
                openEditor();
        });
        return;
    }
    openEditor();
}

void PurchasesListView::openEditor()
{
    // Checked again because openCreate() does not look at m_awaitingCopy and may have opened an
    // editor during the wait.
    if (m_editor)
        return;
    // The full record comes first; the row's raw data from the list is the fallback when no detail
    // is held.
    std::optional<QJsonObject> purchase = m_vm.detail();
    if (!purchase && m_vm.selected())
        purchase = m_vm.selected()->raw;
    // Kept for closeEditor(), which reads this purchase again after the edit.
    m_editedId = m_vm.selected() ? std::optional<qint64>(m_vm.selected()->id) : std::nullopt;
    m_editor = new PurchaseCreateView(m_session, purchase, this);
    connect(m_editor, &PurchaseCreateView::done, this, &PurchasesListView::closeEditor);
    m_editor->setGeometry(rect());
    fade(m_editor, true);
    m_editor->show();
    m_editor->raise();
    m_editor->start();
}

void PurchasesListView::closeEditor()
{
    if (m_editor) {
        PurchaseCreateView* leaving = m_editor;
        // Cleared before the fade, so a new editor can be opened during the 180 ms in which the
        // old one is still visible. This slot runs inside the editor's own done() signal, so the
        // editor is deleted later, by the fade, and not here.
        m_editor = nullptr;
        // Fading out, it takes no more input (a Return would save again).
        leaving->disconnect(this);
        leaving->setEnabled(false);
        fade(leaving, false);
    }
    reload();
    // The server now holds the edited purchase: read it again, or the pane
    // and the next edit start from the copy before this one (and the next
    // save sends old lines and takes the stock difference from them).
    const std::optional<qint64> edited = std::exchange(m_editedId, std::nullopt);
    // Only when the edited purchase is still selected, because open() would otherwise bring back
    // one the user has left.
    if (edited && m_vm.selected() && m_vm.selected()->id == *edited)
        QCoro::connect(m_vm.open(*m_vm.selected(), m_session.accessToken()), this, [] {});
}

// The animation belongs to the editor and ends by itself. Fading out also deletes the editor, so
// its caller has to have dropped its pointer before.
void PurchasesListView::fade(QWidget* editor, bool in)
{
    // The editor fades in and out over 0.18 s; the effect goes once the
    // fade is done, so editing is drawn without it.
    auto* effect = new QGraphicsOpacityEffect(editor);
    effect->setOpacity(in ? 0.0 : 1.0);
    // The editor takes ownership of the effect, and setting another one deletes the effect before
    // it, as when an editor is closed while still fading in.
    editor->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", editor);
    animation->setDuration(180);
    animation->setStartValue(in ? 0.0 : 1.0);
    animation->setEndValue(in ? 1.0 : 0.0);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // The editor is the context object, so this does not run once the editor is gone.
    connect(animation, &QPropertyAnimation::finished, editor, [editor, in] {
        if (in)
            editor->setGraphicsEffect(nullptr);
        else
            editor->deleteLater();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The form is filled before showPaySheet(), which builds the sheet from it; the same form serves
// new and edited payments.
void PurchasesListView::openNewPayment()
{
    m_payForm.openNew(m_vm);
    showPaySheet();
}

void PurchasesListView::beginEditingPayment(const QJsonObject& payment)
{
    m_payForm.beginEditing(payment);
    showPaySheet();
}

void PurchasesListView::showPaySheet()
{
    // At most one payment sheet stays open: an earlier one is closed, and deletes itself, before
    // the next is built.
    if (m_paySheet)
        m_paySheet->close();
    auto* sheet = new PurchasePaySheet(m_vm, m_payForm, m_session.accessToken(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_paySheet = sheet;
    sheet->open();
}

// Returns at once, as open() does not block. The id waits in m_paymentPendingDelete until the
// prompt's finished() signal decides what becomes of it.
void PurchasesListView::confirmDeletePayment(qint64 paymentId)
{
    m_paymentPendingDelete = paymentId;
    auto* box = new QMessageBox(QMessageBox::Warning, L10n::t(QStringLiteral("buyd.deletePayment")),
                                L10n::t(QStringLiteral("buyd.deletePaymentText")),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("purchaseDeleteAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton* cancel = box->addButton(L10n::t(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
    QPushButton* erase = box->addButton(L10n::t(QStringLiteral("common.delete")), QMessageBox::DestructiveRole);
    cancel->setObjectName(QStringLiteral("purchaseDeleteCancel"));
    erase->setObjectName(QStringLiteral("purchaseDeleteConfirm"));
    // Return chooses cancel, so deleting takes a deliberate press of the other button.
    box->setDefaultButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, erase] {
        // Taken and cleared whatever the answer, so a cancelled id cannot be deleted by a later
        // prompt.
        const std::optional<qint64> id = m_paymentPendingDelete;
        m_paymentPendingDelete.reset();
        // Compares the button itself: closing the prompt in any other way, such as with Escape,
        // deletes nothing.
        if (box->clickedButton() == erase && id)
            QCoro::connect(m_vm.deletePayment(*id, m_session.accessToken()), this, [](bool) {});
    });
    m_deleteAlert = box;
    SheetPresenter::present(box);
    box->open();
}

// Sends the chosen status for the selected purchase; without a selection it does nothing.
void PurchasesListView::tapStatus(const QString& value)
{
    if (!m_vm.selected())
        return;
    // A locked status is refused here with a message in the controller's action error, and no
    // request goes to the server.
    if (PurchaseDetailPane::isLocked(m_vm, value, m_vm.selected()->status)) {
        m_vm.setActionError(PurchasesController::soldStockMessage());
        return;
    }
    QCoro::connect(m_vm.setStatus(value, m_session.accessToken()), this, [] {});
}
