/*
 * Builds the label printing page and keeps it in step with its controller. Search field, result
 * list, chips, spin boxes and buttons only call the controller; it answers with changed(), and
 * sync() then writes the whole state back into the widgets. The constructor creates the fixed
 * parts once, while result rows and queue rows are rebuilt on every sync. Because sync() also sets
 * values in widgets that send signals, it compares first or relies on signals that fire only for
 * user input, which keeps the round trip from looping.
 */
#include "ProductLabelPrintView.h"

#include "core/DisplayFormat.h"
#include "ui/L10n.h"

#include "catalog/CatalogLook.h"
#include "catalog/Code39.h"
#include "catalog/Code39BarView.h"
#include "catalog/HubControls.h"
#include "catalog/ProductLabelPrintController.h"
#include "printing/PrintSettings.h"
#include "printing/PrintTypes.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using CatalogLook::css;

// Holds the variation id of a result row. The row's text is only for display, so a click finds its
// product through this id.
constexpr int kVariationRole = Qt::UserRole + 1;

// The style is tied to the object name, so the border and background apply to the card alone and
// are not inherited by the widgets inside it. The name must therefore be unique enough to serve as
// the selector; the search pane, for instance, gets "#labelSearchPane{…}".
QWidget* card(QWidget* parent, bool dark, const QString& name)
{
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#%1{background:%2;border:1px solid %3;border-radius:14px;}")
                         .arg(name, css(Hub::fieldColor(dark)), css(Hub::lineColor(dark))));
    return w;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight:600;font-size:13px;"));
    return label;
}

QString money(double value)
{
    return DisplayFormat::money(value);
}

} // namespace

