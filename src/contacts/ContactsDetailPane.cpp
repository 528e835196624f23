/*
 * Shows the selected contact as a scrolling column of cards, or a placeholder when none is
 * selected. The pane keeps no copy of contact data: it reads the controller afresh on each
 * rebuild. The controller's selection and profile signals and a palette change all end in rebuild,
 * which makes new cards and swaps them into the scroll area. User input goes the other way, to the
 * controller for editing and the PIN mask and to the navigator for opening a sale. Colours are
 * fixed into style sheets, palettes and pixmaps while building, so a theme change needs new
 * widgets too.
 */
#include "contacts/ContactsDetailPane.h"

#include "ui/AppNav.h"
#include "contacts/ContactsController.h"
#include "contacts/ContactsLook.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/Contrast.h"
#include "ui/L10n.h"
#include "ui/StyleColour.h"

#include <QCoro/QCoroTask>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString rgba(const QColor& color)
{
    return styleSheetColour(color);
}

// Contact data is shown as it is, never read as markup.
QLabel* plain(const QString& text, QWidget* parent, const QString& name = QString())
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Starts from the widget's current font, so the family is kept while size and weight are replaced.
// Leaving the weight out sets Normal; it does not keep a bold that was there.
void setPixelFont(QWidget* widget, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = widget->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    widget->setFont(font);
}

// Sets both text roles, so the same call works for a label, which draws with WindowText, and for a
// button, which draws with ButtonText. A widget whose foreground role was switched to
// PlaceholderText is not affected by it.
void setColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// Draws in a fixed 72 by 72 logical space whatever the screen's scale. At a ratio of 2 the pixmap
// holds 144 by 144 real pixels, and the device pixel ratio maps the same coordinates onto them, so
// the circle and letter stay sharp.
QPixmap avatar(const QString& initial, const QColor& tint, qreal ratio)
{
    QPixmap pixmap(QSize(72, 72) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap has undefined contents; without this the corners outside the circle could show
    // garbage.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(OrbelSurface::withOpacity(tint, 0.16));
    p.drawEllipse(QRectF(0, 0, 72, 72));
    QFont font;
    font.setPixelSize(28);
    font.setBold(true);
    p.setFont(font);
    p.setPen(tint);
    p.drawText(QRectF(0, 0, 72, 72), Qt::AlignCenter, initial);
    return pixmap;
}

} // namespace

