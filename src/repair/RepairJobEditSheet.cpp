/*
 * Lays out the edit form of a repair job sheet as four pages between a header with step tabs and a
 * footer, and keeps it in step with a RepairJobEditController, which holds the values. User input
 * runs from a widget's signal to a controller setter, and the controller's changed() signal brings
 * the result back through refresh(). In the constructor the builders run first and collect widgets
 * in lists such as m_bars, m_boxes and m_errors; applyLook() then colours them and refresh() fills
 * them, so both need the builders to be done. The photo bridge is started on show and stopped on
 * hide or destruction, under the controller's photo session ID.
 */
#include "repair/RepairJobEditSheet.h"

#include "core/DisplayFormat.h"

#include "photos/MobilePhotoBridge.h"
#include "photos/MobilePhotoUploadPanel.h"
#include "repair/RepairEditText.h"
#include "repair/RepairWizardLook.h"
#include "repair/RepairPayButton.h"
#include "repair/RepairRoundedBox.h"
#include "repair/RepairSecretField.h"
#include "ui/InputGuard.h"
#include "ui/Icons.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelSurface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Passed with the session ID both to the bridge in showEvent() and to the photo panel in
// refresh(); the two calls have to name the same kind of record.
const QString entityType = QStringLiteral("repair");

// A band filled with one colour (header, tab bar, footer, dividers).
class Band : public QWidget
{
public:
    explicit Band(QWidget* parent)
        : QWidget(parent)
    {
    }
    // Set by applyLook(), which reaches a band through m_bars. A new Band must therefore be added
    // to that list, or it never gets a colour of the scheme.
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), fill);
    }
};

// One step tab: a number disc and the step's title; selected while it is
// the current step.
class StepTab : public QAbstractButton
{
public:
    // The index counts from 0 and serves only for the number on the disc; which step a click opens
    // is decided by the lambda in buildTabs(). The Expanding width lets the tabs share the row,
    // and the Fixed height holds them at sizeHint().
    StepTab(int index, const QString& title, QWidget* parent)
        : QAbstractButton(parent)
        , m_index(index)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        setFont(f);
    }
    // The scheme last given to setLook(). refresh() hands it back unchanged when only the
    // selection moves, so a change of step does not have to work out the scheme again.
    bool dark = false;
    // Separate from the button's own checked state: a click does not touch it. The tab lights up
    // when refresh() has read the new step from the controller and calls setLook().
    bool selected = false;

    // The palette holds the colour the title is drawn in, so what reads the
    // palette (accessibility, checks) sees the real ink.
    void setLook(bool isDark, bool isSelected)
    {
        // Both flags are stored before the palette is written, because ink() reads them; in the
        // other order the title would get the colour of the previous state.
        dark = isDark;
        selected = isSelected;
        QPalette own = palette();
        own.setColor(QPalette::ButtonText, ink());
        setPalette(own);
        update();
    }
    QColor ink() const
    {
        return selected ? QColor(Qt::white) : OrbelSurface::withOpacity(RepairJobEditSheet::text(dark), 0.72);
    }

    QSize sizeHint() const override
    {
        // Left margin, disc, gap, title and right margin, in the same measures paintEvent() uses.
        // A title 80 pixels wide gives 12 + 22 + 7 + 80 + 12 = 133, and paintEvent() then finds
        // exactly 80 pixels for it, so nothing is cut at the preferred width. Change the numbers
        // in both places together.
        const QFontMetrics fm(font());
        return {12 + 22 + 7 + fm.horizontalAdvance(text()) + 12, std::max(22, fm.height()) + 18};
    }
    // Leaves room for the disc and the two margins only, 46 pixels wide, so a narrow window can
    // squeeze the tabs; paintEvent() shortens the title as the room shrinks.
    QSize minimumSizeHint() const override { return {12 + 22 + 12, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The inset of half a pixel puts the centre of the one-pixel outline in the middle of a
        // pixel row. On the bare rectangle, antialiasing would spread the line over two rows and
        // clip its outer half.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(path, selected ? RepairJobEditSheet::nextColor() : RepairJobEditSheet::card(dark));
        p.setPen(QPen(selected ? OrbelSurface::withOpacity(Qt::white, 0.18) : RepairJobEditSheet::outline(dark), 1));
        p.drawPath(path);

        const QColor ink = this->ink();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRect inner = rect().adjusted(12, 0, -12, 0);
        // QRect::right() is the last pixel inside the rectangle, so right() - 21 lets a disc of 22
        // pixels end exactly at the margin. In a tab 40 pixels high, center().y() is 19 and the
        // disc covers rows 9 to 30, with 9 free rows above and below.
        const QRect disc(rtl ? inner.right() - 21 : inner.left(), rect().center().y() - 10, 22, 22);
        p.setPen(Qt::NoPen);
        p.setBrush(selected ? OrbelSurface::withOpacity(Qt::white, 0.20) : RepairJobEditSheet::bar(dark));
        p.drawEllipse(disc);
        QFont number = font();
        number.setPixelSize(11);
        number.setWeight(QFont::Bold);
        p.setFont(number);
        p.setPen(ink);
        p.drawText(disc, Qt::AlignCenter, QString::number(m_index + 1));
        p.setFont(font());
        // Keeps 7 pixels between disc and title in both directions. In a tab 200 wide, inner runs
        // from 12 to 187. Left to right, the disc ends at 33 and the title takes 147 pixels from
        // 41; right to left, the disc starts at 166 and the title takes 147 pixels from 12.
        const QRect title = rtl ? QRect(inner.left(), 0, disc.left() - 7 - inner.left(), height())
                                : QRect(disc.right() + 8, 0, inner.right() - disc.right() - 7, height());
        p.drawText(title, (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                   QFontMetrics(font()).elidedText(text(), Qt::ElideRight, title.width()));
    }

private:
    int m_index;
};

// The parent must not be null, as its pixel ratio decides the resolution of the pixmap. The colour
// is fixed here: applyLook() does not tint these labels again unless they carry the properties set
// by accentSymbol(), which is why the red sign of errorLine() keeps its colour.
QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(Icons::tinted(symbol, size, color, parent->devicePixelRatioF()));
    return label;
}

