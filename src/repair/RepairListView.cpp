/*
 * Builds the repair hub: a chip band over a stack that holds the job sheets (list beside detail)
 * and, while needed, the panic analyzer, the edit sheet or the new-sheet wizard. Clicks don't
 * touch the widgets they affect; they change the controller, the RepairVM or the AppNav. The
 * controller's changed signal then runs refresh(), which rewrites texts, counters, list and pages
 * from that state. Panes and detail pages are therefore made and dropped in refreshContent() and
 * refreshDetail(), not in click handlers. Colours that don't follow the palette by themselves are
 * set again by applyPalette(), which ends with a refresh.
 */
#include "RepairListView.h"

#include "RepairFiltersSheet.h"
#include "RepairJobDetailController.h"
#include "RepairJobDetailView.h"
#include "RepairJobEditSheet.h"
#include "RepairListController.h"
#include "RepairEditorController.h"
#include "RepairEditorView.h"
#include "ui/PageFocus.h"
#include "RepairListModel.h"
#include "RepairVM.h"
#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "device/PanicAnalyzerView.h"
#include "ui/FilterLaunchButton.h"
#include "ui/Contrast.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPalette>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The floor for the list pane in pixels; refresh() raises the pane's minimum above it when the
// header's words need more room.
constexpr int kMasterMinimumWidth = 380;

using Tile = RepairListController::Tile;

// Related states share a colour, such as waiting and pending. The switch has no default, so the
// gray at the end is reached just for a value that none of the cases names.
QColor tileColor(Tile tile)
{
    switch (tile) {
    case Tile::waiting:
    case Tile::pending: return QColor(255, 149, 0);
    case Tile::completed:
    case Tile::synced: return QColor(52, 199, 89);
    case Tile::delivered: return QColor(0, 122, 255);
    case Tile::linked: return QColor(175, 82, 222);
    case Tile::unlinked:
    case Tile::error: return QColor(255, 59, 48);
    }
    return Qt::gray;
}

QColor neutralFill(bool dark)
{
    return OrbelSurface::sectionCardFill(dark);
}

QColor neutralBorder(bool dark)
{
    return OrbelSurface::sectionCardBorder(dark);
}

// One counter tile: the symbol, the count over the title; selected while
// its filter holds the tile's value.
class MetricTile : public QAbstractButton
{
public:
    // The title is stored as the button's text, which paintEvent() reads back to draw it.
    MetricTile(Tile tile, QWidget* parent)
        : QAbstractButton(parent)
        , m_tile(tile)
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setText(RepairListController::tileTitle(tile));
    }
    // The tile decides nothing itself: refreshTiles() passes in both values, so a click shows as
    // selected only after the controller has accepted it and a refresh has run.
    void setState(int count, bool selected)
    {
        m_count = count;
        m_selected = selected;
        update();
    }
    int count() const { return m_count; }
    bool selected() const { return m_selected; }
    // The 16 added to the two line heights is the 8 pixel inset that paintEvent() leaves at the
    // top and at the bottom. Change the font sizes or the inset in both places, or the title gets
    // clipped.
    QSize sizeHint() const override
    {
        QFont big = font();
        big.setPixelSize(15);
        QFont small = font();
        small.setPixelSize(9);
        return {64, QFontMetrics(big).height() + QFontMetrics(small).height() + 16};
    }
    QSize minimumSizeHint() const override { return {48, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = OrbelSurface::isDark(this);
        const QColor color = tileColor(m_tile);
        // The inset of 0.75 is half of the 1.5 pen used when selected, so the thicker border stays
        // inside the widget instead of being cut at its edges.
        const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        QPainterPath path;
        path.addRoundedRect(r, 9, 9);
        p.fillPath(path, m_selected ? OrbelSurface::withOpacity(color, dark ? 0.18 : 0.10) : neutralFill(dark));
        p.setPen(QPen(m_selected ? color : neutralBorder(dark), m_selected ? 1.5 : 1));
        p.drawPath(path);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int icon = 14;
        // The symbol sits on the count's line, at its far end, so the title
        // has the tile's whole width: five tiles share a narrow list pane.
        const QRect inner = rect().adjusted(7, 8, -7, -8);
        QFont big = font();
        big.setPixelSize(15);
        big.setBold(true);
        QFont small = font();
        small.setPixelSize(9);
        small.setWeight(QFont::DemiBold);
        const int bigH = QFontMetrics(big).height();
        // QRect::right() is the last pixel inside, hence the + 1. With inner running from 7 to 56,
        // the 14 pixel icon starts at 43 and ends at 56. In a right-to-left layout it moves to the
        // left end.
        const QRect iconRect(rtl ? inner.left() : inner.right() - icon + 1, inner.top() + (bigH - icon) / 2, icon, icon);
        p.drawPixmap(iconRect, Icons::tinted(RepairListController::tileSymbol(m_tile), icon, color, devicePixelRatioF()));
        const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        // Keeps the icon's 14 pixels and a gap of 4 free at the icon's end, on the count's line
        // alone; the title below uses the full inner width.
        const QRect countLine = rtl ? inner.adjusted(icon + 4, 0, 0, 0) : inner.adjusted(0, 0, -(icon + 4), 0);
        p.setFont(big);
        p.setPen(OrbelSurface::ink(dark));
        p.drawText(QRect(countLine.left(), countLine.top(), countLine.width(), bigH), align, QString::number(m_count));
        p.setFont(small);
        p.setPen(OrbelSurface::secondaryText(dark));
        // The title gets the height left under the count and is shortened with an ellipsis when a
        // translation is wider than the tile.
        p.drawText(QRect(inner.left(), inner.top() + bigH, inner.width(), inner.height() - bigH), align,
                   QFontMetrics(small).elidedText(text(), Qt::ElideRight, inner.width()));
    }

private:
    // Fixed for the tile's life: it selects the colour and the symbol, while the count and the
    // selection change with each refresh.
    Tile m_tile;
    int m_count = 0;
    bool m_selected = false;
};

