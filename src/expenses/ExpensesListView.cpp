/*
 * Draws the expenses section: a header with totals and search, a list of painted cards, a detail
 * pane beside it, and an editor that takes the place of both. User actions go to the controller,
 * and their results come back through its changed() signal, which runs refresh(), rather than
 * through the tasks that finish. The controller holds the search text, filters, rows and
 * selection, so a new view built over it starts from the same state. The outer stack switches
 * between the split and the editor, the inner one between spinner, error, list and empty state.
 */
#include "expenses/ExpensesListView.h"

#include "expenses/ExpenseDetailView.h"
#include "expenses/ExpenseEditorView.h"
#include "ui/PageFocus.h"
#include "expenses/ExpenseEmptyState.h"
#include "expenses/ExpensesController.h"
#include "expenses/ExpensesListModel.h"

#include "backend/AuthSession.h"
#include "core/DisplayFormat.h"
#include "backend/POSAccess.h"
#include "ui/DocumentFilterSheet.h"
#include "ui/FilterLaunchButton.h"
#include "ui/Hairline.h"
#include "ui/Icons.h"
#include "ui/AppNav.h"
#include "ui/L10n.h"
#include "ui/Contrast.h"
#include "ui/OrbelSurface.h"
#include "ui/ToneColours.h"

#include <QCoro/QCoroTask>
#include <algorithm>
#include <QEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Base hues for the badges, the refund bar and the recurring mark. Where one becomes text or an
// icon on a light tint, paint() first passes it through Contrast::readableOn().
const QColor green = QColor(52, 199, 89);
const QColor orange = QColor(255, 149, 0);
const QColor red = QColor(255, 59, 48);
const QColor blue = QColor(0, 122, 255);

// Must sort the codes as ExpensesListModel::statusWord() does: an unknown, empty or differently
// cased status falls to red here and to the pending word there.
QColor statusColor(const QString& status)
{
    if (status == QLatin1String("paid"))
        return green;
    if (status == QLatin1String("partial"))
        return orange;
    return red;
}