// A symbol in the accent colour of the scheme, tinted by applyLook().
QLabel* accentSymbol(const QString& symbol, int size, QWidget* parent)
{
    // This tint lasts only until the next applyLook(), which finds the label by the first property
    // and draws the symbol again. The size has to be stored too, because applyLook() asks for a
    // fresh pixmap instead of recolouring the old one.
    QLabel* label = symbolLabel(symbol, size, OrbelSurface::accent(), parent);
    label->setProperty("editAccentSymbol", symbol);
    label->setProperty("editSymbolSize", size);
    return label;
}

// Places the items row by row in two columns of equal width and moves them under a new host
// widget. Item i goes to row i / 2 and column i % 2, so with three items the last stands alone at
// the left of the second row.
QWidget* grid(const QList<QWidget*>& items, QWidget* parent)
{
    auto* host = new QWidget(parent);
    auto* layout = new QGridLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(12);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    for (qsizetype i = 0; i < items.size(); ++i) {
        items[i]->setParent(host);
        layout->addWidget(items[i], int(i / 2), int(i % 2));
    }
    return host;
}

// Zero gives an empty text, so the field shows its placeholder, and readCost() turns an empty text
// back into 0. NaN and infinity have no text to show and come out empty as well.
QString costText(double cost)
{
    if (cost == 0 || !std::isfinite(cost))
        return {};
    return DisplayFormat::amount(cost);
}

// The cost as typed: empty is 0, a number in this computer's notation or in
// plain C notation is taken, anything else (a cost below 0 too) is not a
// number, which the save refuses.
double readCost(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return 0;
    const double cost = DisplayFormat::parseAmount(text).value_or(std::numeric_limits<double>::quiet_NaN());
    // A comparison with NaN is false, so a text that could not be parsed passes through as NaN. A
    // parsed -5 is turned into NaN here, while 0 and 12.5 are returned as they are.
    return cost < 0 ? std::numeric_limits<double>::quiet_NaN() : cost;
}

} // namespace