// The symbol is rendered once, in the given colour and at the parent's pixel ratio. The label
// doesn't recolour itself, so a caller whose background changes has to set a new pixmap, as
// applyPalette() does for the search glyph.
QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(Icons::tinted(symbol, size, color, parent->devicePixelRatioF()));
    return label;
}

// A centred symbol, headline and detail line: the empty and placeholder pages.
QWidget* emptyPage(const QString& symbol, const QString& headline, const QString& detail, const QString& name,
                   QLabel** headlineOut, QLabel** detailOut, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    auto* column = new QVBoxLayout(page);
    column->addStretch();
    column->setSpacing(8);
    const bool dark = OrbelSurface::isDark(parent);
    column->addWidget(symbolLabel(symbol, 34, OrbelSurface::secondaryText(dark), page));
    auto* head = new QLabel(headline, page);
    // The labels are named after the page: "repairEmpty" gives "repairEmptyHeadline" and
    // "repairEmptyDetail".
    head->setObjectName(name + QStringLiteral("Headline"));
    head->setAlignment(Qt::AlignCenter);
    QFont font = head->font();
    font.setPointSizeF(font.pointSizeF() * 1.15);
    font.setBold(true);
    head->setFont(font);
    column->addWidget(head);
    auto* line = new QLabel(detail, page);
    line->setObjectName(name + QStringLiteral("Detail"));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    line->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(line);
    column->addStretch();
    // The out pointers are optional. The empty list page asks for both labels because refresh()
    // rewrites their texts; the detail placeholder passes null, as its texts are fixed when it is
    // built.
    if (headlineOut)
        *headlineOut = head;
    if (detailOut)
        *detailOut = line;
    return page;
}

} // namespace

QColor RepairListView::pageBackground(bool dark)
{
    return OrbelSurface::pageBackground(dark);
}

QColor RepairListView::headerBand(bool dark)
{
    return OrbelSurface::cardBackground(dark);
}

