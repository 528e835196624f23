/*
 * Builds the contacts section's screen and keeps it in step with its controller. User actions go
 * to the controller as calls, and its signals come back to the sync methods, which read the state
 * again and set the widgets from it. The stacked content shows a loading page, the list beside the
 * detail pane, or an empty page, under a header that stays in place. The editor sheet is opened
 * and closed by the controller's showEditor flag, not by the buttons themselves. Colours and icons
 * are applied apart from construction, in applyPalette, which finds many of its widgets by object
 * name or dynamic property.
 */
#include "contacts/ContactsListView.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "contacts/ContactEditorSheet.h"
#include "contacts/ContactsController.h"
#include "contacts/ContactsDetailPane.h"
#include "contacts/ContactsListModel.h"
#include "contacts/ContactsLook.h"
#include "sync/SyncEngine.h"
#include "ui/Hairline.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"
#include "ui/ToneColours.h"
#include "ui/StyleColour.h"

#include <QAction>
#include <QButtonGroup>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString css(const QColor& color)
{
    return styleSheetColour(color);
}

// Starts from the widget's own font, so the family and other traits stay and just the size and
// weight change.
void setPixelFont(QWidget* widget, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = widget->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    widget->setFont(font);
}

// These strings are dynamic property names, and the style sheet in applyPalette selects the chips
// by the same words, [sortMode] and [letterKey]. Renaming one here without the other leaves the
// chips unstyled.
const char* const kSortKey = "sortMode";
const char* const kLetterKey = "letterKey";

} // namespace

// ---- construction --------------------------------------------------------------------