// One expense row: accent (or blue refund) bar, reference and total,
// title, category and date, and the payment badge.
class ExpenseRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Must agree with the offsets in paint(): 22 is the padding of 11 above and below, 12 covers
    // the two gaps of 5 between the three lines, and 8 is the space under the card. With a font 16
    // high this gives 22 + 48 + 12 + 8 = 90; the card gets 81 of it and the text area 59, enough
    // for 48 + 10. The height depends on the font alone, not on the row.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const QFontMetrics fm(option.font);
        return QSize(200, 22 + fm.height() * 3 + 12 + 8);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool dark = OrbelSurface::isDark(option.palette);
        const bool selected = index.data(ExpensesListModel::SelectedRole).toBool();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The half pixel centres the border of width 1 on the pixel grid, so it stays sharp under
        // antialiasing. The bottom gives up 8 more, which makes the gap to the next card, since
        // the list itself sets no spacing.
        const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -8.5);
        QPainterPath shape;
        shape.addRoundedRect(card, 11, 11);
        p->fillPath(shape, selected ? OrbelSurface::accentSoft() : ExpensesListView::cardFill(dark));
        p->setPen(QPen(selected ? OrbelSurface::withOpacity(OrbelSurface::accent(), 0.6)
                                : ExpensesListView::cardBorder(dark),
                       1));
        p->drawPath(shape);

        const QRectF inner = card.adjusted(11, 11, -11, -11);
        // Laid out left to right, then mirrored as a whole in Arabic: the
        // stripe on the reading side, the badge across from it. The texts'
        // relative sides are flipped by the painter itself.
        const bool rtl = option.direction == Qt::RightToLeft;
        // Reflects a rectangle about the middle of the card and keeps its size. In a card from 0
        // to 300, the bar at 11 to 15 lands at 285 to 289. Each rectangle below is computed left
        // to right and passed through this just before drawing; mirroring an intermediate one as
        // well would undo the flip.
        const auto visual = [&](const QRectF& r) {
            return rtl ? QRectF(card.left() + card.right() - r.right(), r.top(), r.width(), r.height()) : r;
        };
        const bool refund = index.data(ExpensesListModel::RefundRole).toBool();
        QPainterPath bar;
        bar.addRoundedRect(visual(QRectF(inner.left(), inner.top(), 4, inner.height())), 3, 3);
        p->fillPath(bar, refund ? blue : OrbelSurface::accent());

        // The badge at the right.
        const QString status = index.data(ExpensesListModel::StatusRole).toString();
        QFont badgeFont = option.font;
        badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.8);
        badgeFont.setBold(true);
        const QFontMetrics bfm(badgeFont);
        const QString word = ExpensesListModel::statusWord(status);
        // Adds 7 on each side of the word and 4 above and below it. The corner radius used below
        // is half the resulting height, which gives the capsule fully round ends.
        const QSizeF badgeSize(bfm.horizontalAdvance(word) + 14, bfm.height() + 8);
        const QRectF badge(inner.right() - badgeSize.width(), inner.center().y() - badgeSize.height() / 2,
                           badgeSize.width(), badgeSize.height());
        QPainterPath capsule;
        capsule.addRoundedRect(visual(badge), badge.height() / 2, badge.height() / 2);
        const QColor tone = statusColor(status);
        p->fillPath(capsule, OrbelSurface::withOpacity(tone, 0.15));
        p->setFont(badgeFont);
        // The word in its badge's hue, dark enough (light enough in the dark
        // scheme) to read on the tinted capsule.
        const QColor capsuleFill = Contrast::over(OrbelSurface::withOpacity(tone, 0.15), ExpensesListView::cardFill(dark));
        // The contrast is measured against the tint laid over the card fill, because a translucent
        // colour has no lightness of its own to compare with.
        p->setPen(Contrast::readableOn(tone, capsuleFill, Contrast::kText + 0.1));
        p->drawText(visual(badge), Qt::AlignCenter, word);

        // The texts stop short of the widest badge, not of this card's own, so
        // amounts and dates end at the same place from card to card.
        qreal badgeColumn = 0;
        // These three codes reach each of the words statusWord() can return; "pending" stands for
        // whatever is neither paid nor partial. A new badge word needs its code here, or its badge
        // could run into the texts. The 14 is the same padding as in badgeSize.
        for (const char* each : {"paid", "partial", "pending"})
            badgeColumn = std::max(badgeColumn, qreal(bfm.horizontalAdvance(ExpensesListModel::statusWord(QLatin1String(each))) + 14));
        // The text starts 14 from the inner edge: 4 for the bar and 10 of air. It ends 10 before
        // the badge column. With an inner width of 300 and a widest badge of 70, 300 - 70 - 10 -
        // 14 = 206 remain for the lines.
        const QRectF text(inner.left() + 14, inner.top(), inner.right() - badgeColumn - 10 - inner.left() - 14, inner.height());
        QFont headline = option.font;
        headline.setBold(true);
        const QFontMetrics hfm(headline);
        const QFontMetrics fm(option.font);
        const QColor ink = option.palette.color(QPalette::Text);
        const QColor secondary = OrbelSurface::smallText(dark);
        // The bold and the regular font may differ in height; taking the larger gives the three
        // lines an equal step.
        const double lineHeight = std::max(hfm.height(), fm.height());
        QRectF line(text.left(), text.top(), text.width(), lineHeight);
        p->setFont(headline);
        p->setPen(ink);
        const QString refNo = index.data(ExpensesListModel::RefNoRole).toString();
        const QString total = index.data(ExpensesListModel::TotalTextRole).toString();
        p->drawText(visual(line), Qt::AlignLeft | Qt::AlignVCenter, refNo);
        p->drawText(visual(line), Qt::AlignRight | Qt::AlignVCenter, total);
        if (index.data(ExpensesListModel::RecurringRole).toBool()) {
            const int size = hfm.height() - 4;
            // Orange itself is too light a mark on the light card.
            const QColor markTint = Contrast::readableOn(orange, ExpensesListView::cardFill(dark), Contrast::kText + 0.3);
            // Rendered at the pixel ratio of the device being painted on, so the icon stays sharp
            // on a dense screen. Its size is 4 less than the headline's height, and the offset of
            // 2 below centres it on that line.
            const QPixmap mark = Icons::tinted(QStringLiteral("repeat"), size, markTint, p->device()->devicePixelRatioF());
            // After the reference, on its reading side.
            const QRectF spot(line.left() + hfm.horizontalAdvance(refNo) + 6, line.top() + 2, size, size);
            p->drawPixmap(visual(spot).topLeft(), mark);
        }
        line.translate(0, lineHeight + 5);
        p->setFont(option.font);
        // A long title is cut to the line's width with an ellipsis; drawText() would otherwise let
        // it run on under the badge.
        p->drawText(visual(line), Qt::AlignLeft | Qt::AlignVCenter,
                    fm.elidedText(index.data(ExpensesListModel::LineTwoRole).toString(), Qt::ElideRight,
                                  int(line.width())));
        line.translate(0, lineHeight + 5);
        QFont caption = option.font;
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        p->setFont(caption);
        p->setPen(secondary);
        p->drawText(visual(line), Qt::AlignLeft | Qt::AlignVCenter, index.data(ExpensesListModel::CategoryRole).toString());
        p->drawText(visual(line), Qt::AlignRight | Qt::AlignVCenter, index.data(ExpensesListModel::DateRole).toString());
        p->restore();
    }
};