// The chips and the job pages are built before the signal is connected and the first refresh runs,
// because refresh() writes straight into their labels, tiles and stacks. The other panes of
// m_content are left out here and are added when first wanted.
RepairListView::RepairListView(RepairVM& vm, AuthSession& session, AppNav& nav, QWidget* parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_controller(new RepairListController(vm, session, nav, this))
{
    setObjectName(QStringLiteral("repairListView"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_chips = buildChips();
    column->addWidget(m_chips);
    m_content = new QStackedWidget(this);
    m_content->setObjectName(QStringLiteral("repairContent"));
    m_jobs = buildJobs();
    m_content->addWidget(m_jobs);
    column->addWidget(m_content, 1);

    connect(m_controller, &RepairListController::changed, this, &RepairListView::refresh);
    applyPalette();
    refresh();
}

RepairListView::~RepairListView() = default;

// Null while the placeholder is shown, since refreshDetail() sets m_page by a cast that fails for
// it.
RepairJobDetailView* RepairListView::detailPage() const
{
    return m_page;
}

QWidget* RepairListView::buildChips()
{
    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("hubChips"));
    band->setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(band);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    // A chip only sets the pane in AppNav; which chip looks active is worked out from that same
    // value in refresh(). The pane is captured by value because the handler runs long after this
    // call has returned.
    const auto chip = [&](const QString& title, RepairHubPane pane, const QString& symbol, const char* name) {
        auto* b = new QPushButton(title, band);
        b->setObjectName(QString::fromLatin1(name));
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(30);
        // Keeps the symbol's name with the button, so that refresh() can tint the icon again when
        // the chip's ink changes between active and inactive.
        b->setProperty("symbol", symbol);
        connect(b, &QPushButton::clicked, this, [this, pane] { m_controller->nav().setRepairHub(pane); });
        row->addWidget(b);
        return b;
    };
    m_jobsChip = chip(L10n::t(QStringLiteral("rep.jobs")), RepairHubPane::jobs, QStringLiteral("wrench.and.screwdriver"), "jobsChip");
    m_panicChip = chip(L10n::t(QStringLiteral("nav.panic")), RepairHubPane::panic, QStringLiteral("waveform.path.ecg"), "panicChip");
    row->addStretch();
    outer->addLayout(row);
    auto* line = new QFrame(band);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    outer->addWidget(line);
    return band;
}

QWidget* RepairListView::buildJobs()
{
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("repairSplit"));
    // Without this the user could drag a side down to nothing, past the minimum width set for the
    // list.
    split->setChildrenCollapsible(false);
    split->addWidget(buildMaster());
    auto* detailHost = new QWidget(split);
    detailHost->setObjectName(QStringLiteral("repairDetailHost"));
    // The detail side starts empty; refreshDetail() puts either a page or the placeholder into
    // this layout and uses its parent widget as their parent.
    m_detailLayout = new QVBoxLayout(detailHost);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    split->addWidget(detailHost);
    // Stretch 0 against 1 gives extra window width to the detail side, while the list keeps the
    // width it has. The sizes 430 and 700 are just the starting shares.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({430, 700});
    return split;
}

QWidget* RepairListView::buildMaster()
{
    auto* master = new QWidget(this);
    master->setObjectName(QStringLiteral("repairMaster"));
    master->setMinimumWidth(kMasterMinimumWidth);
    auto* column = new QVBoxLayout(master);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(master);
    header->setObjectName(QStringLiteral("repairListHeader"));
    header->setAutoFillBackground(true);
    auto* h = new QVBoxLayout(header);
    h->setContentsMargins(16, 14, 16, 12);
    h->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("repairTitle"));
    QFont tf = m_title->font();
    tf.setPixelSize(25);
    tf.setBold(true);
    m_title->setFont(tf);
    titles->addWidget(m_title);
    m_subtitle = new QLabel(header);
    m_subtitle->setObjectName(QStringLiteral("repairSubtitle"));
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(m_subtitle);
    m_printNotice = new QLabel(header);
    m_printNotice->setObjectName(QStringLiteral("repairPrintNotice"));
    m_printNotice->setWordWrap(true);
    // The notice can carry text from the printing outcome. As plain text it is shown literally,
    // where QLabel's default would interpret anything that looks like markup.
    m_printNotice->setTextFormat(Qt::PlainText);
    m_printNotice->hide();
    titles->addWidget(m_printNotice);
    titleRow->addLayout(titles);
    titleRow->addStretch();
    m_filterButton = new FilterLaunchButton(header);
    m_filterButton->setObjectName(QStringLiteral("filterButton"));
    connect(m_filterButton, &QAbstractButton::clicked, this, &RepairListView::openFilters);
    titleRow->addWidget(m_filterButton);
    m_newButton = new QPushButton(header);
    m_newButton->setObjectName(QStringLiteral("newButton"));
    m_newButton->setCursor(Qt::PointingHandCursor);
    m_newButton->setFixedHeight(36);
    m_newButton->setIcon(QIcon(Icons::tinted(QStringLiteral("plus"), 12, Qt::white, devicePixelRatioF())));
    m_newButton->setStyleSheet(
        QStringLiteral("QPushButton{color:white;font-size:13px;font-weight:600;border:none;border-radius:18px;padding:0 16px;"
                       "background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 rgb(20,97,107));}")
            .arg(OrbelSurface::accent().name()));
    // Only sets the flag; refreshContent() builds the wizard when it finds the flag set.
    connect(m_newButton, &QPushButton::clicked, this, [this] { m_controller->setShowEditor(true); });
    titleRow->addWidget(m_newButton);
    auto* refresh = new QPushButton(header);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setCursor(Qt::PointingHandCursor);
    refresh->setFixedSize(36, 36);
    refresh->setToolTip(L10n::t(QStringLiteral("rep.refresh")));
    refresh->setIcon(Icons::icon(QStringLiteral("arrow.clockwise")));
    refresh->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:18px;background:rgba(128,128,128,0.12);}"));
    connect(refresh, &QPushButton::clicked, m_controller, &RepairListController::reload);
    titleRow->addWidget(refresh);
    h->addLayout(titleRow);

    // The tiles are appended in the order repairTiles(), then syncTiles(). refreshTiles() joins
    // the same two lists and pairs them with m_tiles by position, so both places must keep this
    // order.
    for (const QList<Tile>& group : {RepairListController::repairTiles(), RepairListController::syncTiles()}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(7);
        for (const Tile tile : group) {
            auto* button = new MetricTile(tile, header);
            button->setObjectName(QStringLiteral("tile_") + RepairListController::tileTitle(tile));
            connect(button, &QAbstractButton::clicked, this, [this, tile] { m_controller->toggleTile(tile); });
            row->addWidget(button);
            m_tiles.append(button);
        }
        h->addLayout(row);
    }

    auto* searchBox = new QFrame(header);
    searchBox->setObjectName(QStringLiteral("searchBox"));
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(10, 6, 10, 6);
    searchRow->setSpacing(8);
    // The light scheme's colour is a start value; the constructor's applyPalette() replaces the
    // pixmap with one that suits the scheme in use.
    auto* glyph = symbolLabel(QStringLiteral("magnifyingglass"), 14, OrbelSurface::secondaryText(false), searchBox);
    glyph->setObjectName(QStringLiteral("searchGlyph"));
    searchRow->addWidget(glyph);
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(L10n::t(QStringLiteral("rep.search")));
    m_search->setFrame(false);
    m_search->setText(m_vm.search());
    m_search->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;}"));
    // Typing only changes the text; Return reloads with it.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_vm.setSearch(text); });
    connect(m_search, &QLineEdit::returnPressed, m_controller, &RepairListController::reload);
    searchRow->addWidget(m_search, 1);
    h->addWidget(searchBox);
    column->addWidget(header);
    auto* divider = new QFrame(master);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    m_listArea = new QStackedWidget(master);
    m_listArea->setObjectName(QStringLiteral("repairListArea"));
    auto* loading = new QWidget(m_listArea);
    loading->setObjectName(QStringLiteral("repairLoading"));
    auto* lc = new QVBoxLayout(loading);
    lc->addStretch();
    auto* bar = new QProgressBar(loading);
    // A range of 0 to 0 turns the bar into a busy indicator with no percentage.
    bar->setRange(0, 0);
    bar->setMaximumWidth(200);
    bar->setTextVisible(false);
    lc->addWidget(bar, 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(L10n::t(QStringLiteral("rep.loading")), loading);
    loadingText->setAlignment(Qt::AlignCenter);
    loadingText->setForegroundRole(QPalette::PlaceholderText);
    lc->addWidget(loadingText);
    lc->addStretch();
    // The order of the addWidget() calls on m_listArea fixes the page numbers that refresh()
    // switches to: 0 loading, 1 empty, 2 list.
    m_listArea->addWidget(loading);
    m_listArea->addWidget(emptyPage(QStringLiteral("wrench.and.screwdriver"), {}, {}, QStringLiteral("repairEmpty"),
                                    &m_emptyHeadline, &m_emptyDetail, m_listArea));
    auto* listPage = new QWidget(m_listArea);
    auto* listColumn = new QVBoxLayout(listPage);
    // The cards line up with the search field above them, clear of the
    // pane's edges (a list view keeps no margins of its own).
    listColumn->setContentsMargins(16, 12, 16, 4);
    listColumn->setSpacing(0);
    m_list = new QListView(listPage);
    m_list->setObjectName(QStringLiteral("repairList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view keeps no selection of its own. Which card is selected comes with the model's data,
    // in Card::selected, so it follows the controller's state.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->setUniformItemSizes(false);
    // Cards take the viewport's width: laid out again when it changes (a
    // vertical scroll bar appearing), never scrolled sideways.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    // A transparent base through the palette, not a style sheet: a style sheet
    // background also blanks the Window colour the card delegate reads to
    // tell light from dark, and the cards came out dark in the light scheme.
    {
        QPalette listPalette = m_list->palette();
        listPalette.setColor(QPalette::Base, Qt::transparent);
        m_list->setPalette(listPalette);
    }
    m_model = new RepairListModel(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new RepairCardDelegate(m_list));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        // The click is resolved by id, not by row number, because the model holds just the
        // filtered and limited rows. If a filter hides the first two jobs, card 0 is the third
        // entry of m_vm.rows(). An id that is no longer among the rows opens nothing.
        const qint64 id = index.data(RepairListModel::IdRole).toLongLong();
        for (const RepairJob& job : m_vm.rows()) {
            if (job.id == id) {
                m_controller->open(job);
                return;
            }
        }
    });
    listColumn->addWidget(m_list, 1);
    m_loadMore = new QPushButton(L10n::t(QStringLiteral("common.loadMore")), listPage);
    m_loadMore->setObjectName(QStringLiteral("loadMoreButton"));
    m_loadMore->setFlat(true);
    m_loadMore->setCursor(Qt::PointingHandCursor);
    QFont lm = m_loadMore->font();
    lm.setWeight(QFont::DemiBold);
    m_loadMore->setFont(lm);
    m_loadMore->setMinimumHeight(36);
    connect(m_loadMore, &QPushButton::clicked, m_controller, &RepairListController::loadMore);
    listColumn->addWidget(m_loadMore);
    m_listArea->addWidget(listPage);
    column->addWidget(m_listArea, 1);
    return master;
}

