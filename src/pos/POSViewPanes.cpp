// The counter screen's panes, bars and overlays (the frame's logic is in
// POSView.cpp).
#include "POSView.h"

#include "backend/AuthSession.h"
#include "sync/SyncEngine.h"
#include "backend/POSAccess.h"
#include "fiscal/FiscalIssuer.h"
#include "pos/CounterController.h"
#include "pos/MultiplePaySheet.h"
#include "pos/POSCartArea.h"
#include "pos/POSCatalogPane.h"
#include "pos/POSPanel.h"
#include "pos/POSPaymentBar.h"
#include "pos/POSCatalogModel.h"
#include "ui/POSChrome.h"
#include "store/AppDatabase.h"
#include "pos/POSRepairDesk.h"
#include "pos/POSUSBStrip.h"
#include "ui/ElidedLabel.h"
#include "ui/ElidedLineEdit.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSurface.h"
#include "ui/SheetPresenter.h"
#include "ui/SystemCustomer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QKeyEvent>
#include <QSettings>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <cmath>
#include <functional>

namespace {

// Builds the counter screen's widgets, copies the controller's state into them, and sizes and
// places them. After build has created the tree, the refresh functions carry state from the
// controller to the widgets, while typing, clicks and picks go back to it through the signal
// connections made here. Geometry starts from the working area's resize, which eventFilter hands
// to measure; the pickers' row wraps itself on its own resize. The banner and the customer results
// float outside the column layout, so layoutOverlays places them by hand whenever the text, the
// rows or the size change. Colours come from applyColors, which needs the whole tree built.
OrbelSelectChoices refChoices(const QString& placeholder, const QList<NamedRef>& list)
{
    OrbelSelectChoices choices;
    // The placeholder is a real choice with id 0, so the cashier can go back to nothing chosen.
    // Two refs therefore give three choices.
    choices.append(OrbelSelectChoice{QVariant::fromValue<qint64>(0), placeholder, {}});
    for (const NamedRef& ref : list)
        choices.append(OrbelSelectChoice{QVariant::fromValue<qint64>(ref.id), ref.name, {}});
    return choices;
}

// Brings one picker in line with the controller. An empty list hides it, and arrangePickers then
// gives it no width. The choices are replaced only when an id or a title differs, so the many
// refreshes that change nothing leave the picker's list alone.
void syncPicker(OrbelSelect* picker, const QString& placeholder, const QList<NamedRef>& list, qint64 selected)
{
    picker->setVisible(!list.isEmpty());
    picker->setPlaceholder(placeholder);
    const OrbelSelectChoices choices = refChoices(placeholder, list);
    // A different count settles it before the loop runs, which also keeps the index within the
    // picker's own list.
    bool same = choices.size() == picker->choices().size();
    for (int i = 0; same && i < choices.size(); ++i)
        same = choices[i].value == picker->choices()[i].value && choices[i].title == picker->choices()[i].title;
    if (!same)
        picker->setChoices(choices);
    // Set after the choices, so the id is matched against the list that belongs to it.
    picker->setSelection(QVariant::fromValue<qint64>(selected));
}

} // namespace

// ---- construction -------------------------------------------------------------

void POSView::build()
{
    // Only the working area and the payment bar are in this column; the working area has the
    // stretch and takes the height the bar leaves. Everything built here dereferences m_pos, so
    // the controller must exist before the call.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_working = new QWidget(this);
    m_working->setObjectName(QStringLiteral("posWorking"));
    m_workingLayout = new QHBoxLayout(m_working);
    m_workingLayout->setSpacing(12);
    m_workingLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Both panes are children of m_working and so come after it. They get no stretch here because
    // measure gives each a fixed width.
    m_leftPane = buildLeftPane();
    m_catalogPane = new POSCatalogPane(*m_pos, m_working);
    connect(m_catalogPane, &POSCatalogPane::scanFieldWanted, this, &POSView::focusProductField);
    // The banner stands at the foot of the grid, so it has to move when the grid's area does.
    connect(m_catalogPane, &POSCatalogPane::gridAreaResized, this, &POSView::layoutOverlays);
    m_workingLayout->addWidget(m_leftPane);
    m_workingLayout->addWidget(m_catalogPane);
    // The resize caught here is what runs measure. That function uses both panes and, through
    // refreshBottomBar, the payment bar, so all three must exist by the time the first resize is
    // delivered.
    m_working->installEventFilter(this);
    column->addWidget(m_working, 1);
    m_bottomBar = new POSPaymentBar(m_session, *m_pos, this);
    connect(m_bottomBar, &POSPaymentBar::clearRequested, this, &POSView::clearPressed);
    connect(m_bottomBar, &POSPaymentBar::submitRequested, this, &POSView::submitKind);
    connect(m_bottomBar, &POSPaymentBar::cardRequested, this, &POSView::cardPressed);
    connect(m_bottomBar, &POSPaymentBar::yappyRequested, this, &POSView::yappyPressed);
    connect(m_bottomBar, &POSPaymentBar::reprintRequested, this, &POSView::reprintLast);
    connect(m_bottomBar, &POSPaymentBar::splitRequested, this, &POSView::splitPressed);
    connect(m_bottomBar, &POSPaymentBar::cashRequested, this, &POSView::cashPressed);
    column->addWidget(m_bottomBar);
    buildOverlays();

    // Qt tells the main Return key from the keypad's Enter, hence two shortcuts for the one
    // action. The context limits both to times when the focus is inside this screen, so the same
    // keys pressed elsewhere do not take a cash payment.
    auto* cash = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    cash->setContext(Qt::WidgetWithChildrenShortcut);
    connect(cash, &QShortcut::activated, this, &POSView::cashPressed);
    auto* cashEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    cashEnter->setContext(Qt::WidgetWithChildrenShortcut);
    connect(cashEnter, &QShortcut::activated, this, &POSView::cashPressed);
}