// The controller is created in the initialiser list because the page builders already read their
// first values from it. As a child of the sheet it is still alive when the destructor's body runs,
// which needs its session ID.
RepairJobEditSheet::RepairJobEditSheet(RepairJob job, AuthSession& session,
                                       RepairJobEditController::SavedCallback onSaved,
                                       RepairJobEditController::CancelCallback onCancel, QWidget* parent)
    : QWidget(parent)
    , m_controller(new RepairJobEditController(std::move(job), session, std::move(onSaved), std::move(onCancel), this))
    , m_bridge(&MobilePhotoBridge::shared())
{
    setObjectName(QStringLiteral("repairJobEditSheet"));
    InputGuard::markHoldsInput(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildTabs());
    auto* topDivider = new Band(this);
    topDivider->setFixedHeight(1);
    m_bars << topDivider;
    column->addWidget(topDivider);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("editStepScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* scrollHost = new QWidget(m_scroll);
    auto* centre = new QHBoxLayout(scrollHost);
    centre->setContentsMargins(20, 20, 20, 20);
    m_pages = new QStackedWidget(scrollHost);
    m_pages->setMaximumWidth(1200);
    // The position in the stack is the step number: refresh() shows the page whose index equals
    // the controller's step, and takes page 3 for the one with the photos. The order must also
    // match RepairJobEditController::titles, from which the tabs are made.
    m_pages->addWidget(identityStep());
    m_pages->addWidget(equipmentStep());
    m_pages->addWidget(diagnosisStep());
    m_pages->addWidget(deliveryStep());
    // The pages have the only stretch factor, so they take the full width until they reach their
    // maximum of 1200 pixels. Beyond that, the spare width goes to the two stretches and the pages
    // stay centred.
    centre->addStretch(0);
    centre->addWidget(m_pages, 1, Qt::AlignTop);
    centre->addStretch(0);
    m_scroll->setWidget(scrollHost);
    // setWidget() turns the fill on; the sheet's own background shows through.
    scrollHost->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    auto* bottomDivider = new Band(this);
    bottomDivider->setFixedHeight(1);
    m_bars << bottomDivider;
    column->addWidget(bottomDivider);
    column->addWidget(buildFooter());

    connect(m_controller, &RepairJobEditController::changed, this, &RepairJobEditSheet::refresh);
    applyLook();
    // refresh() fills the pickers only when the shown page changes. The first page is already
    // current at this point, so the lists need this first fill of their own.
    refreshOptions();
    refresh();
}

// When a sheet is destroyed while still shown, the QWidget destructor hides it, but by then this
// class's hideEvent() can no longer be reached. The bridge is therefore stopped here, unless an
// earlier hide has already done so and cleared the flag.
RepairJobEditSheet::~RepairJobEditSheet()
{
    if (m_bridgeStarted && m_bridge)
        m_bridge->stop(m_controller->photoSessionID());
}

// To be called before the sheet is shown. Start, stop and the photo panel each use the bridge held
// at that moment, so after a swap on a visible sheet the stop would go to a bridge that was never
// started. With null, no server is started and no panel is made.
void RepairJobEditSheet::setPhotoBridge(MobilePhotoBridge* bridge)
{
    m_bridge = bridge;
}

QColor RepairJobEditSheet::background(bool dark)
{
    return OrbelSurface::pageBackground(dark);
}

QColor RepairJobEditSheet::text(bool dark)
{
    // About (240, 246, 255) on a dark scheme and (19, 26, 38) on a light one. StepTab dims this
    // same ink for the tabs that are not selected.
    return dark ? QColor::fromRgbF(0.94f, 0.965f, 1.0f) : QColor::fromRgbF(0.075f, 0.10f, 0.15f);
}

QColor RepairJobEditSheet::bar(bool dark)
{
    return RepairEditText::barColor(dark);
}

QColor RepairJobEditSheet::card(bool dark)
{
    return OrbelSurface::sectionCardFill(dark);
}

QColor RepairJobEditSheet::outline(bool dark)
{
    return RepairEditText::outlineColor(dark);
}

bool RepairJobEditSheet::dark() const
{
    // Asks the application's palette, not the sheet's own: applyLook() writes text colours into
    // the latter, and the scheme should not be judged by colours derived from it.
    return OrbelSurface::isDark(QApplication::palette());
}

QWidget* RepairJobEditSheet::buildHeader()
{
    auto* header = new Band(this);
    header->setObjectName(QStringLiteral("editSheetHeader"));
    header->setFixedHeight(64);
    m_bars << header;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(12);

    auto* tile = new RepairRoundedBox(10, header);
    tile->setObjectName(QStringLiteral("editSheetIconTile"));
    tile->setFixedSize(38, 38);
    m_boxes << tile;
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(accentSymbol(QStringLiteral("pencil.and.list.clipboard"), 18, tile));
    row->addWidget(tile);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Editar hoja de trabajo"), header);
    title->setObjectName(QStringLiteral("editSheetTitle"));
    QFont big = title->font();
    big.setPixelSize(18);
    big.setWeight(QFont::DemiBold);
    title->setFont(big);
    m_subtitle = new QLabel(header);
    m_subtitle->setObjectName(QStringLiteral("editSheetSubtitle"));
    QFont small = m_subtitle->font();
    small.setPixelSize(11);
    small.setWeight(QFont::Medium);
    m_subtitle->setFont(small);
    titles->addWidget(title);
    titles->addWidget(m_subtitle);
    row->addLayout(titles);
    row->addStretch(1);

    auto* close = repairPayButton(QStringLiteral("Cerrar"), QStringLiteral("xmark"), closeColor(), true,
                                  [this] { m_controller->cancel(); }, header);
    close->setObjectName(QStringLiteral("editCloseButton"));
    row->addWidget(close);
    return header;
}

QWidget* RepairJobEditSheet::buildTabs()
{
    auto* tabs = new Band(this);
    tabs->setObjectName(QStringLiteral("editSheetTabs"));
    m_bars << tabs;
    auto* row = new QHBoxLayout(tabs);
    row->setContentsMargins(18, 10, 18, 10);
    row->setSpacing(8);
    // The number of tabs follows the list of titles. Each lambda keeps its own copy of i, since
    // the loop variable is gone by the time of a click, and only asks the controller for the step;
    // the page changes later, through changed() and refresh().
    for (int i = 0; i < RepairJobEditController::titles.size(); ++i) {
        auto* tab = new StepTab(i, RepairJobEditController::titles.at(i), tabs);
        tab->setObjectName(QStringLiteral("editStepTab%1").arg(i));
        connect(tab, &QAbstractButton::clicked, this, [this, i] { m_controller->setStep(i); });
        row->addWidget(tab, 1);
        m_tabs << tab;
    }
    return tabs;
}

QWidget* RepairJobEditSheet::buildFooter()
{
    auto* footer = new Band(this);
    footer->setObjectName(QStringLiteral("editSheetFooter"));
    m_bars << footer;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(18, 12, 18, 12);
    m_back = repairPayButton(QStringLiteral("Anterior"), QStringLiteral("chevron.left"), backColor(), false,
                             [this] { m_controller->back(); }, footer);
    m_back->setObjectName(QStringLiteral("editBackButton"));
    row->addWidget(m_back);
    row->addStretch(1);
    // The continuation passed to QCoro::connect() is empty because the sheet has nothing left to
    // do when the task ends: progress and errors are drawn by refresh() from busy() and error().
    m_save = repairPayButton(QStringLiteral("Guardar cambios"), QStringLiteral("checkmark"), saveColor(), false,
                             [this] { QCoro::connect(m_controller->save(), this, [] {}); }, footer);
    m_save->setObjectName(QStringLiteral("editSaveButton"));
    row->addWidget(m_save);
    m_next = repairPayButton(QStringLiteral("Siguiente"), QStringLiteral("chevron.right"), nextColor(), true,
                             [this] { m_controller->next(); }, footer);
    m_next->setObjectName(QStringLiteral("editNextButton"));
    row->addWidget(m_next);
    return footer;
}

// Builds a titled card and takes over the content, which becomes a child of the card whatever
// parent it had before. The card, its divider and its title are all registered or marked here, so
// a section needs no further work to follow the colour scheme.
QWidget* RepairJobEditSheet::editSection(const QString& title, const QString& symbol, QWidget* content)
{
    auto* card = new RepairRoundedBox(13, this);
    // Tells the cards from the header's icon tile. Both are in m_boxes, and applyLook() gives the
    // card colours only to boxes with this mark.
    card->setProperty("editCard", true);
    m_boxes << card;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(11);
    auto* head = new QHBoxLayout;
    head->setSpacing(7);
    head->addWidget(accentSymbol(symbol, 16, card));
    auto* label = new QLabel(title, card);
    label->setObjectName(QStringLiteral("editSectionTitle"));
    QFont headline = label->font();
    headline.setPixelSize(14);
    headline.setWeight(QFont::DemiBold);
    label->setFont(headline);
    label->setProperty("editAccentText", true); // coloured by applyLook()
    head->addWidget(label);
    head->addStretch(1);
    column->addLayout(head);
    auto* divider = new Band(card);
    divider->setFixedHeight(1);
    m_bars << divider;
    column->addWidget(divider);
    content->setParent(card);
    column->addWidget(content);
    return card;
}

// Puts a caption above the control and makes the control a child of the returned widget. The
// builders can thus create controls under the sheet first and still have them shown and deleted
// with their page.
QWidget* RepairJobEditSheet::editField(const QString& label, QWidget* control)
{
    auto* field = new QWidget(this);
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* caption = new QLabel(label, field);
    QFont f = caption->font();
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    caption->setFont(f);
    m_captions << caption;
    column->addWidget(caption);
    control->setParent(field);
    column->addWidget(control);
    return field;
}

// Returns the whole row, icon included, while the object name and the entry in m_errors belong to
// the text label. refresh() shows or hides the label's parent, so the label must stay a direct
// child of the row.
QWidget* RepairJobEditSheet::errorLine(const QString& name)
{
    const QColor red(220, 38, 38);
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 14, red, row), 0, Qt::AlignTop);
    auto* line = new QLabel(row);
    line->setObjectName(name);
    line->setWordWrap(true);
    // The message is shown letter for letter; with automatic detection, a text that looks like
    // HTML would be rendered as markup.
    line->setTextFormat(Qt::PlainText);
    // The red goes into the label's own palette, where it takes precedence over the text colour
    // that applyLook() sets on the sheet and its children inherit.
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, red);
    line->setPalette(p);
    layout->addWidget(line, 1);
    row->setVisible(false);
    m_errors << line;
    return row;
}