QWidget* RepairListView::buildPanicPane(QWidget* parent)
{
    return new PanicAnalyzerView(m_controller->session(), m_controller->nav(), parent);
}

// The callbacks hold the controller through a QPointer and test it at each call, since a print
// result can arrive after the hub and its controller are gone. The wizard is closed through
// editorDone(), never deleted from here; refreshContent() drops it once showEditor() is off.
QWidget* RepairListView::buildEditorPane(QWidget* parent)
{
    // The wizard's onDone closes it and reloads the list; the label of the
    // sheet it saved prints after that, and the list says how it went.
    QPointer<RepairListController> controller = m_controller;
    auto* wizard = new RepairEditorView(
        m_controller->session(),
        [controller] {
            if (controller)
                controller->editorDone();
        },
        parent);
    // The second argument of setPrintNotice() marks a failure, which refresh() shows in red. Both
    // values go into one arg() call, so a "%1" inside a job number or message isn't taken for a
    // placeholder. trimmed() removes the space left at the end when the message is empty.
    wizard->controller()->setLabelPrintDone([controller](const QString& jobNo, const PrintOutcome& outcome) {
        if (!controller)
            return;
        if (outcome.printed)
            controller->setPrintNotice(outcome.message, false);
        else
            controller->setPrintNotice(L10n::t(QStringLiteral("print.labelNotPrinted")).arg(jobNo, outcome.message).trimmed(), true);
    });
    return wizard;
}