// The search fields and the pickers stay fixed at the top; the repair parts, the cart's head and
// the cart share one scroll area below, so a long cart never pushes the scan field out of sight.
QWidget* POSView::buildLeftPane()
{
    auto* pane = new POSPanel(20, m_working);
    pane->setObjectName(QStringLiteral("leftPane"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(9);
    m_customerField = buildCustomerField();
    header->addWidget(m_customerField);
    m_productFrame = buildProductField();
    // The product field takes the width the customer field leaves; measure sets the customer
    // field's own limits.
    header->addWidget(m_productFrame, 1);
    column->addLayout(header);
    m_pickersRow = buildPickersRow();
    // A change in the row's width wraps its pickers again, through eventFilter.
    m_pickersRow->installEventFilter(this);
    column->addWidget(m_pickersRow);

    m_workScroll = new QScrollArea(pane);
    m_workScroll->setObjectName(QStringLiteral("workColumn"));
    m_workScroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width. With the horizontal bar off, a part whose minimum
    // width is more than the column's would be cut, with no way to scroll to it.
    m_workScroll->setWidgetResizable(true);
    m_workScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_workScroll->viewport()->setAutoFillBackground(false);
    auto* work = new QWidget(m_workScroll);
    work->setAutoFillBackground(false);
    auto* wl = new QVBoxLayout(work);
    wl->setContentsMargins(0, 0, 0, 0);
    wl->setSpacing(10);
    // The strip and the repair desk sit above the cart and are hidden by refreshRepair in sale
    // mode, when the cart moves up into their place.
    m_usbStrip = new POSUSBStrip(*m_pos, work);
    wl->addWidget(m_usbStrip);
    m_repairDesk = new POSRepairDesk(*m_pos, work);
    wl->addWidget(m_repairDesk);
    auto* cartHead = new QHBoxLayout;
    cartHead->addStretch();
    // The fiscal documents of this computer, run by hand from their sheet.
    m_fiscalQueueButton = new QPushButton(L10n::t(QStringLiteral("pos.fiscalQueue")), work);
    m_fiscalQueueButton->setObjectName(QStringLiteral("fiscalQueueButton"));
    m_fiscalQueueButton->setFlat(true);
    m_fiscalQueueButton->setCursor(Qt::PointingHandCursor);
    connect(m_fiscalQueueButton, &QPushButton::clicked, this, [] { FiscalIssuer::shared()->setShowQueue(true); });
    cartHead->addWidget(m_fiscalQueueButton);
    m_heldButton = new QPushButton(L10n::t(QStringLiteral("pos.held")), work);
    m_heldButton->setObjectName(QStringLiteral("heldButton"));
    m_heldButton->setToolTip(L10n::t(QStringLiteral("pos.heldTitle")));
    m_heldButton->setFlat(true);
    m_heldButton->setCursor(Qt::PointingHandCursor);
    connect(m_heldButton, &QPushButton::clicked, this, [this] { setShowParked(true); });
    cartHead->addWidget(m_heldButton);
    wl->addLayout(cartHead);
    m_cartArea = new POSCartArea(*m_pos, work);
    wl->addWidget(m_cartArea, 1);
    m_workScroll->setWidget(work);
    column->addWidget(m_workScroll, 1);
    return pane;
}

// Builds the field and, with it, the floating result list. Icons and scheme colours are left unset
// here, since applyColors fills them in.
QWidget* POSView::buildCustomerField()
{
    auto* field = new POSPanel(12, m_working, true);
    field->setObjectName(QStringLiteral("customerField"));
    // layoutOverlays hangs the result list 44 pixels below the field's top, so the two numbers
    // must change together.
    field->setFixedHeight(44);
    auto* row = new QHBoxLayout(field);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    m_customerIcon = new QLabel(field);
    row->addWidget(m_customerIcon);
    // The chosen customer's name ends in "…" when it does not fit, and
    // shows whole again while being edited.
    m_customerEdit = new ElidedLineEdit(field);
    m_customerEdit->setObjectName(QStringLiteral("customerSearch"));
    m_customerEdit->setPlaceholderText(L10n::t(QStringLiteral("pos.customer")));
    m_customerEdit->setFrame(false);
    m_customerEdit->setText(m_pos->customerQuery());
    m_customerEdit->setProperty("lastQuery", m_pos->customerQuery());
    // textEdited is sent for typing only, not for setText, so refreshCustomer can write the
    // controller's query into the field without sending it back.
    connect(m_customerEdit, &QLineEdit::textEdited, this, [this](const QString& text) { m_pos->setCustomerQuery(text); });
    connect(m_customerEdit, &QLineEdit::returnPressed, this, [this] {
        const std::optional<QString> token = m_session.accessToken();
        // The pointer and the token are passed as parameters rather than captured. A coroutine
        // copies its parameters into its own frame, while captures stay in the lambda object, a
        // temporary that is gone once the search first suspends. The QPointer reads null if the
        // controller has been destroyed.
        QPointer<CounterController> pos = m_pos;
        [](QPointer<CounterController> pos, std::optional<QString> token) -> QCoro::Task<> {
            if (pos)
                co_await pos->searchCustomers(token);
        }(pos, token);
    });
    row->addWidget(m_customerEdit, 1);
    // The filter selects the name on focus and handles the arrow keys and Return while the results
    // are open.
    m_customerEdit->installEventFilter(this);
    const auto button = [&](const QString& objectName, const QString& key, const QString& icon, const QColor& fill) {
        auto* b = new QPushButton(L10n::t(key), field);
        b->setObjectName(objectName);
        b->setIcon(QIcon(Icons::tinted(icon, 11, Qt::white, 2.0)));
        b->setCursor(Qt::PointingHandCursor);
        // White on a fixed fill, set once: applyColors does not touch these two buttons.
        b->setStyleSheet(QStringLiteral("QPushButton{color:white;background:%1;border-radius:8px;padding:5px 10px;"
                                        "font-size:12px;font-weight:600;border:none;}")
                             .arg(POSChrome::css(fill)));
        row->addWidget(b);
        return b;
    };
    m_newCustomer = button(QStringLiteral("newCustomer"), QStringLiteral("pos.newCustomer"), QStringLiteral("plus"), POSChrome::teal());
    // In a narrow counter measure removes the button's text, and this tooltip is then all that
    // names it.
    m_newCustomer->setToolTip(L10n::t(QStringLiteral("pos.createCustomer")));
    connect(m_newCustomer, &QPushButton::clicked, this, &POSView::openNewContact);
    m_editCustomer = button(QStringLiteral("editCustomer"), QStringLiteral("pos.editCustomer"), QStringLiteral("pencil"),
                            POSChrome::indigo());
    m_editCustomer->setToolTip(L10n::t(QStringLiteral("pos.editCustomer")));
    connect(m_editCustomer, &QPushButton::clicked, this, &POSView::openEditContact);

    // The result list floats over the panes as a child of the screen, so the
    // text field keeps the keyboard focus while it is open.
    m_customerDropdown = new QFrame(this);
    // The names are used, not just labels: applyColors styles the frame by this one, and finds the
    // rows and their icons by theirs.
    m_customerDropdown->setObjectName(QStringLiteral("customerDropdown"));
    auto* dl = new QVBoxLayout(m_customerDropdown);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(12, 9, 12, 9);
    head->setSpacing(8);
    m_customerPeople = new QLabel(m_customerDropdown);
    head->addWidget(m_customerPeople);
    auto* results = new QLabel(L10n::t(QStringLiteral("pos.results")), m_customerDropdown);
    results->setForegroundRole(QPalette::PlaceholderText);
    head->addWidget(results);
    head->addStretch();
    m_customerCount = new QLabel(m_customerDropdown);
    m_customerCount->setObjectName(QStringLiteral("customerCount"));
    head->addWidget(m_customerCount);
    dl->addLayout(head);
    auto* divider = new QFrame(m_customerDropdown);
    divider->setFrameShape(QFrame::HLine);
    dl->addWidget(divider);
    // The rows have a layout of their own, so refreshCustomer can empty it on each search and
    // leave the head and the divider standing.
    m_customerRows = new QVBoxLayout;
    m_customerRows->setSpacing(0);
    dl->addLayout(m_customerRows);
    m_customerDropdown->hide();
    // Rows arriving after it was sized (a search the server answers) size it again.
    m_customerDropdown->installEventFilter(this);
    return field;
}

// The edit is followed by a small stack showing one of three things: the busy bar, the clear
// button or the magnifying glass. refreshProductTrailing picks the page by number, so the order in
// which they are added here is part of the contract.
QWidget* POSView::buildProductField()
{
    auto* frame = new POSPanel(12, m_working);
    frame->setObjectName(QStringLiteral("productField"));
    frame->setMinimumWidth(260);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(8);
    m_productBarcode = new QLabel(frame);
    row->addWidget(m_productBarcode);
    m_productEdit = new QLineEdit(frame);
    m_productEdit->setObjectName(QStringLiteral("productSearch"));
    m_productEdit->setPlaceholderText(L10n::t(QStringLiteral("pos.sku")));
    m_productEdit->setFrame(false);
    m_productEdit->setText(m_pos->productQuery());
    m_productEdit->setProperty("lastQuery", m_pos->productQuery());
    connect(m_productEdit, &QLineEdit::textEdited, this, [this](const QString& text) { m_pos->setProductQuery(text); });
    connect(m_productEdit, &QLineEdit::returnPressed, this, &POSView::handleProductSubmit);
    // The filter shortens the hint when the field is narrow and handles Escape and Down.
    m_productEdit->installEventFilter(this);
    row->addWidget(m_productEdit, 1);
    m_productTrailing = new QStackedWidget(frame);
    // One fixed size for the three pages keeps the edit from changing width as they swap. At 30 by
    // 30, the glass with its 15 pixel corner radius is drawn as a full circle.
    m_productTrailing->setFixedSize(30, 30);
    auto* spinner = new QProgressBar(m_productTrailing);
    spinner->setObjectName(QStringLiteral("productSpinner"));
    // An empty range turns a progress bar into a moving busy mark with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(26, 6);
    // A stacked widget's page is given the whole area, so the thin bar sits in a box that centres
    // it.
    auto* spinnerBox = new QWidget(m_productTrailing);
    auto* sb = new QHBoxLayout(spinnerBox);
    sb->setContentsMargins(0, 0, 0, 0);
    sb->addWidget(spinner, 0, Qt::AlignCenter);
    // Page 0; the clear button becomes page 1 and the glass page 2.
    m_productTrailing->addWidget(spinnerBox);
    m_productClear = new QToolButton(m_productTrailing);
    m_productClear->setObjectName(QStringLiteral("productClear"));
    m_productClear->setAutoRaise(true);
    m_productClear->setToolTip(L10n::t(QStringLiteral("pos.clearSearchTip")));
    connect(m_productClear, &QToolButton::clicked, this, [this] { m_pos->setProductQuery(QString()); });
    m_productTrailing->addWidget(m_productClear);
    m_productGlass = new QLabel(m_productTrailing);
    m_productGlass->setObjectName(QStringLiteral("productGlass"));
    m_productGlass->setAlignment(Qt::AlignCenter);
    m_productTrailing->addWidget(m_productGlass);
    row->addWidget(m_productTrailing);
    return frame;
}

// Builds the sale and repair switch and the four pickers as children of one panel. Which of the
// two lines each stands on is settled later by arrangePickers, once the panel has a width.
QWidget* POSView::buildPickersRow()
{
    auto* row = new POSPanel(13, m_working);
    row->setObjectName(QStringLiteral("pickersRow"));
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(7, 7, 7, 7);
    outer->setSpacing(8);
    // The loop variable is a reference to the pointer, so each new layout is stored in
    // m_pickerLines itself. A plain pointer would leave the members unset.
    for (QHBoxLayout*& line : m_pickerLines) {
        line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        outer->addLayout(line);
    }
    m_deskSwitch = new POSPanel(12, row, true);
    m_deskSwitch->setObjectName(QStringLiteral("deskSwitch"));
    // With a fixed policy the switch keeps its size hint, the same width arrangePickers counts for
    // it.
    m_deskSwitch->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* ds = new QHBoxLayout(m_deskSwitch);
    ds->setContentsMargins(3, 3, 3, 3);
    ds->setSpacing(0);
    m_saleChip = new QPushButton(L10n::t(QStringLiteral("pos.sale")), m_deskSwitch);
    m_saleChip->setObjectName(QStringLiteral("saleChip"));
    m_repairChip = new QPushButton(L10n::t(QStringLiteral("pos.repair")), m_deskSwitch);
    m_repairChip->setObjectName(QStringLiteral("repairChip"));
    for (QPushButton* chip : {m_saleChip, m_repairChip}) {
        chip->setCursor(Qt::PointingHandCursor);
        ds->addWidget(chip);
    }
    connect(m_saleChip, &QPushButton::clicked, this, [this] { m_pos->enterSaleMode(); });
    connect(m_repairChip, &QPushButton::clicked, this, [this] { m_pos->enterRepairMode(); });
    // The order of this list is the order on screen: the switch first, then the pickers as they
    // are made below.
    m_pickerItems = {m_deskSwitch};
    // Makes one picker and ties it to the controller's setter, passed as a pointer to a member.
    // The id travels as a qint64 inside a QVariant, and the placeholder arrives at the setter as
    // 0.
    const auto picker = [&](const QString& objectName, const QString& icon, int width, auto setter) {
        auto* select = new OrbelSelect(QString(), {}, icon, true, row);
        select->setObjectName(objectName);
        // Full width when there is room; narrower, its title elided, when not.
        select->setProperty("fullWidth", width);
        select->setMinimumWidth(120);
        select->setMaximumWidth(width);
        select->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // QPointer has no operator for member pointers, so the raw pointer is taken, after the
        // check that the controller is still there.
        connect(select, &OrbelSelect::selectionChanged, this, [this, setter](const QVariant& v) {
            if (m_pos)
                (m_pos.data()->*setter)(v.toLongLong());
        });
        m_pickerItems.append(select);
        return select;
    };
    m_agentPicker = picker(QStringLiteral("agentPicker"), QStringLiteral("person.badge.percent"), 190,
                           &CounterController::setSelectedCommission);
    m_tosPicker = picker(QStringLiteral("tosPicker"), QStringLiteral("bell"), 190, &CounterController::setSelectedTOS);
    m_tablePicker = picker(QStringLiteral("tablePicker"), QStringLiteral("table.furniture"), 150,
                           &CounterController::setSelectedTable);
    m_staffPicker = picker(QStringLiteral("staffPicker"), QStringLiteral("person.2"), 170, &CounterController::setSelectedStaff);
    // All on the first line until the row has its width.
    for (QWidget* item : std::as_const(m_pickerItems))
        m_pickerLines[0]->addWidget(item);
    // The stretch takes the spare width, so the pickers stay packed to the left.
    m_pickerLines[0]->addStretch();
    return row;
}

// Wraps the items over two lines at most. With 600 pixels of room, a 160 pixel switch and all
// pickers showing, the first line grows to 160, then 358, then 556; the 150 pixel table picker
// would make it 714, so it starts the second line, and the staff picker brings that to 328.
void POSView::arrangePickers()
{
    if (m_pickerItems.isEmpty())
        return;
    // All the items share one parent, so the first one is enough to find the row. The room is the
    // width inside the margins: 614 less 7 on each side is 600.
    QWidget* row = m_pickerItems.first()->parentWidget();
    const QMargins margins = row->layout()->contentsMargins();
    const int room = row->width() - margins.left() - margins.right();
    const int gap = m_pickerLines[0]->spacing();
    // In order, as many as fit the first line at their full width; the rest
    // on the second. Hidden ones keep their place for when they show.
    QList<QWidget*> lines[2];
    // Zero means nothing counted on the line yet. The first visible item then gets no gap and is
    // never wrapped, even when it alone is wider than the room.
    int used = 0;
    int line = 0;
    for (QWidget* item : std::as_const(m_pickerItems)) {
        // isHidden asks about the item itself. isVisible would be false for every item while the
        // screen is not yet shown, and nothing would be counted.
        if (!item->isHidden()) {
            const int want = item == m_deskSwitch ? item->sizeHint().width() : item->property("fullWidth").toInt();
            const int need = used == 0 ? want : used + gap + want;
            // The wrap can happen once only. Whatever follows stays on the second line, where the
            // pickers may shrink to their 120 pixel minimum.
            if (line == 0 && used > 0 && need > room) {
                line = 1;
                used = want;
            } else {
                used = need;
            }
        }
        lines[line].append(item);
    }
    // Compares the wanted lines with what the layouts hold now; stretches have no widget and are
    // skipped. Stopping when nothing moved matters because this runs on every resize of the row,
    // and rebuilding its layouts asks for another layout pass.
    bool same = true;
    for (int i = 0; i < 2 && same; ++i) {
        QList<QWidget*> current;
        for (int j = 0; j < m_pickerLines[i]->count(); ++j) {
            if (QWidget* w = m_pickerLines[i]->itemAt(j)->widget())
                current.append(w);
        }
        same = current == lines[i];
    }
    if (same)
        return;
    for (QHBoxLayout* l : m_pickerLines) {
        // takeAt hands over the layout item, which must be deleted here. The widget it held is not
        // deleted with it and remains a child of the row, ready to be added again.
        while (QLayoutItem* item = l->takeAt(0))
            delete item;
    }
    for (int i = 0; i < 2; ++i) {
        for (QWidget* w : std::as_const(lines[i]))
            m_pickerLines[i]->addWidget(w);
        if (!lines[i].isEmpty())
            m_pickerLines[i]->addStretch();
    }
}

// Builds the message banner and the question asked before the cart is emptied. Neither joins the
// column layout: layoutOverlays places the banner, and the backdrop places its own card.
void POSView::buildOverlays()
{
    m_bannerLayer = new QWidget(this);
    m_bannerLayer->setObjectName(QStringLiteral("bannerLayer"));
    // The frame fills its layer exactly; layoutOverlays moves the layer and keeps the frame at its
    // origin.
    m_banner = new QFrame(m_bannerLayer);
    m_banner->setObjectName(QStringLiteral("posBanner"));
    auto* row = new QHBoxLayout(m_banner);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    m_bannerIcon = new QLabel(m_banner);
    row->addWidget(m_bannerIcon);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setObjectName(QStringLiteral("bannerText"));
    m_bannerText->setWordWrap(true);
    QFont bf = m_bannerText->font();
    bf.setPixelSize(13);
    bf.setWeight(QFont::DemiBold);
    m_bannerText->setFont(bf);
    row->addWidget(m_bannerText, 1);
    row->addSpacing(8);
    m_bannerClose = new QToolButton(m_banner);
    m_bannerClose->setObjectName(QStringLiteral("bannerClose"));
    m_bannerClose->setFixedSize(22, 22);
    m_bannerClose->setAutoRaise(true);
    connect(m_bannerClose, &QToolButton::clicked, this, [this] {
        // Clears the message being shown, not both. refreshBanner puts errors first, so closing an
        // error lets an information message still held come up at the next refresh.
        if (m_bannerIsError)
            m_pos->setErrorMessage(std::nullopt);
        else
            m_pos->setInfoMessage(std::nullopt);
    });
    row->addWidget(m_bannerClose);
    m_bannerLayer->hide();

    m_confirmLayer = new SheetBackdrop(this);
    m_confirmLayer->setObjectName(QStringLiteral("confirmLayer"));
    // Escape takes the same way out as the button that keeps the sale.
    m_confirmLayer->setEscapeAction([this] { setConfirmCancel(false); });
    m_confirmLayer->setClickCloses(true);
    // changeEvent takes this pointer as the sign that there are widgets to colour, and applyColors
    // then uses the panes, the bar and the banner, so the card has to be created after them.
    m_confirmCard = new QFrame;
    m_confirmCard->setObjectName(QStringLiteral("confirmCard"));
    m_confirmCard->setFixedWidth(380);
    auto* card = new QVBoxLayout(m_confirmCard);
    card->setContentsMargins(24, 26, 24, 16);
    card->setSpacing(12);
    m_confirmTrash = new QLabel(m_confirmCard);
    m_confirmTrash->setObjectName(QStringLiteral("confirmTrash"));
    m_confirmTrash->setFixedSize(56, 56);
    m_confirmTrash->setAlignment(Qt::AlignCenter);
    card->addWidget(m_confirmTrash, 0, Qt::AlignHCenter);
    auto* title = new QLabel(L10n::t(QStringLiteral("pos.clearTitle")), m_confirmCard);
    title->setObjectName(QStringLiteral("confirmTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    card->addWidget(title);
    m_confirmText = new QLabel(m_confirmCard);
    m_confirmText->setObjectName(QStringLiteral("confirmText"));
    m_confirmText->setAlignment(Qt::AlignCenter);
    m_confirmText->setWordWrap(true);
    m_confirmText->setForegroundRole(QPalette::PlaceholderText);
    card->addWidget(m_confirmText);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_keepSelling = new QPushButton(L10n::t(QStringLiteral("pos.keepSelling")), m_confirmCard);
    m_keepSelling->setObjectName(QStringLiteral("keepSelling"));
    m_confirmEmpty = new QPushButton(L10n::t(QStringLiteral("pos.clear")), m_confirmCard);
    m_confirmEmpty->setObjectName(QStringLiteral("confirmEmpty"));
    buttons->addWidget(m_keepSelling, 1);
    buttons->addWidget(m_confirmEmpty, 1);
    card->addLayout(buttons);
    connect(m_keepSelling, &QPushButton::clicked, this, [this] { setConfirmCancel(false); });
    connect(m_confirmEmpty, &QPushButton::clicked, this, [this] {
        // The question is closed before the cart is emptied, so a refresh set off by the clear
        // does not count the lines of an empty cart under an open card.
        setConfirmCancel(false);
        m_pos->clear();
    });
    m_confirmLayer->setCard(m_confirmCard);
}

// ---- refresh ------------------------------------------------------------------------

void POSView::refreshAll()
{
    // Colours go first. The rows, the chips and the banner take colours that depend on state, and
    // their own refreshes below colour them again once that state is read.
    applyColors();
    refreshCart();
    refreshCatalog();
    refreshCustomer();
    refreshPickers();
    refreshRepair();
    refreshBottomBar();
    refreshBanner();
    refreshConfirm();
    refreshProductTrailing();
}

void POSView::refreshCart()
{
    m_cartArea->refresh();
    // Shown by permission alone; whether any sale is being held makes no difference.
    m_heldButton->setVisible(m_session.canAny(POSAccess::salesUpdate));
    // Shown where e-invoicing is on, or while documents of this computer
    // are still in its queue.
    m_fiscalQueueButton->setVisible(QSettings().value(QStringLiteral("orbelpos_facturacion_enabled"), false).toBool()
                                    || !FiscalIssuer::shared()->queue().isEmpty());
}

void POSView::refreshCatalog()
{
    m_catalogPane->refresh();
    // The catalogue's refresh can change the grid's area, on which the banner stands.
    layoutOverlays();
}

// Decides whether the text in the field is a search, and rebuilds the result rows from nothing
// each time. Runs after changes to the query, the selection or the customers found.
void POSView::refreshCustomer()
{
    if (!m_pos)
        return;
    const QString query = m_pos->customerQuery();
    // setText moves the caret to the end, so it is called only when the texts differ; otherwise
    // typing in the middle of a name would throw the caret out of place.
    if (m_customerEdit->text() != query)
        m_customerEdit->setText(query);
    const QString trimmed = query.trimmed();
    const auto& selected = m_pos->selectedCustomer();
    // The chosen customer's own name in the field is not a search. With Ana selected, "Ana " is
    // trimmed and leaves the list closed, while "An" opens it. An empty field closes it too.
    const bool searching = !trimmed.isEmpty() && (!selected || trimmed != selected->name);
    // The default customer can't be edited, whether its own flag marks it or SystemCustomer
    // recognises it by id, name and type.
    const bool canEdit = selected && !searching && !selected->isDefaultContact
        && !SystemCustomer::isDefault(selected->id, selected->name, selected->type);
    m_newCustomer->setVisible(m_session.canAny({QStringLiteral("customer.create")}));
    m_editCustomer->setVisible(canEdit
                               && m_session.canAny({QStringLiteral("customer.update"), QStringLiteral("customer.create")}));
    // The rows and the marked index go together: an index kept from the old list could point at a
    // different customer in the new one.
    POSChrome::clearLayout(m_customerRows);
    m_customerCurrent = -1;
    if (searching) {
        const QList<POSCustomer>& list = m_pos->customers();
        // Counts the rows on show, not all that were found: 23 customers read as 8.
        m_customerCount->setText(QString::number(std::min<qsizetype>(list.size(), 8)));
        for (int i = 0; i < list.size() && i < 8; ++i) {
            // A copy, which the click handler below copies again, so a row still picks its own
            // customer after the controller's list has been replaced.
            const POSCustomer customer = list[i];
            auto* row = new QPushButton(m_customerDropdown);
            row->setObjectName(QStringLiteral("customerRow"));
            row->setAccessibleName(customer.name);
            row->setFlat(true);
            row->setCursor(Qt::PointingHandCursor);
            // Clicking a row must not take the focus from the search field, whose key events are
            // what move the mark.
            row->setFocusPolicy(Qt::NoFocus);
            row->setMinimumHeight(40);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(12, 9, 12, 9);
            h->setSpacing(10);
            auto* icon = new QLabel(row);
            icon->setObjectName(QStringLiteral("customerRowIcon"));
            h->addWidget(icon);
            auto* name = new ElidedLabel(customer.name, row);
            name->setObjectName(QStringLiteral("customerName"));
            QFont nf = name->font();
            nf.setWeight(QFont::DemiBold);
            name->setFont(nf);
            h->addWidget(name, 1);
            if (!customer.mobile.isEmpty()) {
                auto* mobile = new QLabel(customer.mobile, row);
                mobile->setObjectName(QStringLiteral("customerMobile"));
                mobile->setForegroundRole(QPalette::PlaceholderText);
                h->addWidget(mobile);
            }
            auto* chevron = new QLabel(row);
            chevron->setObjectName(QStringLiteral("customerChevron"));
            h->addWidget(chevron);
            // Called once the labels exist, as it looks them up by object name.
            colourCustomerRow(row);
            // Presses on the icon, the name or the number go to the button itself, so the whole
            // row acts as one target.
            for (QWidget* child : row->findChildren<QWidget*>())
                child->setAttribute(Qt::WA_TransparentForMouseEvents);
            connect(row, &QPushButton::clicked, this, [this, customer] {
                // The selection is set before the query. The query then equals the selected name
                // and no longer counts as a search, so the list closes; the other way round, a
                // refresh in between would still see a search.
                m_pos->setSelectedCustomer(customer);
                m_pos->setCustomerQuery(customer.name);
                // The customer is set: the next scan goes to the cart, not
                // into this search.
                returnFocusToScan();
            });
            m_customerRows->addWidget(row);
        }
        if (list.isEmpty()) {
            auto* none = new QLabel(L10n::t(QStringLiteral("pos.noResults")), m_customerDropdown);
            none->setObjectName(QStringLiteral("customerNoResults"));
            none->setContentsMargins(14, 14, 14, 14);
            none->setForegroundRole(QPalette::PlaceholderText);
            m_customerRows->addWidget(none);
        }
    }
    m_customerDropdown->setVisible(searching);
    // Last, since the list is measured only while visible and from the rows it now holds.
    layoutOverlays();
}

void POSView::refreshPickers()
{
    if (!m_pos)
        return;
    const bool repair = m_pos->deskMode() == POSDeskMode::repair;
    // Without the repair module there is only one mode, and the switch gives up its place in the
    // line.
    m_deskSwitch->setVisible(m_pos->repairModuleOn());
    m_saleChip->setChecked(!repair);
    m_repairChip->setChecked(repair);
    colourDeskChips();
    syncPicker(m_agentPicker, L10n::t(QStringLiteral("pos.agent")), m_pos->commissionAgents(), m_pos->selectedCommission());
    syncPicker(m_tosPicker, L10n::t(QStringLiteral("pos.tos")), m_pos->typesOfService(), m_pos->selectedTOS());
    syncPicker(m_tablePicker, L10n::t(QStringLiteral("pos.table")), m_pos->tables(), m_pos->selectedTable());
    // One picker serves both modes with the same list and selection; only its wording changes. The
    // placeholder is also the title of the first choice, so changing mode makes syncPicker replace
    // the choices.
    syncPicker(m_staffPicker, L10n::t(repair ? QStringLiteral("pos.tech") : QStringLiteral("pos.staff")), m_pos->staff(),
               m_pos->selectedStaff());
    // Runs after every picker has been shown or hidden, because that decides the lines. Hiding one
    // need not resize the row, so the filter alone would not catch it.
    arrangePickers();
}

void POSView::refreshRepair()
{
    if (!m_pos)
        return;
    const bool repair = m_pos->deskMode() == POSDeskMode::repair;
    m_usbStrip->setVisible(repair);
    // The strip follows the desk mode alone; the repair desk also needs its module switched on.
    m_repairDesk->setVisible(repair && m_pos->repairModuleOn());
    if (repair) {
        m_usbStrip->refresh();
        m_repairDesk->refresh();
    }
    // The reload follows a brand or model change while the panel is shown.
    const QString key = QString::number(m_pos->selectedRepairBrand()) + QLatin1Char('/')
        + QString::number(m_pos->selectedRepairModel());
    // Brand 3 with model 17 gives the key "3/17"; the slash keeps it apart from brand 31 with
    // model 7. The last key is kept on the repair desk as a dynamic property, and an unset
    // property marks the first run, which records the key without loading.
    if (key != m_repairDesk->property("lastModelKey").toString()) {
        const bool first = !m_repairDesk->property("lastModelKey").isValid();
        // Stored before the load starts, so refreshes that come while it runs see no change and
        // don't start a second one.
        m_repairDesk->setProperty("lastModelKey", key);
        const std::optional<QString> token = m_session.accessToken();
        if (!first && token && repair && m_pos->repairModuleOn()) {
            // The values are copied out and passed as parameters so that they live in the
            // coroutine's frame, as with the customer search.
            const qint64 model = m_pos->selectedRepairModel();
            const QString t = *token;
            QPointer<CounterController> pos = m_pos;
            [](QPointer<CounterController> pos, QString t, qint64 model) -> QCoro::Task<> {
                if (pos)
                    co_await pos->loadRepairMeta(t, model);
            }(pos, t, model);
        }
    }
}

void POSView::refreshOutboxMark()
{
    m_bottomBar->refreshOutboxMark();
}

void POSView::refreshBottomBar()
{
    // The bar is laid out for the last measured width, so measure stores the new one before
    // calling here.
    m_bottomBar->refresh(m_posWidth, m_online);
}

// Shows one message at a time, an error before an information text. With neither, the banner is
// hidden.
void POSView::refreshBanner()
{
    if (!m_pos)
        return;
    const QString error = m_pos->errorText();
    const QString info = m_pos->infoText();
    // Set before colourBanner, which picks its tone and icon from it; the close button reads it
    // later to know which message to clear.
    m_bannerIsError = !error.isEmpty();
    const QString text = m_bannerIsError ? error : info;
    m_banner->setProperty("tone", m_bannerIsError ? QStringLiteral("error") : QStringLiteral("success"));
    colourBanner();
    // At most two lines of the message.
    QString shown = text;
    // Three lines a, b and c show as a and "b…", and the tooltip keeps the whole text. Only line
    // breaks in the message are counted, so a long line may still wrap.
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > 2)
        shown = lines.mid(0, 2).join(QLatin1Char('\n')) + QStringLiteral("…");
    m_bannerText->setText(shown);
    m_bannerText->setToolTip(text);
    m_bannerLayer->setVisible(!text.isEmpty());
    // The banner's height depends on its text, so it is placed after the text is set.
    layoutOverlays();
    // layoutOverlays raises the banner only if it is visible, which it isn't while the screen
    // itself is hidden; this call covers that case.
    if (!text.isEmpty())
        m_bannerLayer->raise();
}

void POSView::refreshConfirm()
{
    if (!m_pos)
        return;
    const qsizetype lines = m_pos->cart().size();
    // Written even while the card is closed, so the count is right when it opens.
    m_confirmText->setText(L10n::count(QStringLiteral("pos.clearText"), lines));
    // The card is presented once, on going from hidden to open. Refreshes that find it open only
    // place it again, as the new text may have changed its height.
    if (!m_confirmCancel)
        m_confirmLayer->hide();
    else if (m_confirmLayer->isHidden())
        m_confirmLayer->present(m_keepSelling);
    else
        m_confirmLayer->place();
}

void POSView::refreshProductTrailing()
{
    // A running search wins over the clear button, even with text in the field. The numbers are
    // the pages in the order buildProductField added them.
    if (m_productSearching)
        m_productTrailing->setCurrentIndex(0);
    else if (m_pos && !m_pos->productQuery().isEmpty())
        m_productTrailing->setCurrentIndex(1);
    else
        m_productTrailing->setCurrentIndex(2);
}

// ---- geometry -------------------------------------------------------------------------

void POSView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layout moves the panes and the bar, but not the floating parts.
    layoutOverlays();
}

// Turns the working area's width into the panes' widths and the compact look. paneWidths is asked
// twice: first for the inset, by the old measurement, then for the widths, by the new one.
void POSView::measure(double workingWidth)
{
    // The bands follow the last measurement; the widths follow this one.
    const PaneWidths bands = paneWidths(workingWidth, m_posWidth);
    // The inset is taken from both sides: were it 16, a width of 1400 would leave 1368. A window
    // narrower than its insets gives 0, never a negative width.
    const double w = std::max(0.0, workingWidth - 2.0 * bands.inset);
    const bool changed = w != m_posWidth;
    m_posWidth = w;
    const PaneWidths widths = paneWidths(w, m_posWidth);
    m_workingLayout->setContentsMargins(widths.inset, widths.inset, widths.inset, widths.inset);
    // Rounded down, so the two panes together cannot exceed their room: 700.6 and 620.4 become 700
    // and 620, where rounding 700.6 up would use a pixel more.
    m_leftPane->setFixedWidth(int(std::floor(widths.left)));
    m_catalogPane->setFixedWidth(int(std::floor(widths.right)));
    // In a narrow counter the customer buttons show their symbols alone
    // (their tooltips name them), so the chosen customer's name reads whole
    // beside the product field.
    const bool compact = m_posWidth < 1180;
    // The text is put back as well as removed, since the counter can be widened again. A width of
    // exactly 1180 is not compact.
    m_newCustomer->setText(compact ? QString() : L10n::t(QStringLiteral("pos.newCustomer")));
    m_editCustomer->setText(compact ? QString() : L10n::t(QStringLiteral("pos.editCustomer")));
    m_customerField->setMinimumWidth(compact ? 200 : 260);
    m_customerField->setMaximumWidth(compact ? 240 : 380);
    m_productFrame->setMinimumWidth(compact ? 200 : 260);
    // The same limit as the buttons above, so the catalogue and the left pane change look
    // together.
    m_catalogPane->setCompact(m_posWidth < 1180);
    // Resizes that leave the usable width as it was end here, without a refresh of the bar or a
    // signal.
    if (changed) {
        refreshBottomBar();
        Q_EMIT stateChanged();
    }
}

// Returns true only for the keys it handles itself, which then never reach the edit. Everything
// else, resizes and focus changes included, goes on to its widget as usual.
bool POSView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_productEdit && event->type() == QEvent::Resize) {
        // The hint drops its quantity tip where the field is too narrow for
        // it, rather than ending cut in "…".
        const QString full = L10n::t(QStringLiteral("pos.sku"));
        // Eight pixels are kept free beside the text: a hint 210 pixels wide fits a field of 218,
        // but not one of 217.
        const bool fits = m_productEdit->fontMetrics().horizontalAdvance(full) <= m_productEdit->width() - 8;
        m_productEdit->setPlaceholderText(fits ? full : L10n::t(QStringLiteral("pos.skuShort")));
    }
    if (watched == m_productEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys held with Shift, Ctrl or Alt are left to the edit. The keypad flag is let through
        // because it comes with the keypad's own arrows and isn't a modifier the cashier holds.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return QWidget::eventFilter(watched, event);
        // Escape empties the field; Down walks into the results.
        if (key->key() == Qt::Key_Escape && !m_productEdit->text().isEmpty()) {
            // clear() does not send textEdited, so the controller has to be told separately. In an
            // empty field Escape is not taken here and goes on to the edit.
            m_productEdit->clear();
            m_pos->setProductQuery(QString());
            return true;
        }
        // Down is swallowed only if the grid accepted the move.
        if (key->key() == Qt::Key_Down && m_catalogPane->enterGrid())
            return true;
    }
    if (watched == m_customerEdit && event->type() == QEvent::FocusIn) {
        // Entering the field selects the name it shows (by click too, once
        // the press has placed the caret), so typing replaces it.
        QTimer::singleShot(0, m_customerEdit, [edit = m_customerEdit] {
            // The focus may have moved on before this runs. The edit is also the timer's context,
            // so the call is dropped if the edit is destroyed.
            if (edit->hasFocus())
                edit->selectAll();
        });
    }
    if (watched == m_customerEdit && event->type() == QEvent::KeyPress && m_customerDropdown->isVisible()) {
        // Up and Down walk the customers found; Return picks the one marked.
        const auto* key = static_cast<QKeyEvent*>(event);
        // Read from the layout rather than the controller's list, so the index matches the rows on
        // screen; the label for no results isn't a button and is left out.
        QList<QAbstractButton*> rows;
        for (int i = 0; i < m_customerRows->count(); ++i) {
            if (auto* row = qobject_cast<QAbstractButton*>(m_customerRows->itemAt(i)->widget()))
                rows << row;
        }
        if (!rows.isEmpty() && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
            const int count = int(rows.size());
            // The mark starts at -1, before the first row. Down moves it to 0 and stops at the
            // last row, 2 of three; Up stops at 0 and never wraps round.
            m_customerCurrent = key->key() == Qt::Key_Down ? std::min(m_customerCurrent + 1, count - 1)
                                                           : std::max(m_customerCurrent - 1, 0);
            for (int i = 0; i < count; ++i) {
                // colourCustomerRow reads this property, so it is set first. Every row is gone
                // over, which takes the mark off the one that had it.
                rows[i]->setProperty("current", i == m_customerCurrent);
                colourCustomerRow(rows[i]);
            }
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_customerCurrent >= 0
            && m_customerCurrent < rows.size()) {
            // The same path as a mouse click. Return is swallowed, so it doesn't also start the
            // search tied to returnPressed; with no row marked it goes through and does. The pick
            // may rebuild the list, so the rows aren't used after it.
            rows[m_customerCurrent]->click();
            return true;
        }
    }
    if (watched == m_customerDropdown && event->type() == QEvent::LayoutRequest) {
        // Put off until control is back in the event loop, since a filter sees the request before
        // the dropdown has handled it.
        QTimer::singleShot(0, this, [this] { layoutOverlays(); });
    } else if (watched == m_pickersRow) {
        if (event->type() == QEvent::Resize)
            arrangePickers();
    } else if (watched == m_working && event->type() == QEvent::Resize) {
        measure(static_cast<QResizeEvent*>(event)->size().width());
    }
    return QWidget::eventFilter(watched, event);
}

