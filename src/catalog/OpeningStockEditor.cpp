/*
 * Shows a product's opening stock as one card per location with a block of fields per stock line,
 * while the values themselves live in an OpeningStockController. The first show starts the load;
 * after that the controller's changed signal runs sync, which picks the page, sets the
 * state-dependent texts and has buildCards make the cards once loading is over. An edit goes from
 * a field to the controller by row index and comes back as rowChanged, which refreshes that line's
 * subtotal. A language change deletes the cards and builds them again from the controller's lines.
 */
#include "OpeningStockEditor.h"

#include "core/DisplayFormat.h"
#include "ui/InputGuard.h"
#include "ui/AmountSpinBox.h"

#include "catalog/CatalogLook.h"
#include "catalog/OpeningStockController.h"
#include "ui/AppAppearance.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelLineEdit.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSurface.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <limits>

namespace {

// Makes the spin box for a quantity or a cost. It is filled before the caller connects to
// valueChanged, so building a card does not write the rounded value back: a price of 3.456 appears
// as 3.46 while the line keeps 3.456 until the field is edited.
QDoubleSpinBox* numberField(double value, int decimals, QWidget* parent)
{
    auto* spin = new AmountSpinBox(parent);
    // Range and decimals come before setValue, which clamps and rounds to them. With the 0 to
    // 99.99 of a plain QDoubleSpinBox, a price of 1500 would turn into 99.99.
    spin->setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    spin->setDecimals(decimals);
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // Drawn as the text fields beside it: as tall, the same fill, outline,
    // corners and text inset, the accent while focused or under the mouse.
    const bool dark = OrbelSurface::isDark(parent);
    spin->setFixedHeight(OrbelLineEdit::fieldHeight());
    spin->setStyleSheet(
        QStringLiteral("QAbstractSpinBox{background:%1;border:1px solid %2;border-radius:9px;padding:0 9px;color:%3;}"
                       "QAbstractSpinBox:hover{border-color:%4;}QAbstractSpinBox:focus{border-color:%5;}")
            .arg(CatalogLook::css(OrbelSurface::fieldFill(dark)), CatalogLook::css(OrbelSurface::fieldOutline(dark)),
                 CatalogLook::css(OrbelSurface::ink(dark)),
                 CatalogLook::css(OrbelSurface::fieldHoverOutline(dark)),
                 CatalogLook::css(OrbelSurface::accent())));
    spin->setValue(value);
    return spin;
}

// Used for the lot number and the note. Its callers listen to textEdited, which typing emits and a
// setText from code does not.
QLineEdit* textField(const QString& value, QWidget* parent)
{
    auto* edit = new OrbelLineEdit(value, parent);
    edit->setPlaceholderText(L10n::t(QStringLiteral("common.optional")));
    return edit;
}

// Formats a subtotal both when its label is made and when it is refreshed, so the two look alike.
QString money(double value)
{
    return DisplayFormat::money(value);
}

} // namespace

