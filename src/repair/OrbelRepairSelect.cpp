/*
 * Draws a closed choice field and runs the popover behind it. A click on the field reaches
 * openPopup(), which builds the popover the first time, fills it through refreshPopup() and shows
 * it beneath the field. Typing or the clear button goes through setQuery(), which refilters the
 * rows; clicking a row ends in choose(), which stores the id, closes the popover, empties the
 * query and then tells the owner. The selection and the query live in the widget, and the list
 * model holds a copy that refreshPopup() renews, so a change to the options, the query or the
 * selection has to pass through it to show in an open popover.
 */
#include "OrbelRepairSelect.h"
#include "ui/L10n.h"

#include "ui/Contrast.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/PopupPlacement.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QColor fieldFill(bool dark)
{
    return OrbelSurface::cardBackground(dark);
}

QColor bandFill(bool dark)
{
    return OrbelSurface::sectionCardFill(dark);
}


// The extra values a row offers beside its name: the click handler reads IdRole to know what was
// picked, and the delegate reads SelectedRole to draw the chosen row.
enum Role { IdRole = Qt::UserRole + 1, SelectedRole };

} // namespace

// The popover's rows: the none row (id 0) and the filtered options; no rows
// at all when nothing matches.
class RepairOptionListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    // Rows and selection are replaced together inside one model reset, so the view never draws new
    // rows against an old selection.
    void setRows(const QList<RepairOption>& rows, qint64 selection)
    {
        beginResetModel();
        m_rows = rows;
        m_selection = selection;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // The list is flat: a valid parent is itself a row and has no children.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const RepairOption& row = m_rows.at(index.row());
        switch (role) {
        case Qt::DisplayRole: return row.name;
        case IdRole: return row.id;
        // The comparison is by id, so the none row (id 0) counts as chosen while nothing is
        // selected.
        case SelectedRole: return row.id == m_selection;
        default: return {};
        }
    }

private:
    QList<RepairOption> m_rows;
    qint64 m_selection = 0;
};

namespace {

// One row: a circle with a check mark (chosen) or the control's symbol,
// then the label; the chosen row sits on a soft accent background.
class OptionDelegate : public QStyledItemDelegate
{
public:
    OptionDelegate(QString icon, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_icon(std::move(icon))
    {
    }
    // No width of its own: the list stretches each row to its width; the
    // width of the moment would outlast a scroll bar's arrival.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {120, 25 + 16 + 5}; }
    // Paints inside the row less its lowest 5 pixels, which stay empty as the gap to the next row:
    // of the 46 pixels sizeHint() asks for, 41 are drawn.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool dark = OrbelSurface::isDark(option.palette);
        const bool selected = index.data(SelectedRole).toBool();
        const bool rtl = option.direction == Qt::RightToLeft;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect.adjusted(0, 0, 0, -5);
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(r, 9, 9);
            p->fillPath(path, OrbelSurface::withOpacity(OrbelSurface::accent(), 0.16));
        } else if (option.state & QStyle::State_MouseOver) {
            QPainterPath path;
            path.addRoundedRect(r, 9, 9);
            p->fillPath(path, OrbelSurface::withOpacity(OrbelSurface::ink(dark), 0.05));
        }
        // QRect::right() is the last pixel inside, hence the + 1 in the mirrored case. With r from
        // 0 to 339 the circle spans 9 to 33 from the left, or 306 to 330 when mirrored, 9 pixels
        // from the edge either way. In a 41 pixel high row it leaves 8 pixels above and below.
        const QRect circle(rtl ? r.right() - 9 - 25 + 1 : r.left() + 9, r.center().y() - 12, 25, 25);
        p->setPen(Qt::NoPen);
        p->setBrush(selected ? OrbelSurface::accent() : bandFill(dark));
        p->drawEllipse(circle);
        // The pixmap is tinted for the device's pixel ratio and drawn into 11 logical pixels, so
        // it stays sharp on a scaled screen.
        const QPixmap glyph = Icons::tinted(selected ? QStringLiteral("checkmark") : m_icon, 11,
                                            selected ? QColor(Qt::white) : OrbelSurface::secondaryText(dark),
                                            p->device()->devicePixelRatioF());
        p->drawPixmap(circle.center().x() - 5, circle.center().y() - 5, 11, 11, glyph);
        QFont font = option.font;
        font.setPixelSize(13);
        font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        p->setFont(font);
        p->setPen(OrbelSurface::ink(dark));
        // The label takes what the circle leaves, 10 pixels away from it. For r from 0 to 339,
        // left to right, it starts at 44 and is 286 wide; mirrored it starts at 9 and is 287 wide.
        const QRect text = rtl ? QRect(r.left() + 9, r.top(), circle.left() - 10 - r.left() - 9, r.height())
                               : QRect(circle.right() + 11, r.top(), r.right() - 9 - circle.right() - 11, r.height());
        // An absolute side: the rectangle is mirrored already, and the painter
        // would flip a relative one back in an Arabic window.
        p->drawText(text, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                    QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        p->restore();
    }

private:
    QString m_icon;
};

// The popup's frame: the program's select popups' 1 px outline around a
// body kept inside it, so the search band's fill cannot cover the edge.
class OutlinedPopup : public QFrame
{
public:
    OutlinedPopup(bool dark, QWidget* owner)
        : QFrame(owner, Qt::Popup)
        , m_dark(dark)
    {
        setContentsMargins(1, 1, 1, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), fieldFill(m_dark));
        p.setPen(OrbelSurface::outline(m_dark));
        // A one pixel pen draws the right and bottom lines one pixel beyond the rectangle's size,
        // so it is shortened by one to keep them inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    bool m_dark;
};

} // namespace

