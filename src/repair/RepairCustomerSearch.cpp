/*
 * Shows a customer field with a popover of matches, and keeps the chosen contact's id. Query,
 * results and selected customer belong to the counter controller: typing writes the query there,
 * and customerChanged comes back to controllerChanged(), which opens the list and starts a search.
 * refresh() puts local matches up at once and starts a timer, after which runSearch() asks the
 * controller for more. Mouse, keyboard and the default customer all end in pick(), which updates
 * the contact and the controller together. refreshResults() redraws list, count, height and edit
 * button from that shared state.
 */
#include "RepairCustomerSearch.h"
#include "ui/L10n.h"
#include "ui/OrbelLineEdit.h"

#include "RepairPayButton.h"
#include "RepairPopover.h"
#include "pos/CounterController.h"
#include "store/AppDatabase.h"
#include "store/LocalContact.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/POSCustomer.h"
#include "ui/SystemCustomer.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace {

// Deep enough for white text to read on it.
const QColor kSearchBlue = QColor::fromRgbF(0, 0.40f, 0.74f);
const QColor kEditIndigo = QColor::fromRgbF(0.31f, 0.35f, 0.96f);

// Starts above Qt::UserRole so the row data can't collide with the roles Qt defines itself.
enum Role { IdRole = Qt::UserRole + 1, MobileRole, DefaultRole, ChosenRole };

// The record's own flag is enough; otherwise the shared rule judges by id, name and type.
bool isDefaultCustomer(const POSCustomer& c)
{
    return c.isDefaultContact || SystemCustomer::isDefault(c.id, c.name, c.type);
}

class CustomerRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The 22 is the 11 pixels paint() leaves above and below the text, and the last 1 is the rule
    // between rows. With a font 16 high, a row takes 39 without a phone number and 58 with one.
    // Changing the margins in paint() means changing this sum as well.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics fm(option.font);
        const bool mobile = !index.data(MobileRole).toString().isEmpty();
        // As wide as the list shows: a wider row scrolled sideways and, right
        // to left, pushed the phone numbers out of view.
        const auto* view = qobject_cast<const QAbstractItemView*>(parent());
        const int width = view ? view->viewport()->width() : option.rect.width();
        return {width, 22 + fm.height() + (mobile ? fm.height() + 3 : 0) + 1};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool dark = OrbelSurface::isDark(option.palette);
        const bool rtl = option.direction == Qt::RightToLeft;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The row under the mouse, or the one the arrow keys marked.
        const auto* list = qobject_cast<const QAbstractItemView*>(option.widget);
        if ((option.state & QStyle::State_MouseOver) || (list && list->currentIndex() == index))
            p->fillRect(option.rect, OrbelSurface::withOpacity(OrbelSurface::ink(dark), 0.05));
        const QRect r = option.rect.adjusted(14, 11, -14, -11);
        const qreal dpr = p->device()->devicePixelRatioF();
        const int icon = 22;
        // QRect::right() is the last pixel inside the rectangle, hence the + 1: with r.right() at
        // 465 a 22 pixel icon starts at 444 and ends exactly on 465.
        const QRect iconRect(rtl ? r.right() - icon + 1 : r.left(), r.center().y() - icon / 2, icon, icon);
        p->drawPixmap(iconRect, Icons::tinted(QStringLiteral("person.crop.circle.fill"), icon, OrbelSurface::accent(), dpr));
        int trailing = 0;
        if (index.data(ChosenRole).toBool()) {
            const QRect check(rtl ? r.left() : r.right() - 16 + 1, r.center().y() - 8, 16, 16);
            p->drawPixmap(check, Icons::tinted(QStringLiteral("checkmark.circle.fill"), 16, OrbelSurface::accent(), dpr));
            // The 16 pixel check mark plus an 8 pixel gap, taken off the text's room on the
            // trailing side.
            trailing = 24;
        }
        QFont nameFont = option.font;
        nameFont.setWeight(QFont::DemiBold);
        const QFontMetrics nm(nameFont);
        const QString mobile = index.data(MobileRole).toString();
        // Both edges are worked out for either direction here, so the name, badge and phone below
        // share the same column between icon and check mark.
        const int textLeft = rtl ? r.left() + trailing : iconRect.right() + 12;
        const int textRight = rtl ? iconRect.left() - 12 : r.right() - trailing;
        // The one or two text lines are centred as a block, so a customer without a phone number
        // has the name in the middle of the row.
        const int blockHeight = nm.height() + (mobile.isEmpty() ? 0 : nm.height() + 3);
        int y = r.center().y() - blockHeight / 2;
        p->setFont(nameFont);
        p->setPen(OrbelSurface::ink(dark));
        const QString name = index.data().toString();
        QString badge;
        if (index.data(DefaultRole).toBool())
            badge = L10n::t(QStringLiteral("rw.cs.default"));
        QFont badgeFont = option.font;
        badgeFont.setPixelSize(9);
        badgeFont.setBold(true);
        // The extra 6 pixels reserve the gap between name and badge. They are taken off the name's
        // room before eliding, so a long name is shortened and the badge still fits.
        const int badgeWidth = badge.isEmpty() ? 0 : QFontMetrics(badgeFont).horizontalAdvance(badge) + 6;
        // Elided to the room there is, then measured: eliding to the name's
        // own measured width cut names that fit.
        const QString shownName = nm.elidedText(name, Qt::ElideRight, std::max(0, textRight - textLeft - badgeWidth));
        const int nameWidth = nm.horizontalAdvance(shownName) + 1;
        const QRect nameRect(rtl ? textRight - nameWidth : textLeft, y, nameWidth, nm.height());
        p->drawText(nameRect, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft), shownName);
        if (!badge.isEmpty()) {
            p->setFont(badgeFont);
            p->setPen(OrbelSurface::accent());
            // Left to right, a name 101 wide starting at 50 has its last pixel at 150, so the
            // badge starts at 157, 6 clear pixels further on.
            const QRect badgeRect(rtl ? nameRect.left() - badgeWidth : nameRect.right() + 7, y, badgeWidth, nm.height());
            p->drawText(badgeRect, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft), badge);
        }
        if (!mobile.isEmpty()) {
            QFont caption = option.font;
            caption.setPointSizeF(option.font.pointSizeF() * 0.85);
            p->setFont(caption);
            p->setPen(OrbelSurface::secondaryText(dark));
            // Absolute: the painter would otherwise mirror the alignment
            // right to left and put the phone on the far side of the row.
            p->drawText(QRect(textLeft, y + nm.height() + 3, textRight - textLeft, nm.height()),
                        Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft), mobile);
        }
        // A rule between rows; the popover's outline closes the last one.
        if (index.row() + 1 < index.model()->rowCount()) {
            p->setPen(QPen(OrbelSurface::withOpacity(OrbelSurface::secondaryText(dark), 0.25), 1));
            p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        }
        p->restore();
    }
};

} // namespace

