/*
 * Shows the choices of a select in a popup window, narrows them as the user types and reports the
 * row taken. Text typed in the search field goes to the filter model, whose remaining rows then
 * set the list's height. Colours are chosen afresh at each opening and kept in m_dark, which the
 * frame and the row painter both read. A click on a row, or Return in the list, ends in picked();
 * the popup does not close itself then, the owner hides it. Whatever hides it, closed() follows.
 */
#include "OrbelSelectPopup.h"
#include "ui/L10n.h"

#include "PopupPlacement.h"

#include "AppAppearance.h"
#include "Icons.h"
#include "OrbelSelectModel.h"
#include "OrbelSurface.h"
#include "UiTheme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 360;
constexpr int kRowHeight = 46; // one row with its share of the 5-point spacing
constexpr int kListInset = 8;

// Paints one choice: badge (check mark when selected, else the control's
// icon), title and optional subtitle, accent highlight for the selection.
class ChoiceDelegate : public QStyledItemDelegate {
public:
    // Takes pointers to the popup's own icon and scheme fields, so a later change shows at the
    // next paint without telling the delegate. Both must stay valid for as long as rows are
    // painted.
    ChoiceDelegate(const QString* icon, const bool* dark, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_icon(icon)
        , m_dark(dark)
    {
    }

    // No width of its own: the list stretches each row to its viewport, which
    // the popup's outline and a scroll bar leave narrower than the popup.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {kRowHeight, kRowHeight}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool dark = *m_dark;
        // Selected here means the select's current value, taken from the model, not the list
        // view's own selection. It outranks hover and keyboard focus, which share one fainter
        // highlight.
        const bool selected = index.data(OrbelSelectModel::SelectedRole).toBool();
        const bool hover = option.state & QStyle::State_MouseOver;
        const bool rtl = option.direction == Qt::RightToLeft;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Taking 2.5 off the top and bottom of a 46-pixel cell leaves a shape 41 high and a gap of
        // 5 between neighbours.
        const QRectF row = QRectF(option.rect).adjusted(0, 2.5, 0, -2.5);
        QPainterPath shape;
        shape.addRoundedRect(row, 9, 9);
        if (selected)
            p->fillPath(shape, OrbelSurface::withOpacity(OrbelSurface::accent(), 0.16));
        else if (hover || (option.state & QStyle::State_HasFocus))
            p->fillPath(shape, OrbelSurface::withOpacity(OrbelSurface::accent(), 0.07));

        // The badge stands 9 in from the leading edge and is 26 wide, and the text starts 10 after
        // it, so 9 + 26 + 10 = 45 from that edge. Right-to-left rows mirror the same distances by
        // hand.
        const qreal badgeX = rtl ? row.right() - 9 - 26 : row.left() + 9;
        const QRectF badge(badgeX, row.center().y() - 13, 26, 26);
        p->setPen(Qt::NoPen);
        p->setBrush(selected ? OrbelSurface::accent() : OrbelSurface::controlFill(dark));
        p->drawEllipse(badge);
        const QColor glyph = selected ? QColor(Qt::white) : OrbelSurface::secondaryText(dark);
        const QPixmap pm = Icons::tinted(selected ? QStringLiteral("checkmark") : *m_icon, 12, glyph, p->device()->devicePixelRatioF());
        p->drawPixmap(QPointF(badge.center().x() - 6, badge.center().y() - 6), pm);

        QFont title = option.font;
        title.setPixelSize(13);
        title.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        const QString subtitle = index.data(OrbelSelectModel::SubtitleRole).toString();
        const bool hasSub = index.data(OrbelSelectModel::HasSubtitleRole).toBool();
        const qreal textLeft = rtl ? row.left() + 9 : badge.right() + 10;
        const qreal textRight = rtl ? badge.left() - 10 : row.right() - 9;
        QRectF textRect(textLeft, row.top(), textRight - textLeft, row.height());
        const int align = int(Qt::AlignVCenter) | (rtl ? Qt::AlignRight : Qt::AlignLeft);
        p->setFont(title);
        p->setPen(OrbelSurface::ink(dark));
        const QFontMetricsF tm(title);
        if (hasSub) {
            QFont small = option.font;
            small.setPixelSize(10);
            const QFontMetricsF sm(small);
            // Both lines and the 2-pixel gap are centred as one block, so the pair sits evenly in
            // the row whatever the font's metrics.
            const qreal total = tm.height() + 2 + sm.height();
            const qreal top = row.center().y() - total / 2;
            p->drawText(QRectF(textLeft, top, textRect.width(), tm.height()), align,
                        tm.elidedText(index.data().toString(), Qt::ElideRight, textRect.width()));
            p->setFont(small);
            p->setPen(OrbelSurface::secondaryText(dark));
            p->drawText(QRectF(textLeft, top + tm.height() + 2, textRect.width(), sm.height()), align,
                        sm.elidedText(subtitle, Qt::ElideRight, textRect.width()));
        } else {
            p->drawText(textRect, align, tm.elidedText(index.data().toString(), Qt::ElideRight, textRect.width()));
        }
        p->restore();
    }

private:
    const QString* m_icon;
    const bool* m_dark;
};

