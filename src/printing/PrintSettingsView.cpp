/*
 * Builds the printing settings page: a header with counts, a tab bar, and a stack with one pane
 * per tab, put together from the card helpers at the top. A card gets its getter and setter as
 * functions, so the helpers know no field by name. A click calls the setter on the shared
 * PrintSettings, changed() comes back, and the cards read their getters again, so they show the
 * settings rather than a state of their own. Printer lists, tabs and test prints go through the
 * PrintStationController and its signals. The view edits the settings in memory and does not call
 * persist() itself.
 */
#include "PrintSettingsView.h"

#include "CustomerDisplayTab.h"

#include "PrintSettings.h"
#include "PrintStationController.h"
#include "display/CustomerDisplaySettings.h"
#include "printing/StationControls.h"
#include "ui/L10n.h"
#include "ui/OrbelSelect.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

using Controller = PrintStationController;

// The paper's outline to scale, centred in a square of this side: secondary
// ink on a plain tile, the tile's own text colour on the chosen one (which
// is filled with the accent, so an accent outline would vanish there).
constexpr int kGlyphBox = 36;

// Draws the outline twice, for the unchecked and the checked state, so Qt swaps the ink by itself
// when the tile is checked. `tile` is only read, for its palette and pixel ratio at the moment of
// the call.
QIcon paperGlyph(PrintPaperKind kind, const QWidget* tile)
{
    const QSizeF glyph = Controller::glyphSize(kind);
    const qreal ratio = tile->devicePixelRatioF();
    QIcon icon;
    for (const bool selected : {false, true}) {
        // The pixels are scaled while drawing stays in logical units: at a ratio of 2 the pixmap
        // is 72 × 72 pixels, but the painter still works in a square of 36.
        QPixmap pixmap(QSize(kGlyphBox, kGlyphBox) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = tile->palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
        if (!selected)
            ink.setAlphaF(0.55);
        painter.setPen(QPen(ink, 1.2));
        painter.setBrush(Qt::NoBrush);
        QRectF outline(QPointF(0, 0), glyph);
        // A glyph of 20 × 30 centred on (18, 18) covers 8 to 28 across and 3 to 33 down.
        outline.moveCenter(QPointF(kGlyphBox / 2.0, kGlyphBox / 2.0));
        // The pen straddles the edge: inset by half of it, so the outline's
        // outer size is the glyph's.
        painter.drawRoundedRect(outline.adjusted(0.6, 0.6, -0.6, -0.6), 2, 2);
        // The painter must let go of the pixmap before it is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap, QIcon::Normal, selected ? QIcon::On : QIcon::Off);
    }
    return icon;
}

// Made without a parent, the frame is owned by nobody until a layout takes it in, as paneColumn()
// and tileRow() do.
QFrame* panel(QWidget* parent = nullptr)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("panel"));
    frame->setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps the fill and border off the child widgets, which a rule
    // without a selector would reach as well.
    frame->setStyleSheet(
        QStringLiteral("#panel{background:palette(alternate-base);border:1px solid palette(midlight);border-radius:12px;}"));
    return frame;
}