QWidget* RepairListView::buildEditSheetPane(QWidget* parent)
{
    // The save may end after the sheet was closed: the record still reaches
    // the list while the hub lives.
    const QPointer<RepairListController> controller(m_controller);
    // editingJob() must hold a value here, as it is dereferenced; refreshContent() calls this only
    // after testing it. Clearing it in the last callback is what closes the sheet, because the
    // next refreshContent() finds no job being edited and drops the pane.
    return new RepairJobEditSheet(
        *m_controller->editingJob(), m_controller->session(),
        [controller](const QJsonObject& raw) {
            if (controller)
                controller->editSaved(raw);
        },
        [controller] {
            if (controller)
                controller->setEditingJob(std::nullopt);
        },
        parent);
}

// Returns the placeholder or a detail page as a new widget owned by the parent. refreshDetail() is
// the caller that replaces the old one.
QWidget* RepairListView::buildDetail(QWidget* parent)
{
    if (!m_vm.selected())
        return emptyPage(QStringLiteral("doc.text.magnifyingglass"), L10n::t(QStringLiteral("rep.pick")),
                         L10n::t(QStringLiteral("rep.pickHint")),
                         QStringLiteral("detailPlaceholder"), nullptr, nullptr, parent);
    // The detail controller is made at the first selection and then reused, so its signals are
    // connected once. Making these connections for each page would run the handlers several times
    // for one edit.
    if (!m_detailController) {
        m_detailController = new RepairJobDetailController(m_controller->session(), m_controller->nav(), this);
        // The page's changes become the stored copy and come back as the
        // selection; "Editar" opens the hub's edit pane for the job.
        connect(m_detailController, &RepairJobDetailController::jobEdited, this,
                [this](const QJsonObject& raw) { m_vm.replaceSelected(raw); });
        connect(m_detailController, &RepairJobDetailController::editRequested, this,
                [this] { m_controller->setEditingJob(m_detailController->job()); });
    }
    // The job is set before the page is built, so the new page finds the current selection in its
    // controller.
    m_detailController->setJob(*m_vm.selected());
    return new RepairJobDetailView(*m_detailController, parent);
}