// Lays out the header, the banner and two panes side by side, then connects the widgets and runs
// the first sync(). The controller is a child of this widget and goes with it. The catalogue is
// not loaded here but on the first showEvent(), so building the page costs no search.
ProductLabelPrintView::ProductLabelPrintView(QWidget* parent)
    : QWidget(parent)
    , m_controller(new ProductLabelPrintController(this))
{
    setObjectName(QStringLiteral("labelPrintPage"));
    setAttribute(Qt::WA_StyledBackground);
    const bool dark = CatalogLook::isDark(parent ? parent : this);
    setStyleSheet(QStringLiteral("#labelPrintPage{background:%1;}").arg(css(Hub::pageColor(dark))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(L10n::t(QStringLiteral("lbl.title")), this);
    title->setStyleSheet(QStringLiteral("font-size:22px;font-weight:600;"));
    auto* subtitle = new QLabel(L10n::t(QStringLiteral("lbl.subtitle")),
                                this);
    subtitle->setWordWrap(true);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("labelBadge"));
    m_badge->setStyleSheet(QStringLiteral("color:white;font-weight:600;padding:4px 12px;border-radius:12px;background:%1;")
                               .arg(css(OrbelSurface::accent())));
    header->addWidget(m_badge, 0, Qt::AlignTop);
    column->addLayout(header);

    // Stays in the layout for good; sync() fills it and shows it only while the controller has a
    // message.
    m_banner = CatalogLook::plainLabel(QString(), this);
    m_banner->setObjectName(QStringLiteral("labelBanner"));
    m_banner->setWordWrap(true);
    column->addWidget(m_banner);

    auto* panes = new QHBoxLayout;
    panes->setSpacing(14);
    column->addLayout(panes, 1);

    // Search pane.
    QWidget* search = card(this, dark, QStringLiteral("labelSearchPane"));
    search->setMinimumWidth(320);
    auto* searchColumn = new QVBoxLayout(search);
    searchColumn->setContentsMargins(14, 14, 14, 14);
    searchColumn->addWidget(heading(L10n::t(QStringLiteral("lbl.catalogue")), search));
    m_search = new QLineEdit(search);
    m_search->setObjectName(QStringLiteral("labelSearch"));
    m_search->setPlaceholderText(L10n::t(QStringLiteral("lbl.search")));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(Icons::icon(QStringLiteral("barcode.viewfinder")), QLineEdit::LeadingPosition);
    searchColumn->addWidget(m_search);
    auto* countRow = new QHBoxLayout;
    m_resultCount = new QLabel(search);
    m_resultCount->setObjectName(QStringLiteral("labelResultCount"));
    m_resultCount->setForegroundRole(QPalette::PlaceholderText);
    countRow->addWidget(m_resultCount);
    countRow->addStretch();
    m_addVisible = Hub::ghostButton(L10n::t(QStringLiteral("lbl.addVisible")), search);
    m_addVisible->setObjectName(QStringLiteral("labelAddVisible"));
    countRow->addWidget(m_addVisible);
    searchColumn->addLayout(countRow);
    // Filled by syncCatalog(), which replaces all rows at once. Nothing outside that method should
    // keep an index or an item of this model.
    m_resultsModel = new QStandardItemModel(this);
    m_results = new QListView(search);
    m_results->setObjectName(QStringLiteral("labelResults"));
    m_results->setModel(m_resultsModel);
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows have the same height, one line and one icon, so the view measures one of them instead
    // of the whole list.
    m_results->setUniformItemSizes(true);
    m_results->setIconSize(QSize(18, 18));
    m_results->setFrameShape(QFrame::NoFrame);
    searchColumn->addWidget(m_results, 1);
    panes->addWidget(search, 1);

    // Queue pane.
    QWidget* queue = card(this, dark, QStringLiteral("labelQueuePane"));
    queue->setMinimumWidth(340);
    auto* queueColumn = new QVBoxLayout(queue);
    queueColumn->setContentsMargins(14, 14, 14, 14);
    queueColumn->addWidget(heading(L10n::t(QStringLiteral("lbl.queue")), queue));
    // The order of the two pages matters: syncQueue() picks them by number, 0 for the empty note
    // and 1 for the filled list.
    m_queueStack = new QStackedWidget(queue);
    auto* empty = new QWidget(m_queueStack);
    auto* emptyColumn = new QVBoxLayout(empty);
    auto* tag = new QLabel(empty);
    tag->setPixmap(Icons::tinted(QStringLiteral("tag"), 24, palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    emptyColumn->addWidget(tag, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(new QLabel(L10n::t(QStringLiteral("lbl.queueEmpty")), empty), 0, Qt::AlignHCenter);
    auto* emptyNote = new QLabel(L10n::t(QStringLiteral("lbl.queueEmptyHint")), empty);
    emptyNote->setWordWrap(true);
    emptyNote->setAlignment(Qt::AlignCenter);
    emptyNote->setForegroundRole(QPalette::PlaceholderText);
    emptyColumn->addWidget(emptyNote);
    m_queueStack->addWidget(empty);
    auto* filled = new QWidget(m_queueStack);
    auto* filledColumn = new QVBoxLayout(filled);
    filledColumn->setContentsMargins(0, 0, 0, 0);
    m_missing = new QLabel(filled);
    m_missing->setObjectName(QStringLiteral("labelMissingSku"));
    m_missing->setStyleSheet(QStringLiteral("color:#d97706;"));
    m_missing->setWordWrap(true);
    filledColumn->addWidget(m_missing);
    auto* scroll = new QScrollArea(filled);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The queue gets at most 220 pixels and scrolls beyond that, which leaves room for the
    // settings below it however many products are queued.
    scroll->setMinimumHeight(90);
    scroll->setMaximumHeight(220);
    m_queueRows = new QWidget(scroll);
    m_queueLayout = new QVBoxLayout(m_queueRows);
    m_queueLayout->setContentsMargins(0, 0, 0, 0);
    m_queueLayout->setSpacing(4);
    scroll->setWidget(m_queueRows);
    filledColumn->addWidget(scroll);
    m_queueStack->addWidget(filled);
    queueColumn->addWidget(m_queueStack);

    // What the label holds, where it goes and its preview scroll in a short
    // window; the buttons below them stay in sight and never cover them.
    auto* settingsScroll = new QScrollArea(queue);
    settingsScroll->setObjectName(QStringLiteral("labelSettingsScroll"));
    settingsScroll->setWidgetResizable(true);
    settingsScroll->setFrameShape(QFrame::NoFrame);
    settingsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* settings = new QWidget(settingsScroll);
    settings->setAutoFillBackground(false);
    settingsScroll->viewport()->setAutoFillBackground(false);
    auto* settingsColumn = new QVBoxLayout(settings);
    settingsColumn->setContentsMargins(0, 0, 0, 0);
    // From here on queue and queueColumn mean the scrolled settings, so the widgets below land
    // inside the scroll area. paneColumn remembers the pane's own layout, and both names are set
    // back once the settings are complete. A widget meant to stay in sight has to be added after
    // that point.
    queue = settings;
    QVBoxLayout* paneColumn = queueColumn;
    queueColumn = settingsColumn;

    queueColumn->addWidget(heading(L10n::t(QStringLiteral("lbl.content")), queue));
    // Two rows of chips where one would cut "Código de barras".
    m_chipGrid = new QGridLayout;
    m_chipGrid->setSpacing(6);
    // The order of this table is the order of m_chips, and sync() pairs the chips by position with
    // its own list of flags. A new field has to go to the same place in both, or a chip would show
    // another field's state.
    const struct {
        const char* title;
        bool ProductLabelPrintController::*field;
        const char* name;
    } fields[] = {{"lbl.fieldName", &ProductLabelPrintController::showName, "chipName"},
                  {"SKU", &ProductLabelPrintController::showSKU, "chipSku"},
                  {"lbl.fieldPrice", &ProductLabelPrintController::showPrice, "chipPrice"},
                  {"pe.barcode", &ProductLabelPrintController::showBarcode, "chipBarcode"}};
    for (const auto& f : fields) {
        auto* chip = new QPushButton(L10n::t(QString::fromUtf8(f.title)), queue);
        chip->setObjectName(QString::fromLatin1(f.name));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        // A copy for the lambda, as the table is local to the constructor and gone when the chip
        // is clicked.
        const auto field = f.field;
        connect(chip, &QPushButton::clicked, m_controller, [this, field] {
            // The controller's flag is flipped, not the chip's checked state copied. The click has
            // already toggled the chip by itself; the sync() that follows sets it to the flag, so
            // the flag has the last word.
            m_controller->setField(field, !(m_controller->*field));
        });
        m_chips.append(chip);
    }
    auto* chipRow = new QHBoxLayout;
    chipRow->addLayout(m_chipGrid);
    chipRow->addStretch();
    queueColumn->addLayout(chipRow);
    // The width of the settings decides between one and two rows of chips; eventFilter() watches
    // its resizes. The chips start in one row until the first resize says otherwise.
    settings->installEventFilter(this);
    arrangeChips(false);
    auto* copiesRow = new QHBoxLayout;
    copiesRow->addWidget(new QLabel(L10n::t(QStringLiteral("lbl.copies")), queue));
    copiesRow->addStretch();
    m_copiesDefault = new QSpinBox(queue);
    m_copiesDefault->setObjectName(QStringLiteral("labelCopiesDefault"));
    // The same bounds as setCopiesDefault() applies. With a wider range here the controller would
    // clamp the number and sync() would set the box back. The range also lifts the box from 0 to
    // 1, the controller's starting value.
    m_copiesDefault->setRange(1, 50);
    copiesRow->addWidget(m_copiesDefault);
    queueColumn->addLayout(copiesRow);
    queueColumn->addWidget(heading(L10n::t(QStringLiteral("lbl.destination")), queue));
    m_destination = new QLabel(queue);
    m_destination->setObjectName(QStringLiteral("labelDestination"));
    queueColumn->addWidget(m_destination);
    auto* destinationNote = new QLabel(L10n::t(QStringLiteral("lbl.destinationHint")), queue);
    destinationNote->setForegroundRole(QPalette::PlaceholderText);
    queueColumn->addWidget(destinationNote);
    queueColumn->addWidget(heading(L10n::t(QStringLiteral("lbl.preview")), queue));
    // Takes the place of the preview when there is no product to show; syncPreview() shows one of
    // the two.
    m_noPreview = new QLabel(L10n::t(QStringLiteral("lbl.noPreview")), queue);
    m_noPreview->setForegroundRole(QPalette::PlaceholderText);
    queueColumn->addWidget(m_noPreview);
    m_preview = new QWidget(queue);
    m_preview->setObjectName(QStringLiteral("labelPreview"));
    m_preview->setAttribute(Qt::WA_StyledBackground);
    m_preview->setMaximumWidth(280);
    // White paper and black text in the dark theme as well, since this stands for the printed
    // label.
    m_preview->setStyleSheet(QStringLiteral("#labelPreview{background:white;border:1px solid rgba(0,0,0,0.22);border-radius:4px;}"
                                            "QLabel{color:black;background:transparent;}"));
    auto* previewColumn = new QVBoxLayout(m_preview);
    previewColumn->setContentsMargins(8, 8, 8, 8);
    previewColumn->setSpacing(4);
    m_previewName = new QLabel(m_preview);
    m_previewName->setObjectName(QStringLiteral("previewName"));
    // Product texts are shown as plain text, so a name with angle brackets is not read as markup.
    m_previewName->setTextFormat(Qt::PlainText);
    m_previewName->setWordWrap(true);
    m_previewName->setStyleSheet(QStringLiteral("font-size:12px;font-weight:700;"));
    m_previewSku = new QLabel(m_preview);
    m_previewSku->setObjectName(QStringLiteral("previewSku"));
    m_previewSku->setTextFormat(Qt::PlainText);
    m_previewSku->setStyleSheet(QStringLiteral("font-size:10px;font-family:monospace;"));
    m_previewBars = new Code39BarView(QString(), m_preview);
    m_previewBars->setObjectName(QStringLiteral("previewBars"));
    m_previewBars->setFixedHeight(28);
    m_previewCode = new QLabel(m_preview);
    m_previewCode->setObjectName(QStringLiteral("previewCode"));
    m_previewCode->setTextFormat(Qt::PlainText);
    m_previewCode->setAlignment(Qt::AlignCenter);
    m_previewCode->setStyleSheet(QStringLiteral("font-size:9px;font-family:monospace;"));
    m_previewPrice = new QLabel(m_preview);
    m_previewPrice->setObjectName(QStringLiteral("previewPrice"));
    m_previewPrice->setStyleSheet(QStringLiteral("font-size:14px;font-weight:900;"));
    // The casts give the list a single element type, which the braces cannot work out from the
    // different widget classes. The order is that of the printed label: name, SKU, bars, code,
    // price.
    for (QWidget* w : {static_cast<QWidget*>(m_previewName), static_cast<QWidget*>(m_previewSku),
                       static_cast<QWidget*>(m_previewBars), static_cast<QWidget*>(m_previewCode),
                       static_cast<QWidget*>(m_previewPrice)})
        previewColumn->addWidget(w);
    // The preview keeps its height: the price at its foot stays whole.
    m_preview->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    queueColumn->addWidget(m_preview);
    queueColumn->addStretch();
    // Handed over once its layout is filled. The scroll area owns the widget from now on.
    settingsScroll->setWidget(settings);
    // Back to the pane: the scroll area was created as a child of the card, so its parent is the
    // card. The buttons added next sit under the scroll area and do not move with it.
    queue = settingsScroll->parentWidget();
    queueColumn = paneColumn;
    queueColumn->addWidget(settingsScroll, 1);
    auto* actions = new QHBoxLayout;
    m_clear = Hub::ghostButton(L10n::t(QStringLiteral("lbl.clear")), queue);
    m_clear->setObjectName(QStringLiteral("labelClear"));
    actions->addWidget(m_clear);
    actions->addStretch();
    // The text comes from sync(), as it carries the number of labels or says that printing is
    // under way.
    m_print = Hub::primaryButton(QString(), QStringLiteral("printer.fill"), queue);
    m_print->setObjectName(QStringLiteral("labelPrint"));
    actions->addWidget(m_print);
    queueColumn->addLayout(actions);
    panes->addWidget(queue, 1);

    // textEdited fires for the user's input but not for setText(), so sync() can empty the field
    // after a scan without starting another search.
    connect(m_search, &QLineEdit::textEdited, m_controller, &ProductLabelPrintController::setQuery);
    connect(m_search, &QLineEdit::returnPressed, m_controller, &ProductLabelPrintController::consumeScanner);
    connect(m_addVisible, &QPushButton::clicked, m_controller, &ProductLabelPrintController::addVisible);
    connect(m_results, &QListView::clicked, this, [this](const QModelIndex& index) {
        // The id is read before add() is called, because add() leads to syncCatalog(), which
        // clears the model the index belongs to. The loop ends right after the call for the same
        // kind of reason: nothing more is read once the state has changed.
        const qint64 id = index.data(kVariationRole).toLongLong();
        for (const CatalogItem& item : m_controller->catalog()) {
            if (item.variationId == id) {
                m_controller->add(item);
                return;
            }
        }
    });
    connect(m_copiesDefault, &QSpinBox::valueChanged, m_controller, &ProductLabelPrintController::setCopiesDefault);
    connect(m_clear, &QPushButton::clicked, m_controller, &ProductLabelPrintController::clearQueue);
    connect(m_print, &QPushButton::clicked, this, [this] { m_controller->printQueue(this); });
    // Connected before the first sync(), which brings the widgets to the controller's starting
    // state. From then on changed() alone drives the page.
    connect(m_controller, &ProductLabelPrintController::changed, this, &ProductLabelPrintView::sync);
    sync();
}

// Takes the chips out of the grid and puts them back in the same order. Removing a widget from a
// layout does not delete it, so its state and connections survive.
void ProductLabelPrintView::arrangeChips(bool twoRows)
{
    for (QPushButton* chip : std::as_const(m_chips))
        m_chipGrid->removeWidget(chip);
    // The index is split into row and column. With four chips in two columns the last, index 3,
    // goes to row 1, column 1; with four columns all land in row 0.
    const int columns = twoRows ? 2 : int(m_chips.size());
    for (int i = 0; i < m_chips.size(); ++i)
        m_chipGrid->addWidget(m_chips[i], i / columns, i % columns);
    m_chipsInTwoRows = twoRows;
}

bool ProductLabelPrintView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched->isWidgetType()) {
        // One row when the four chips fit whole, else two.
        int wanted = 0;
        // One gap is counted for every chip, so the sum is one gap more than the row itself needs.
        // Four chips of 80 pixels with gaps of 6 give 344: at a width of 344 they stay in one row,
        // at 343 they take two.
        for (QPushButton* chip : std::as_const(m_chips))
            wanted += chip->sizeHint().width() + m_chipGrid->spacing();
        const bool twoRows = wanted > static_cast<QWidget*>(watched)->width();
        // The grid is touched only when the answer changes. Rearranging on every resize would set
        // off new layout passes, and with them possibly new resizes, for nothing.
        if (twoRows != m_chipsInTwoRows)
            arrangeChips(twoRows);
    }
    // The event is passed on, not swallowed, so the settings widget still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// The first showing loads the catalogue and puts the cursor in the search field. Later showings
// return early, so a query, its results and the queue stay as the user left them.
void ProductLabelPrintView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    m_controller->reloadCatalog();
    // Focus on the next turn, so a scanner can type at once.
    QTimer::singleShot(0, m_search, [search = m_search] { search->setFocus(); });
}

// Writes the controller's whole state into the widgets, whatever the change was. It runs for every
// changed() signal, so it has to be repeatable: calling it twice in a row must give the same page
// and must not call back into the controller without end.
void ProductLabelPrintView::sync()
{
    ProductLabelPrintController& c = *m_controller;
    m_badge->setText(ProductLabelPrintController::labelCount(c.totalLabels()));
    // Colour and text are written only when there is a message. Without one the label keeps its
    // old text but is hidden below.
    if (c.banner()) {
        const QColor color = c.bannerOK() ? QColor::fromRgbF(0.05f, 0.45f, 0.28f) : QColor(200, 40, 40);
        m_banner->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:8px;padding:8px;")
                                    .arg(css(color), css(OrbelSurface::withOpacity(color, 0.1))));
        m_banner->setText(*c.banner());
    }
    m_banner->setVisible(c.banner().has_value());
    // Compared first, because setText() moves the cursor to the end. While the user types in the
    // middle of a word, the query already equals the text and the field is left alone.
    if (m_search->text() != c.query())
        m_search->setText(c.query());
    syncCatalog();
    syncQueue();
    // In the order of the chip table in the constructor, since m_chips is read with the same
    // index.
    const bool flags[] = {c.showName, c.showSKU, c.showPrice, c.showBarcode};
    const QString accent = css(OrbelSurface::accent());
    for (int i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setChecked(flags[i]);
        m_chips[i]->setIcon(Icons::tinted(flags[i] ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 12,
                                          flags[i] ? QColor(Qt::white) : palette().color(QPalette::PlaceholderText),
                                          devicePixelRatioF()));
        m_chips[i]->setStyleSheet(flags[i] ? QStringLiteral("QPushButton{color:white;background:%1;border:none;border-radius:12px;padding:4px 10px;}").arg(accent)
                                           : QStringLiteral("QPushButton{background:rgba(128,128,128,0.12);border:none;border-radius:12px;padding:4px 10px;}"));
    }
    // setValue() with a new number sends valueChanged, which calls the controller and leads back
    // here. On that second pass the values agree and the chain ends.
    if (m_copiesDefault->value() != c.copiesDefault())
        m_copiesDefault->setValue(c.copiesDefault());
    // Read afresh on every sync. The controller passes on the settings' own change signal, so
    // choosing another paper updates this line and the shape of the preview.
    const PrintPaperKind paper = PrintSettings::shared().labelPaper();
    // Each part is isolated in the line (a Latin printer name or size in an
    // Arabic line would otherwise be reordered with the marks around it);
    // the printer's own name loses any bidi control that would undo that.
    m_destination->setText(L10n::t(QStringLiteral("lbl.destinationLine"))
                               .arg(DisplayFormat::outsideName(c.printerName()), paperTitle(paper), paperMillimeterLabel(paper)));
    syncPreview();
    m_clear->setEnabled(!c.queue().isEmpty());
    const int total = c.totalLabels();
    m_print->setText(c.printing() ? L10n::t(QStringLiteral("lbl.printing"))
                                  : L10n::t(QStringLiteral("lbl.print")).arg(ProductLabelPrintController::labelCount(total)));
    // canPrint() is false during a run, with an empty queue and with all four fields off. The
    // button is thus disabled while it shows the printing text.
    m_print->setEnabled(c.canPrint());
}

// Rebuilds the result list. It depends on the queue as well as on the catalogue, as queued
// products are marked, so it has to run after queue changes and not only after a search.
void ProductLabelPrintView::syncCatalog()
{
    const ProductLabelPrintController& c = *m_controller;
    m_resultCount->setText(L10n::count(QStringLiteral("labels.results"), c.catalog().size()));
    m_addVisible->setEnabled(!c.catalog().isEmpty());
    // The queued ids are gathered once, which spares a walk through the queue for every result.
    QSet<qint64> queued;
    for (const LabelQueueItem& entry : c.queue())
        queued.insert(entry.id);
    m_resultsModel->clear();
    const QColor accent = OrbelSurface::accent();
    for (const CatalogItem& item : c.catalog()) {
        const bool inQueue = queued.contains(item.variationId);
        auto* row = new QStandardItem(item.name + QStringLiteral("   ")
                                      + (item.sku.isEmpty() ? L10n::t(QStringLiteral("lbl.noSku")) : item.sku)
                                      + QStringLiteral("   ") + money(item.price));
        row->setData(item.variationId, kVariationRole);
        row->setIcon(QIcon(Icons::tinted(inQueue ? QStringLiteral("plus.circle") : QStringLiteral("plus.circle.fill"), 18,
                                         inQueue ? palette().color(QPalette::PlaceholderText) : accent)));
        // Queued products get a tint and a paler outlined plus. They stay clickable, and another
        // click adds the default number of copies again.
        if (inQueue)
            row->setBackground(OrbelSurface::withOpacity(accent, 0.1));
        m_resultsModel->appendRow(row);
    }
}

// Chooses the empty or the filled page and builds the queue rows from scratch. A row remembers
// nothing itself: its copies and its highlight come from the controller, and its handlers know it
// only by the variation id.
void ProductLabelPrintView::syncQueue()
{
    ProductLabelPrintController& c = *m_controller;
    m_queueStack->setCurrentIndex(c.queue().isEmpty() ? 0 : 1);
    // A missing SKU is worth the warning only while the barcode is to be printed. Without that
    // field the note is hidden, whatever the count.
    m_missing->setVisible(c.showBarcode && c.missingSKUCount() > 0);
    m_missing->setText(L10n::t(QStringLiteral("lbl.missingSku")).arg(c.missingSKUCount()));
    // Empties the layout from the front. takeAt() hands the layout item over, so it is deleted
    // here, while the row is deleted later: this may be running inside the click of a button in
    // that very row. The stretch at the end has no widget and loses only its item.
    while (QLayoutItem* item = m_queueLayout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    const QColor accent = OrbelSurface::accent();
    for (const LabelQueueItem& entry : c.queue()) {
        auto* row = new QWidget(m_queueRows);
        row->setObjectName(QStringLiteral("queueRow%1").arg(entry.id));
        row->setAttribute(Qt::WA_StyledBackground);
        // Without a selection the optional is empty and equals no id, so no row is highlighted
        // even though the preview then falls back to the first product.
        if (c.selectedPreviewId() == entry.id)
            row->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:8px;}")
                                   .arg(row->objectName(), css(OrbelSurface::withOpacity(accent, 0.12))));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(6, 4, 6, 4);
        auto* name = new QPushButton(entry.item.name + QStringLiteral("\n")
                                         + (entry.item.sku.isEmpty() ? L10n::t(QStringLiteral("lbl.noSku")) : entry.item.sku),
                                     row);
        name->setFlat(true);
        name->setStyleSheet(QStringLiteral("text-align:left;"));
        // Captured by value: the entry is a reference into the queue and may be gone by the time a
        // handler runs.
        const qint64 id = entry.id;
        connect(name, &QPushButton::clicked, m_controller, [this, id] { m_controller->setPreview(id); });
        layout->addWidget(name, 1);
        auto* copies = new QSpinBox(row);
        copies->setObjectName(QStringLiteral("copies"));
        copies->setRange(1, 99);
        copies->setSuffix(QStringLiteral("×"));
        // Range and value are set before the signal is connected, so filling the box does not
        // report a change to the controller. Connected earlier, every rebuild would queue a
        // setCopies(), which would cause the next rebuild.
        copies->setValue(entry.copies);
        connect(copies, &QSpinBox::valueChanged, m_controller, [this, id](int value) {
            // Rebuilding the rows inside the spin box's own signal would
            // delete it under its feet; the queue is updated on the next turn.
            QTimer::singleShot(0, m_controller, [this, id, value] { m_controller->setCopies(id, value); });
        });
        layout->addWidget(copies);
        auto* trash = new QPushButton(row);
        trash->setObjectName(QStringLiteral("remove"));
        trash->setIcon(Icons::tinted(QStringLiteral("trash"), 14, QColor(220, 53, 69), devicePixelRatioF()));
        trash->setFlat(true);
        connect(trash, &QPushButton::clicked, m_controller, [this, id] {
            // Put off to the next turn like the copies, so the row is not taken down while its own
            // button is still handling the click.
            QTimer::singleShot(0, m_controller, [this, id] { m_controller->remove(id); });
        });
        layout->addWidget(trash);
        m_queueLayout->addWidget(row);
    }
    // Takes up the spare height, so a few rows stay at the top instead of being spread out.
    m_queueLayout->addStretch();
}

