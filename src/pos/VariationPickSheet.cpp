/*
 * Offers the options of one product as a grid of cards and emits picked with the option whose card
 * is clicked. The constructor builds the cards once, in option order; placeCards then only moves
 * them between cells when the width allows a different number of columns. Stock decides both the
 * text on a card and whether it can be clicked, and a NaN stock means unknown, not sold out.
 */
#include "VariationPickSheet.h"
#include "ui/L10n.h"

#include "core/DisplayFormat.h"

#include "core/POSVariationOption.h"
#include "ui/POSChrome.h"
#include "ui/Icons.h"
#include "ui/OrbelPopupHeader.h"
#include "ui/OrbelSurface.h"
#include "ui/RemoteImage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>

#include <cmath>
#include <QToolButton>
#include <QVBoxLayout>

VariationPickSheet::VariationPickSheet(const POSProductItem& item, QWidget* parent)
    : OrbelSheet(parent)
    , m_item(item)
{
    setObjectName(QStringLiteral("variationPickSheet"));
    setMinimumSize(520, 420);
    auto* head = new QHBoxLayout(header());
    head->setContentsMargins(18, 14, 18, 14);
    auto* tile = new QLabel(header());
    tile->setPixmap(Icons::tinted(QStringLiteral("square.stack.3d.up.fill"), 22, Qt::white, 2.0));
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.16);border-radius:9px;"));
    head->addWidget(tile);
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(item.name(), header());
    title->setObjectName(QStringLiteral("variationTitle"));
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    tf.setBold(true);
    title->setFont(tf);
    titles->addWidget(title);
    titles->addWidget(new QLabel(L10n::t(QStringLiteral("pos.variantLead")), header()));
    head->addLayout(titles);
    head->addStretch();
    auto* close = new QToolButton(header());
    close->setObjectName(QStringLiteral("variationClose"));
    close->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark"), 12, Qt::white, 2.0)));
    close->setAutoRaise(true);
    head->addWidget(close);
    connect(close, &QToolButton::clicked, this, &VariationPickSheet::cancelled);

    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(body());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget(scroll);
    m_grid = new QGridLayout(host);
    m_grid->setContentsMargins(20, 20, 20, 20);
    m_grid->setSpacing(12);
    scroll->setWidget(host);
    column->addWidget(scroll);

    // Read once, so the cards keep the colours of the theme in force when the sheet was built.
    const bool dark = POSChrome::isDark();
    for (const POSVariationOption& option : item.options()) {
        auto* card = new QPushButton(host);
        card->setObjectName(QStringLiteral("variationCard"));
        // A push button takes its size hint from its own text and icon, not from a layout inside
        // it, so this minimum makes room for the contents. The width of 160 is also the figure
        // placeCards counts with.
        card->setMinimumSize(160, 170);
        card->setFlat(true);
        card->setCursor(Qt::PointingHandCursor);
        card->setStyleSheet(QStringLiteral("QPushButton#variationCard{background:%1;border:1px solid %2;border-radius:14px;}")
                                .arg(POSChrome::css(POSChrome::tileFill(dark)), POSChrome::css(POSChrome::panelBorder(dark))));
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(10, 10, 10, 10);
        v->setSpacing(4);
        auto* picture = new QWidget(card);
        // The same height for a picture or a placeholder keeps the names level across a row.
        picture->setFixedHeight(88);
        auto* pl = new QHBoxLayout(picture);
        pl->setContentsMargins(0, 0, 0, 0);
        // A missing address and an empty one both lead to the placeholder.
        const QString url = option.imageURL().value_or(QString());
        if (!url.isEmpty()) {
            auto* image = new RemoteImage(88, picture);
            image->setUrlString(url);
            pl->addWidget(image, 0, Qt::AlignCenter);
        } else {
            auto* glyph = new QLabel(picture);
            glyph->setObjectName(QStringLiteral("variationPlaceholder"));
            glyph->setPixmap(Icons::tinted(QStringLiteral("circle.lefthalf.filled"), 34, OrbelSurface::accent(), 2.0));
            pl->addWidget(glyph, 0, Qt::AlignCenter);
        }
        v->addWidget(picture);
        auto* name = new QLabel(option.name(), card);
        name->setWordWrap(true);
        QFont nf = name->font();
        nf.setWeight(QFont::DemiBold);
        name->setFont(nf);
        v->addWidget(name);
        auto* price = new QLabel(POSChrome::money(option.price()), card);
        price->setStyleSheet(QStringLiteral("color:%1;").arg(POSChrome::css(OrbelSurface::accent())));
        v->addWidget(price);
        const QString stock = stockLine(item, option);
        if (!stock.isEmpty()) {
            auto* line = new QLabel(stock, card);
            line->setObjectName(QStringLiteral("variationStock"));
            // NaN > 0 is false, so without the second test an unknown stock would be painted red
            // like a sold-out one.
            if (!(option.stock() > 0) && !std::isnan(option.stock()))
                line->setStyleSheet(QStringLiteral("color:red;"));
            else
                line->setForegroundRole(QPalette::PlaceholderText);
            v->addWidget(line);
        }
        // Lets clicks on the labels and picture reach the button beneath. The search is recursive
        // and runs after the card is filled; a child added later would not be covered.
        for (QWidget* child : card->findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        const bool available = isAvailable(item, option);
        card->setEnabled(available);
        // The card's style sheet has no rule for the disabled state, so the fading is what shows
        // that it cannot be picked.
        POSChrome::setOpacity(card, available ? 1.0 : 0.45);
        // The option is captured by value, because the loop reference does not outlive the
        // constructor.
        connect(card, &QPushButton::clicked, this, [this, option] { Q_EMIT picked(option); });
        m_cards.append(card);
    }
    // Until this call the cards have a parent but no cell in the grid.
    placeCards();
}