// The controller's current results, as the popover lists them.
class RepairCustomerModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    // The chosen id travels with the rows because the check mark depends on both. A model reset
    // also makes the view forget its current row, so after new results the arrow keys start again
    // from the top.
    void setRows(const QList<POSCustomer>& rows, qint64 chosen)
    {
        beginResetModel();
        m_rows = rows;
        m_chosen = chosen;
        endResetModel();
    }
    const QList<POSCustomer>& rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A flat list: a valid parent is a row, and rows have no children.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The view may ask with an index from before the rows were replaced by a shorter list.
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const POSCustomer& c = m_rows.at(index.row());
        switch (role) {
        case Qt::DisplayRole: return c.name;
        case IdRole: return c.id;
        case MobileRole: return c.mobile;
        case DefaultRole: return isDefaultCustomer(c);
        case ChosenRole: return c.id == m_chosen;
        default: return {};
        }
    }

private:
    QList<POSCustomer> m_rows;
    qint64 m_chosen = 0;
};

RepairCustomerSearch::RepairCustomerSearch(CounterController& controller, qint64 contact, TokenProvider token,
                                           std::function<void()> onNew, std::function<void()> onEdit, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_contact(contact)
    , m_token(std::move(token))
    , m_onNew(std::move(onNew))
    , m_onEdit(std::move(onEdit))
    , m_seenQuery(controller.customerQuery())
{
    setObjectName(QStringLiteral("repairCustomerSearch"));
    // Single shot, so one pause in typing leads to one server search; starting the timer again
    // while it runs begins the wait anew.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &RepairCustomerSearch::runSearch);

    const bool dark = OrbelSurface::isDark(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("customerBox"));
    const QColor border = OrbelSurface::sectionCardBorder(dark);
    box->setStyleSheet(QStringLiteral("QFrame#customerBox{background:%1;border:1px solid rgba(%2,%3,%4,%5);border-radius:11px;}")
                           .arg(OrbelSurface::sectionCardFill(dark).name())
                           .arg(border.red())
                           .arg(border.green())
                           .arg(border.blue())
                           .arg(border.alphaF()));
    // As tall as the program's fields, so it lines up with the branch
    // select beside it; the buttons sit inside with a small inset.
    box->setFixedHeight(OrbelLineEdit::fieldHeight());
    constexpr int kInset = 3;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, kInset, kInset, kInset);
    row->setSpacing(8);
    auto* glass = new QLabel(box);
    glass->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 14, kSearchBlue, devicePixelRatioF()));
    row->addWidget(glass);
    m_field = new QLineEdit(box);
    m_field->setObjectName(QStringLiteral("customerField"));
    m_field->setPlaceholderText(L10n::t(QStringLiteral("rw.cs.search")));
    m_field->setFrame(false);
    m_field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;}"));
    m_field->setText(controller.customerQuery());
    m_field->installEventFilter(this);
    // textEdited fires for the user's typing and not for setText(), so copying the controller's
    // query into the field doesn't send it back.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { m_controller.setCustomerQuery(text); });
    row->addWidget(m_field, 1);
    auto* newButton = repairPayButton(L10n::t(QStringLiteral("common.new")), QStringLiteral("plus"), kSearchBlue, true,
                                      [this] { if (m_onNew) m_onNew(); }, box);
    newButton->setObjectName(QStringLiteral("customerNewButton"));
    // The button's room is the field height less the 3 pixel inset and the 1 pixel border at top
    // and bottom: a field 36 high gives a button of 28.
    newButton->setFixedHeight(OrbelLineEdit::fieldHeight() - 2 * (kInset + 1));
    row->addWidget(newButton);
    m_editButton = repairPayButton(L10n::t(QStringLiteral("common.edit")), QStringLiteral("pencil"), kEditIndigo, true,
                                   [this] { if (m_onEdit) m_onEdit(); }, box);
    m_editButton->setObjectName(QStringLiteral("customerEditButton"));
    m_editButton->setFixedHeight(OrbelLineEdit::fieldHeight() - 2 * (kInset + 1));
    row->addWidget(m_editButton);
    column->addWidget(box);

    m_popover = new RepairPopover(this, false);
    m_popover->setObjectName(QStringLiteral("customerPopover"));
    m_popover->setFixedWidth(480);
    auto* pop = new QVBoxLayout(m_popover);
    pop->setContentsMargins(0, 0, 0, 0);
    pop->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 10);
    auto* title = new QLabel(L10n::t(QStringLiteral("rw.cs.results")), m_popover);
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    title->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(title);
    header->addStretch();
    m_count = new QLabel(m_popover);
    m_count->setObjectName(QStringLiteral("customerCount"));
    m_count->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(m_count);
    auto* close = new QToolButton(m_popover);
    close->setObjectName(QStringLiteral("customerPopoverClose"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark.circle.fill"), 14, OrbelSurface::secondaryText(dark), devicePixelRatioF())));
    connect(close, &QToolButton::clicked, this, [this] { setOpen(false); });
    header->addWidget(close);
    // The header and then the rule must stay the first two items of this layout, because
    // fittedPopoverHeight() measures them by position.
    pop->addLayout(header);
    auto* line = new QFrame(m_popover);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    pop->addWidget(line);
    m_pages = new QStackedWidget(m_popover);
    m_list = new QListView(m_pages);
    m_list->setObjectName(QStringLiteral("customerResults"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The list takes no focus, so typing continues in the field while the popover is open;
    // eventFilter() passes the arrow keys on to it.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    m_model = new RepairCustomerModel(m_list);
    m_list->setModel(m_model);
    // The view has to be the delegate's parent, since sizeHint() reads the row width from it.
    m_list->setItemDelegate(new CustomerRowDelegate(m_list));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        // The row is checked against the rows held now before it is used to read one of them.
        if (index.row() < m_model->rows().size())
            pick(m_model->rows().at(index.row()));
    });
    // Added first, so the list is page 0 and the "no results" page is 1, the numbers
    // refreshResults() switches between.
    m_pages->addWidget(m_list);
    auto* none = new QWidget(m_pages);
    none->setObjectName(QStringLiteral("customerNoResults"));
    auto* noneColumn = new QVBoxLayout(none);
    noneColumn->addStretch();
    auto* noneRow = new QHBoxLayout;
    noneRow->addStretch();
    auto* noneIcon = new QLabel(none);
    noneIcon->setPixmap(Icons::tinted(QStringLiteral("person.crop.circle.badge.questionmark"), 16,
                                      OrbelSurface::secondaryText(dark), devicePixelRatioF()));
    noneRow->addWidget(noneIcon);
    auto* noneText = new QLabel(L10n::t(QStringLiteral("common.noResults")), none);
    noneText->setForegroundRole(QPalette::PlaceholderText);
    noneRow->addWidget(noneText);
    noneRow->addStretch();
    noneColumn->addLayout(noneRow);
    noneColumn->addStretch();
    m_pages->addWidget(none);
    pop->addWidget(m_pages, 1);
    // Only the flag is brought into line here; setOpen(false) is the path that also hides the
    // popover.
    connect(m_popover, &RepairPopover::closedByUser, this, [this] { m_open = false; });

    connect(&m_controller, &CounterController::customerChanged, this, &RepairCustomerSearch::controllerChanged);
    refreshResults();
}

RepairCustomerSearch::~RepairCustomerSearch() = default;

void RepairCustomerSearch::setContact(qint64 id)
{
    // Setting the same id again is silent, so a listener that answers contactChanged by calling
    // back with that id doesn't start a loop.
    if (m_contact == id)
        return;
    m_contact = id;
    refreshResults();
    Q_EMIT contactChanged(id);
}

// Decides from the best record at hand: the controller's selected customer if it has this id, else
// the contact in the local database, else just the id with the text in the field. The selected
// customer is compared by id because it may still be an earlier one. Ids below 1 can't be edited.
bool RepairCustomerSearch::canEditCurrent() const
{
    const qint64 id = m_contact;
    if (id < 1)
        return false;
    if (const std::optional<POSCustomer>& chosen = m_controller.selectedCustomer(); chosen && chosen->id == id) {
        if (chosen->isDefaultContact)
            return false;
        return !SystemCustomer::isDefault(chosen->id, chosen->name, chosen->type);
    }
    if (const std::optional<LocalContact> contact = AppDatabase::shared().contact(id)) {
        if (contact->isDefault)
            return false;
        return !SystemCustomer::isDefault(contact->id, contact->name, contact->type);
    }
    // No record was found, so the query stands in for the name and the type is assumed to be a
    // customer.
    return !SystemCustomer::isDefault(id, m_controller.customerQuery(), QStringLiteral("customer"));
}

QString RepairCustomerSearch::countText() const
{
    return QString::number(m_controller.customers().size());
}

void RepairCustomerSearch::refresh()
{
    m_controller.setCustomers(CounterController::localCustomerMatches(m_controller.customerQuery(), localLimit));
    // Each refresh replaces the pending server search.
    m_debounce.start();
}

void RepairCustomerSearch::runSearch()
{
    // The token is asked for when the pause ends, so one renewed during the wait is used; without
    // a provider the search runs with none. The callback is empty because the view updates from
    // customerChanged.
    QCoro::connect(m_controller.searchCustomers(m_token ? m_token() : std::nullopt), this, [] {});
}

void RepairCustomerSearch::pick(const POSCustomer& customer)
{
    // The query this pick writes is not an edit: the popover stays closed.
    m_picking = true;
    // The contact changes before the controller learns of the customer, so contactChanged
    // listeners may still find the earlier selection there. The refreshResults() at the end
    // decides the edit button again with the full record.
    setContact(customer.id);
    m_controller.setSelectedCustomer(customer);
    m_controller.setCustomerQuery(customer.name);
    // Recorded here as well, so a later customerChanged carrying this name isn't taken for typing.
    m_seenQuery = customer.name;
    m_picking = false;
    setOpen(false);
    refreshResults();
}

// Runs for each customerChanged, whether the query, the results or the selection moved. Only a
// query that differs from the last one seen can open the list and search; the other changes just
// redraw.
void RepairCustomerSearch::controllerChanged()
{
    const QString query = m_controller.customerQuery();
    if (m_field->text() != query)
        m_field->setText(query);
    if (query != m_seenQuery) {
        // Stored before refresh(), which changes the controller's customers: a signal raised by
        // that then finds the query already seen and doesn't search again.
        m_seenQuery = query;
        // A hidden screen follows the query without opening a popover over whatever is showing
        // instead.
        if (!m_picking && isVisible()) {
            setOpen(true);
            refresh();
        }
    }
    refreshResults();
}

void RepairCustomerSearch::setOpen(bool open)
{
    m_open = open;
    if (open) {
        // Rows and height are settled first, so the popover comes up at its final size.
        refreshResults();
        m_popover->popUp();
    } else {
        m_popover->hide();
    }
}

// Everything is taken afresh from the controller and the contact id, so this can be called after a
// change to either, in any order and as often as needed.
void RepairCustomerSearch::refreshResults()
{
    m_model->setRows(m_controller.customers(), m_contact);
    m_count->setText(countText());
    m_pages->setCurrentIndex(m_controller.customers().isEmpty() ? 1 : 0);
    m_popover->setFittedHeight(fittedPopoverHeight());
    m_editButton->setVisible(canEditCurrent());
}

// Adds up what the popover needs, to a limit of 380. Where header, rule and margins take 40, three
// rows of 58 give 214, while an empty list gives 104 with its 64 pixel message.
int RepairCustomerSearch::fittedPopoverHeight() const
{
    constexpr int most = 380;
    constexpr int noResults = 64;
    const QMargins edge = m_popover->contentsMargins();
    QLayout* column = m_popover->layout();
    int height = edge.top() + column->itemAt(0)->sizeHint().height() + column->itemAt(1)->sizeHint().height()
                 + edge.bottom();
    const int rows = m_model->rowCount();
    if (rows == 0)
        return std::min(most, height + noResults);
    height += 2 * m_list->frameWidth();
    // Stops measuring once the limit is reached: from 40, the sixth row of 58 brings the sum to
    // 388 and the result is 380, however many rows follow.
    for (int row = 0; row < rows && height < most; ++row)
        height += m_list->sizeHintForRow(row);
    return std::min(most, height);
}

void RepairCustomerSearch::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    // Set on the first showing, so coming back to the screen doesn't replace the choice with the
    // default customer or search again.
    m_appeared = true;
    if (m_contact == 0) {
        // Happens before refresh(), so the first search uses the default customer's name. Without
        // a default customer the contact stays 0.
        if (const std::optional<LocalContact> fallback = AppDatabase::shared().defaultCustomer())
            pick(POSCustomer{fallback->id, fallback->name, fallback->mobile, fallback->type, fallback->isDefault});
    }
    refresh();
}