OrbelRepairSelect::OrbelRepairSelect(const QString& placeholder, qint64 selection, const QList<RepairOption>& options,
                                     const QString& icon, std::function<void()> onSelect, QWidget* parent)
    : QAbstractButton(parent)
    , m_placeholder(placeholder)
    , m_selection(selection)
    , m_options(options)
    , m_icon(icon)
    , m_onSelect(std::move(onSelect))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(placeholder);
    // Listening to clicked rather than to mouse events lets the space bar open the popover too.
    connect(this, &QAbstractButton::clicked, this, &OrbelRepairSelect::openPopup);
}

OrbelRepairSelect::~OrbelRepairSelect()
{
    // The popup is a window of its own but still a child of this widget. Deleting it here closes
    // it while this object's members still exist; before the first opening the pointer is null and
    // nothing happens.
    delete m_popup;
}

void OrbelRepairSelect::setSelection(qint64 id)
{
    // Emits no signal, so an owner may call it from its own selectionChanged() handler: the id is
    // equal by then and the call ends here.
    if (m_selection == id)
        return;
    m_selection = id;
    update();
    // A closed popover can wait, as openPopup() refreshes it before showing it.
    if (isOpen())
        refreshPopup();
}

void OrbelRepairSelect::setOptions(const QList<RepairOption>& options)
{
    // The selection is kept even if its id is not among the new options; selectedName() then falls
    // back to the placeholder.
    m_options = options;
    update();
    if (m_popup)
        refreshPopup();
}

QString OrbelRepairSelect::selectedName() const
{
    for (const RepairOption& option : m_options) {
        if (option.id == m_selection)
            return option.name;
    }
    return m_placeholder;
}

// Serves typing, the clear button and outside callers alike. Before the first opening the query is
// just stored, and buildPopup() puts it into the search field.
void OrbelRepairSelect::setQuery(const QString& query)
{
    m_query = query;
    // When the user types, the field already holds this text; setting it again would throw the
    // cursor to the end.
    if (m_search && m_search->text() != query)
        m_search->setText(query);
    if (m_popup)
        refreshPopup();
}

bool OrbelRepairSelect::isOpen() const
{
    return m_popup && m_popup->isVisible();
}

QSize OrbelRepairSelect::sizeHint() const
{
    return {220, 34};
}

