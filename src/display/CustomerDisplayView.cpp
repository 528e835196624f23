/*
 * Builds three panes once, stacks them and from then on only rewrites their contents. refresh()
 * runs on the controller's signals and on showing: it copies the session's values and the greeting
 * into the labels, picks the pane the controller names and lets only that pane's advertisement
 * layer run. refreshLines() runs on the session's linesChanged and rebuilds the cart rows, but
 * chooses no pane. The constructor must build the panes before connecting or refreshing, since
 * both methods use the widget pointers that the build methods fill in.
 */
#include "display/CustomerDisplayView.h"

#include "ui/L10n.h"
#include "display/CustomerAdLayer.h"
#include "display/CustomerDisplayController.h"
#include "display/CustomerDisplaySession.h"
#include "display/CustomerDisplaySettings.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kBackground = QColor::fromRgbF(0.07f, 0.08f, 0.10f);
const QColor kSuccess = QColor::fromRgbF(0.30f, 0.82f, 0.58f);

// Sizes follow the display's type scale in pixels: the window is read from
// a distance, whatever the desktop's font settings.
enum class Style { title2, title3, headline, caption };

QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QFont styleFont(Style style, QFont::Weight weight = QFont::Normal)
{
    switch (style) {
    case Style::title2:
        return pixelFont(22, weight);
    case Style::title3:
        return pixelFont(20, weight);
    // Always DemiBold, whatever weight is passed; the product names rely on this by passing none.
    case Style::headline:
        return pixelFont(15, QFont::DemiBold);
    case Style::caption:
        return pixelFont(12, weight);
    }
    return pixelFont(13, weight);
}

// Writes a colour in the style sheet form rgba(r,g,b,a) with alpha from 0 to 255. The opacity
// argument alone sets the alpha and the colour's own is ignored: white at 0.75 gives 191.25, so
// rgba(255,255,255,191).
QString ink(const QColor& color, double opacity = 1.0)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(int(std::lround(opacity * 255)));
}

QLabel* label(const QString& name, const QFont& f, const QString& color, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFont(f);
    // Transparent, so that the pane, card or row behind the text shows through.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return l;
}

QFrame* divider(double opacity, QWidget* parent)
{
    // One pixel high and as wide as its layout allows; at an opacity of 0.08 the white gets an
    // alpha of 20.
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(ink(Qt::white, opacity)));
    return line;
}

} // namespace

CustomerDisplayView::CustomerDisplayView(CustomerDisplayController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("CustomerDisplayView"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    setPalette(pal);
    setAutoFillBackground(true);

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_thanksPane = buildThanksPane();
    m_idlePane = buildIdlePane();
    m_salePane = buildSalePane();
    m_stack->addWidget(m_thanksPane);
    m_stack->addWidget(m_idlePane);
    m_stack->addWidget(m_salePane);

    connect(&m_controller, &CustomerDisplayController::changed, this, &CustomerDisplayView::refresh);
    connect(&m_controller, &CustomerDisplayController::adIndexChanged, this, &CustomerDisplayView::refresh);
    connect(&m_controller.session(), &CustomerDisplaySession::linesChanged, this, &CustomerDisplayView::refreshLines);
    // The signals report only later changes, so the state the session already holds is taken over
    // by hand.
    refreshLines();
    refresh();
}

CustomerDisplayView::~CustomerDisplayView() = default;

QWidget* CustomerDisplayView::currentPane() const
{
    return m_stack->currentWidget();
}

QWidget* CustomerDisplayView::buildThanksPane()
{
    auto* pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("thanksPane"));
    auto* column = new QVBoxLayout(pane);
    column->setSpacing(18);
    // With the second stretch below, this centres the group vertically, whichever labels are
    // hidden.
    column->addStretch();
    auto* seal = new QLabel(pane);
    seal->setObjectName(QStringLiteral("thanksSeal"));
    seal->setPixmap(Icons::tinted(QStringLiteral("checkmark.seal.fill"), 72, kSuccess, devicePixelRatioF()));
    seal->setAlignment(Qt::AlignCenter);
    column->addWidget(seal);
    auto* thanks = label(QStringLiteral("thanksTitle"), pixelFont(56, QFont::Bold), ink(Qt::white), pane);
    thanks->setText(L10n::t(QStringLiteral("display.thanks")));
    m_thanksCustomer = label(QStringLiteral("thanksCustomer"), styleFont(Style::title2), ink(Qt::white, 0.75), pane);
    m_thanksInvoice = label(QStringLiteral("thanksInvoice"), styleFont(Style::title3), ink(Qt::white, 0.55), pane);
    m_thanksTotal = label(QStringLiteral("thanksTotal"), pixelFont(42, QFont::Bold), ink(kSuccess), pane);
    for (QLabel* l : std::initializer_list<QLabel*>{thanks, m_thanksCustomer, m_thanksInvoice, m_thanksTotal}) {
        l->setAlignment(Qt::AlignCenter);
        column->addWidget(l);
    }
    column->addStretch();
    return pane;
}