QWidget* RepairJobEditSheet::identityStep()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // Makes a read-only value that can be selected and copied with the mouse. The text is taken
    // once, while the page is built, and refresh() does not write it again; customer and job
    // number have no editor on this form. Plain text keeps a "<" in a customer's name visible.
    const auto valueBox = [this](const QString& text, const QString& name, bool mono) {
        auto* value = new QLabel(text, this);
        value->setObjectName(name);
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : value->font();
        f.setWeight(QFont::DemiBold);
        value->setFont(f);
        m_valueBoxes << value;
        return value;
    };
    QWidget* fields = grid({editField(QStringLiteral("Cliente"),
                                      valueBox(m_controller->customerText(), QStringLiteral("editCustomerValue"), false)),
                            editField(QStringLiteral("Hoja de trabajo"),
                                      valueBox(m_controller->job().number, QStringLiteral("editJobNumberValue"), true))},
                           page);
    column->addWidget(editSection(QStringLiteral("Cliente y servicio"), QStringLiteral("person.2.fill"), fields));
    column->addWidget(errorLine(QStringLiteral("editErrorIdentity")));
    column->addStretch(1);
    return page;
}

QComboBox* RepairJobEditSheet::picker(const QString& name, const QString& first)
{
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    // Kept on the box because fillPicker() clears every row at each refill and needs the wording
    // of the row for "none" again.
    box->setProperty("firstRow", first);
    box->setAccessibleName(first);
    // The width follows the minimum of eight characters below and not the longest option, so a
    // long name in the metadata cannot push the two columns of the grid apart.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
    return box;
}