// The list keeps an inset around its rows.
class ChoiceListView : public QListView {
public:
    using QListView::QListView;
    using QListView::setViewportMargins;
};

} // namespace

OrbelSelectPopup::OrbelSelectPopup(OrbelSelectModel* model, QWidget* owner)
    : QFrame(owner, Qt::Popup)
{
    setObjectName(QStringLiteral("selectPopup"));
    // Keeps the owner's palette and font from being passed on to this window; applyScheme() gives
    // it a palette of its own.
    setAttribute(Qt::WA_WindowPropagation, false);
    setFixedWidth(kWidth);

    m_filter = new OrbelSelectFilter(this);
    m_filter->setSourceModel(model);

    auto* column = new QVBoxLayout(this);
    // Inside the 1 px outline: the search row's fill would cover it.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    m_searchRow = new QWidget(this);
    m_searchRow->setObjectName(QStringLiteral("searchRow"));
    m_searchRow->setAutoFillBackground(true);
    auto* searchLayout = new QHBoxLayout(m_searchRow);
    searchLayout->setContentsMargins(12, 12, 12, 12);
    searchLayout->setSpacing(9);
    auto* glass = new QLabel(m_searchRow);
    glass->setObjectName(QStringLiteral("searchIcon"));
    glass->setFixedSize(16, 16);
    searchLayout->addWidget(glass);
    m_search = new QLineEdit(m_searchRow);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(L10n::t(QStringLiteral("ui.search")));
    m_search->setFrame(false);
    searchLayout->addWidget(m_search, 1);
    m_clear = new QToolButton(m_searchRow);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->setAutoRaise(true);
    m_clear->setIconSize(QSize(14, 14));
    m_clear->setVisible(false);
    searchLayout->addWidget(m_clear);
    column->addWidget(m_searchRow);

    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFixedHeight(1);
    column->addWidget(m_divider);

    auto* list = new ChoiceListView(this);
    list->setViewportMargins(kListInset, kListInset - 2, kListInset, kListInset - 2);
    m_list = list;
    m_list->setObjectName(QStringLiteral("choiceList"));
    m_list->setModel(m_filter);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true); // rows are laid out lazily as they scroll in
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_list->setItemDelegate(new ChoiceDelegate(&m_icon, &m_dark, m_list));
    column->addWidget(m_list);

    // The filter must take the text before the height is worked out, because listHeight() counts
    // the rows that are left. Typing, the clear button and setQuery() all come through here when
    // the text changes.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filter->setQuery(text);
        m_clear->setVisible(!text.isEmpty());
        updateGeometryForRows();
    });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search->clear(); });
    connect(m_list, &QListView::clicked, this, &OrbelSelectPopup::rowClicked);
    m_list->installEventFilter(this);
    // Return in the search field takes no choice.
    m_search->installEventFilter(this);
    setSearchable(false);
}

void OrbelSelectPopup::setSearchable(bool searchable)
{
    m_searchRow->setVisible(searchable);
    m_divider->setVisible(searchable);
}

void OrbelSelectPopup::setIcon(const QString& symbol)
{
    m_icon = symbol;
    // The icon is not model data, so no model signal would repaint the badges.
    m_list->viewport()->update();
}

void OrbelSelectPopup::setQuery(const QString& query)
{
    m_search->setText(query);
    // setText() already reaches the filter through textChanged, but that signal stays silent when
    // the text is the same. This call makes sure of the query in both cases, and the filter
    // ignores a repeated one.
    m_filter->setQuery(query);
}