QWidget* CustomerDisplayView::buildIdlePane()
{
    auto* pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("idlePane"));
    auto* grid = new QGridLayout(pane);
    grid->setContentsMargins(0, 0, 0, 0);
    m_idleAds = new CustomerAdLayer(m_controller, pane);
    m_idleAds->setObjectName(QStringLiteral("idleAds"));
    // Layer and card share cell 0,0: the layer fills the whole pane and the card's layout is laid
    // over it.
    grid->addWidget(m_idleAds, 0, 0);

    // The welcome card sits over the advertisements, 48 px above the bottom.
    auto* card = new QFrame(pane);
    card->setObjectName(QStringLiteral("welcomeCard"));
    // The id selector keeps the rule on the card. Without it the sheet would cascade to the
    // widgets inside.
    card->setStyleSheet(QStringLiteral("#welcomeCard { background: rgba(18,20,26,166); border-radius: 24px; }"));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(40, 28, 40, 28);
    cardColumn->setSpacing(10);
    m_welcome = label(QStringLiteral("welcomeTitle"), pixelFont(48, QFont::Bold), ink(Qt::white), card);
    auto* note = label(QStringLiteral("welcomeNote"), styleFont(Style::title3), ink(Qt::white, 0.7), card);
    note->setText(L10n::t(QStringLiteral("display.note")));
    for (QLabel* l : std::initializer_list<QLabel*>{m_welcome, note}) {
        l->setAlignment(Qt::AlignCenter);
        cardColumn->addWidget(l);
    }
    auto* holder = new QVBoxLayout();
    holder->setContentsMargins(24, 24, 24, 48);
    holder->addStretch();
    holder->addWidget(card, 0, Qt::AlignHCenter);
    grid->addLayout(holder, 0, 0);
    // The layer is a sibling of the card, so the card must come in front in the stacking order or
    // the pictures would cover it.
    card->raise();
    return pane;
}

QWidget* CustomerDisplayView::buildSalePane()
{
    auto* pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("salePane"));
    auto* row = new QHBoxLayout(pane);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_saleAds = new CustomerAdLayer(m_controller, pane);
    m_saleAds->setObjectName(QStringLiteral("saleAds"));
    // The layer takes all the width the fixed column leaves: 1500 of 1920 pixels, 860 of 1280.
    row->addWidget(m_saleAds, 1);

    auto* side = new QFrame(pane);
    side->setObjectName(QStringLiteral("saleColumn"));
    side->setFixedWidth(420);
    side->setStyleSheet(QStringLiteral("#saleColumn { background: rgba(0,0,0,89); }"));
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(side);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 24, 24, 24);
    headerColumn->setSpacing(4);
    m_saleTitle = label(QStringLiteral("saleTitle"), styleFont(Style::title2, QFont::DemiBold), ink(Qt::white), header);
    auto* purchase = label(QStringLiteral("saleCaption"), styleFont(Style::caption), ink(Qt::white, 0.55), header);
    purchase->setText(L10n::t(QStringLiteral("display.purchase")));
    headerColumn->addWidget(m_saleTitle);
    headerColumn->addWidget(purchase);
    column->addWidget(header);
    column->addWidget(divider(0.08, side));

    m_lineScroll = new QScrollArea(side);
    m_lineScroll->setObjectName(QStringLiteral("saleLines"));
    // Lets the row column follow the viewport's width. With the horizontal bar off, anything wider
    // could not be reached, so long names are elided instead.
    m_lineScroll->setWidgetResizable(true);
    m_lineScroll->setFrameShape(QFrame::NoFrame);
    m_lineScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lineScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The area and the row column are both transparent to let the sale column's tint show; the
    // arrow buttons are shrunk to nothing, leaving just the handle.
    m_lineScroll->setStyleSheet(QStringLiteral(
        "QScrollArea, #saleLineColumn { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,70); border-radius: 4px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    auto* lines = new QWidget(m_lineScroll);
    lines->setObjectName(QStringLiteral("saleLineColumn"));
    m_lineColumn = new QVBoxLayout(lines);
    m_lineColumn->setContentsMargins(0, 0, 0, 0);
    m_lineColumn->setSpacing(0);
    // This stretch stays the last item: it pushes a short list to the top, and refreshLines()
    // counts on it when clearing and inserting.
    m_lineColumn->addStretch();
    m_lineScroll->setWidget(lines);
    column->addWidget(m_lineScroll, 1);

    auto* totalBlock = new QFrame(side);
    totalBlock->setObjectName(QStringLiteral("saleTotalBlock"));
    totalBlock->setStyleSheet(QStringLiteral("#saleTotalBlock { background: rgba(255,255,255,15); }"));
    auto* totalRow = new QHBoxLayout(totalBlock);
    totalRow->setContentsMargins(24, 24, 24, 24);
    auto* totalLabel = label(QStringLiteral("saleTotalLabel"), styleFont(Style::title3, QFont::DemiBold),
                             ink(Qt::white, 0.7), totalBlock);
    totalLabel->setText(L10n::t(QStringLiteral("common.total")));
    m_saleTotal = label(QStringLiteral("saleTotal"), pixelFont(40, QFont::Bold), ink(Qt::white), totalBlock);
    totalRow->addWidget(totalLabel);
    totalRow->addStretch();
    totalRow->addWidget(m_saleTotal);
    column->addWidget(totalBlock);

    row->addWidget(side);
    return pane;
}

void CustomerDisplayView::refreshLines()
{
    // Every line is listed in the session's order; the scroll stays where
    // the customer left it.
    QScrollBar* bar = m_lineScroll->verticalScrollBar();
    const int scrolled = bar->value();
    // Stops at one item to spare the trailing stretch: three cart lines make three rows, three
    // dividers and the stretch, seven items, of which six are taken. takeAt() hands the layout
    // item over without deleting its widget, so both are deleted here; a row takes its labels with
    // it.
    while (m_lineColumn->count() > 1) {
        QLayoutItem* item = m_lineColumn->takeAt(0);
        delete item->widget();
        delete item;
    }
    QWidget* holder = m_lineScroll->widget();
    int at = 0;
    for (const CustomerDisplayLine& line : m_controller.session().lines()) {
        auto* row = new QWidget(holder);
        row->setObjectName(QStringLiteral("saleLine"));
        // Rows keep their height; the list scrolls instead.
        row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(24, 14, 24, 14);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(3);
        // One line per product; a long name ends in "…".
        auto* name = new ElidedLabel(line.name, row);
        name->setObjectName(QStringLiteral("lineName"));
        name->setFont(styleFont(Style::headline));
        name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ink(Qt::white)));
        QLabel* qty = label(QStringLiteral("lineQty"), styleFont(Style::caption), ink(Qt::white, 0.5), row);
        qty->setText(CustomerDisplayController::quantity(line.qty));
        texts->addWidget(name);
        texts->addWidget(qty);
        // The texts get all the spare width, so the amount keeps its full size and the name is
        // what shortens.
        rowLayout->addLayout(texts, 1);
        QLabel* amount = label(QStringLiteral("lineTotal"), styleFont(Style::title3, QFont::DemiBold), ink(Qt::white), row);
        amount->setText(CustomerDisplayController::money(line.total));
        rowLayout->addWidget(amount, 0, Qt::AlignVCenter);
        // Row n lands at index 2n and its divider at 2n+1, counted from 0, so the stretch keeps
        // moving to the end.
        m_lineColumn->insertWidget(at++, row);
        m_lineColumn->insertWidget(at++, divider(0.06, holder));
    }
    bar->setValue(scrolled);
}