// One total card: caption title and the amount in the card's colour.
QWidget* metricCard(const QString& title, const QColor& tone, QLabel*& value, QWidget* parent)
{
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("expenseMetric"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(3);
    auto* caption = new QLabel(title, card);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    small.setBold(true);
    caption->setFont(small);
    caption->setForegroundRole(QPalette::PlaceholderText);
    value = new QLabel(card);
    QFont headline = value->font();
    headline.setBold(true);
    value->setFont(headline);
    QPalette palette = value->palette();
    palette.setColor(QPalette::WindowText, tone);
    value->setPalette(palette);
    column->addWidget(caption);
    column->addWidget(value);
    return card;
}

} // namespace

ExpensesListView::ExpensesListView(ExpensesController& controller, AuthSession& session, QWidget* parent)
    : QWidget(parent)
    , m_vm(controller)
    , m_session(session)
{
    setObjectName(QStringLiteral("expensesScreen"));
    setAutoFillBackground(true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_modes = new QStackedWidget(this);
    root->addWidget(m_modes);

    // Passing the stack as parent does not make the split a page of it; that takes the addWidget()
    // further down, once both panes are in place.
    m_split = new QSplitter(Qt::Horizontal, m_modes);
    m_split->setObjectName(QStringLiteral("expensesSplit"));
    m_split->setChildrenCollapsible(false);
    QWidget* master = buildMaster();
    // Together with the detail's minimum of 570, the split needs at least 960 plus its handle. The
    // starting width of 455 lies between the master's two limits.
    master->setMinimumWidth(390);
    master->setMaximumWidth(540);
    m_detailHost = new QWidget(m_split);
    m_detailHost->setObjectName(QStringLiteral("expenseDetailHost"));
    m_detailHost->setMinimumWidth(570);
    auto* detailLayout = new QVBoxLayout(m_detailHost);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    // The order of the two calls decides the sides: the list comes first, the detail second. Index
    // 1 in setStretchFactor() is therefore the detail, which takes the extra width when the window
    // grows.
    m_split->addWidget(master);
    m_split->addWidget(m_detailHost);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({455, 800});
    m_modes->addWidget(m_split);

    // Connected after both panes exist, since refresh() uses the model, the labels and the layout
    // of the detail host. The direct call below is needed as well: the controller may already hold
    // rows and send no signal for them.
    connect(&m_vm, &ExpensesController::changed, this, &ExpensesListView::refresh);
    applyPalette();
    refresh();
}

ExpensesListView::~ExpensesListView() = default;

QColor ExpensesListView::windowBackground(bool dark)
{
    return OrbelSurface::pageBackground(dark);
}

QColor ExpensesListView::headerBand(bool dark)
{
    return OrbelSurface::cardBackground(dark);
}

// Shared by the row painter and applyPalette(), so list cards, total cards and search row match.
// The painter also measures its badge and icon contrast against this colour.
QColor ExpensesListView::cardFill(bool dark)
{
    return OrbelSurface::sectionCardFill(dark);
}

QColor ExpensesListView::cardBorder(bool dark)
{
    return OrbelSurface::sectionCardBorder(dark);
}

// Builds the left pane from top to bottom and fills the member pointers that refresh() relies on.
// It runs once, from the constructor, after m_split is set and before the first refresh().
QWidget* ExpensesListView::buildMaster()
{
    auto* pane = new QWidget(m_split);
    pane->setObjectName(QStringLiteral("expensesMaster"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(pane);
    header->setObjectName(QStringLiteral("expensesHeader"));
    header->setAutoFillBackground(true);
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(L10n::t(QStringLiteral("exp.title")), header);
    title->setObjectName(QStringLiteral("expensesTitle"));
    QFont big = title->font();
    big.setPointSizeF(19);
    big.setBold(true);
    title->setFont(big);
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("expenseCount"));
    QFont caption = m_count->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_count->setFont(caption);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(title);
    titles->addWidget(m_count);
    titleRow->addLayout(titles);
    titleRow->addStretch(1);
    m_filterButton = new FilterLaunchButton(header);
    m_filterButton->setObjectName(QStringLiteral("expenseFilters"));
    connect(m_filterButton, &QAbstractButton::clicked, this, &ExpensesListView::openFilters);
    titleRow->addWidget(m_filterButton);
    // Without the permission the button is absent, not disabled.
    if (m_session.canAny(POSAccess::expenseCreate)) {
        m_create = new QPushButton(QIcon(Icons::tinted(QStringLiteral("plus"), 16, Qt::white, devicePixelRatioF())),
                                   L10n::t(QStringLiteral("common.new")), header);
        m_create->setObjectName(QStringLiteral("expenseCreate"));
        m_create->setMinimumHeight(36);
        m_create->setCursor(Qt::PointingHandCursor);
        // The radius of 18 is half the minimum height of 36, so the ends are round at that height;
        // a taller button would need a larger radius.
        m_create->setStyleSheet(QStringLiteral(
            "QPushButton{color:white;font-weight:600;border:none;border-radius:18px;padding:0 16px;"
            "background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 rgb(20,97,107));}")
                                    .arg(OrbelSurface::accent().name()));
        // No expense means a new one; the detail view's edit request passes the selected expense
        // to the same method.
        connect(m_create, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
        titleRow->addWidget(m_create);
    }
    rows->addLayout(titleRow);

    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(8);
    const bool dark = OrbelSurface::isDark(this);
    metrics->addWidget(metricCard(L10n::t(QStringLiteral("sum.total")), ToneColours::accentText(dark), m_totalValue, header), 1);
    metrics->addWidget(metricCard(L10n::t(QStringLiteral("sum.paid")), ToneColours::positive(dark), m_paidValue, header), 1);
    metrics->addWidget(metricCard(L10n::t(QStringLiteral("sum.due")), ToneColours::caution(dark), m_dueValue, header), 1);
    // The label pointers are set inside metricCard(), through its reference parameter, so they can
    // be named only after the three calls above.
    m_totalValue->setObjectName(QStringLiteral("expenseTotal"));
    m_paidValue->setObjectName(QStringLiteral("expensePaid"));
    m_dueValue->setObjectName(QStringLiteral("expenseDue"));
    rows->addLayout(metrics);

    auto* searchRow = new QWidget(header);
    searchRow->setObjectName(QStringLiteral("expenseSearchRow"));
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(10, 6, 10, 6);
    auto* glass = new QLabel(searchRow);
    glass->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 14, OrbelSurface::secondaryText(OrbelSurface::isDark(this))));
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName(QStringLiteral("expenseSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(L10n::t(QStringLiteral("exp.search")));
    // The controller may outlive a view, so a search typed earlier shows again in a newly built
    // field.
    m_search->setText(m_vm.search());
    m_clear = new QToolButton(searchRow);
    m_clear->setObjectName(QStringLiteral("expenseSearchClear"));
    m_clear->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill")));
    m_clear->setAutoRaise(true);
    searchLayout->addWidget(glass);
    searchLayout->addWidget(m_search, 1);
    searchLayout->addWidget(m_clear);
    // Typing only edits the text; Return (or the clear button) reloads.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Bound to textEdited, which typing triggers but setText() does not; the text refresh()
        // puts in the field is therefore not written back to the controller.
        m_vm.setSearch(text);
    });
    connect(m_search, &QLineEdit::returnPressed, this, &ExpensesListView::reload);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // The field is not emptied here. refresh() does that when it finds the field's text
        // different from the controller's.
        m_vm.setSearch(QString());
        reload();
    });
    rows->addWidget(searchRow);
    column->addWidget(header);

    column->addWidget(new Hairline(pane));

    m_content = new QStackedWidget(pane);
    m_spinner = new QWidget(m_content);
    m_spinner->setObjectName(QStringLiteral("expensesLoading"));
    {
        auto* box = new QVBoxLayout(m_spinner);
        box->addStretch(1);
        auto* bar = new QProgressBar(m_spinner);
        // An equal minimum and maximum of 0 turn the bar into a busy indicator, since the length
        // of a load is not known.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(160);
        box->addWidget(bar, 0, Qt::AlignHCenter);
        auto* label = new QLabel(QStringLiteral("Cargando gastos…"), m_spinner);
        label->setAlignment(Qt::AlignCenter);
        box->addWidget(label);
        box->addStretch(1);
    }
    m_errorState = new ExpenseEmptyState(QStringLiteral("No se pudieron cargar"),
                                         QStringLiteral("exclamationmark.triangle"), QString(), m_content);
    m_errorState->setObjectName(QStringLiteral("expensesError"));
    m_emptyState = new ExpenseEmptyState(QStringLiteral("Sin gastos"), QStringLiteral("banknote"),
                                         QStringLiteral("Cree el primer gasto con todos los datos del sistema."),
                                         m_content);
    m_emptyState->setObjectName(QStringLiteral("expensesEmpty"));
    m_listPage = new QWidget(m_content);
    auto* listColumn = new QVBoxLayout(m_listPage);
    listColumn->setContentsMargins(12, 12, 12, 12);
    listColumn->setSpacing(8);
    m_list = new QListView(m_listPage);
    m_list->setObjectName(QStringLiteral("expenseList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and use that height for all of them. It holds as long as the
    // delegate's sizeHint() ignores the index.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The marked card comes from SelectedRole, hence from the controller, and not from the view's
    // own selection. A second selection in the view could disagree with the expense shown in the
    // detail pane.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    // A QListView takes ownership of neither its model nor its delegate, so both get a parent here
    // to delete them.
    m_model = new ExpensesListModel(m_vm, this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ExpenseRowDelegate(m_list));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        const qint64 id = index.data(ExpensesListModel::IdRole).toLongLong();
        // The model hands out single values, so the full expense is looked up by id in the
        // controller's current rows. An id no longer there does nothing.
        for (const RemoteExpense& row : m_vm.rows()) {
            if (row.id == id) {
                // Built again for a new language (a new controller), the
                // section opens this expense again.
                setProperty(kSectionKeptState, row.id);
                // open() takes the row by value, so it does not depend on the list staying as it
                // is while the request runs. The loop is left right after, as the controller's
                // rows may change once open() has started. The empty callback is enough because
                // refresh() shows the outcome.
                QCoro::connect(m_vm.open(row, m_session.accessToken()), this, [] {});
                return;
            }
        }
    });
    m_more = new QPushButton(L10n::t(QStringLiteral("common.loadMore")), m_listPage);
    m_more->setObjectName(QStringLiteral("expenseLoadMore"));
    m_more->setFlat(true);
    connect(m_more, &QPushButton::clicked, this, [this] { m_vm.loadMore(); });
    listColumn->addWidget(m_list, 1);
    listColumn->addWidget(m_more);
    m_content->addWidget(m_spinner);
    m_content->addWidget(m_errorState);
    m_content->addWidget(m_listPage);
    m_content->addWidget(m_emptyState);
    column->addWidget(m_content, 1);
    return pane;
}

void ExpensesListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event comes each time the section is brought back, and a list already loaded is not
    // downloaded again for it.
    if (m_vm.hasLoaded())
        return;
    // Read before the load begins, because a click on a row during the load overwrites the
    // property.
    const QVariant kept = property(kSectionKeptState);
    QCoro::connect(m_vm.load(m_session.accessToken(), true), this, [this, kept] {
        // Looked up once the load has ended, when the rows are in. keptRow() is also told whether
        // an expense is selected by then, as the user may have picked one while waiting.
        if (const std::optional<RemoteExpense> row = keptRow(kept, m_vm.rows(), m_vm.selected().has_value()))
            QCoro::connect(m_vm.open(*row, m_session.accessToken()), this, [] {});
    });
}

void ExpensesListView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A switch between light and dark arrives as a palette change; the colours set by
    // applyPalette() depend on that choice and must be worked out again.
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
}

// Starts the list over with a page reset, for a new search, changed filters or a closed editor.
// The token is fetched at each call, so a renewed session is picked up.
void ExpensesListView::reload()
{
    QCoro::connect(m_vm.load(m_session.accessToken(), true), this, [] {});
}

// With 80 rows listed out of 200 and more to come, both numbers are shown; once there is no more
// to list, the total alone.
QString ExpensesListView::countText() const
{
    if (m_vm.hasMore())
        return L10n::t(QStringLiteral("exp.countOf")).arg(m_vm.rows().size()).arg(m_vm.totalCount());
    return L10n::count(QStringLiteral("exp.count"), m_vm.totalCount());
}