QString OrbelSelectPopup::query() const
{
    return m_filter->query();
}

bool OrbelSelectPopup::menuSchemeIsDark()
{
    return AppAppearance::shared().effectiveDark();
}

int OrbelSelectPopup::listHeight() const
{
    const int rows = m_filter->rowCount();
    // The lower bound matters only when nothing matches: 0 rows give a content of 12, raised to
    // 46, so one blank row stays open. From one row on the content is larger than the bound: 3
    // rows give 3 * 46 + 12 = 150. 7 rows give 334 and still fit, while 8 would need 380, are held
    // to 340 and scroll.
    const int minimum = qMin(280, kRowHeight * qMax(rows, 1));
    const int content = rows * kRowHeight + 2 * (kListInset - 2);
    return qBound(minimum, content, 340);
}

void OrbelSelectPopup::updateGeometryForRows()
{
    m_list->setFixedHeight(listHeight());
    adjustSize();
}

// Runs at each opening, so a change of theme shows the next time the popup opens, not while it is
// open. The symbols are pixmaps with their colour baked in and must be made again; the magnifying
// glass is found by the object name set in the constructor.
void OrbelSelectPopup::applyScheme()
{
    m_dark = menuSchemeIsDark();
    QPalette pal = UiTheme::palette(m_dark);
    const QColor fill = OrbelSurface::fieldFill(m_dark);
    pal.setColor(QPalette::Window, fill);
    pal.setColor(QPalette::Base, fill);
    setPalette(pal);
    QPalette searchPal = pal;
    searchPal.setColor(QPalette::Window, OrbelSurface::controlFill(m_dark));
    searchPal.setColor(QPalette::Base, OrbelSurface::controlFill(m_dark));
    m_searchRow->setPalette(searchPal);
    m_divider->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(OrbelSurface::outline(m_dark).name(QColor::HexArgb)));
    const qreal dpr = devicePixelRatioF();
    if (auto* glass = m_searchRow->findChild<QLabel*>(QStringLiteral("searchIcon")))
        glass->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 16, OrbelSurface::accent(), dpr));
    m_clear->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark.circle.fill"), 14, OrbelSurface::secondaryText(m_dark), dpr)));
}

void OrbelSelectPopup::popUp(const QWidget* anchor)
{
    applyScheme();
    // The popup outlives a change of language.
    m_search->setPlaceholderText(L10n::t(QStringLiteral("ui.search")));
    // New choices reach the model without any change of the search text, so the height may be out
    // of date by now. It is settled before the popup is placed and shown.
    updateGeometryForRows();
    PopupPlacement::placeUnder(this, anchor, PopupPlacement::Align::centre, 4);
    show();
    raise();
    activateWindow();
    if (!m_searchRow->isHidden()) {
        // Focus moves to the search field on the next turn of the event loop,
        // once the popup window is mapped.
        QTimer::singleShot(0, m_search, [search = m_search] { search->setFocus(Qt::PopupFocusReason); });
    } else {
        m_list->setFocus(Qt::PopupFocusReason);
    }
}

void OrbelSelectPopup::rowClicked(const QModelIndex& index)
{
    // Return in a list without a current row arrives here with an invalid index and picks nothing.
    if (!index.isValid())
        return;
    // The index belongs to the filter, which passes ValueRole on to the model, so no mapping is
    // needed. A receiver may replace the choices during the signal, so the index must not be used
    // after it.
    Q_EMIT picked(index.data(OrbelSelectModel::ValueRole));
}

void OrbelSelectPopup::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

void OrbelSelectPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), OrbelSurface::fieldFill(m_dark));
    p.setPen(OrbelSurface::outline(m_dark));
    // A 1-pixel pen draws the right and bottom edges one pixel outside the rectangle it is given,
    // hence the -1.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool OrbelSelectPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == m_search && enter)
            return true; // Return in the search field takes no choice
        if (watched == m_search && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
            // The arrow key is used up by the move into the list: a current row stays where it is,
            // and without one the first filtered row becomes current instead of being skipped.
            m_list->setFocus();
            if (!m_list->currentIndex().isValid() && m_filter->rowCount() > 0)
                m_list->setCurrentIndex(m_filter->index(0, 0));
            return true;
        }
        // Return takes the current row just as a click does, and is kept from the view's own key
        // handling.
        if (watched == m_list && enter) {
            rowClicked(m_list->currentIndex());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