// Builds the header and both pages once, with the translated texts still missing; retranslate and
// sync fill them in. The controller is a child of the editor and is deleted with it.
OpeningStockEditor::OpeningStockEditor(AuthSession& session, qint64 productId, std::function<void()> onDone,
                                       QWidget* parent)
    : QWidget(parent)
    , m_controller(new OpeningStockController(session, productId, std::move(onDone), this))
{
    setObjectName(QStringLiteral("openingStockEditor"));
    InputGuard::markHoldsInput(this);
    // A QWidget subclass paints a style sheet background only with this attribute; sync sets that
    // background.
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new OrbelPopupHeader(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 20, 14);
    headerRow->setSpacing(12);
    auto* tile = new QLabel(header);
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(Icons::tinted(QStringLiteral("shippingbox.fill"), 20, Qt::white, devicePixelRatioF()));
    tile->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.16);border-radius:12px;"));
    headerRow->addWidget(tile);
    auto* titles = new QVBoxLayout;
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("openingStockTitle"));
    m_title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:700;color:white;"));
    m_subtitle = CatalogLook::plainLabel(QString(), header);
    m_subtitle->setStyleSheet(QStringLiteral("font-size:12px;color:rgba(255,255,255,0.72);"));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    headerRow->addLayout(titles, 1);
    // The header's buttons, as the other editors' headers have them.
    m_close = OrbelPopupHeader::button(QString(), false, header);
    // The text comes from retranslate. The save button below gets its text in sync instead,
    // because it depends on whether a save is running.
    m_close->setObjectName(QStringLiteral("openingStockClose"));
    m_save = OrbelPopupHeader::button(QString(), true, header);
    m_save->setObjectName(QStringLiteral("openingStockSave"));
    m_save->setIcon(Icons::tinted(QStringLiteral("checkmark.circle.fill"), 14, Qt::white, devicePixelRatioF()));
    headerRow->addWidget(m_close);
    headerRow->addWidget(m_save);
    column->addWidget(header);

    // The order of the pages matters: sync selects them by index, 0 for loading and 1 for the
    // cards.
    m_stack = new QStackedWidget(this);
    auto* loading = new QWidget(m_stack);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch();
    auto* spinner = new QProgressBar(loading);
    // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(160);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    m_loadingText = new QLabel(loading);
    loadingColumn->addWidget(m_loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch();
    m_stack->addWidget(loading);

    auto* scroll = new QScrollArea(m_stack);
    m_scroll = scroll;
    // Lets the column follow the width of the viewport; without it the cards would not widen with
    // the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page colour shows through the scrolling column.
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll->viewport()->setAutoFillBackground(false);
    m_cards = new QWidget(scroll);
    m_cards->setObjectName(QStringLiteral("openingStockCards"));
    m_cards->setStyleSheet(QStringLiteral("#openingStockCards{background:transparent;}"));
    m_cardsLayout = new QVBoxLayout(m_cards);
    m_cardsLayout->setContentsMargins(20, 16, 20, 20);
    m_cardsLayout->setSpacing(14);
    m_error = CatalogLook::plainLabel(QString(), m_cards);
    m_error->setObjectName(QStringLiteral("openingStockError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color:#c0392b;background:rgba(192,57,43,0.10);border-radius:8px;padding:8px;"));
    // The error and the hint take places 0 and 1 of this layout, and buildCards inserts from place
    // 2. Another widget above the cards means changing insertAt there too.
    m_cardsLayout->addWidget(m_error);
    m_hint = new QLabel(m_cards);
    m_hint->setWordWrap(true);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    m_cardsLayout->addWidget(m_hint);
    // Stays last and takes the spare height, so a few cards keep to the top instead of spreading
    // out.
    m_cardsLayout->addStretch();
    scroll->setWidget(m_cards);
    m_stack->addWidget(scroll);
    column->addWidget(m_stack, 1);

    connect(m_close, &QPushButton::clicked, m_controller, &OpeningStockController::close);
    // save returns a coroutine task, which the lambda drops: a QCoro task starts at once and runs
    // on without its handle. Progress and failure are read from the controller in sync.
    connect(m_save, &QPushButton::clicked, m_controller, [this] { m_controller->save(); });
    connect(m_controller, &OpeningStockController::changed, this, &OpeningStockEditor::sync);
    connect(&AppAppearance::shared(), &AppAppearance::languageChanged, this, &OpeningStockEditor::retranslate);
    // Has to come last, as it writes to the widgets made above and ends in the first sync. The
    // controller starts out as loading, so that sync shows the loading page and builds no cards.
    retranslate();
}

// Sets the texts that depend on the language alone and leaves those that also depend on the
// controller's state to sync. Runs once at construction and again at a language change.
void OpeningStockEditor::retranslate()
{
    m_title->setText(L10n::t(QStringLiteral("os.title")));
    m_close->setText(L10n::t(QStringLiteral("common.close")));
    m_loadingText->setText(L10n::t(QStringLiteral("os.loading")));
    m_hint->setText(L10n::t(QStringLiteral("os.hint")));
    // The cards are built again in the new language from the lines as they
    // are now: what was typed lives in the controller, not in the fields.
    qDeleteAll(m_cardWidgets);
    // Deleting a card takes it out of the layout and ends its fields' connections, but the list
    // still holds the old pointers: left in place, they would be deleted a second time at the next
    // language change.
    m_cardWidgets.clear();
    // No line count equals -1, so sync builds the cards again although the number of lines is the
    // same. During a load it waits, and the sync after the load builds them.
    m_builtFor = -1;
    sync();
}