// The muted colour is a palette role and not a fixed colour, so it follows a change of palette.
// Wrapping is on here; a caller that needs one line turns it off, as the tab bar does for its
// hint.
QLabel* caption(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A card with a switch bound to one flag of the settings.
QFrame* toggleTile(PrintSettings& settings, const QString& name, const QString& title, const QString& detail,
                   std::function<bool()> get, std::function<void(bool)> set)
{
    QFrame* tile = panel();
    auto* layout = new QVBoxLayout(tile);
    auto* box = new QCheckBox(title, tile);
    box->setObjectName(name);
    QFont font = box->font();
    font.setBold(true);
    box->setFont(font);
    layout->addWidget(box);
    layout->addWidget(caption(detail, tile));
    // Set before the connection below exists, so showing the stored value at build time does not
    // call `set`.
    box->setChecked(get());
    QObject::connect(box, &QCheckBox::toggled, tile, [set](bool on) { set(on); });
    // The way back from the settings, needed because a flag can also change elsewhere, for
    // instance when the settings are read again. The box is the context object, so the connection
    // ends with it.
    QObject::connect(&settings, &PrintSettings::changed, box, [box, get] {
        // Without the blocker, a box updated from the settings would emit toggled and send the
        // value back through `set`.
        const QSignalBlocker block(box);
        box->setChecked(get());
    });
    return tile;
}

// The printer picker: "Sistema" (the default printer) and one chip per
// installed printer in the role's preferred order.
QFrame* printerGrid(Controller& controller, const QString& name, const QString& title, const QList<PrinterKind>& prefer,
                    std::function<QString()> get, std::function<void(const QString&)> set)
{
    QFrame* frame = panel();
    frame->setObjectName(name);
    auto* layout = new QVBoxLayout(frame);
    auto* heading = new QLabel(title, frame);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    auto* body = new QWidget(frame);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    layout->addWidget(body);

    // The functions and the preferred order are copied, since the lambda lives on in a connection
    // after this call returns. The controller is held by reference; it is also the sender of that
    // signal, so none can arrive once it is gone.
    const auto rebuild = [&controller, body, grid, prefer, get, set] {
        // takeAt() takes the item out of the layout but deletes neither it nor its widget, so both
        // are deleted here. It gives null once the grid is empty, which ends the loop.
        while (QLayoutItem* item = grid->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // With no printers at all only the notice is shown, without even the system choice.
        if (controller.printers().isEmpty()) {
            grid->addWidget(caption(L10n::t(QStringLiteral("print.none")), body), 0, 0);
            return;
        }
        struct Choice {
            QString name;
            QString label;
        };
        // The empty name stands for the system printer and is what gets stored when that chip is
        // clicked. It stays first, ahead of the sorted list.
        QList<Choice> choices{{QString(), L10n::t(QStringLiteral("print.systemPrinter"))}};
        for (const InstalledPrinter& printer : controller.sortedPrinters(prefer)) {
            choices.append({printer.name, printer.name + QStringLiteral("\n") + printerKindBadge(classifyPrinter(printer.name))});
        }
        const QString selected = get();
        int index = 0;
        for (const Choice& choice : choices) {
            auto* chip = new QToolButton(body);
            chip->setObjectName(QStringLiteral("printerChip"));
            // The bare name is kept beside the text, which carries a second line with the badge,
            // so that the update on changed() can compare names exactly.
            chip->setProperty("printerName", choice.name);
            chip->setText(choice.label);
            chip->setCheckable(true);
            // A stored printer that is not in the list matches no chip, so none is checked; the
            // stored name is left alone.
            chip->setChecked(choice.name == selected);
            chip->setToolButtonStyle(Qt::ToolButtonTextOnly);
            StationControls::choice(chip);
            chip->setMinimumSize(180, 56);
            chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // Copied because `choice` refers into a list that is gone by the time of a click.
            const QString value = choice.name;
            QObject::connect(chip, &QToolButton::clicked, chip, [set, value] { set(value); });
            // Three chips to a row: index 4 lands in row 1, column 1.
            grid->addWidget(chip, index / 3, index % 3);
            ++index;
        }
    };
    // The first fill is made by hand; later ones come with printersChanged.
    rebuild();
    QObject::connect(&controller, &Controller::printersChanged, frame, rebuild);
    // A settings change only moves the check marks; the chips are rebuilt just for a new printer
    // list. setChecked() does not emit clicked, so no signal blocker is needed.
    QObject::connect(&controller.settings(), &PrintSettings::changed, frame, [body, get] {
        const QString selected = get();
        for (auto* chip : body->findChildren<QToolButton*>(QStringLiteral("printerChip"))) {
            chip->setChecked(chip->property("printerName").toString() == selected);
        }
    });
    return frame;
}

// The paper picker: family buttons and the kinds of the active family.
QFrame* paperStudio(PrintSettings& settings, const QString& name, const QString& title,
                    const QList<PrintPaperFamily>& families, std::function<PrintPaperKind()> get,
                    std::function<void(PrintPaperKind)> set)
{
    QFrame* frame = panel();
    frame->setObjectName(name);
    auto* layout = new QVBoxLayout(frame);
    auto* top = new QHBoxLayout();
    auto* heading = new QLabel(title, frame);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    auto* current = new QLabel(frame);
    current->setObjectName(QStringLiteral("selectedPaper"));
    top->addWidget(heading);
    top->addStretch();
    top->addWidget(current);
    layout->addLayout(top);
    auto* familyRow = new QHBoxLayout();
    layout->addLayout(familyRow);
    auto* tiles = new QWidget(frame);
    auto* grid = new QGridLayout(tiles);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    layout->addWidget(tiles);

    QList<QToolButton*> familyButtons;
    for (PrintPaperFamily family : families) {
        auto* button = StationControls::choice(new QToolButton(frame));
        button->setObjectName(QStringLiteral("family_") + rawValue(family));
        button->setText(paperFamilyTitle(family));
        button->setCheckable(true);
        // Pressing a family picks a paper at once: pressFamily() turns the current kind and the
        // pressed family into a kind, and that is what gets set. No "open family" is kept
        // anywhere.
        QObject::connect(button, &QToolButton::clicked, button,
                         [get, set, family] { set(Controller::pressFamily(get(), family)); });
        familyRow->addWidget(button);
        familyButtons.append(button);
    }
    familyRow->addStretch();

    // Captures by value, including a copy of the list behind the `families` reference, because the
    // connection keeps this lambda long after the caller's list is gone.
    const auto refresh = [=] {
        const PrintPaperKind selected = get();
        current->setText(paperTitle(selected) + QStringLiteral(" · ") + paperMillimeterLabel(selected));
        // Worked out from the selected paper each time, so a paper set elsewhere also switches the
        // visible family.
        const PrintPaperFamily active = Controller::activeFamily(selected, families);
        for (int i = 0; i < families.size(); ++i) {
            familyButtons.at(i)->setChecked(families.at(i) == active);
        }
        while (QLayoutItem* item = grid->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        int index = 0;
        // The tiles use columns 0 to 3; the empty column 4 takes the spare width, so they stay
        // packed at the start of the row.
        grid->setColumnStretch(4, 1);
        for (PrintPaperKind kind : paperKinds(active)) {
            // A tile the size of its two lines and the outline: a sheet
            // name is no poster.
            auto* tile = StationControls::choice(new QToolButton(tiles));
            tile->setObjectName(QStringLiteral("paper_") + rawValue(kind));
            tile->setText(paperTitle(kind) + QStringLiteral("\n") + paperMillimeterLabel(kind));
            tile->setCheckable(true);
            tile->setChecked(kind == selected);
            // The outline beside the two lines keeps the tile modest.
            tile->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            tile->setIcon(paperGlyph(kind, tile));
            // The same side as the pixmaps, so the outline appears at its drawn size and is not
            // shrunk to the style's default icon size.
            tile->setIconSize(QSize(kGlyphBox, kGlyphBox));
            // Wider where its size needs it ("841 × 1189 mm", "279 × 432 mm"):
            // the row has the room, a cut size tells nothing.
            tile->setFixedSize(std::max(156, tile->sizeHint().width()), 56);
            QObject::connect(tile, &QToolButton::clicked, tile, [set, kind] { set(kind); });
            // Four tiles to a row: index 5 goes to row 1, column 1.
            grid->addWidget(tile, index / 4, index % 4);
            ++index;
        }
    };
    refresh();
    // Runs on every settings change, not just a change of paper, as changed() does not say which
    // field moved.
    QObject::connect(&settings, &PrintSettings::changed, frame, refresh);
    return frame;
}


// The parts appear in the order given. Adding them to the layout makes the pane their parent, so
// callers can pass widgets made without one. The closing stretch takes the spare height and keeps
// a short pane at the top.
QWidget* paneColumn(std::initializer_list<QWidget*> parts)
{
    auto* pane = new QWidget();
    auto* layout = new QVBoxLayout(pane);
    layout->setSpacing(16);
    for (QWidget* part : parts) {
        layout->addWidget(part);
    }
    layout->addStretch();
    return pane;
}

QWidget* tileRow(std::initializer_list<QWidget*> tiles)
{
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("tileRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    // Cards in a row are as tall as the tallest; their contents stay at
    // the top.
    for (QWidget* tile : tiles) {
        // Equal stretch factors make the cards share the width evenly, as far as their minimum
        // sizes allow.
        layout->addWidget(tile, 1);
        // The stretch is for cards laid out as a column; a tile with another layout, or none, is
        // left as it is.
        if (auto* inner = qobject_cast<QVBoxLayout*>(tile->layout()))
            inner->addStretch();
    }
    return row;
}

} // namespace

// The controller is created ahead of the body because the header, the tab bar and the panes all
// use it while they are built. The view is its parent and deletes it; the settings it works on are
// the program-wide instance and live on.
PrintSettingsView::PrintSettingsView(QWidget* parent)
    : QWidget(parent)
    , m_controller(new PrintStationController(PrintSettings::shared(), this))
{
    setObjectName(QStringLiteral("PrintSettingsView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The header and the tab bar stand outside the scroll area, so they stay in place while a pane
    // scrolls.
    layout->addWidget(buildHeader());
    layout->addWidget(buildTabBar());

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the column follow the width of the scroll area, up to the maximum of 920 set below.
    scroll->setWidgetResizable(true);
    auto* column = new QWidget(scroll);
    column->setMaximumWidth(920);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(22, 22, 22, 22);
    columnLayout->setSpacing(18);
    m_stack = new QStackedWidget(column);
    // The panes must be added in the order of PrintStationController::tabs(), because a tab's
    // position in that list is used as the page index further down. A new tab needs its pane at
    // the matching place here.
    m_stack->addWidget(invoicePane());
    m_stack->addWidget(labelPane());
    m_stack->addWidget(fiscalPane());
    m_stack->addWidget(repairPane());
    m_stack->addWidget(displayPane());
    m_stack->addWidget(cashPane());
    columnLayout->addWidget(m_stack);
    // The note sits under the stack and not inside a pane, so all tabs share it. It stays hidden
    // while it has no text and so takes no room.
    m_note = caption(QString(), column);
    m_note->setObjectName(QStringLiteral("testNote"));
    m_note->hide();
    columnLayout->addWidget(m_note);
    columnLayout->addStretch();
    scroll->setWidget(column);
    layout->addWidget(scroll, 1);

    connect(m_controller, &PrintStationController::testNoteChanged, this, [this] {
        m_note->setText(m_controller->testNote());
        m_note->setVisible(!m_controller->testNote().isEmpty());
    });
    // The page is found by position: the tab at index 2 of tabs() shows the third pane added
    // above.
    connect(m_controller, &PrintStationController::tabChanged, this,
            [this] { m_stack->setCurrentIndex(int(PrintStationController::tabs().indexOf(m_controller->tab()))); });
}

PrintSettingsView::~PrintSettingsView() = default;

// The pickers were filled in the constructor. Asking again at each show gives them the chance to
// catch up with printers added or removed while the view was out of sight.
void PrintSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_controller->refreshPrinters();
}

QWidget* PrintSettingsView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(22, 16, 22, 16);
    row->setSpacing(16);
    auto* titles = new QVBoxLayout();
    auto* title = new QLabel(L10n::t(QStringLiteral("print.title")), header);
    QFont font = title->font();
    // Relative to the label's own size, so the title grows with the application font: 10 pt
    // becomes 16 pt.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    titles->addWidget(title);
    titles->addWidget(caption(L10n::t(QStringLiteral("print.lead")), header));
    // The titles take the free width, so the lead reads on one line rather
    // than wrapping in a narrow column beside the counts.
    row->addLayout(titles, 1);
    auto* printers = new QLabel(header);
    printers->setObjectName(QStringLiteral("printerCount"));
    printers->setAlignment(Qt::AlignCenter);
    // Our own markup around a count: rich text by choice.
    printers->setTextFormat(Qt::RichText);
    // The label's connection may outlive this view's own members at teardown.
    const auto updatePrinters = [controller = m_controller, printers] {
        printers->setText(QStringLiteral("<b>%1</b><br><small>%2</small>").arg(controller->printerCount()).arg(L10n::t(QStringLiteral("print.printers"))));
    };
    // The starting count is written by hand; after that printersChanged does it. The label is the
    // context object, so the connection ends with it.
    updatePrinters();
    connect(m_controller, &PrintStationController::printersChanged, printers, updatePrinters);
    // This count is of paper kinds and does not depend on the printers found, so it is written
    // once and needs no connection.
    auto* sizes = new QLabel(QStringLiteral("<b>%1</b><br><small>%2</small>").arg(documentPaperKinds().size()).arg(L10n::t(QStringLiteral("print.sizes"))), header);
    sizes->setTextFormat(Qt::RichText);
    sizes->setAlignment(Qt::AlignCenter);
    row->addWidget(printers);
    row->addWidget(sizes);
    auto* detect = StationControls::action(QStringLiteral("detectButton"), L10n::t(QStringLiteral("print.detect")));
    // The same refresh that showEvent() asks for; the pickers and the count follow through
    // printersChanged.
    connect(detect, &QPushButton::clicked, m_controller, &PrintStationController::refreshPrinters);
    row->addWidget(detect);
    return header;
}

QWidget* PrintSettingsView::buildTabBar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(22, 10, 22, 10);
    row->setSpacing(6);
    // Exclusive, so pressing one tab releases the one before, and pressing the checked tab again
    // leaves it checked.
    auto* group = new QButtonGroup(bar);
    group->setExclusive(true);
    // Made before the buttons but added to the row after the stretch, which puts it at the far
    // end.
    auto* hint = caption(PrintStationController::tabHint(m_controller->tab()), bar);
    for (PrintStationController::Tab tab : PrintStationController::tabs()) {
        auto* button = StationControls::choice(new QPushButton(PrintStationController::tabTitle(tab), bar));
        button->setObjectName(QStringLiteral("tab_") + PrintStationController::rawValue(tab));
        button->setCheckable(true);
        button->setChecked(tab == m_controller->tab());
        group->addButton(button);
        // The button only tells the controller. The page and the hint change when tabChanged comes
        // back, so they also follow a tab set from elsewhere.
        connect(button, &QPushButton::clicked, this, [this, tab] { m_controller->setTab(tab); });
        row->addWidget(button);
    }
    row->addStretch();
    // A short line: wrapping let the stretch beside it squeeze it onto two.
    hint->setObjectName(QStringLiteral("tabHint"));
    hint->setWordWrap(false);
    row->addWidget(hint);
    // Takes the controller pointer and the label instead of `this`, for the same teardown reason
    // as the printer count in the header.
    connect(m_controller, &PrintStationController::tabChanged, hint,
            [controller = m_controller, hint] { hint->setText(PrintStationController::tabHint(controller->tab())); });
    return bar;
}

QWidget* PrintSettingsView::invoicePane()
{
    // A reference to the controller's settings and not a local copy, so the lambdas that capture
    // it stay valid after this method returns. The other panes rely on the same.
    PrintSettings& s = m_controller->settings();
    QFrame* copies = panel();
    auto* copiesLayout = new QVBoxLayout(copies);
    copiesLayout->addWidget(caption(L10n::t(QStringLiteral("print.copies")), copies));
    auto* copiesStepper = new StationControls::Stepper(QStringLiteral("invoiceCopies"), 1, 8, [&s] { return s.invoiceCopies(); },
                                                       [&s](int n) { s.setInvoiceCopies(n); }, QString(), copies);
    // Brings the shown number in line when the copies change by another way than the stepper, such
    // as a reread of the store.
    connect(&s, &PrintSettings::changed, copiesStepper, &StationControls::Stepper::refresh);
    copiesLayout->addWidget(copiesStepper);
    return paneColumn({
        tileRow({toggleTile(s, QStringLiteral("autoPrintInvoiceAfterSale"), L10n::t(QStringLiteral("print.autoInvoice")),
                            L10n::t(QStringLiteral("print.autoInvoiceHint")), [&s] { return s.autoPrintInvoiceAfterSale(); },
                            [&s](bool on) { s.setAutoPrintInvoiceAfterSale(on); }),
                 toggleTile(s, QStringLiteral("showInvoicePrintPanel"), L10n::t(QStringLiteral("print.dialog")),
                            L10n::t(QStringLiteral("print.dialogHint")), [&s] { return s.showInvoicePrintPanel(); },
                            [&s](bool on) { s.setShowInvoicePrintPanel(on); }),
                 copies}),
        printerGrid(*m_controller, QStringLiteral("invoicePrinterGrid"), L10n::t(QStringLiteral("print.invoicePrinter")),
                    {PrinterKind::document, PrinterKind::receipt}, [&s] { return s.invoicePrinter(); },
                    [&s](const QString& name) { s.setInvoicePrinter(name); }),
        paperStudio(s, QStringLiteral("invoicePaperStudio"), L10n::t(QStringLiteral("print.paper")),
                    {PrintPaperFamily::isoA, PrintPaperFamily::isoB, PrintPaperFamily::northAmerica,
                     PrintPaperFamily::envelope, PrintPaperFamily::ticket},
                    [&s] { return s.invoicePaper(); }, [&s](PrintPaperKind kind) { s.setInvoicePaper(kind); }),
    });
}

// Nothing is wired here: both helpers make their own connections to the settings, so the pane only
// says which printers come first, which families are offered and which fields are edited.
QWidget* PrintSettingsView::labelPane()
{
    PrintSettings& s = m_controller->settings();
    return paneColumn({
        printerGrid(*m_controller, QStringLiteral("labelPrinterGrid"), L10n::t(QStringLiteral("print.labelPrinter")),
                    {PrinterKind::label}, [&s] { return s.labelPrinter(); },
                    [&s](const QString& name) { s.setLabelPrinter(name); }),
        paperStudio(s, QStringLiteral("labelPaperStudio"), L10n::t(QStringLiteral("print.labelFormat")),
                    {PrintPaperFamily::label, PrintPaperFamily::ticket}, [&s] { return s.labelPaper(); },
                    [&s](PrintPaperKind kind) { s.setLabelPaper(kind); }),
    });
}

QWidget* PrintSettingsView::fiscalPane()
{
    PrintSettings& s = m_controller->settings();
    // These three cards are built ahead of the pane so that `follow` can reach them. The
    // fiscalEnabled switch is made in the row below and left out of `follow`, since once disabled
    // it could not be turned on again.
    QFrame* copyTile = toggleTile(s, QStringLiteral("sendFiscalAfterSale"), L10n::t(QStringLiteral("print.fiscalCopy")),
                                  L10n::t(QStringLiteral("print.fiscalCopyHint")), [&s] { return s.sendFiscalAfterSale(); },
                                  [&s](bool on) { s.setSendFiscalAfterSale(on); });
    QFrame* grid = printerGrid(*m_controller, QStringLiteral("fiscalPrinterGrid"), L10n::t(QStringLiteral("print.fiscalPrinter")),
                               {PrinterKind::fiscal, PrinterKind::receipt}, [&s] { return s.fiscalPrinter(); },
                               [&s](const QString& name) { s.setFiscalPrinter(name); });
    QFrame* studio = paperStudio(s, QStringLiteral("fiscalPaperStudio"), L10n::t(QStringLiteral("print.fiscalPaper")),
                                 {PrintPaperFamily::ticket, PrintPaperFamily::isoA, PrintPaperFamily::northAmerica},
                                 [&s] { return s.fiscalPaper(); }, [&s](PrintPaperKind kind) { s.setFiscalPaper(kind); });
    // Off: only the first switch can be used; the stored choices stay.
    const auto follow = [&s, copyTile, grid, studio] {
        // Disabling a card also disables everything inside it, so the chips and tiles need no
        // handling of their own, including those created later by a rebuild.
        for (QWidget* part : {static_cast<QWidget*>(copyTile), static_cast<QWidget*>(grid), static_cast<QWidget*>(studio)}) {
            part->setEnabled(s.fiscalEnabled());
        }
    };
    // Applies the stored state at once, as no changed() comes merely because the pane was built.
    follow();
    // The tile serves as the context object: the connection ends with it, and the other two parts
    // belong to the same pane.
    connect(&s, &PrintSettings::changed, copyTile, follow);
    return paneColumn({
        tileRow({toggleTile(s, QStringLiteral("fiscalEnabled"), L10n::t(QStringLiteral("print.fiscalOn")),
                            L10n::t(QStringLiteral("print.fiscalOnHint")), [&s] { return s.fiscalEnabled(); },
                            [&s](bool on) { s.setFiscalEnabled(on); }),
                 copyTile}),
        grid,
        studio,
    });
}

QWidget* PrintSettingsView::repairPane()
{
    PrintSettings& s = m_controller->settings();
    auto* test = StationControls::action(QStringLiteral("testLabelButton"), L10n::t(QStringLiteral("print.testLabel")));
    // The click goes straight to the controller. Its test note, if it sets one, appears under the
    // panes through the connection made in the constructor.
    connect(test, &QPushButton::clicked, m_controller, &PrintStationController::printTestLabel);
    auto* testRow = new QWidget();
    auto* testLayout = new QHBoxLayout(testRow);
    testLayout->setContentsMargins(0, 0, 0, 0);
    testLayout->addWidget(test);
    // Takes the rest of the row, so the button keeps its own width instead of filling the pane.
    testLayout->addStretch();
    return paneColumn({
        toggleTile(s, QStringLiteral("autoPrintRepairLabelAfterClose"), L10n::t(QStringLiteral("print.repairLabel")),
                   L10n::t(QStringLiteral("print.repairLabelHint")),
                   [&s] { return s.autoPrintRepairLabelAfterClose(); },
                   [&s](bool on) { s.setAutoPrintRepairLabelAfterClose(on); }),
        printerGrid(*m_controller, QStringLiteral("repairPrinterGrid"), L10n::t(QStringLiteral("print.repairPrinter")),
                    {PrinterKind::label, PrinterKind::receipt}, [&s] { return s.repairLabelPrinter(); },
                    [&s](const QString& name) { s.setRepairLabelPrinter(name); }),
        paperStudio(s, QStringLiteral("repairPaperStudio"), L10n::t(QStringLiteral("print.labelSize")),
                    {PrintPaperFamily::label, PrintPaperFamily::ticket}, [&s] { return s.repairLabelPaper(); },
                    [&s](PrintPaperKind kind) { s.setRepairLabelPaper(kind); }),
        testRow,
    });
}

QWidget* PrintSettingsView::displayPane()
{
    // The customer display keeps its own settings; this tab edits them.
    return paneColumn({new CustomerDisplayTab(CustomerDisplaySettings::shared())});
}

QWidget* PrintSettingsView::cashPane()
{
    PrintSettings& s = m_controller->settings();
    // Kept in a variable, like the pin card, the grid and the test button below, because `follow`
    // switches them with the drawerEnabled flag.
    QFrame* openTile = toggleTile(s, QStringLiteral("drawerOpenOnCash"), L10n::t(QStringLiteral("print.drawerOnCash")),
                                  L10n::t(QStringLiteral("print.drawerCashHint")), [&s] { return s.drawerOpenOnCash(); },
                                  [&s](bool on) { s.setDrawerOpenOnCash(on); });
    QFrame* pinCard = panel();
    auto* pinLayout = new QVBoxLayout(pinCard);
    pinLayout->addWidget(caption(L10n::t(QStringLiteral("print.drawerPin")), pinCard));
    // The entries carry the numbers 0 and 1, which are what the drawerPin setting stores; the
    // texts shown for them name pins 2 and 5.
    auto* pin = new OrbelSelect(L10n::t(QStringLiteral("print.pin2")),
                                {{0, L10n::t(QStringLiteral("print.pin2")), std::nullopt},
                                 {1, L10n::t(QStringLiteral("print.pin5")), std::nullopt}},
                                QString(), false, pinCard);
    pin->setObjectName(QStringLiteral("drawerPin"));
    // Any number but 1 shows the first entry: a stored 7 appears as 0. The selection is made
    // before the connection below, so showing it writes nothing to the settings.
    pin->setSelection(s.drawerPin() == 1 ? 1 : 0);
    pinLayout->addWidget(pin);
    pinLayout->addWidget(caption(L10n::t(QStringLiteral("print.drawerPinHint")), pinCard));
    // The chosen value arrives as a QVariant; an invalid one would read as 0, the first entry.
    connect(pin, &OrbelSelect::selectionChanged, &s, [&s](const QVariant& v) { s.setDrawerPin(v.toInt()); });
    QFrame* grid = printerGrid(*m_controller, QStringLiteral("drawerPrinterGrid"),
                               L10n::t(QStringLiteral("print.drawerPrinter")),
                               {PrinterKind::receipt, PrinterKind::fiscal, PrinterKind::document},
                               [&s] { return s.drawerPrinter(); }, [&s](const QString& name) { s.setDrawerPrinter(name); });
    auto* test = StationControls::action(QStringLiteral("testDrawerButton"), L10n::t(QStringLiteral("print.testDrawer")));
    connect(test, &QPushButton::clicked, m_controller, &PrintStationController::testDrawer);
    auto* testRow = new QWidget();
    auto* testLayout = new QHBoxLayout(testRow);
    testLayout->setContentsMargins(0, 0, 0, 0);
    testLayout->addWidget(test);
    testLayout->addStretch();
    // Besides enabling the cards, this keeps the pin selection current, since the select has no
    // link back from the settings of its own. It is missing from the list because it sits in
    // pinCard and is disabled along with it.
    const auto follow = [&s, openTile, pinCard, grid, test, pin] {
        for (QWidget* part : {static_cast<QWidget*>(openTile), static_cast<QWidget*>(pinCard),
                              static_cast<QWidget*>(grid), static_cast<QWidget*>(test)}) {
            part->setEnabled(s.drawerEnabled());
        }
        // Without the blocker, selecting from here could emit selectionChanged and write to the
        // settings: a stored 7, shown as 0, would then be replaced by 0 without the user choosing
        // anything.
        const QSignalBlocker block(pin);
        pin->setSelection(s.drawerPin() == 1 ? 1 : 0);
    };
    follow();
    // The test button is only the context object here. It lives in the same pane as the other
    // parts, so the connection lasts as long as they are in use.
    connect(&s, &PrintSettings::changed, test, follow);
    return paneColumn({
        tileRow({toggleTile(s, QStringLiteral("drawerEnabled"), L10n::t(QStringLiteral("print.drawerOn")),
                            L10n::t(QStringLiteral("print.drawerOnHint")), [&s] { return s.drawerEnabled(); },
                            [&s](bool on) { s.setDrawerEnabled(on); }),
                 openTile, pinCard}),
        grid,
        testRow,
    });
}