void RepairListView::openFilters()
{
    // Further clicks on the filter button are ignored while a sheet exists.
    if (m_filters)
        return;
    // The sheet edits a copy that is handed to the controller at each change,
    // so the list behind follows every click.
    auto* filters = new RepairFilters(m_controller->filters());
    m_filters = new RepairFiltersSheet(filters, window());
    m_filters->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_filters, &RepairFiltersSheet::filtersEdited, this, [this, filters] { m_controller->setFilters(*filters); });
    // destroyed is emitted from QObject's own destructor, after the sheet's destructor has run, so
    // the sheet can no longer read the copy when it is freed.
    connect(m_filters, &QObject::destroyed, this, [filters] { delete filters; });
    m_filters->open();
}

// A widget is shown again each time its page or window comes back; the flag limits the
// controller's start-up to the first time.
void RepairListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    // appeared() is a coroutine: it runs on without blocking the show event. Nothing has to follow
    // it here, hence the empty callback.
    QCoro::connect(m_controller->appeared(), this, [] {});
}

void RepairListView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
}

// Sets the colours that are fixed values and not palette roles, for the scheme in force. It runs
// at construction and after each palette change.
void RepairListView::applyPalette()
{
    const bool dark = OrbelSurface::isDark(this);
    QPalette page = palette();
    page.setColor(QPalette::Window, pageBackground(dark));
    // Setting the palette sends a PaletteChange to this same widget and so re-enters this function
    // through changeEvent(). The nested call sets an equal palette, for which Qt sends no further
    // event, and the recursion ends there.
    setPalette(page);
    for (QWidget* band : {m_chips, findChild<QWidget*>(QStringLiteral("repairListHeader"))}) {
        if (!band)
            continue;
        QPalette p = band->palette();
        p.setColor(QPalette::Window, headerBand(dark));
        band->setPalette(p);
    }
    if (auto* box = findChild<QFrame*>(QStringLiteral("searchBox"))) {
        const QColor border = neutralBorder(dark);
        // The border is written as rgba because QColor::name() would drop its alpha. The
        // #searchBox selector matters too: QLabel derives from QFrame, so a plain QFrame rule
        // would also draw a box around the search glyph.
        box->setStyleSheet(QStringLiteral("QFrame#searchBox{background:%1;border:1px solid rgba(%2,%3,%4,%5);border-radius:9px;}")
                               .arg(neutralFill(dark).name())
                               .arg(border.red())
                               .arg(border.green())
                               .arg(border.blue())
                               .arg(border.alphaF()));
    }
    // The glyph follows the scheme, or it vanishes on the dark field.
    if (auto* glyph = findChild<QLabel*>(QStringLiteral("searchGlyph")))
        glyph->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 14,
                                       Contrast::readableOn(OrbelSurface::secondaryText(dark), neutralFill(dark)),
                                       devicePixelRatioF()));
    // The chips' style sheets and icons hold colours worked out from the scheme, so they have to
    // be rebuilt as well.
    refresh();
}