// Builds the two pages once: the placeholder, and a scroll area that starts empty and is filled by
// rebuild.
ContactsDetailPane::ContactsDetailPane(ContactsController& controller, AppNav& nav, QWidget* parent)
    : QWidget(parent)
    , m_vm(controller)
    , m_nav(nav)
{
    setObjectName(QStringLiteral("contactDetailPane"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);

    m_placeholder = new QWidget(m_pages);
    m_placeholder->setObjectName(QStringLiteral("contactDetailPlaceholder"));
    auto* box = new QVBoxLayout(m_placeholder);
    box->setSpacing(8);
    // This stretch and its twin after the hint share the spare height, which centres the icon and
    // texts vertically.
    box->addStretch(1);
    auto* icon = new QLabel(m_placeholder);
    icon->setObjectName(QStringLiteral("contactPlaceholderIcon"));
    icon->setAlignment(Qt::AlignCenter);
    box->addWidget(icon);
    auto* title = new QLabel(L10n::t(QStringLiteral("con.pick")), m_placeholder);
    title->setAlignment(Qt::AlignCenter);
    setPixelFont(title, 15, QFont::DemiBold);
    box->addWidget(title);
    auto* hint = new QLabel(L10n::t(QStringLiteral("con.pickHint")), m_placeholder);
    hint->setAlignment(Qt::AlignCenter);
    hint->setForegroundRole(QPalette::PlaceholderText);
    box->addWidget(hint);
    box->addStretch(1);
    m_pages->addWidget(m_placeholder);

    m_scroll = new QScrollArea(m_pages);
    m_scroll->setObjectName(QStringLiteral("contactDetailScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content is resized to the viewport's width, so long names and values are meant to wrap
    // instead of scrolling sideways.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pages->addWidget(m_scroll);

    // Both signals redraw everything. A refresh of the same contact also arrives here, so rebuild
    // must cope with being called repeatedly for one selection.
    connect(&m_vm, &ContactsController::selectedChanged, this, &ContactsDetailPane::rebuild);
    connect(&m_vm, &ContactsController::profileChanged, this, &ContactsDetailPane::rebuild);
    // Has to come last: it looks up the icon inside the placeholder and calls rebuild, which uses
    // both the page stack and the scroll area.
    applyPalette();
}

ContactsDetailPane::~ContactsDetailPane() = default;

// Reads the theme first, since the colours chosen here and in the build methods depend on m_dark.
// It ends with a rebuild because existing cards hold colours worked out for the previous theme.
void ContactsDetailPane::applyPalette()
{
    m_dark = OrbelSurface::isDark(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ContactsLook::detailBackground(m_dark));
    setPalette(palette);
    // The icon's colour is painted into its pixmap, so a palette change alone would not recolour
    // it. It is found by object name, which must match the one given in the constructor.
    if (auto* icon = m_placeholder->findChild<QLabel*>(QStringLiteral("contactPlaceholderIcon")))
        icon->setPixmap(Icons::tinted(QStringLiteral("person.crop.circle"), 36, OrbelSurface::secondaryText(m_dark),
                                      devicePixelRatioF()));
    // Styles frames by their "card" property, so other frames in the pane are left alone. The
    // first arg call fills %1 and %2 together; the second fills the lowest marker left, %3, giving
    // a radius of 16px.
    setStyleSheet(QStringLiteral("QFrame[card=\"true\"]{background:%1;border:1px solid %2;border-radius:%3px;}"
                                 "QFrame[card=\"true\"] QLabel{border:none;background:transparent;}")
                      .arg(rgba(ContactsLook::cardFill(m_dark)), rgba(ContactsLook::cardOutline(m_dark)))
                      .arg(16));
    rebuild();
}

// Makes an empty card; the caller adds the layout and object name. The property is set before the
// frame is first styled, because Qt does not re-evaluate property selectors by itself when a
// property changes later.
QFrame* ContactsDetailPane::card(QWidget* parent, int radius)
{
    auto* frame = new QFrame(parent);
    frame->setProperty("card", true);
    // The pane's sheet already gives 16. Another radius, such as the 12 of the dues boxes, gets a
    // sheet of its own that overrides only the radius, while fill and outline still come from the
    // pane.
    if (radius != 16)
        frame->setStyleSheet(QStringLiteral("QFrame[card=\"true\"]{border-radius:%1px;}").arg(radius));
    return frame;
}

// Replaces the whole content instead of updating labels, so a card that appears or disappears,
// such as the PIN or the invoices, needs no special handling.
void ContactsDetailPane::rebuild()
{
    // Without a selection the old content is removed as well as hidden, so the last contact's
    // details do not stay in the widget tree. The build methods rely on this early return, as the
    // header dereferences the selection.
    if (!m_vm.selected()) {
        m_pages->setCurrentWidget(m_placeholder);
        if (QWidget* old = m_scroll->takeWidget())
            old->deleteLater();
        return;
    }
    // The profile lands in steps; keep the reader's place.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // Created without a parent; setWidget below takes ownership.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("contactDetailContent"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    column->addWidget(buildHeaderCard(content));
    column->addWidget(buildDues(content));
    if (!m_vm.profilePin().isEmpty())
        column->addWidget(buildPinCard(content));
    if (!m_vm.profileInvoices().isEmpty())
        column->addWidget(buildInvoicesCard(content));
    column->addWidget(buildFactsCard(content));
    column->addStretch(1);
    // Taken out before setWidget, which would otherwise delete the old content at once. A rebuild
    // can start from a click on a button inside that content, the PIN toggle for one, so deletion
    // waits until its handler has returned.
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    m_scroll->setWidget(content);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_pages->setCurrentWidget(m_scroll);
    // Done last because setWidget puts the scroll bars back to 0. A saved position beyond the new
    // range is cut to that range by the scroll bar.
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Needs a selected contact; rebuild checks that before calling. Top to bottom it holds the avatar,
// name, type badge, an optional loading bar, the debt banner and the edit row.
QWidget* ContactsDetailPane::buildHeaderCard(QWidget* parent)
{
    const LocalContact& c = *m_vm.selected();
    const QColor tint = ContactsController::typeTint(c.type);
    QFrame* frame = card(parent);
    frame->setObjectName(QStringLiteral("contactHeaderCard"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* face = new QLabel(frame);
    face->setObjectName(QStringLiteral("contactAvatar"));
    // An empty name gives "?", and "ana" gives "A". The same text serves as the accessible name,
    // since the avatar itself is only a picture.
    const QString initial = c.name.isEmpty() ? QStringLiteral("?") : c.name.left(1).toUpper();
    face->setPixmap(avatar(initial, tint, devicePixelRatioF()));
    face->setAccessibleName(initial);
    column->addWidget(face, 0, Qt::AlignHCenter);

    QLabel* name = plain(c.name.isEmpty() ? L10n::t(QStringLiteral("ctd.noName")) : c.name, frame,
                         QStringLiteral("contactDetailName"));
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    setPixelFont(name, 18, QFont::DemiBold);
    column->addWidget(name);

    QLabel* badge = plain(ContactsController::typeLabel(c.type), frame, QStringLiteral("contactDetailType"));
    setPixelFont(badge, 11, QFont::DemiBold);
    // The kind's tint, darkened (or lightened) until it reads on its own
    // pale chip over the card.
    const QColor chip = OrbelSurface::withOpacity(tint, 0.14);
    const QColor word = Contrast::readableOn(tint, Contrast::over(chip, ContactsLook::cardFill(m_dark)), Contrast::kText + 0.2);
    badge->setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border-radius:10px;padding:4px 10px;}")
                             .arg(word.name(), rgba(chip)));
    column->addWidget(badge, 0, Qt::AlignHCenter);

    if (m_vm.profileLoading()) {
        auto* busy = new QProgressBar(frame);
        busy->setObjectName(QStringLiteral("contactProfileLoading"));
        // Equal minimum and maximum turn the bar into a moving busy indicator, as the load reports
        // no percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(80, 6);
        column->addWidget(busy, 0, Qt::AlignHCenter);
    }

    const auto [bannerText, tone] = m_vm.debtBanner();
    QLabel* banner = plain(bannerText, frame, QStringLiteral("contactDebtBanner"));
    setPixelFont(banner, 13, QFont::Bold);
    const bool debt = tone == ContactsController::BannerTone::debt;
    const bool unknown = tone == ContactsController::BannerTone::unknown;
    // Four tones map to three looks: debt is red, unknown is grey, and credit and settled share
    // green. An unknown due must not fall into the green case, where it would read as nothing
    // owed.
    const QColor text = debt ? ContactsLook::debtRed()
                        : unknown ? OrbelSurface::secondaryText(m_dark)
                                  : ContactsLook::settledGreen();
    const QColor fill = debt ? QColor(255, 59, 48) : unknown ? QColor(142, 142, 147) : QColor(52, 199, 89);
    banner->setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border-radius:13px;padding:6px 12px;}")
                              .arg(text.name(), rgba(OrbelSurface::withOpacity(fill, 0.12))));
    column->addWidget(banner, 0, Qt::AlignHCenter);

    auto* editRow = new QHBoxLayout;
    editRow->setSpacing(8);
    editRow->addStretch(1);
    // The walk-in customer gets a note where the edit button would be, so this card offers no way
    // to open the editor for it.
    if (m_vm.selectedIsDefault()) {
        auto* note = new QLabel(L10n::t(QStringLiteral("ctd.defaultNote")), frame);
        note->setObjectName(QStringLiteral("contactDefaultNote"));
        setPixelFont(note, 11, QFont::DemiBold);
        note->setForegroundRole(QPalette::PlaceholderText);
        editRow->addWidget(note);
    } else {
        auto* edit = new QPushButton(Icons::tinted(QStringLiteral("pencil"), 12, Qt::white, devicePixelRatioF()),
                                     L10n::t(QStringLiteral("common.edit")), frame);
        edit->setObjectName(QStringLiteral("contactEdit"));
        edit->setCursor(Qt::PointingHandCursor);
        setPixelFont(edit, 12, QFont::DemiBold);
        edit->setStyleSheet(QStringLiteral("QPushButton{color:white;background:%1;border:none;border-radius:7px;"
                                           "padding:6px 11px;}")
                                .arg(OrbelSurface::accent().name()));
        // openEdit is a coroutine that may finish later. The continuation is empty because this
        // pane redraws from the controller's signals, and its context is the pane, not the button,
        // since a rebuild may replace the button meanwhile.
        connect(edit, &QPushButton::clicked, this, [this] { QCoro::connect(m_vm.openEdit(), this, [] {}); });
        editRow->addWidget(edit);
    }
    editRow->addStretch(1);
    column->addLayout(editRow);
    return frame;
}

// Places receivable and payable side by side; equal stretch factors share the width evenly between
// them.
QWidget* ContactsDetailPane::buildDues(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const auto box = [&](const QString& label, double amount, const QColor& tint, const QString& name) {
        QFrame* frame = card(row, 12);
        frame->setObjectName(name);
        auto* column = new QVBoxLayout(frame);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(4);
        auto* caption = new QLabel(label, frame);
        setPixelFont(caption, 11);
        caption->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(caption);
        QLabel* value = plain(ContactsController::money(amount), frame, name + QStringLiteral("Value"));
        setPixelFont(value, 20, QFont::Bold);
        // The tint marks amounts above the owed threshold of 0.009: 0.01 is coloured, 0.005 stays
        // muted. A missing due held as NaN compares false, so it is muted as well.
        if (ContactsController::isOwed(amount))
            setColor(value, tint);
        else
            value->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(value);
        layout->addWidget(frame, 1);
    };
    box(L10n::t(QStringLiteral("ctd.receivable")), m_vm.effectiveSellDue(), ContactsLook::debtRed(),
        QStringLiteral("contactDueSell"));
    box(L10n::t(QStringLiteral("ctd.payable")), m_vm.effectivePurchaseDue(), ContactsLook::purchaseBlue(),
        QStringLiteral("contactDuePurchase"));
    return row;
}

// Built only when there is a PIN. The text comes from pinDisplay, so the choice between mask and
// clear digits stays in the controller.
QWidget* ContactsDetailPane::buildPinCard(QWidget* parent)
{
    QFrame* frame = card(parent);
    frame->setObjectName(QStringLiteral("contactPinCard"));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 16, 16, 16);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* caption = new QLabel(L10n::t(QStringLiteral("ctd.pin")), frame);
    setPixelFont(caption, 11);
    caption->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(caption);
    QLabel* pin = plain(m_vm.pinDisplay(), frame, QStringLiteral("contactPinValue"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(22);
    mono.setBold(true);
    pin->setFont(mono);
    column->addWidget(pin);
    row->addLayout(column);
    row->addStretch(1);
    // Shown masked; revealing it is a choice made for this contact only.
    auto* reveal = new QToolButton(frame);
    reveal->setObjectName(QStringLiteral("contactPinReveal"));
    reveal->setCheckable(true);
    // Set before toggled is connected. The other way round, restoring a revealed state would call
    // back into the controller while the card is still being built.
    reveal->setChecked(m_vm.pinRevealed());
    reveal->setAutoRaise(true);
    reveal->setCursor(Qt::PointingHandCursor);
    const bool shown = m_vm.pinRevealed();
    // Icon and tooltip name what a click will do, not the current state: a revealed PIN shows the
    // crossed-out eye and the hide text.
    reveal->setIcon(Icons::icon(shown ? QStringLiteral("eye.slash") : QStringLiteral("eye")));
    reveal->setToolTip(L10n::t(shown ? QStringLiteral("ctd.pinHide") : QStringLiteral("ctd.pinShow")));
    reveal->setAccessibleName(reveal->toolTip());
    connect(reveal, &QToolButton::toggled, this, [this](bool on) { m_vm.setPinRevealed(on); });
    row->addWidget(reveal);
    auto* lock = new QLabel(frame);
    lock->setPixmap(Icons::tinted(QStringLiteral("lock.fill"), 16, OrbelSurface::accent(), devicePixelRatioF()));
    row->addWidget(lock);
    return frame;
}

// Called only with at least one invoice. Each row is a button with its own layout: number and date
// on the left, total and state on the right, then a chevron.
QWidget* ContactsDetailPane::buildInvoicesCard(QWidget* parent)
{
    QFrame* frame = card(parent);
    frame->setObjectName(QStringLiteral("contactInvoicesCard"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto* title = new QLabel(L10n::t(QStringLiteral("ctd.linkedInvoices")), frame);
    setPixelFont(title, 13, QFont::DemiBold);
    column->addWidget(title);
    QLabel* summary = plain(m_vm.debtSummary(), frame, QStringLiteral("contactInvoiceSummary"));
    setPixelFont(summary, 11);
    summary->setWordWrap(true);
    summary->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(summary);

    const QColor rowFill = ContactsLook::chipFill(m_dark);
    for (const ContactInvoiceRow& invoice : m_vm.profileInvoices()) {
        auto* button = new QPushButton(frame);
        button->setObjectName(QStringLiteral("contactInvoice_%1").arg(invoice.id));
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:none;border-radius:10px;text-align:left;}")
                                  .arg(rgba(rowFill)));
        // The labels laid over the button have no text interaction, so they pass mouse presses on
        // and a click on them still reaches the button.
        auto* line = new QHBoxLayout(button);
        line->setContentsMargins(10, 10, 10, 10);
        auto* left = new QVBoxLayout;
        left->setSpacing(2);
        QLabel* number = plain(invoice.number, button, QStringLiteral("invoiceNumber"));
        setPixelFont(number, 13, QFont::DemiBold);
        left->addWidget(number);
        QLabel* date = plain(invoice.date, button, QStringLiteral("invoiceDate"));
        setPixelFont(date, 11);
        date->setForegroundRole(QPalette::PlaceholderText);
        left->addWidget(date);
        line->addLayout(left);
        line->addStretch(1);
        auto* right = new QVBoxLayout;
        right->setSpacing(2);
        QLabel* total = plain(ContactsController::money(invoice.total), button, QStringLiteral("invoiceTotal"));
        setPixelFont(total, 13, QFont::DemiBold);
        total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        right->addWidget(total);
        // An owed invoice shows its due amount in bold red; otherwise the status label appears in
        // green. A due of 0.005 is under the threshold, so that row shows its status.
        const bool owed = ContactsController::isOwed(invoice.due);
        QLabel* state = plain(owed ? L10n::t(QStringLiteral("ctd.due")).arg(ContactsController::money(invoice.due))
                                   : invoice.statusLabel(),
                              button, QStringLiteral("invoiceState"));
        setPixelFont(state, 11, owed ? QFont::Bold : QFont::DemiBold);
        // Red or green, darkened (or lightened) until it reads on the card.
        setColor(state, Contrast::readableOn(owed ? ContactsLook::debtRed() : ContactsLook::settledGreen(),
                                             Contrast::over(rowFill, ContactsLook::cardFill(m_dark)), Contrast::kText + 0.2));
        state->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        right->addWidget(state);
        line->addLayout(right);
        auto* chevron = new QLabel(button);
        // The arrow points along the reading direction, so it is mirrored in right-to-left
        // layouts.
        chevron->setPixmap(Icons::tinted(layoutDirection() == Qt::RightToLeft ? QStringLiteral("chevron.left")
                                                                              : QStringLiteral("chevron.right"),
                                         11, OrbelSurface::secondaryText(m_dark), devicePixelRatioF()));
        line->addWidget(chevron);
        // A push button works out its size from its own text and icon, which are empty here, and
        // ignores the layout inside it. Without this minimum the row would be too low for its two
        // lines of text.
        button->setMinimumHeight(line->sizeHint().height());
        // Copied for the handler: the loop variable refers to an element of the controller's list,
        // which a later profile load can replace before the click.
        const qint64 id = invoice.id;
        connect(button, &QPushButton::clicked, this, [this, id] { m_nav.openSale(id); });
        column->addWidget(button);
    }
    return frame;
}

// Lays out label and value pairs in two columns. Blank facts are already left out by the
// controller, so rows are numbered by a counter here and leave no gaps.
QWidget* ContactsDetailPane::buildFactsCard(QWidget* parent)
{
    QFrame* frame = card(parent);
    frame->setObjectName(QStringLiteral("contactFactsCard"));
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    grid->setColumnMinimumWidth(0, 110);
    // Captions keep at least 110 pixels and the values take the remaining width, which is where
    // long ones wrap.
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const auto& [label, value] : m_vm.facts()) {
        auto* caption = new QLabel(label, frame);
        setPixelFont(caption, 13);
        caption->setForegroundRole(QPalette::PlaceholderText);
        QLabel* text = plain(value, frame, QStringLiteral("contactFact_") + label);
        setPixelFont(text, 13);
        text->setWordWrap(true);
        // Lets the user select a value, such as a phone number or an address, and copy it.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(caption, row, 0, Qt::AlignTop);
        grid->addWidget(text, row, 1, Qt::AlignTop);
        ++row;
    }
    // With no facts the grid has nothing but its margins, 16 above and 16 below, so the empty card
    // is held at those 32 pixels.
    if (row == 0)
        frame->setMinimumHeight(32);
    return frame;
}