void POSView::layoutOverlays()
{
    // The catalogue's resize signal is connected before the overlays are built, so a call can come
    // before there is anything to place.
    if (!m_bannerLayer)
        return;
    // The banner sits at the foot of the catalogue grid: the scan field, the
    // catalogue's header and the cart stay in sight while it shows.
    QWidget* gridArea = m_catalogPane->gridArea();
    // The grid's area in the screen's own coordinates, or the whole screen while the grid is not
    // showing.
    const QRect under = gridArea && gridArea->isVisible() ? QRect(gridArea->mapTo(this, QPoint()), gridArea->size()) : rect();
    // A grid 700 wide gives the full 520, one of 400 gives 380, and one of 80 gives 60, which the
    // next line raises to 100.
    const int bannerWidth = std::min(520, under.width() - 20);
    m_banner->setFixedWidth(std::max(100, bannerWidth));
    // The width is fixed first, because the wrapped text's height depends on it.
    m_banner->adjustSize();
    // Centred, with a gap of 10 below. With the area's bottom at 799 and a banner 44 high, its top
    // is at 745; in a very low area it stops at the screen's top edge.
    m_bannerLayer->setGeometry(under.center().x() - m_banner->width() / 2,
                               std::max(0, under.bottom() - 10 - m_banner->height()), m_banner->width(), m_banner->height());
    m_banner->move(0, 0);
    if (m_customerDropdown->isVisible()) {
        const QPoint at = m_customerField->mapTo(this, QPoint(0, 44));
        // Never under 300, as the field itself may be as narrow as 200 in the compact look.
        const int dropdownWidth = std::max(m_customerField->width(), 300);
        m_customerDropdown->setFixedWidth(dropdownWidth);
        // Its height from what it holds now: every row whole.
        QLayout* content = m_customerDropdown->layout();
        // With wrapping content the height is asked for this exact width; otherwise the plain size
        // hint will do.
        const int wanted = content->hasHeightForWidth() ? content->totalHeightForWidth(dropdownWidth)
                                                        : content->totalSizeHint().height();
        m_customerDropdown->setFixedHeight(std::max(wanted, content->totalMinimumSize().height()));
        m_customerDropdown->move(at);
        // The list was created before the payment bar, so by default it would lie beneath it.
        m_customerDropdown->raise();
    }
    // Raised after the list, so a message stays readable where the two overlap.
    if (m_bannerLayer->isVisible())
        m_bannerLayer->raise();
}