void RepairCustomerSearch::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Leaving the screen cancels a search still waiting out its pause.
    m_debounce.stop();
    m_popover->hide();
}

bool RepairCustomerSearch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::MouseButtonPress) {
        // The press isn't consumed, so the field still gets it and places the cursor.
        setOpen(true);
        refresh();
    }
    // The keypad modifier is ignored because keypad Enter carries it, and so do the arrow keys on
    // macOS. With Shift, Ctrl or another modifier the key goes to the field as usual.
    if (watched == m_field && event->type() == QEvent::KeyPress && !(static_cast<QKeyEvent*>(event)->modifiers() & ~Qt::KeypadModifier)) {
        // As at the counter: Up and Down walk the results, Return picks the
        // one marked (or the only one), Escape closes the list.
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int rows = m_model->rowCount();
        // Taken before setOpen(), whose refresh resets the list and with it the current row. -1
        // stands for no marked row.
        const int at = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
        if ((key == Qt::Key_Down || key == Qt::Key_Up) && rows > 0) {
            if (!m_open)
                setOpen(true);
            // Clamped and not wrapped: with 5 rows, Down on row 4 stays on 4. From no mark, both
            // Down and Up give row 0.
            const int next = key == Qt::Key_Down ? std::min(at + 1, rows - 1) : std::max(at - 1, 0);
            m_list->setCurrentIndex(m_model->index(next, 0));
            m_list->scrollTo(m_list->currentIndex());
            // The delegate draws the mark from the current index, so the row that lost it has to
            // be repainted too.
            m_list->viewport()->update();
            return true;
        }
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_open) {
            // With several results and none marked this gives -1, nothing is picked, and Return is
            // passed on.
            const int chosen = at >= 0 ? at : (rows == 1 ? 0 : -1);
            if (chosen >= 0 && chosen < rows) {
                pick(m_model->rows().at(chosen));
                return true;
            }
        }
        // Consumed only while the list is open, so another Escape goes on to the field and its
        // surroundings.
        if (key == Qt::Key_Escape && m_open) {
            setOpen(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