// Brings the whole pane in line with the controller and can be called at any time, since it sets
// each part from the current state and not from what has changed.
void ExpensesListView::refresh()
{
    m_count->setText(countText());
    m_filterButton->setCount(m_vm.filters().activeCount());
    // Expenses without a readable total are left out of the sums, which then
    // say so ("$25.00 + —").
    m_totalValue->setText(DisplayFormat::moneyLeavingOut(m_vm.total(), m_vm.missingTotals()));
    m_paidValue->setText(DisplayFormat::moneyLeavingOut(m_vm.paid(), m_vm.missingPaid()));
    // What is due never goes below zero: a total of 50 with 60 paid shows 0. The missing totals of
    // paid expenses also count in missingTotals(), so the difference is the number of unpaid ones
    // left out: 3 missing, 1 of them paid, leaves 2.
    m_dueValue->setText(DisplayFormat::moneyLeavingOut(std::max(0.0, m_vm.total() - m_vm.paid()),
                                                       m_vm.missingTotals() - m_vm.missingPaid()));
    // Setting the same text again would send the cursor to the end of the field while the user is
    // typing in the middle of it.
    if (m_search->text() != m_vm.search())
        m_search->setText(m_vm.search());
    m_clear->setVisible(!m_vm.search().isEmpty());
    m_model->sync();
    m_more->setVisible(m_vm.hasMore());
    // The spinner and the error page appear just when there is nothing to list. During a reload,
    // or after one that failed, rows already present stay on screen.
    if (m_vm.loading() && m_vm.rows().isEmpty()) {
        m_content->setCurrentWidget(m_spinner);
    } else if (m_vm.error() && m_vm.rows().isEmpty()) {
        m_errorState->setTexts(QStringLiteral("No se pudieron cargar"), QStringLiteral("exclamationmark.triangle"),
                               *m_vm.error());
        m_content->setCurrentWidget(m_errorState);
    } else if (!m_vm.rows().isEmpty()) {
        m_content->setCurrentWidget(m_listPage);
    } else {
        m_content->setCurrentWidget(m_emptyState);
    }
    refreshDetail();
}