void OrbelRepairSelect::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = OrbelSurface::isDark(this);
    const bool open = isOpen();
    const qreal width = open ? 1.5 : 1.0;
    // The outline is centred on its path, so the path moves in by half the pen's width (0.75 when
    // open) to keep the stroke from being cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath path;
    path.addRoundedRect(r, 9, 9);
    p.fillPath(path, fieldFill(dark));
    p.setPen(QPen(open ? OrbelSurface::accent() : OrbelSurface::fieldOutline(dark), width));
    p.drawPath(path);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect inner = rect().adjusted(11, 0, -11, 0);
    const int icon = 14;
    const QRect iconRect(rtl ? inner.right() - icon + 1 : inner.left(), inner.center().y() - icon / 2, icon, icon);
    // The symbol 3:1 on the field in both schemes; the chevron's hairline
    // strokes show lighter than their colour, so it takes the text's ink.
    p.drawPixmap(iconRect, Icons::tinted(m_icon, icon, Contrast::readableOn(OrbelSurface::accent(), fieldFill(dark), Contrast::kText),
                                         devicePixelRatioF()));
    const int chevron = 10;
    const QRect chevronRect(rtl ? inner.left() : inner.right() - chevron + 1, inner.center().y() - chevron / 2, chevron, chevron);
    p.drawPixmap(chevronRect, Icons::tinted(QStringLiteral("chevron.up.chevron.down"), chevron,
                                            OrbelSurface::ink(dark), devicePixelRatioF()));
    // The text fills the space between the symbol and the chevron, 9 pixels from both. In a field
    // 220 wide, left to right, the symbol ends at 24 and the chevron starts at 199, so the text
    // starts at 34 and is 156 wide.
    const QRect text = rtl ? QRect(chevronRect.right() + 9, 0, iconRect.left() - 9 - chevronRect.right() - 9, height())
                           : QRect(iconRect.right() + 10, 0, chevronRect.left() - 9 - iconRect.right() - 10, height());
    p.setPen(showsChoice() ? OrbelSurface::ink(dark) : OrbelSurface::secondaryText(dark));
    // Beside the icon on either side: an absolute side, as the rectangle is
    // mirrored already and the painter would flip a relative one back.
    p.drawText(text, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft),
               fontMetrics().elidedText(selectedName(), Qt::ElideRight, text.width()));
}

// Creates the widgets with an empty list; refreshPopup() has to follow to fill it, pick the page
// and set the height. Everything made here belongs to the popup, so the member pointers to the
// search field, list and model live exactly as long as it does.
void OrbelRepairSelect::buildPopup()
{
    const bool dark = OrbelSurface::isDark(this);
    m_popup = new OutlinedPopup(dark, this);
    m_popup->setObjectName(QStringLiteral("repairSelectPopup"));
    // Closing just hides the popup, so it can be shown again with the same widgets.
    m_popup->setAttribute(Qt::WA_DeleteOnClose, false);
    m_popup->setFixedWidth(360);
    m_popup->setAutoFillBackground(true);
    QPalette pal = m_popup->palette();
    pal.setColor(QPalette::Window, fieldFill(dark));
    m_popup->setPalette(pal);
    auto* column = new QVBoxLayout(m_popup);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* band = new QWidget(m_popup);
    band->setAutoFillBackground(true);
    QPalette bandPal = band->palette();
    bandPal.setColor(QPalette::Window, bandFill(dark));
    band->setPalette(bandPal);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(9);
    auto* glass = new QLabel(band);
    glass->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 14, OrbelSurface::accent(), devicePixelRatioF()));
    row->addWidget(glass);
    m_search = new QLineEdit(band);
    m_search->setObjectName(QStringLiteral("repairSelectSearch"));
    m_search->setPlaceholderText(L10n::t(QStringLiteral("rw.sel.search")));
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;}"));
    m_search->setText(m_query);
    // textEdited comes from the user's typing alone, so setText() and clear() calls from this
    // class do not lead back into setQuery().
    connect(m_search, &QLineEdit::textEdited, this, &OrbelRepairSelect::setQuery);
    row->addWidget(m_search, 1);
    m_clear = new QToolButton(band);
    m_clear->setObjectName(QStringLiteral("repairSelectClear"));
    m_clear->setAutoRaise(true);
    m_clear->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark.circle.fill"), 14, OrbelSurface::secondaryText(dark),
                                         devicePixelRatioF())));
    connect(m_clear, &QToolButton::clicked, this, [this] { setQuery(QString()); });
    row->addWidget(m_clear);
    column->addWidget(band);
    auto* line = new QFrame(m_popup);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    column->addWidget(line);

    m_pages = new QStackedWidget(m_popup);
    m_list = new QListView(m_pages);
    m_list->setObjectName(QStringLiteral("repairSelectList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setContentsMargins(8, 8, 8, 8);
    m_list->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    // The view's own selection is off, since the chosen row comes from SelectedRole; clicks are
    // still reported.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_model = new RepairOptionListModel(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new OptionDelegate(m_icon, m_list));
    // The none row takes the same path: its id 0 reaches choose() and empties the selection.
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex& index) { choose(index.data(IdRole).toLongLong()); });
    m_pages->addWidget(m_list);
    auto* empty = new QWidget(m_pages);
    empty->setObjectName(QStringLiteral("repairSelectEmpty"));
    empty->setFixedHeight(180);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch();
    auto* emptyIcon = new QLabel(empty);
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyIcon->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 22, OrbelSurface::secondaryText(dark), devicePixelRatioF()));
    emptyColumn->addWidget(emptyIcon);
    auto* head = new QLabel(L10n::t(QStringLiteral("common.noResults")), empty);
    head->setAlignment(Qt::AlignCenter);
    QFont hf = head->font();
    hf.setBold(true);
    head->setFont(hf);
    emptyColumn->addWidget(head);
    auto* hint = new QLabel(L10n::t(QStringLiteral("rw.sel.tryOther")), empty);
    hint->setAlignment(Qt::AlignCenter);
    hint->setForegroundRole(QPalette::PlaceholderText);
    emptyColumn->addWidget(hint);
    emptyColumn->addStretch();
    // refreshPopup() picks pages by index, list 0 and empty state 1, so the order of the two
    // addWidget() calls matters.
    m_pages->addWidget(empty);
    column->addWidget(m_pages);
}