// Loading waits for the first show, so an editor that is created but not shown does not load.
// Later shows keep the lines as they are, with what was typed.
void OpeningStockEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_loaded) {
        m_loaded = true;
        m_controller->load();
    }
}

// Reads the controller's whole state anew instead of being told what changed, so the same code
// serves the start, the end of a load, a save and an error.
void OpeningStockEditor::sync()
{
    const bool dark = CatalogLook::isDark(this);
    // The selector names this widget, so the page colour does not spread to the children. Dark or
    // light is asked again at each sync.
    setStyleSheet(QStringLiteral("#openingStockEditor{background:%1;}").arg(CatalogLook::css(CatalogLook::pageBackground(dark))));
    m_subtitle->setText(m_controller->productName().isEmpty() ? L10n::t(QStringLiteral("os.subtitle"))
                                                              : m_controller->productName());
    const bool busy = m_controller->busy();
    m_save->setText(busy ? L10n::t(QStringLiteral("common.saving")) : L10n::t(QStringLiteral("os.save")));
    // Disabled during a save as well, so a second click cannot start another one.
    m_save->setEnabled(m_controller->canSave());
    m_stack->setCurrentIndex(m_controller->loading() ? 0 : 1);
    m_error->setVisible(m_controller->error().has_value());
    m_error->setText(m_controller->error().value_or(QString()));
    // With -1 stored and 4 lines loaded the cards are built; later syncs still find 4 and leave
    // them alone. Rebuilding at each change would take the focus and the cursor from the field
    // being typed in.
    if (!m_controller->loading() && m_builtFor != int(m_controller->rows().size()))
        buildCards();
}