// m_detailId tells what the pane holds: an id for a detail view, none for the placeholder. It is
// set together with m_detail, so the next call can decide between keeping, updating and replacing
// the widget.
void ExpensesListView::refreshDetail()
{
    const std::optional<qint64> id = m_vm.selected() ? std::optional<qint64>(m_vm.selected()->id) : std::nullopt;
    auto* layout = static_cast<QVBoxLayout*>(m_detailHost->layout());
    if (!id) {
        // The placeholder is already up. On the first call m_detailId is empty too but there is no
        // widget yet, hence the check of m_detail.
        if (m_detail && m_detailId == std::nullopt)
            return;
        if (m_detail)
            m_detail->deleteLater();
        m_detail = new ExpenseEmptyState(L10n::t(QStringLiteral("exp.pick")), QStringLiteral("banknote"),
                                         L10n::t(QStringLiteral("exp.pickHint")),
                                         m_detailHost);
        m_detail->setObjectName(QStringLiteral("expenseNoSelection"));
        m_detailId.reset();
        layout->addWidget(m_detail);
        return;
    }
    const RemoteExpense& row = *m_vm.selected();
    // The row's own dictionary serves until the controller has a detail, so the pane has something
    // to show while the request runs.
    const QJsonObject raw = m_vm.detail().value_or(row.raw);
    // Another expense gets a fresh view (closing any preview); the same
    // one is brought up to date in place.
    if (auto* view = qobject_cast<ExpenseDetailView*>(m_detail.data()); view && m_detailId == id) {
        view->setExpense(row, raw);
        return;
    }
    if (m_detail) {
        // deleteLater() waits for the event loop, so the old view is hidden at once to keep it
        // from sharing the pane with the new one.
        m_detail->hide();
        m_detail->deleteLater();
    }
    auto* view = new ExpenseDetailView(row, raw, m_detailHost);
    // Reads the selection when the button is pressed, not when the view was built: the same view
    // is kept across updates of its expense, and the editor should get the latest one.
    connect(view, &ExpenseDetailView::editRequested, this, [this] {
        if (m_vm.selected())
            openEditor(*m_vm.selected());
    });
    m_detail = view;
    m_detailId = id;
    layout->addWidget(view);
}