// Rebuilds the rows from the stored metadata and selects by ID, not by row. The row number may
// differ after a refill, so the selection has to come from the controller. The list is not
// narrowed by what the other pickers show.
void RepairJobEditSheet::fillPicker(QComboBox* picker, const QString& key, qint64 selected)
{
    const QSignalBlocker quiet(picker);
    picker->clear();
    // The first row stands for ID 0, meaning nothing chosen, and gives a selected value of 0 a row
    // to land on.
    picker->addItem(picker->property("firstRow").toString(), qint64(0));
    for (const RepairOption& option : RepairJobEditController::options(key))
        picker->addItem(option.name, option.id);
    // An id that matches no option shows no row and stays as it is.
    picker->setCurrentIndex(picker->findData(selected));
}

QWidget* RepairJobEditSheet::equipmentStep()
{
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_serial = new QLineEdit(m_controller->serial(), this);
    m_serial->setObjectName(QStringLiteral("editSerialField"));
    m_serial->setPlaceholderText(QStringLiteral("Número de serie"));
    // textEdited is emitted for the user's typing but not for setText(), so the values refresh()
    // writes into the field do not come back to the controller as edits. The other line edits are
    // connected the same way for the same reason.
    connect(m_serial, &QLineEdit::textEdited, m_controller, &RepairJobEditController::setSerial);
    column->addWidget(editField(QStringLiteral("IMEI / Número de serie"), m_serial));

    m_brand = picker(QStringLiteral("editBrandPicker"), QStringLiteral("Sin marca"));
    m_device = picker(QStringLiteral("editDevicePicker"), QStringLiteral("Seleccione"));
    m_model = picker(QStringLiteral("editModelPicker"), QStringLiteral("Seleccione"));
    const std::pair<QComboBox*, void (RepairJobEditController::*)(qint64)> bindings[] = {
        {m_brand, &RepairJobEditController::setBrandID},
        {m_device, &RepairJobEditController::setDeviceID},
        {m_model, &RepairJobEditController::setModelID}};
    for (const auto& [box, setter] : bindings) {
        // activated is emitted when the user picks a row, not when code sets the index, so filling
        // and syncing the pickers does not call the setters. Box and setter are captured by value
        // because the bindings array ends with this method.
        connect(box, &QComboBox::activated, this, [this, box = box, setter = setter](int index) {
            (m_controller->*setter)(box->itemData(index).toLongLong());
        });
    }
    column->addWidget(grid({editField(QStringLiteral("Marca"), m_brand), editField(QStringLiteral("Dispositivo"), m_device),
                            editField(QStringLiteral("Modelo"), m_model)},
                           content));

    auto* page = new QWidget(this);
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->addWidget(editSection(QStringLiteral("Equipo e inspección"), QStringLiteral("iphone"), content));
    pageColumn->addStretch(1);
    return page;
}