void OrbelRepairSelect::refreshPopup()
{
    if (!m_popup)
        return;
    const QList<RepairOption> rows = filtered();
    m_clear->setVisible(!m_query.isEmpty());
    if (rows.isEmpty()) {
        m_model->setRows({}, m_selection);
        m_pages->setCurrentIndex(1);
        m_pages->setFixedHeight(180);
    } else {
        // The none row is put in front after filtering, so the query cannot remove it while at
        // least one option matches. It carries the placeholder as its name.
        QList<RepairOption> withNone{RepairOption{0, m_placeholder, {}}};
        withNone.append(rows);
        m_model->setRows(withNone, m_selection);
        m_pages->setCurrentIndex(0);
        // The 46 is the row height from OptionDelegate::sizeHint() and must change with it. Three
        // matches and the none row give 4 * 46 + 16 = 200; from seven rows on (338) the height
        // stops at 330 and the list scrolls.
        m_pages->setFixedHeight(std::min(330, int(withNone.size()) * 46 + 16));
    }
    // The pages have just changed height, and the popup takes its new size from them; its width
    // stays fixed.
    m_popup->adjustSize();
}

void OrbelRepairSelect::openPopup()
{
    if (!m_popup)
        buildPopup();
    // Filled before it is placed, so that placeUnder() works with a popup that already has its
    // final size.
    refreshPopup();
    PopupPlacement::placeUnder(m_popup, this, PopupPlacement::Align::leading);
    m_popup->show();
    // The field draws a thicker accent outline while open, so it needs a repaint.
    update();
    // The search field takes the keyboard once the popover is on screen.
    QTimer::singleShot(0, m_search, [search = QPointer<QLineEdit>(m_search)] {
        if (search)
            search->setFocus(Qt::PopupFocusReason);
    });
}

// Also works before the popover was ever built, since the popup and the search field are checked
// for null.
void OrbelRepairSelect::choose(qint64 id)
{
    m_selection = id;
    if (m_popup)
        m_popup->hide();
    // The rows are not refiltered here; the next openPopup() does that with the empty query.
    m_query.clear();
    if (m_search)
        m_search->clear();
    update();
    // Comes after the state is settled, so a listener sees the new selection and a closed popover.
    // It must not delete this object directly, because m_onSelect is read straight afterwards.
    Q_EMIT selectionChanged(id);
    if (m_onSelect)
        m_onSelect();
}