// The connections made here store row indexes, so a line must keep its place in the controller's
// list for as long as its card exists.
void OpeningStockEditor::buildCards()
{
    m_builtFor = int(m_controller->rows().size());
    const QList<OpeningStockLine>& rows = m_controller->rows();
    // Cards sit between the caption and the final stretch.
    const int insertAt = 2;
    int position = insertAt;
    // The name shown on a card is that of the first line found for its location.
    for (const qint64 locationId : m_controller->cardLocations()) {
        QString locationName;
        for (const OpeningStockLine& line : rows) {
            if (line.locationId == locationId) {
                locationName = line.locationName;
                break;
            }
        }
        QWidget* card = CatalogLook::section(L10n::t(QStringLiteral("os.location")).arg(locationName), QString(), m_cards,
                                             QStringLiteral("stockCard%1").arg(locationId));
        auto* cardColumn = qobject_cast<QVBoxLayout*>(card->layout());
        // The index counts through the whole list, not within the card, since the controller's
        // setters expect that row. With lines at locations 1, 2, 1 the card of location 1 holds
        // stockLine0 and stockLine2.
        for (int index = 0; index < rows.size(); ++index) {
            const OpeningStockLine& line = rows.at(index);
            if (line.locationId != locationId)
                continue;
            auto* block = new QWidget(card);
            block->setObjectName(QStringLiteral("stockLine%1").arg(index));
            auto* grid = new QGridLayout(block);
            grid->setContentsMargins(0, 6, 0, 6);
            // Names and amounts from the server start at the reading side, in
            // Arabic too, whatever script they are written in.
            const Qt::Alignment readingSide = Qt::AlignAbsolute | Qt::AlignVCenter
                                              | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
            auto* name = CatalogLook::plainLabel(line.variationName, block);
            name->setStyleSheet(QStringLiteral("font-weight:600;"));
            // AlignAbsolute in readingSide keeps Qt from mirroring the side again: in a
            // right-to-left layout, a bare AlignRight would end up on the left.
            name->setAlignment(readingSide);
            grid->addWidget(name, 0, 0, 1, 3);
            auto* quantity = numberField(line.quantity, 2, block);
            quantity->setObjectName(QStringLiteral("quantity"));
            auto* cost = numberField(line.purchasePrice, 2, block);
            cost->setObjectName(QStringLiteral("cost"));
            auto* subtotal = new QLabel(money(line.subtotal()), block);
            subtotal->setObjectName(QStringLiteral("subtotal"));
            subtotal->setStyleSheet(QStringLiteral("font-weight:600;font-size:14px;"));
            subtotal->setAlignment(readingSide);
            grid->addWidget(CatalogLook::field(m_controller->quantityTitle(), quantity, block), 1, 0);
            grid->addWidget(CatalogLook::field(L10n::t(QStringLiteral("os.unitCost")), cost, block), 1, 1);
            grid->addWidget(CatalogLook::field(L10n::t(QStringLiteral("os.subtotal")), subtotal, block), 1, 2);
            // Next free column of the third grid row. With lots the order is lot 0, date 1, note
            // 2; without them the date moves to 0 and the note to 1.
            int column = 0;
            if (m_controller->enableLot()) {
                auto* lot = textField(line.lotNumber, block);
                lot->setObjectName(QStringLiteral("lot"));
                connect(lot, &QLineEdit::textEdited, m_controller, [this, index](const QString& text) {
                    m_controller->setLotNumber(index, text);
                });
                grid->addWidget(CatalogLook::field(L10n::t(QStringLiteral("os.lot")), lot, block), 2, column++);
            }
            // Captioned like the lot and the note and as tall, so the row stays level.
            auto* date = new OrbelCalendarField(QString(), line.date, true, block);
            date->setObjectName(QStringLiteral("date"));
            date->setCompact(true);
            grid->addWidget(CatalogLook::field(L10n::t(QStringLiteral("os.date")), date, block), 2, column++);
            auto* note = textField(line.note, block);
            note->setObjectName(QStringLiteral("note"));
            grid->addWidget(CatalogLook::field(L10n::t(QStringLiteral("os.note")), note, block), 2, column++);
            // The three columns share the width equally even if the third row fills just two of
            // them, so the fields stay in line with those above.
            for (int c = 0; c < 3; ++c)
                grid->setColumnStretch(c, 1);

            // Connected after the fields got their values, because valueChanged also fires for a
            // setValue from code.
            connect(quantity, &QDoubleSpinBox::valueChanged, m_controller,
                    [this, index](double value) { m_controller->setQuantity(index, value); });
            connect(cost, &QDoubleSpinBox::valueChanged, m_controller,
                    [this, index](double value) { m_controller->setPurchasePrice(index, value); });
            connect(note, &QLineEdit::textEdited, m_controller,
                    [this, index](const QString& text) { m_controller->setNote(index, text); });
            connect(date, &OrbelCalendarField::dateChanged, m_controller,
                    [this, index](const QDateTime& value) { m_controller->setDate(index, value); });
            // Each subtotal label hears the signal for any row and reacts to its own: at a cost of
            // 2.50, raising the quantity from 3 to 4 turns 7.50 into 10.00. The label is the
            // context object, so the connection ends with it and the lambda cannot reach a deleted
            // label.
            connect(m_controller, &OpeningStockController::rowChanged, subtotal, [this, index, subtotal](int row) {
                if (row == index)
                    subtotal->setText(money(m_controller->rows().at(row).subtotal()));
            });
            cardColumn->addWidget(block);
        }
        // Places run 2, 3, 4 and so on, which keeps the order of the locations and leaves the
        // stretch behind the last card.
        m_cardsLayout->insertWidget(position++, card);
        // Shown now rather than on the layout's next turn, so the column's
        // size below counts it.
        card->show();
        m_cardWidgets.append(card);
    }
    // The scroll area sizes the column again only when asked: left alone it
    // keeps the page's height and squeezes every field flat instead of
    // scrolling.
    QCoreApplication::postEvent(m_scroll, new QEvent(QEvent::LayoutRequest));
}