QWidget* RepairJobEditSheet::diagnosisStep()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* diagnosis = new QWidget(this);
    auto* editors = new QVBoxLayout(diagnosis);
    editors->setContentsMargins(0, 0, 0, 0);
    editors->setSpacing(12);
    // Each entry names the member to fill, the object name, the caption and the controller setter.
    // The loop stores the new editor through the pointer to the member, so refresh() can use
    // m_defects, m_condition and m_configuration afterwards. Their text is put in by refresh(),
    // not here.
    const std::tuple<RepairEditText**, const char*, QString, void (RepairJobEditController::*)(const QString&)> texts[] = {
        {&m_defects, "editDefects", QStringLiteral("Problemas reportados"), &RepairJobEditController::setDefects},
        {&m_condition, "editCondition", QStringLiteral("Condición física"), &RepairJobEditController::setCondition},
        {&m_configuration, "editConfiguration", QStringLiteral("Configuración y accesorios"),
         &RepairJobEditController::setConfiguration}};
    for (const auto& [field, name, label, setter] : texts) {
        *field = editText(label, diagnosis);
        (*field)->setObjectName(QLatin1String(name));
        connect(*field, &RepairEditText::textEdited, m_controller, setter);
        editors->addWidget(*field);
    }
    column->addWidget(editSection(QStringLiteral("Diagnóstico de recepción"), QStringLiteral("stethoscope"), diagnosis));

    m_password = new RepairSecretField(this);
    m_password->setObjectName(QStringLiteral("editPasswordField"));
    m_pattern = new RepairSecretField(this);
    m_pattern->setObjectName(QStringLiteral("editPatternField"));
    for (RepairSecretField* field : {m_password, m_pattern})
        field->setPlaceholderText(QStringLiteral("Opcional"));
    m_password->setText(m_controller->password());
    m_pattern->setText(m_controller->pattern());
    connect(m_password, &QLineEdit::textEdited, m_controller, &RepairJobEditController::setPassword);
    connect(m_pattern, &QLineEdit::textEdited, m_controller, &RepairJobEditController::setPattern);
    column->addWidget(editSection(QStringLiteral("Seguridad del dispositivo"), QStringLiteral("lock.shield"),
                                  grid({editField(QStringLiteral("Contraseña / PIN"), m_password),
                                        editField(QStringLiteral("Patrón de desbloqueo"), m_pattern)},
                                       this)));
    column->addStretch(1);
    return page;
}

QWidget* RepairJobEditSheet::deliveryStep()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* content = new QWidget(this);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(12);
    m_status = picker(QStringLiteral("editStatusPicker"), QStringLiteral("Seleccione"));
    connect(m_status, &QComboBox::activated, this,
            [this](int index) { m_controller->setStatusID(m_status->itemData(index).toLongLong()); });
    // The first date goes in through the constructor, before dateChanged is connected, so this
    // seeding cannot reach setDelivery(). That matters because sendsDelivery() tells a date set by
    // the user from one that was merely shown.
    m_delivery = new OrbelCalendarField(QString(), m_controller->delivery(), true, this);
    m_delivery->setObjectName(QStringLiteral("editDeliveryField"));
    m_delivery->setCompact(true);
    connect(m_delivery, &OrbelCalendarField::dateChanged, m_controller, &RepairJobEditController::setDelivery);
    // The one input that refresh() does not write back. The controller holds only the number, so a
    // text refused as NaN could not be rebuilt from it and would vanish under the user's hands;
    // here it stays as typed and can be corrected.
    m_cost = new QLineEdit(costText(m_controller->cost()), this);
    m_cost->setObjectName(QStringLiteral("editCostField"));
    m_cost->setPlaceholderText(QStringLiteral("0.00"));
    m_cost->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(m_cost, &QLineEdit::textEdited, this, [this](const QString& typed) { m_controller->setCost(readCost(typed)); });
    m_technician = picker(QStringLiteral("editTechnicianPicker"), QStringLiteral("Sin asignar"));
    connect(m_technician, &QComboBox::activated, this,
            [this](int index) { m_controller->setTechnicianID(m_technician->itemData(index).toLongLong()); });
    inner->addWidget(grid({editField(QStringLiteral("Estado"), m_status),
                           editField(QStringLiteral("Fecha estimada"), m_delivery),
                           editField(QStringLiteral("Costo estimado"), m_cost),
                           editField(QStringLiteral("Técnico"), m_technician)},
                          content));
    m_comment = editText(QStringLiteral("Comentario técnico"), content);
    m_comment->setObjectName(QStringLiteral("editComment"));
    connect(m_comment, &RepairEditText::textEdited, m_controller, &RepairJobEditController::setComment);
    inner->addWidget(m_comment);
    column->addWidget(editSection(QStringLiteral("Entrega y técnico"), QStringLiteral("calendar.badge.clock"), content));

    // The photo panel is made when the page is first shown, with the bridge
    // the sheet was given by then.
    m_photoHost = new QWidget(page);
    m_photoHost->setObjectName(QStringLiteral("editPhotoHost"));
    auto* photoLayout = new QVBoxLayout(m_photoHost);
    photoLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_photoHost);
    column->addWidget(errorLine(QStringLiteral("editErrorDelivery")));
    column->addStretch(1);
    return page;
}