ContactsListView::ContactsListView(AuthSession& session, AppNav& nav, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_nav(nav)
    , m_vm(new ContactsController(session, this))
{
    setObjectName(QStringLiteral("contactsScreen"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header reads the scope and the create rights from m_vm, which the initialiser list has
    // made by now. It also fills m_count, m_scopes and the chip maps that the sync methods use.
    m_header = buildHeader();
    column->addWidget(m_header);

    m_banner = new QLabel(this);
    m_banner->setObjectName(QStringLiteral("contactsBanner"));
    // A message that happens to hold tags is shown as written instead of being laid out as rich
    // text.
    m_banner->setTextFormat(Qt::PlainText);
    m_banner->setWordWrap(true);
    m_banner->setContentsMargins(16, 8, 16, 8);
    m_banner->setAutoFillBackground(true);
    column->addWidget(m_banner);

    m_content = new QStackedWidget(this);
    m_loading = new QWidget(m_content);
    m_loading->setObjectName(QStringLiteral("contactsLoading"));
    {
        auto* box = new QVBoxLayout(m_loading);
        box->addStretch(1);
        auto* bar = new QProgressBar(m_loading);
        // An empty range turns the bar into a busy indicator without a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(160);
        box->addWidget(bar, 0, Qt::AlignHCenter);
        auto* label = new QLabel(QStringLiteral("Cargando contactos…"), m_loading);
        label->setObjectName(QStringLiteral("contactsLoadingText"));
        label->setAlignment(Qt::AlignCenter);
        box->addWidget(label);
        box->addStretch(1);
    }
    m_content->addWidget(m_loading);

    m_split = new QSplitter(Qt::Horizontal, m_content);
    m_split->setObjectName(QStringLiteral("contactsSplit"));
    // Dragging the handle stops at the minimum widths, 360 for the list and 320 for the detail,
    // instead of folding a pane away.
    m_split->setChildrenCollapsible(false);
    // The list pane is created as a child of m_split, so the splitter has to exist before this
    // call.
    QWidget* listPane = buildListPane();
    listPane->setMinimumWidth(360);
    m_detail = new ContactsDetailPane(*m_vm, nav, m_split);
    m_detail->setMinimumWidth(320);
    m_split->addWidget(listPane);
    m_split->addWidget(m_detail);
    // When the window grows, the extra width goes to the detail pane and the list keeps the width
    // it was given.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({480, 400});
    m_content->addWidget(m_split);
    m_empty = buildEmptyState();
    m_content->addWidget(m_empty);
    column->addWidget(m_content, 1);

    // Connected once all the widgets exist, since the slots use them without a null check. The
    // list model connected to listChanged earlier, in buildListPane, so it has already been reset
    // when syncList runs.
    connect(m_vm, &ContactsController::listChanged, this, &ContactsListView::syncList);
    connect(m_vm, &ContactsController::totalChanged, this, [this] { m_count->setText(m_vm->countLine()); });
    connect(m_vm, &ContactsController::pullingChanged, this, &ContactsListView::syncPulling);
    connect(m_vm, &ContactsController::bannerChanged, this, &ContactsListView::syncBanner);
    connect(m_vm, &ContactsController::editorChanged, this, &ContactsListView::syncEditor);
    // Built again for a new language or scheme (a new controller), the
    // section shows the same list and opens the contact that was open.
    connect(m_vm, &ContactsController::selectedChanged, this, [this] {
        // With nothing selected the contact entry is an invalid QVariant, not an id. showEvent
        // reads this map back on the first show.
        setProperty(kSectionKeptState, QVariantMap{{QStringLiteral("scope"), int(m_vm->scope())},
                                                   {QStringLiteral("contact"), m_vm->selected() ? QVariant(m_vm->selected()->id)
                                                                                                : QVariant()}});
    });
    // The signals tell of later changes only, so the starting state is drawn once by hand.
    applyPalette();
    syncList();
    syncPulling();
    syncBanner();
}

// The sheet is a child of the window and would outlive this widget. It is closed in the body of
// the destructor because its finished handler may still call m_vm, and child objects such as m_vm
// are destroyed only after the body has run.
ContactsListView::~ContactsListView()
{
    // The sheet belongs to the window; it goes with the section.
    if (m_sheet)
        m_sheet->close();
}

ContactEditorSheet* ContactsListView::editorSheet() const
{
    return m_sheet;
}

// Makes a button without its colours or icon. The "filled" and "symbol" properties are what
// applyPalette looks for to add them, so a button made after that pass stays plain until the next
// one.
QPushButton* ContactsListView::compactButton(const QString& title, const QString& icon, bool filled, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("filled", filled);
    button->setProperty("symbol", icon);
    setPixelFont(button, 12, QFont::DemiBold);
    return button;
}

QWidget* ContactsListView::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("contactsHeader"));
    header->setAutoFillBackground(true);
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(16, 12, 16, 12);
    rows->setSpacing(10);

    // Title row.
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(L10n::t(QStringLiteral("con.title")), header);
    title->setObjectName(QStringLiteral("contactsTitle"));
    setPixelFont(title, 20, QFont::DemiBold);
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("contactsCount"));
    setPixelFont(m_count, 11);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(title);
    titles->addWidget(m_count);
    titleRow->addLayout(titles);
    titleRow->addSpacing(12);
    titleRow->addStretch(1);

    auto* segments = new QWidget(header);
    segments->setObjectName(QStringLiteral("contactsScope"));
    segments->setFixedWidth(280);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(2, 2, 2, 2);
    segmentRow->setSpacing(2);
    // Each button's id in the group is the integer value of its scope. That lets a click be cast
    // back to a scope, and lets syncChips find the button for the current one.
    m_scopes = new QButtonGroup(this);
    m_scopes->setExclusive(true);
    for (ContactScope scope : {ContactScope::customers, ContactScope::suppliers, ContactScope::all}) {
        auto* segment = new QToolButton(segments);
        segment->setObjectName(QStringLiteral("contactsScope_") + ContactsController::scopeRaw(scope));
        segment->setText(ContactsController::scopeTitle(scope));
        segment->setCheckable(true);
        segment->setChecked(scope == m_vm->scope());
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setCursor(Qt::PointingHandCursor);
        m_scopes->addButton(segment, int(scope));
        segmentRow->addWidget(segment);
    }
    // idClicked comes from clicks and not from setChecked, so syncChips can mark a segment without
    // calling setScope again.
    connect(m_scopes, &QButtonGroup::idClicked, this, [this](int id) { m_vm->setScope(ContactScope(id)); });
    titleRow->addWidget(segments);
    titleRow->addSpacing(12);
    titleRow->addStretch(1);

    // The right is read once, while the header is built; without it the button does not exist at
    // all, here or on the empty page.
    if (m_vm->canCreateCustomer()) {
        QPushButton* customer = compactButton(L10n::t(QStringLiteral("con.customer")), QStringLiteral("plus"), true, header);
        customer->setObjectName(QStringLiteral("contactsNewCustomer"));
        connect(customer, &QPushButton::clicked, this, [this] { startNew(QStringLiteral("customer")); });
        titleRow->addWidget(customer);
    }
    if (m_vm->canCreateSupplier()) {
        QPushButton* supplier = compactButton(L10n::t(QStringLiteral("con.supplier")), QStringLiteral("plus"), false, header);
        supplier->setObjectName(QStringLiteral("contactsNewSupplier"));
        connect(supplier, &QPushButton::clicked, this, [this] { startNew(QStringLiteral("supplier")); });
        titleRow->addWidget(supplier);
    }
    m_pull = new QToolButton(header);
    m_pull->setObjectName(QStringLiteral("contactsPull"));
    m_pull->setToolTip(QStringLiteral("Sincronizar contactos"));
    m_pull->setAccessibleName(m_pull->toolTip());
    m_pull->setAutoRaise(true);
    m_pull->setFixedSize(32, 32);
    m_pull->setCursor(Qt::PointingHandCursor);
    // The continuation is empty because the outcome arrives through the controller's signals:
    // pullingChanged dims the button and listChanged refreshes the rows.
    connect(m_pull, &QToolButton::clicked, this, [this] { QCoro::connect(m_vm->pullRemote(), this, [] {}); });
    titleRow->addWidget(m_pull);
    rows->addLayout(titleRow);

    // Search field: every keystroke filters the local list.
    auto* searchRow = new QWidget(header);
    searchRow->setObjectName(QStringLiteral("contactsSearchRow"));
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(10, 7, 10, 7);
    searchLayout->setSpacing(8);
    auto* glass = new QLabel(searchRow);
    glass->setObjectName(QStringLiteral("contactsSearchIcon"));
    searchLayout->addWidget(glass);
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName(QStringLiteral("contactsSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(L10n::t(QStringLiteral("con.search")));
    // textChanged also fires when code sets the text, so the query follows the field however it
    // was changed.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { m_vm->setQuery(text); });
    searchLayout->addWidget(m_search, 1);
    rows->addWidget(searchRow);

    // Sort chips.
    auto* sortRow = new QHBoxLayout;
    sortRow->setSpacing(8);
    const std::pair<AppDatabase::ContactListSort, const char*> sorts[] = {
        {AppDatabase::ContactListSort::name, "A\u2013Z"},
        {AppDatabase::ContactListSort::debt, "con.sortDebt"},
        {AppDatabase::ContactListSort::invoices, "con.sortInvoices"},
    };
    // Indexed by the enum's integer value, so it relies on name, debt and invoices being 0, 1 and
    // 2 in that order.
    const char* const sortNames[] = {"name", "debt", "invoices"};
    for (const auto& [sort, text] : sorts) {
        auto* chip = new QToolButton(header);
        chip->setObjectName(QStringLiteral("contactsSort_") + QLatin1String(sortNames[int(sort)]));
        chip->setText(L10n::t(QString::fromUtf8(text)));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setProperty(kSortKey, int(sort));
        setPixelFont(chip, 12, QFont::DemiBold);
        // The sort chips are not in an exclusive group, and a click on the active chip would
        // uncheck it. syncChips therefore sets all of them again from the controller's mode, which
        // checks that chip once more and clears the previous one.
        connect(chip, &QToolButton::clicked, this, [this, sort] {
            m_vm->setSortMode(sort);
            syncChips();
        });
        m_sortChips.insert(int(sort), chip);
        sortRow->addWidget(chip);
    }
    sortRow->addStretch(1);
    rows->addLayout(sortRow);

    // Letter index.
    auto* letters = new QScrollArea(header);
    letters->setObjectName(QStringLiteral("contactsLetters"));
    letters->setFrameShape(QFrame::NoFrame);
    letters->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    letters->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    letters->setWidgetResizable(true);
    auto* strip = new QWidget(letters);
    strip->setObjectName(QStringLiteral("contactsLetterStrip"));
    auto* letterRow = new QHBoxLayout(strip);
    letterRow->setContentsMargins(0, 0, 0, 0);
    letterRow->setSpacing(4);
    // The empty key is the chip that lifts the letter filter. It is followed by A to Z, which
    // makes 27 chips.
    QStringList keys{QString()};
    for (char ch = 'A'; ch <= 'Z'; ++ch)
        keys << QString(QLatin1Char(ch));
    for (const QString& key : std::as_const(keys)) {
        auto* chip = new QToolButton(strip);
        chip->setObjectName(QStringLiteral("contactsLetter_") + (key.isEmpty() ? QStringLiteral("all") : key));
        chip->setText(key.isEmpty() ? L10n::t(QStringLiteral("common.all")) : key);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setMinimumWidth(22);
        // A style key only; an empty text would not match the style rule.
        chip->setProperty(kLetterKey, key.isEmpty() ? QStringLiteral("all") : key);
        setPixelFont(chip, 11, QFont::DemiBold);
        connect(chip, &QToolButton::clicked, this, [this, key] {
            m_vm->setLetterFilter(key);
            syncChips();
        });
        // Stored under the raw key, not under the "all" used for styling, because syncChips
        // compares it with letterFilter(), which holds the key passed on by the click.
        m_letterChips.insert(key, chip);
        letterRow->addWidget(chip);
    }
    letterRow->addStretch(1);
    letters->setWidget(strip);
    // Measured after the chips are in the strip, since its size hint comes from them. Both scroll
    // bars are off, so none needs room in this height.
    letters->setFixedHeight(strip->sizeHint().height() + 2);
    rows->addWidget(letters);
    return header;
}

// Builds the headings, the list with its model and delegate, and the button that asks for more
// rows. The balance and mobile headings take their widths from the delegate's constants, so
// changing a column there moves its heading too.
QWidget* ContactsListView::buildListPane()
{
    auto* pane = new QWidget(m_split);
    pane->setObjectName(QStringLiteral("contactsListPane"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* headings = new QWidget(pane);
    auto* headingRow = new QHBoxLayout(headings);
    // The row's own padding, so the columns line up with the rows below.
    headingRow->setContentsMargins(16, 8, 16 + 2, 8);
    headingRow->setSpacing(12);
    // A width of 0 marks the column that stretches; the others are fixed. Only the name uses it,
    // as in the delegate, where the name gets the room the other columns leave.
    const auto heading = [&](const char* name, const QString& text, int width, Qt::Alignment alignment) {
        auto* label = new QLabel(text, headings);
        label->setObjectName(QString::fromLatin1(name));
        setPixelFont(label, 11, QFont::DemiBold);
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setAlignment(alignment | Qt::AlignVCenter);
        if (width > 0)
            label->setFixedWidth(width);
        headingRow->addWidget(label, width > 0 ? 0 : 1);
    };
    heading("colName", L10n::t(QStringLiteral("con.colName")), 0, Qt::AlignLeading);
    heading("colBalance", L10n::t(QStringLiteral("con.colBalance")), ContactsRowDelegate::balanceWidth, Qt::AlignTrailing);
    heading("colMobile", L10n::t(QStringLiteral("con.colMobile")), ContactsRowDelegate::mobileWidth, Qt::AlignTrailing);
    column->addWidget(headings);
    auto* divider = new Hairline(pane);
    divider->setObjectName(QStringLiteral("contactsDivider"));
    column->addWidget(divider);

    m_list = new QListView(pane);
    m_list->setObjectName(QStringLiteral("contactsList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Holds because the delegate's size hint depends on the font and not on the row, so the view
    // may measure one row for all of them.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The selection lives in the controller and is painted through SelectedRole. A selection kept
    // by the view as well could disagree with it, for instance after a reset.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_model = new ContactsListModel(*m_vm, this);
    m_list->setModel(m_model);
    // The view does not take ownership of a delegate, so the list is passed as its parent to have
    // it deleted with the list.
    m_list->setItemDelegate(new ContactsRowDelegate(m_list));
    // The click only tells the controller. The highlight and the detail pane follow from its
    // selectedChanged signal.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.row() < m_vm->rows().size())
            m_vm->select(m_vm->rows().at(index.row()));
    });
    // The mobile of the selected contact can be copied.
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QStringLiteral("Copiar móvil"), m_list);
    copy->setObjectName(QStringLiteral("contactsCopyMobile"));
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works only while the list itself has the focus, so the copy keys in the search
    // field still copy the text selected there.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &ContactsListView::copyMobile);
    m_list->addAction(copy);
    column->addWidget(m_list, 1);

    m_more = new QPushButton(L10n::t(QStringLiteral("common.loadMore")), pane);
    m_more->setObjectName(QStringLiteral("contactsLoadMore"));
    m_more->setFlat(true);
    m_more->setCursor(Qt::PointingHandCursor);
    setPixelFont(m_more, 13, QFont::DemiBold);
    m_more->setMinimumHeight(42);
    connect(m_more, &QPushButton::clicked, this, [this] { m_vm->loadMore(); });
    column->addWidget(m_more);
    return pane;
}

// Builds the page shown when there are no rows, with the same create buttons as the header. Their
// object names differ from the header's so that a lookup by name finds one button and not the
// other.
QWidget* ContactsListView::buildEmptyState()
{
    auto* page = new QWidget(m_content);
    page->setObjectName(QStringLiteral("contactsEmpty"));
    auto* column = new QVBoxLayout(page);
    column->setSpacing(10);
    column->addStretch(1);
    auto* icon = new QLabel(page);
    icon->setObjectName(QStringLiteral("contactsEmptyIcon"));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* title = new QLabel(L10n::t(QStringLiteral("con.empty")), page);
    title->setObjectName(QStringLiteral("contactsEmptyTitle"));
    title->setAlignment(Qt::AlignCenter);
    setPixelFont(title, 15, QFont::DemiBold);
    column->addWidget(title);
    auto* hint = new QLabel(L10n::t(QStringLiteral("con.emptyHint")), page);
    hint->setObjectName(QStringLiteral("contactsEmptyHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->addStretch(1);
    if (m_vm->canCreateCustomer()) {
        QPushButton* customer = compactButton(L10n::t(QStringLiteral("con.customer")), QStringLiteral("plus"), true, page);
        customer->setObjectName(QStringLiteral("contactsEmptyNewCustomer"));
        connect(customer, &QPushButton::clicked, this, [this] { startNew(QStringLiteral("customer")); });
        buttons->addWidget(customer);
    }
    if (m_vm->canCreateSupplier()) {
        QPushButton* supplier = compactButton(L10n::t(QStringLiteral("con.supplier")), QStringLiteral("plus"), false, page);
        supplier->setObjectName(QStringLiteral("contactsEmptyNewSupplier"));
        connect(supplier, &QPushButton::clicked, this, [this] { startNew(QStringLiteral("supplier")); });
        buttons->addWidget(supplier);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    return page;
}

// ---- following the controller -------------------------------------------------------------

void ContactsListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    // A widget gets a show event each time it comes back on screen. The flag limits the restore
    // and the first load to the first of them.
    m_appeared = true;
    const QVariantMap kept = property(kSectionKeptState).toMap();
    // The scope is restored before appear() is called, so that the load it starts already runs
    // under that scope.
    if (!kept.isEmpty())
        m_vm->setScope(ContactScope(kept.value(QStringLiteral("scope")).toInt()));
    const QVariant contact = kept.value(QStringLiteral("contact"));
    // The kept contact can be looked up only once the rows are there, so this waits for appear()
    // to finish. The last argument says whether something has been selected by then. The
    // continuation is tied to this widget and does not run after it is gone.
    QCoro::connect(m_vm->appear(), this, [this, contact] {
        if (const std::optional<LocalContact> row = keptRow(contact, m_vm->rows(), m_vm->selected().has_value()))
            m_vm->select(*row);
    });
}

// applyPalette sets this widget's own palette, which raises the same event again. The repetition
// ends when the colours set equal those already in place, as Qt sends no event for an equal
// palette.
void ContactsListView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
}

void ContactsListView::syncList()
{
    m_count->setText(m_vm->countLine());
    m_more->setVisible(m_vm->hasMore());
    syncChips();
    syncContent();
}

// Picks the page from two facts, whether a pull is running and whether there are rows, so both
// syncList and syncPulling call it. Rows win: a pull over a filled list leaves the list on screen,
// and the loading page appears only when there is nothing to show. A search without hits leads to
// the empty page, while the search field stays reachable in the header above.
void ContactsListView::syncContent()
{
    if (m_vm->pulling() && m_vm->rows().isEmpty())
        m_content->setCurrentWidget(m_loading);
    else if (!m_vm->rows().isEmpty())
        m_content->setCurrentWidget(m_split);
    else
        m_content->setCurrentWidget(m_empty);
}

void ContactsListView::syncChips()
{
    // The group is exclusive, so checking one segment unchecks the other two.
    if (QAbstractButton* scope = m_scopes->button(int(m_vm->scope())))
        scope->setChecked(true);
    for (auto it = m_sortChips.cbegin(); it != m_sortChips.cend(); ++it)
        it.value()->setChecked(it.key() == int(m_vm->sortMode()));
    // An empty filter matches the entry stored under the empty key, which is the "all" chip.
    for (auto it = m_letterChips.cbegin(); it != m_letterChips.cend(); ++it)
        it.value()->setChecked(it.key() == m_vm->letterFilter());
}

void ContactsListView::syncBanner()
{
    m_banner->setVisible(m_vm->banner().has_value());
    m_banner->setText(m_vm->banner().value_or(QString()));
}

void ContactsListView::syncPulling()
{
    m_pull->setEnabled(!m_vm->pulling());
    // The effect is made on the first call and found again on later ones. The button owns it, and
    // setting a new one each time would destroy the one before.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(m_pull->graphicsEffect());
    if (!dim) {
        dim = new QGraphicsOpacityEffect(m_pull);
        m_pull->setGraphicsEffect(dim);
    }
    dim->setOpacity(m_vm->pulling() ? 0.4 : 1.0);
    syncContent();
}

// Does not open the sheet itself: the controller prepares an empty draft and emits editorChanged,
// which brings control to syncEditor.
void ContactsListView::startNew(const QString& type)
{
    m_vm->startNew(type);
}

// Brings the sheet in line with the controller in one of three ways: it opens one when the flag is
// set and none exists, closes it when the flag is cleared, and otherwise passes on the alert and
// the busy state. It can run many times during one edit, so an open sheet is never replaced.
void ContactsListView::syncEditor()
{
    if (m_vm->showEditor() && !m_sheet) {
        const ContactDraft& draft = m_vm->draft();
        const bool supplier = draft.type == QLatin1String("supplier");
        // The parent is the window, not this section, so the sheet is modal to the whole window.
        // That is also why the destructor has to close it.
        auto* sheet = new ContactEditorSheet(draft, window());
        sheet->setObjectName(QStringLiteral("contactEditorSheet"));
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setEntityNoun(supplier ? QStringLiteral("proveedor") : QStringLiteral("cliente"));
        sheet->setCompanyOnly(supplier);
        sheet->setFiscalLabel(SyncEngine::shared().fiscalLabel());
        // Edits are copied to the controller as they are made, because saveDraft sends the
        // controller's draft and does not ask the sheet for it.
        connect(sheet, &ContactEditorSheet::draftChanged, m_vm, &ContactsController::setDraft);
        connect(sheet, &ContactEditorSheet::saveRequested, this,
                [this] { QCoro::connect(m_vm->saveDraft(), this, [] {}); });
        connect(sheet, &ContactEditorSheet::cancelRequested, m_vm, &ContactsController::cancelEditor);
        // Closed any other way (Escape): the same as its close button.
        connect(sheet, &QDialog::finished, this, [this] {
            // After a save or a cancel the controller has already cleared the flag, and the close
            // that follows must not count as another cancel.
            if (m_vm->showEditor())
                m_vm->cancelEditor();
        });
        // Set before the calls below, so that an editorChanged arriving from here on updates this
        // sheet instead of opening a second one.
        m_sheet = sheet;
        sheet->setAlertText(m_vm->alert());
        sheet->setBusy(m_vm->busy());
        // The sheet may have set the kind of a supplier's draft.
        m_vm->setDraft(sheet->draft());
        // show() returns at once, unlike exec(), so the event loop goes on running as before and
        // the save's network reply arrives through it.
        sheet->show();
        return;
    }
    if (!m_vm->showEditor() && m_sheet) {
        // The member is cleared before closing, so a nested call made during the close finds no
        // sheet to close again.
        QPointer<ContactEditorSheet> sheet = m_sheet;
        m_sheet = nullptr;
        sheet->close();
        return;
    }
    if (m_sheet) {
        // The draft is not pushed back: while the sheet is open, it is the source of the edits.
        m_sheet->setAlertText(m_vm->alert());
        m_sheet->setBusy(m_vm->busy());
    }
}

// With nothing selected, or a contact without a mobile, the clipboard keeps what it had.
void ContactsListView::copyMobile()
{
    if (m_vm->selected() && !m_vm->selected()->mobile.isEmpty())
        QGuiApplication::clipboard()->setText(m_vm->selected()->mobile);
}

// Sets every colour and tinted icon of the section for the current scheme. It can be run again at
// any time, as it replaces what the last run set and adds nothing. The widgets it touches must
// exist, so the constructor calls it after building them.
void ContactsListView::applyPalette()
{
    const bool dark = OrbelSurface::isDark(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ContactsLook::windowBackground(dark));
    setPalette(palette);
    QPalette band = m_header->palette();
    band.setColor(QPalette::Window, ContactsLook::cardFill(dark));
    m_header->setPalette(band);
    QPalette strip = m_banner->palette();
    strip.setColor(QPalette::Window, OrbelSurface::withOpacity(QColor(255, 59, 48), 0.08));
    strip.setColor(QPalette::WindowText, ContactsLook::debtRed());
    m_banner->setPalette(strip);

    const QString accent = OrbelSurface::accent().name();
    const QString outline = css(ContactsLook::cardOutline(dark));
    const QString inkColor = ContactsLook::ink(dark).name();
    const QString secondary = OrbelSurface::secondaryText(dark).name();
    // The values fill %1 to %8 in this order: outline, card fill, chip fill, ink, accent,
    // secondary text, accent tint and accent text. A new value goes at the end, or the numbers in
    // the rules have to move with it.
    m_header->setStyleSheet(
        QStringLiteral("#contactsHeader{border-bottom:1px solid %1;}"
                       "#contactsSearchRow{background:%2;border:1px solid %1;border-radius:8px;}"
                       "#contactsSearchRow QLineEdit{background:transparent;}"
                       "#contactsScope{background:%3;border-radius:7px;}"
                       "#contactsScope QToolButton{border:none;border-radius:6px;padding:4px 8px;color:%4;}"
                       "#contactsScope QToolButton:checked{background:%2;color:%4;font-weight:600;}"
                       "QToolButton[sortMode]{border:none;border-radius:13px;padding:5px 10px;background:%3;color:%4;}"
                       "QToolButton[sortMode]:checked{background:%5;color:white;}"
                       "QToolButton[letterKey]{border:none;border-radius:6px;padding:4px 6px;background:transparent;"
                       "color:%6;}"
                       "QToolButton[letterKey]:checked{background:%7;color:%8;}"
                       "#contactsLetters, #contactsLetterStrip{background:transparent;}")
            .arg(outline, css(ContactsLook::cardFill(dark)), css(ContactsLook::chipFill(dark)), inkColor, accent, secondary,
                 css(OrbelSurface::withOpacity(OrbelSurface::accent(), 0.18)), ToneColours::accentText(dark).name()));
    // The filled style has a transparent border of 1 pixel so that both kinds of button come out
    // the same size.
    const QString compact = QStringLiteral(
                                "QPushButton[filled=\"true\"]{color:white;background:%1;border:1px solid transparent;"
                                "border-radius:7px;padding:6px 11px;}"
                                "QPushButton[filled=\"false\"]{color:%2;background:transparent;border:1px solid %3;"
                                "border-radius:7px;padding:6px 11px;}")
                                .arg(accent, inkColor, outline);
    // Reaches the buttons of the header and of the empty page in one pass. Those without the
    // "filled" property, such as the one that loads more rows, are left alone.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (!button->property("filled").isValid())
            continue;
        button->setStyleSheet(compact);
        const bool filled = button->property("filled").toBool();
        // The colour is drawn into the icon's pixels, so a style sheet cannot change it and the
        // icon is made again on each pass.
        button->setIcon(Icons::tinted(button->property("symbol").toString(), 12, filled ? QColor(Qt::white) : ContactsLook::ink(dark),
                                      devicePixelRatioF()));
    }
    m_pull->setIcon(Icons::tinted(QStringLiteral("arrow.triangle.2.circlepath"), 14, OrbelSurface::secondaryText(dark),
                                  devicePixelRatioF()));
    // Found by the object name given in buildHeader; with another name there, the icon would stay
    // blank and nothing would report it.
    if (auto* glass = m_header->findChild<QLabel*>(QStringLiteral("contactsSearchIcon")))
        glass->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 14, OrbelSurface::secondaryText(dark),
                                       devicePixelRatioF()));
    if (auto* icon = m_empty->findChild<QLabel*>(QStringLiteral("contactsEmptyIcon")))
        icon->setPixmap(Icons::tinted(QStringLiteral("person.2"), 36, OrbelSurface::secondaryText(dark),
                                      devicePixelRatioF()));
    m_more->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;}").arg(accent));
    if (m_detail)
        m_detail->applyPalette();
}