// Shows the product from previewItem() with the fields now switched on. The placeholder for an
// empty SKU and the code payload are the same as in the controller's jobs(); a change to either
// has to be made in both places, or the preview would differ from the print.
void ProductLabelPrintView::syncPreview()
{
    const ProductLabelPrintController& c = *m_controller;
    const std::optional<CatalogItem> item = c.previewItem();
    m_noPreview->setVisible(!item);
    m_preview->setVisible(item.has_value());
    if (!item)
        return;
    const QSizeF size = paperSize(PrintSettings::shared().labelPaper());
    qreal ratio = size.height() > 1 ? size.width() / size.height() : size.width();
    // A lower bound above zero, as the ratio is the divisor of the next step.
    ratio = std::max(ratio, 0.6);
    // The height follows the paper's shape at a width of 280 and is held between 120 and 280.
    // Paper twice as wide as high gives 280 / 2 = 140; four times as wide would give 70 and gets
    // 120; upright paper gets 280.
    m_preview->setFixedHeight(int(std::min(280.0, std::max(120.0, 280.0 / ratio))));
    m_previewName->setVisible(c.showName);
    m_previewName->setText(item->name);
    m_previewSku->setVisible(c.showSKU);
    m_previewSku->setText(item->sku.isEmpty() ? QStringLiteral("SIN-SKU") : item->sku);
    // Bars and the text under them take the same payload, so what can be read always matches what
    // is encoded.
    const QString code = Code39::payload(*item);
    m_previewBars->setVisible(c.showBarcode);
    m_previewBars->setPayload(code);
    m_previewCode->setVisible(c.showBarcode);
    m_previewCode->setText(code);
    m_previewPrice->setVisible(c.showPrice);
    m_previewPrice->setText(money(item->price));
}