// The keys name the lists in the repair metadata. Each picker gets its selection back from the
// controller, so this can run at any time after the pages are built without losing a choice.
void RepairJobEditSheet::refreshOptions()
{
    fillPicker(m_brand, QStringLiteral("brands"), m_controller->brandID());
    fillPicker(m_device, QStringLiteral("devices"), m_controller->deviceID());
    fillPicker(m_model, QStringLiteral("models"), m_controller->modelID());
    fillPicker(m_status, QStringLiteral("statuses"), m_controller->statusID());
    fillPicker(m_technician, QStringLiteral("technicians"), m_controller->technicianID());
}

// Brings the widgets in line with the controller, and runs after every changed(), so also while
// the user types. Writing a value must not trigger an edit in turn, hence the comparisons and
// signal blockers below.
void RepairJobEditSheet::refresh()
{
    RepairJobEditController& c = *m_controller;
    // Keeps the index within the four pages, as it is used for the stack and for the tabs alike.
    const int step = std::clamp(c.step(), 0, 3);
    if (m_pages->currentIndex() != step) {
        // Only the shown page counts for the scroll area's height.
        for (int i = 0; i < m_pages->count(); ++i)
            m_pages->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == step ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        m_pages->setCurrentIndex(step);
        // A metadata refresh by the hub shows up when a step is drawn again.
        refreshOptions();
        // All pages share one scroll area; without this a new step would open at the offset where
        // the last one was left.
        m_scroll->verticalScrollBar()->setValue(0);
    }
    if (step == 3 && m_photoHost->layout()->isEmpty() && m_bridge) {
        // Uses the same session ID and kind as the start in showEvent(), so the panel belongs to
        // the session the bridge is running for this sheet.
        auto* panel = new MobilePhotoUploadPanel(*m_bridge, c.photoSessionID(), entityType, false, m_photoHost);
        panel->setObjectName(QStringLiteral("editPhotoPanel"));
        m_photoHost->layout()->addWidget(panel);
    }
    m_subtitle->setText(c.subtitle());
    for (int i = 0; i < m_tabs.size(); ++i) {
        auto* tab = static_cast<StepTab*>(m_tabs[i]);
        // Only the selection is new here; the scheme is passed back as the tab holds it, since a
        // change of scheme comes through applyLook().
        tab->setLook(tab->dark, i == step);
        tab->setAccessibleDescription(tab->selected ? QStringLiteral("Paso actual") : QString());
        tab->update();
    }
    // Back is disabled on the first step and Next disappears on the last, while Save is present on
    // all four. A user can therefore save from any step, as soon as canSave() allows it.
    m_back->setEnabled(c.canGoBack());
    m_save->setText(c.busy() ? QStringLiteral("Guardando…") : QStringLiteral("Guardar cambios"));
    m_save->setEnabled(c.canSave());
    m_next->setVisible(c.showsNext());

    // Fields follow the state only where they differ, so typing keeps its cursor.
    if (m_serial->text() != c.serial())
        m_serial->setText(c.serial());
    m_defects->setText(c.defects());
    m_condition->setText(c.condition());
    m_configuration->setText(c.configuration());
    m_comment->setText(c.comment());
    for (const auto& [field, value] : {std::pair{m_password, c.password()}, std::pair{m_pattern, c.pattern()}}) {
        if (field->text() != value)
            field->setText(value);
    }
    // A date on which field and controller already agree is not written again.
    if (m_delivery->date() != c.delivery())
        m_delivery->setDate(c.delivery());
    const std::pair<QComboBox*, qint64> pickers[] = {{m_brand, c.brandID()},
                                                     {m_device, c.deviceID()},
                                                     {m_model, c.modelID()},
                                                     {m_status, c.statusID()},
                                                     {m_technician, c.technicianID()}};
    for (const auto& [box, id] : pickers) {
        // For an ID that no option has, findData() gives -1, which is also the current index of a
        // box showing no row. The two then agree and the box stays empty, while the controller
        // keeps the ID.
        const int index = box->findData(id);
        if (box->currentIndex() != index) {
            const QSignalBlocker quiet(box);
            box->setCurrentIndex(index);
        }
    }
    // No error and an error with an empty text are treated alike: both hide the rows. The same
    // message goes to each error line, so it shows on whichever of their pages is open.
    const QString error = c.error().value_or(QString());
    for (QLabel* line : std::as_const(m_errors)) {
        line->setText(error);
        line->parentWidget()->setVisible(!error.isEmpty());
    }
}