void RepairListView::refreshTiles()
{
    const QList<Tile> tiles = RepairListController::repairTiles() + RepairListController::syncTiles();
    // Checking both sizes keeps the pairing within bounds if the two lists ever differ in length.
    for (qsizetype i = 0; i < tiles.size() && i < m_tiles.size(); ++i) {
        // MetricTile has no Q_OBJECT, which rules out qobject_cast. The static cast holds because
        // buildMaster() appends nothing but MetricTiles to m_tiles.
        auto* tile = static_cast<MetricTile*>(m_tiles.at(i));
        tile->setState(m_controller->tileCount(tiles.at(i)), m_controller->tileSelected(tiles.at(i)));
        tile->setToolTip(m_controller->tileToolTip(tiles.at(i)));
    }
}

// Rewrites the whole view from the current state, whatever has changed. It can run at any time and
// many times over, so each step must do no harm when nothing is new: the search text is compared
// before it is set, and the panes and the detail page are kept while they still match.
void RepairListView::refresh()
{
    if (!m_controller || !m_title)
        return;
    const bool dark = OrbelSurface::isDark(this);
    // Chips.
    const bool canPanic = m_controller->canPanic();
    // Without access to the panic analyzer there would be a single pane to choose, so the whole
    // band is hidden.
    m_chips->setVisible(canPanic);
    for (QPushButton* chip : {m_jobsChip, m_panicChip}) {
        // True when both comparisons agree. On the panic pane the panic chip gives true == true
        // and the jobs chip false == true; on the jobs pane the jobs chip gives false == false and
        // is the active one.
        const bool on = (chip == m_panicChip) == (m_controller->nav().repairHub() == RepairHubPane::panic);
        const QColor ink = on ? QColor(Qt::white) : OrbelSurface::ink(dark);
        chip->setIcon(QIcon(Icons::tinted(chip->property("symbol").toString(), 12, ink, devicePixelRatioF())));
        // An inactive chip is a 7 percent veil: "%2" fills all three channels, so the dark scheme
        // gives rgba(255,255,255,0.07) and the light one rgba(0,0,0,0.07).
        chip->setStyleSheet(on ? QStringLiteral("QPushButton{color:white;background:%1;border:none;border-radius:15px;"
                                                "padding:0 12px;font-size:12px;font-weight:600;}")
                                     .arg(OrbelSurface::accent().name())
                               : QStringLiteral("QPushButton{color:%1;background:rgba(%2,%2,%2,0.07);border:none;border-radius:15px;"
                                                "padding:0 12px;font-size:12px;font-weight:600;}")
                                     .arg(ink.name(), dark ? QStringLiteral("255") : QStringLiteral("0")));
    }

    // Header, counters, list.
    m_title->setText(L10n::t(QStringLiteral("rep.title")));
    m_subtitle->setText(m_controller->subtitle());
    const QString notice = m_controller->printNotice();
    m_printNotice->setText(notice);
    m_printNotice->setToolTip(notice);
    m_printNotice->setVisible(!notice.isEmpty());
    // The empty style sheet takes the red of an earlier failure away again, which returns the
    // label to its palette role.
    m_printNotice->setStyleSheet(m_controller->printNoticeFailed() ? QStringLiteral("QLabel{color:rgb(200,35,45);}") : QString());
    m_printNotice->setForegroundRole(QPalette::PlaceholderText);
    m_filterButton->setCount(m_controller->activeFilterCount());
    m_newButton->setText(L10n::t(QStringLiteral("rep.new")));
    m_newButton->setVisible(m_controller->canCreate());
    refreshTiles();
    // The list is never narrowed below what its header's words need, in any
    // language: the page beside it gives up the width instead.
    if (auto* master = findChild<QWidget*>(QStringLiteral("repairMaster")))
        master->setMinimumWidth(std::max(kMasterMinimumWidth, master->layout()->minimumSize().width()));
    // While the user types, both texts are already equal, and skipping setText() keeps the cursor
    // where it is. When the search changed elsewhere the field takes it over; setText() doesn't
    // emit textEdited, so nothing is sent back.
    if (m_search->text() != m_vm.search())
        m_search->setText(m_vm.search());
    // The numbers are the pages in the order in which buildMaster() added them.
    switch (m_controller->listState()) {
    case RepairListController::ListState::loading: m_listArea->setCurrentIndex(0); break;
    case RepairListController::ListState::empty:
        m_emptyHeadline->setText(m_controller->emptyHeadline());
        m_emptyDetail->setText(m_controller->emptyDetail());
        m_listArea->setCurrentIndex(1);
        break;
    case RepairListController::ListState::rows: m_listArea->setCurrentIndex(2); break;
    }
    m_model->refresh(*m_controller);
    m_loadMore->setVisible(m_controller->canLoadMore());
    refreshContent();
    refreshDetail();
}