void ExpensesListView::openFilters()
{
    // The sheet works directly on the controller's filters through the pointer, so an edit is in
    // them before it is applied. Until then the button's count follows along, and the list is
    // loaded again after applied or cleared.
    auto* sheet = new DocumentFilterSheet(DocumentFilterSheet::Kind::expenses, &m_vm.filters(),
                                          ExpensesController::locationChoices(), window());
    sheet->setObjectName(QStringLiteral("expenseFilterSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &DocumentFilterSheet::filtersEdited, this,
            [this] { m_filterButton->setCount(m_vm.filters().activeCount()); });
    connect(sheet, &DocumentFilterSheet::applied, this, &ExpensesListView::reload);
    connect(sheet, &DocumentFilterSheet::cleared, this, &ExpensesListView::reload);
    sheet->open();
}

void ExpensesListView::openEditor(const std::optional<RemoteExpense>& expense)
{
    // One editor at a time: a further request is ignored and the open form keeps what has been
    // typed.
    if (m_editor)
        return;
    auto* editor = new ExpenseEditorView(m_session, expense, m_modes);
    connect(editor, &ExpenseEditorView::done, this, &ExpensesListView::closeEditor);
    m_editor = editor;
    m_modes->addWidget(editor);
    m_modes->setCurrentWidget(editor);
    // The field is searched for when focus is to be placed, and the guarded pointer yields null if
    // the editor has gone by then.
    PageFocus::openOn(editor, [editor = QPointer<QWidget>(editor)] {
        return editor ? editor->findChild<QWidget*>(QStringLiteral("expenseBranch")) : nullptr;
    });
    editor->start();
}

bool ExpensesListView::isEditing() const
{
    // Both conditions count: after closeEditor() the editor may still exist for a moment, waiting
    // to be deleted, while the list is already in front.
    return m_editor && m_modes->currentWidget() == m_editor;
}

void ExpensesListView::closeEditor()
{
    // The list takes the keyboard before the editor goes: Qt would pass
    // it on to the header.
    const bool heldFocus = PageFocus::holds(m_editor);
    m_modes->setCurrentWidget(m_split);
    if (m_editor) {
        m_modes->removeWidget(m_editor);
        // This runs from the editor's own done signal, so deleting it directly would destroy the
        // sender while it is still emitting. removeWidget() takes it out of the stack but does not
        // delete it.
        m_editor->deleteLater();
    }
    if (heldFocus)
        PageFocus::land(m_split, m_list);
    // Done does not say here whether anything was saved, so the list is loaded again in either
    // case.
    reload();
}

void ExpensesListView::applyPalette()
{
    const bool dark = OrbelSurface::isDark(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, windowBackground(dark));
    // Changing the palette sends another PaletteChange, which leads back here through
    // changeEvent(). The nested call ends once it sets the same colours again, so they must not
    // vary from one pass to the next.
    setPalette(palette);
    if (auto* header = findChild<QWidget*>(QStringLiteral("expensesHeader"))) {
        QPalette band = header->palette();
        band.setColor(QPalette::Window, headerBand(dark));
        header->setPalette(band);
    }
    // The first arg() fills the two colours and leaves the radius open, for 10 on the total cards
    // and 9 on the search row. HexArgb keeps the alpha of a translucent colour, which the plain
    // name would drop.
    const QString card = QStringLiteral("background:%1;border:1px solid %2;border-radius:%3px;")
                             .arg(cardFill(dark).name(QColor::HexArgb), cardBorder(dark).name(QColor::HexArgb));
    // The id selector limits the border to the card itself; without it the labels inside would
    // each inherit a frame.
    for (QWidget* metric : findChildren<QWidget*>(QStringLiteral("expenseMetric")))
        metric->setStyleSheet(QStringLiteral("#expenseMetric{") + card.arg(10) + QStringLiteral("}"));
    if (auto* search = findChild<QWidget*>(QStringLiteral("expenseSearchRow")))
        search->setStyleSheet(QStringLiteral("#expenseSearchRow{") + card.arg(9)
                              + QStringLiteral("} QLineEdit{background:transparent;}"));
}