// Gives every registered widget the colours of the current scheme. It runs at the end of the
// constructor and again on a palette change, so it has to be repeatable: it sets colours outright
// and never derives them from the ones it set before.
void RepairJobEditSheet::applyLook()
{
    const bool isDark = dark();
    QPalette own = palette();
    own.setColor(QPalette::WindowText, text(isDark));
    own.setColor(QPalette::Text, text(isDark));
    setPalette(own);
    for (QWidget* band : std::as_const(m_bars)) {
        auto* b = static_cast<Band*>(band);
        // A band one pixel high is a divider and gets the outline colour; the header, the tabs and
        // the footer get the bar colour. This works before the first layout because
        // setFixedHeight(1) resizes the widget at once, so a divider needs its height before this
        // runs.
        b->fill = b->height() <= 1 ? outline(isDark) : bar(isDark);
        b->update();
    }
    // The cast is unchecked, as are those for m_bars and m_tabs: each list may hold only widgets
    // of the one class it is cast to.
    for (QWidget* widget : std::as_const(m_boxes)) {
        auto* box = static_cast<RepairRoundedBox*>(widget);
        if (box->property("editCard").toBool())
            box->setColors(card(isDark), outline(isDark));
        else
            box->setColors(OrbelSurface::accentSoft(), QColor());
    }
    for (QLabel* caption : std::as_const(m_captions)) {
        QPalette p = caption->palette();
        p.setColor(QPalette::WindowText, OrbelSurface::secondaryText(isDark));
        caption->setPalette(p);
    }
    const QColor fill = bar(isDark);
    // QColor::name() gives the form "#rrggbb", so the boxes are filled with an opaque colour even
    // if the bar colour has an alpha part.
    for (QWidget* value : std::as_const(m_valueBoxes))
        value->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:8px;padding:9px;}").arg(fill.name()));
    for (QAbstractButton* tab : std::as_const(m_tabs)) {
        auto* step = static_cast<StepTab*>(tab);
        // The counterpart of the call in refresh(): the scheme is new and the selection is kept.
        step->setLook(isDark, step->selected);
    }
    // Titles and symbols in the accent, lighter on dark cards to stay readable.
    const QColor accent = RepairWizardLook::sectionTitleColour(isDark);
    // Searches the whole tree under the sheet, so section titles and symbols need only their
    // property and no list of their own. The pixel ratio is read again as well, which keeps the
    // symbols sharp if it has changed since they were made.
    for (QLabel* label : findChildren<QLabel*>()) {
        const QString symbol = label->property("editAccentSymbol").toString();
        if (!symbol.isEmpty()) {
            label->setPixmap(Icons::tinted(symbol, label->property("editSymbolSize").toInt(), accent, devicePixelRatioF()));
        } else if (label->property("editAccentText").toBool()) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, accent);
            label->setPalette(p);
        }
    }
    update();
}

void RepairJobEditSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The phone server runs for this sheet's session while the sheet is shown.
    if (m_bridge) {
        m_bridge->start(m_controller->photoSessionID(), entityType, false);
        // Records that a start is owed a stop. hideEvent() and the destructor both look at this
        // flag, so a sheet that was never shown does not stop a session it did not open.
        m_bridgeStarted = true;
    }
}

// Ends the phone session with the visible sheet. The session ID stays with the controller, so
// showing the sheet again starts the bridge under the same ID.
void RepairJobEditSheet::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_bridgeStarted && m_bridge)
        m_bridge->stop(m_controller->photoSessionID());
    // Cleared so that the destructor does not stop the same session a second time.
    m_bridgeStarted = false;
}

void RepairJobEditSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The scroll area's viewport and its host do not fill themselves, so this is the surface seen
    // behind the cards.
    p.fillRect(rect(), background(dark()));
}

void RepairJobEditSheet::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The test for m_scroll leaves out palette events that arrive before the constructor has made
    // the scroll area, when the lists applyLook() walks through are still incomplete.
    if (event->type() == QEvent::PaletteChange && m_scroll) {
        // Our own palette writes come back here once; only a scheme change matters.
        static thread_local bool applying = false;
        if (applying)
            return;
        // Set around the call because applyLook() writes the sheet's palette, which sends another
        // PaletteChange to this method before applyLook() returns. Without the flag that event
        // would start the whole recolouring again from inside itself.
        applying = true;
        applyLook();
        applying = false;
    }
}