// Chooses the pane, builds it if it isn't there yet, switches to it, drops the panes that are
// finished and finally settles the keyboard focus.
void RepairListView::refreshContent()
{
    // First that holds: panic pane, edit sheet, new-sheet wizard, job sheets.
    QWidget* want = m_jobs;
    QWidget* before = m_content->currentWidget();
    // Has to be read before the switch: hiding the pane takes the focus away from it, and the test
    // at the end would find nothing.
    const bool heldFocus = before != m_jobs && PageFocus::holds(before);
    if (m_controller->showsPanic()) {
        if (!m_panicPane) {
            m_panicPane = buildPanicPane(m_content);
            m_content->addWidget(m_panicPane);
        }
        want = m_panicPane;
    } else if (m_controller->editingJob()) {
        if (!m_editPane) {
            m_editPane = buildEditSheetPane(m_content);
            m_content->addWidget(m_editPane);
        }
        want = m_editPane;
    } else if (m_controller->showEditor()) {
        if (!m_editorPane) {
            m_editorPane = buildEditorPane(m_content);
            m_content->addWidget(m_editorPane);
            // The wizard opens on its first field, the customer search.
            PageFocus::openOn(m_editorPane, [pane = QPointer<QWidget>(m_editorPane)] {
                return pane ? pane->findChild<QWidget*>(QStringLiteral("customerField")) : nullptr;
            });
        }
        want = m_editorPane;
    }
    // The switch comes before any pane is dropped. Removing the current page would make the stack
    // pick another one by itself.
    m_content->setCurrentWidget(want);
    // The panic analyzer starts afresh each time it is shown; an editor
    // that is closed is abandoned.
    const auto drop = [this](QPointer<QWidget>& pane) {
        // deleteLater() is needed because a pane may be closed by its own callback, with its code
        // still on the call stack. Clearing the pointer makes the next request build a new pane.
        m_content->removeWidget(pane);
        pane->deleteLater();
        pane = nullptr;
    };
    if (m_panicPane && want != m_panicPane)
        drop(m_panicPane);
    // The editors are dropped when the controller closes them, not when they are merely out of
    // sight. If the panic pane is shown while a job is being edited, editingJob() still holds it,
    // so the edit sheet and what was typed in it are there on return.
    if (m_editPane && !m_controller->editingJob())
        drop(m_editPane);
    if (m_editorPane && !m_controller->showEditor())
        drop(m_editorPane);
    // A closed pane that held the keyboard leaves it on the list, not on
    // the header.
    if (heldFocus && want == m_jobs)
        PageFocus::land(m_jobs, m_list);
}

// Three outcomes: the page on show takes over the new values, what is shown already fits and
// stays, or a new page or placeholder replaces it. A page stays in place even when another job is
// selected; a rebuild happens when going between placeholder and page.
void RepairListView::refreshDetail()
{
    const std::optional<RepairJob>& selected = m_vm.selected();
    if (selected && m_page && m_detail == m_page) {
        // The same page follows every new value of the selection.
        const RepairJob& shown = m_detailController->job();
        // Comparing the id and the raw record keeps a refresh that has nothing to do with this
        // job, such as a change of filter, from setting the same job again on the open page.
        if (shown.id != selected->id || shown.raw != selected->raw)
            m_detailController->setJob(*selected);
        return;
    }
    // No selection is an id of its own kind here: with the placeholder shown, both sides are empty
    // and equal, so the placeholder isn't rebuilt at each refresh.
    const std::optional<qint64> id = selected ? std::optional<qint64>(selected->id) : std::nullopt;
    if (m_detail && id == m_detailId)
        return;
    // The old widget is released later, not at once, since the change of selection may have
    // started from one of its own signals.
    if (m_detail)
        m_detail->deleteLater();
    m_detailId = id;
    m_detail = buildDetail(m_detailLayout->parentWidget());
    // Gives null for the placeholder, so the next selection skips the reuse branch above and
    // builds a page.
    m_page = qobject_cast<RepairJobDetailView*>(m_detail.data());
    m_detailLayout->addWidget(m_detail);
}