void CustomerDisplayView::refresh()
{
    const CustomerDisplaySession& session = m_controller.session();
    const QString welcome = m_controller.settings().greeting();

    // The labels of all panes are filled, not only those about to show, so switching never brings
    // up an old text.
    m_thanksCustomer->setText(session.customer());
    // A hidden label takes no room in the layout, so a sale without a customer leaves no gap.
    m_thanksCustomer->setVisible(!session.customer().isEmpty());
    m_thanksInvoice->setText(session.invoice());
    m_thanksInvoice->setVisible(!session.invoice().isEmpty());
    m_thanksTotal->setText(CustomerDisplayController::money(session.total()));
    m_welcome->setText(welcome);
    m_saleTitle->setText(session.customer().isEmpty() ? welcome : session.customer());
    m_saleTotal->setText(CustomerDisplayController::money(session.total()));

    QWidget* pane = m_salePane;
    switch (m_controller.pane()) {
    case CustomerDisplayController::Pane::thanks:
        pane = m_thanksPane;
        break;
    case CustomerDisplayController::Pane::idle:
        pane = m_idlePane;
        break;
    case CustomerDisplayController::Pane::sale:
        break;
    }
    m_stack->setCurrentWidget(pane);
    // Only the pane on screen holds advertisements; a video starts again
    // from its beginning when its pane comes back.
    const bool showing = isVisible();
    for (CustomerAdLayer* layer : {m_idleAds, m_saleAds}) {
        // A layer is matched to its pane by its direct parent, so it must stay a child of that
        // pane. The thank-you pane is the parent of neither, and both are released while it shows.
        if (showing && layer->parentWidget() == pane)
            layer->refresh();
        else
            layer->release();
    }
}

void CustomerDisplayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The widget counts as visible by now, so this call can start the layer that earlier ones left
    // released.
    refresh();
}

// Releases directly and not through refresh(), because a minimised window is hidden by the system
// yet still reports isVisible() as true, and refresh() would start its layer again.
void CustomerDisplayView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden window plays nothing.
    m_idleAds->release();
    m_saleAds->release();
}