// A product that does not track stock is available even at 0. With tracking, 0 or a negative
// number disables the card.
bool VariationPickSheet::isAvailable(const POSProductItem& item, const POSVariationOption& option)
{
    // An unreadable stock is offered: the cart says why it will not sell it.
    return !item.tracksStock() || option.stock() > 0 || std::isnan(option.stock());
}

// An empty result means the product does not track stock, and the constructor then adds no stock
// label.
QString VariationPickSheet::stockLine(const POSProductItem& item, const POSVariationOption& option)
{
    if (!item.tracksStock())
        return {};
    // Has to come before the next test, which NaN would also satisfy, giving the out-of-stock text
    // for an unknown amount.
    if (std::isnan(option.stock()))
        return L10n::t(QStringLiteral("pos.stockOf")).arg(DisplayFormat::quantity(option.stock()));
    if (!(option.stock() > 0))
        return L10n::t(QStringLiteral("pos.outOfStock"));
    return L10n::t(QStringLiteral("pos.stockOf")).arg(DisplayFormat::quantity(option.stock()));
}

void VariationPickSheet::resizeEvent(QResizeEvent* event)
{
    OrbelSheet::resizeEvent(event);
    placeCards();
}

void VariationPickSheet::placeCards()
{
    // Takes off the two 20 px margins and adds one 12 px gap, since n cards have only n - 1 gaps.
    // At the minimum width of 520 this is 492 / 172, so 2 columns; the third fits from 544. The
    // lower bound of 1 also keeps the divisions below from dividing by zero.
    const int columns = std::max(1, (width() - 40 + 12) / (160 + 12));
    // Most resize steps leave the count as it was, and the grid then stretches the cards without
    // being refilled.
    if (columns == m_columns)
        return;
    m_columns = columns;
    // Takes the cards out of the layout without deleting them; all leave before any is placed
    // again, so no cell holds two.
    for (QPushButton* card : m_cards)
        m_grid->removeWidget(card);
    // Fills row by row: with 3 columns, card 4 lands in row 1, column 1.
    for (int i = 0; i < m_cards.size(); ++i)
        m_grid->addWidget(m_cards[i], i / columns, i % columns);
    m_grid->setRowStretch(int(m_cards.size() + columns - 1) / columns, 1);
}
