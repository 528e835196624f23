/*
 * Lays out the sync page once, in the constructor, and afterwards only fills it in. Two paths keep
 * it current: the controller's changed signal leads to refresh(), which re-reads the counters, the
 * banner and the button, and a model reset leads to rebuildSection(), which replaces the rows of
 * that one list. Showing the page asks the controller to reload, which sets off both. Clicks on a
 * row go back to the controller with the item's id, and the answer is seen through the same
 * signals. Shared colours sit in one style sheet on the content widget, while colours that depend
 * on state are set on the single widgets.
 */
#include "SyncPane.h"

#include "sync/SyncEngine.h"

#include "ui/AppNav.h"
#include "PendingSyncModel.h"
#include "SyncPaneController.h"
#include "ui/Icons.h"
#include "ui/Contrast.h"
#include "ui/OrbelSurface.h"
#include "ui/ToneColours.h"
#include "ui/ReadingDirection.h"
#include "ui/L10n.h"
#include "ui/StyleColour.h"

#include <QIcon>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Channels are fractions from 0 to 1, unlike the 0 to 255 integers of kOrange below. The casts
// make the narrowing to QColor's float parameters explicit.
QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Turns a colour into style sheet text. The soft tints used here carry an alpha, so the conversion
// has to cope with translucent colours too.
QString css(const QColor& c)
{
    return styleSheetColour(c);
}

// A pointSize of 0 means "keep the inherited size", which lets most text follow the application
// font. It is tested because Qt rejects a point size of zero or less.
QLabel* label(const QString& text, double pointSize, QFont::Weight weight, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    if (pointSize > 0)
        f.setPointSizeF(pointSize);
    f.setWeight(weight);
    l->setFont(f);
    // Spanish text in an Arabic window stays beside its icon or dot.
    ReadingDirection::keepLeading(l);
    return l;
}

// The object name ties the label to the muted colour rule in restyle(). Wrapping is on because
// these texts are sentences that must fit narrow tiles and cards.
QLabel* secondary(const QString& text, double pointSize, QWidget* parent)
{
    auto* l = label(text, pointSize, QFont::Normal, parent);
    l->setObjectName(QStringLiteral("secondaryText"));
    l->setWordWrap(true);
    return l;
}

// Marks what needs attention in the tiles: items still to send, and a network or server that is
// not there.
const QColor kOrange(255, 149, 0);

} // namespace

// The controller is created first because the sync button and both sections are wired to it while
// the page is built. `nav` may be null, and makeRow() then leaves out the button that opens a
// sale.
SyncPane::SyncPane(QWidget* parent, AppNav* nav)
    : QWidget(parent)
    , m_controller(new SyncPaneController(this))
    , m_nav(nav)
{
    setObjectName(QStringLiteral("syncPane"));
    auto* scroll = new QScrollArea(this);
    // The content follows the width of the viewport, so long texts wrap instead of causing a
    // horizontal scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Everything visible hangs below this widget, so the single style sheet that restyle() puts on
    // it reaches the rows made later as well.
    m_content = new QWidget(scroll);
    m_content->setObjectName(QStringLiteral("syncPaneContent"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(22);

    // Header: title and explanation, then the sync button.
    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(6);
    titles->addWidget(label(L10n::t(QStringLiteral("nav.sync")), 19, QFont::DemiBold, m_content));
    auto* explanation = secondary(
        L10n::t(QStringLiteral("sync.lead")), 0, m_content);
    explanation->setObjectName(QStringLiteral("syncLead"));
    // Lines up to its measure: left to its own size the wrapping lead was
    // squeezed into a narrow column of short lines.
    const int measure = 620;
    explanation->setMaximumWidth(measure);
    // The minimum is the width of the text on one line, capped at the measure. A text of 400
    // pixels gets a minimum of 402 and stays on one line; one of 1500 gets 620, equal to the
    // maximum, so it is held at that width and wraps.
    explanation->setMinimumWidth(std::min(measure, explanation->fontMetrics().horizontalAdvance(explanation->text()) + 2));
    // With an alignment the label keeps its own width at the leading edge, which is the right-hand
    // side in a right-to-left layout, instead of being stretched across the column.
    titles->addWidget(explanation, 0, Qt::AlignLeading);
    header->addLayout(titles, 1);
    m_syncButton = new QPushButton(m_content);
    m_syncButton->setObjectName(QStringLiteral("syncNowButton"));
    m_syncButton->setCursor(Qt::PointingHandCursor);
    // The button keeps the size its text and icon need; the spare width of the header goes to the
    // titles, which have the stretch.
    m_syncButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Text, icon and enabled state are not set here: refresh() derives them from the controller
    // before the page is first shown.
    connect(m_syncButton, &QPushButton::clicked, m_controller, &SyncPaneController::syncNow);
    header->addWidget(m_syncButton, 0, Qt::AlignTop);
    column->addLayout(header);

    // Counter tiles.
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // The tiles start without icon or value. The returned pointers are kept so that refresh() can
    // fill them again and again without building new widgets.
    m_products = addMetric(grid, 0, L10n::t(QStringLiteral("nav.products")));
    m_contacts = addMetric(grid, 1, L10n::t(QStringLiteral("nav.contacts")));
    m_pending = addMetric(grid, 2, L10n::t(QStringLiteral("sync.toSend")));
    m_network = addMetric(grid, 3, L10n::t(QStringLiteral("sync.network")));
    column->addLayout(grid);

    // Status banner.
    QWidget* banner = card(m_content);
    banner->setObjectName(QStringLiteral("syncStatusBanner"));
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(16, 16, 16, 16);
    bannerRow->setSpacing(12);
    m_dot = new QLabel(banner);
    m_dot->setObjectName(QStringLiteral("syncDot"));
    // A square of 10 pixels, which the 5 pixel radius set in refresh() turns into a circle.
    m_dot->setFixedSize(10, 10);
    bannerRow->addWidget(m_dot, 0, Qt::AlignTop);
    auto* bannerText = new QVBoxLayout();
    bannerText->setSpacing(4);
    m_status = label(QString(), 0, QFont::DemiBold, banner);
    m_status->setObjectName(QStringLiteral("syncStatusText"));
    m_hint = secondary(QString(), 0, banner);
    m_hint->setObjectName(QStringLiteral("syncPhaseHint"));
    // The run's share done, on the engine's progress scale. Its room is kept
    // while it is hidden, so the sections below stay put when a run starts.
    m_working = new QProgressBar(banner);
    m_working->setObjectName(QStringLiteral("syncProgress"));
    // The engine reports a fraction from 0 to 1, while a progress bar takes integers. Thousandths
    // keep the movement smooth: 0.375 becomes 375.
    m_working->setRange(0, 1000);
    m_working->setTextVisible(false);
    m_working->setFixedHeight(6);
    QSizePolicy keep = m_working->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_working->setSizePolicy(keep);
    bannerText->addWidget(m_status);
    bannerText->addWidget(m_hint);
    bannerText->addWidget(m_working);
    bannerRow->addLayout(bannerText, 1);
    column->addWidget(banner);

    // Where no system keyring answers, the owner learns here (not in a
    // dialog at every start) that the local copy's key lies beside it.
    m_keyNotice = card(m_content);
    // Built in every case and shown or hidden by refresh(), so the notice can come and go without
    // changing the layout code.
    m_keyNotice->setObjectName(QStringLiteral("keyringNotice"));
    auto* noticeText = new QVBoxLayout(m_keyNotice);
    noticeText->setContentsMargins(16, 14, 16, 14);
    noticeText->setSpacing(4);
    auto* noticeTitle = label(L10n::t(QStringLiteral("sync.keyring.title")), 0, QFont::DemiBold, m_keyNotice);
    noticeTitle->setObjectName(QStringLiteral("keyringNoticeTitle"));
    auto* noticeBody = secondary(L10n::t(QStringLiteral("sync.keyring.text")), 0, m_keyNotice);
    noticeBody->setObjectName(QStringLiteral("keyringNoticeText"));
    noticeText->addWidget(noticeTitle);
    noticeText->addWidget(noticeBody);
    column->addWidget(m_keyNotice);

    // The section is copied into the member, and the lambdas connected below pass that member by
    // reference. The connections therefore have to use the members, not the temporary that
    // makeSection() returns.
    m_serverSection = makeSection(column, L10n::t(QStringLiteral("sync.notOnServer")),
                                  L10n::t(QStringLiteral("sync.notOnServer.lead")),
                                  L10n::t(QStringLiteral("sync.notOnServer.empty")), m_controller->serverItems());
    // The parent of the rows layout is the inner container that holds only the rows, so the name
    // lands there and not on the box with the title and the badge.
    m_serverSection.rows->parentWidget()->setObjectName(QStringLiteral("serverSection"));
    m_fiscalSection = makeSection(column, L10n::t(QStringLiteral("sync.fiscal")),
                                  L10n::t(QStringLiteral("sync.fiscal.lead")),
                                  L10n::t(QStringLiteral("sync.fiscal.empty")), m_controller->fiscalItems());
    m_fiscalSection.rows->parentWidget()->setObjectName(QStringLiteral("fiscalSection"));
    // Takes up the height left over, so that short lists stay at the top instead of being spread
    // down the page.
    column->addStretch(1);
    // The content is handed over once its layout is complete; the scroll area owns it from here
    // on.
    scroll->setWidget(m_content);

    // Counters and rows are wired apart on purpose. Progress steps and the countdown emit changed
    // often, and they must not tear down the rows, along with a button the user may be pressing.
    connect(m_controller, &SyncPaneController::changed, this, &SyncPane::refresh);
    connect(m_controller->serverItems(), &QAbstractItemModel::modelReset, this, [this] { rebuildSection(m_serverSection); });
    connect(m_controller->fiscalItems(), &QAbstractItemModel::modelReset, this, [this] { rebuildSection(m_fiscalSection); });
    // Connecting delivers nothing by itself, so the first fill is done by hand. It comes last
    // because refresh() uses the widgets created above without checking them for null.
    restyle();
    rebuildSection(m_serverSection);
    rebuildSection(m_fiscalSection);
    refresh();
}

SyncPane::~SyncPane() = default;

// Pending documents may have changed while the page was hidden, so each showing reads them again.
// The reload emits changed, which brings refresh() with it.
void SyncPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_controller->reload();
}

// A switch between light and dark arrives as a palette change. The shared sheet holds fixed colour
// values, so it has to be written again with those of the new theme.
void SyncPane::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

// The dynamic property is what the card rule in restyle() selects on, which leaves the object name
// free for each caller. The attribute has the fill and the border of the sheet painted on a bare
// QWidget.
QWidget* SyncPane::card(QWidget* parent) const
{
    auto* w = new QWidget(parent);
    w->setProperty("syncCard", true);
    w->setAttribute(Qt::WA_StyledBackground, true);
    return w;
}

// Rules for the whole page, applied from the content widget downwards. Icons, badges and buttons
// have sheets of their own, which win over these for the properties they set.
void SyncPane::restyle()
{
    const bool dark = OrbelSurface::isDark(this);
    const QColor background = OrbelSurface::pageBackground(dark);
    const QColor fill = OrbelSurface::sectionCardFill(dark);
    const QColor outline = OrbelSurface::sectionCardBorder(dark);
    const QColor secondaryColour = OrbelSurface::secondaryText(dark);
    // %2 stands in two rules and both places receive the same card fill. Labels are made
    // transparent and borderless so that the card behind them shows through.
    m_content->setStyleSheet(
        QStringLiteral("#syncPaneContent { background: %1; }"
                       " QWidget[syncCard=\"true\"] { background: %2; border: 1px solid %3; border-radius: 14px; }"
                       " QWidget[syncEmpty=\"true\"] { background: %2; border-radius: 14px; }"
                       " QLabel { background: transparent; border: none; }"
                       " QLabel#secondaryText { color: %4; }")
            .arg(css(background), css(fill), css(outline), css(secondaryColour)));
}

// Makes the fixed part of a tile, the icon's place and the title, and returns the two labels that
// change. The grid's layout owns nothing; the tile belongs to m_content.
SyncPane::Metric SyncPane::addMetric(QGridLayout* grid, int column, const QString& title)
{
    QWidget* tile = card(m_content);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    Metric metric;
    metric.icon = new QLabel(tile);
    metric.icon->setFixedSize(36, 36);
    metric.icon->setAlignment(Qt::AlignCenter);
    row->addWidget(metric.icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(secondary(title, 0, tile));
    metric.value = label(QString(), 13, QFont::DemiBold, tile);
    // The name includes the title as it was passed in, so it changes with the wording or the
    // language of that title.
    metric.value->setObjectName(QStringLiteral("metric_") + title);
    texts->addWidget(metric.value);
    row->addLayout(texts, 1);
    grid->addWidget(tile, 0, column);
    // An equal stretch for each column shares the spare width evenly among the tiles.
    grid->setColumnStretch(column, 1);
    return metric;
}

// Builds the fixed frame of a section and returns pointers to the parts that change. The struct
// owns none of them: the widgets belong to the tree below m_content and the model belongs to the
// controller.
SyncPane::Section SyncPane::makeSection(QVBoxLayout* column, const QString& title, const QString& subtitle,
                                        const QString& empty, PendingSyncModel* model)
{
    Section section;
    section.model = model;
    section.emptyText = empty;
    auto* box = new QWidget(m_content);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(label(title, 11.5, QFont::DemiBold, box));
    titles->addWidget(secondary(subtitle, 0, box));
    header->addLayout(titles, 1);
    // The zero is a placeholder that rebuildSection() replaces while the page is still being
    // constructed.
    section.badge = label(QStringLiteral("0"), 0, QFont::Bold, box);
    section.badge->setObjectName(QStringLiteral("countBadge"));
    section.badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; padding: 3px 8px; }")
                                     .arg(css(ToneColours::accentText(OrbelSurface::isDark(this))),
                                          css(OrbelSurface::accentSoft())));
    header->addWidget(section.badge);
    layout->addLayout(header);
    // The rows get a container of their own, so rebuildSection() can empty it completely without
    // touching the title and the badge.
    auto* rows = new QWidget(box);
    section.rows = new QVBoxLayout(rows);
    section.rows->setContentsMargins(0, 0, 0, 0);
    section.rows->setSpacing(10);
    layout->addWidget(rows);
    column->addWidget(box);
    return section;
}

// Reads everything it needs from the model while building. The buttons keep copies of the id and
// the values, never the index, because an index is no longer valid once the model has been reset.
QWidget* SyncPane::makeRow(const QModelIndex& index, QWidget* parent)
{
    const QString status = index.data(PendingSyncModel::StatusRole).toString();
    // One tint per status colours the icon, the kind and the badge. The same hue at 14 % opacity
    // is the background behind the icon and the badge, so a row reads as one colour.
    const QColor tint = SyncPaneController::statusTint(status);
    QColor soft = tint;
    soft.setAlphaF(0.14f);
    QWidget* row = card(parent);
    row->setObjectName(QStringLiteral("pendingRow_") + index.data(PendingSyncModel::IdRole).toString());
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    auto* top = new QHBoxLayout();
    top->setSpacing(12);
    auto* icon = new QLabel(row);
    icon->setFixedSize(38, 38);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; }").arg(css(soft)));
    // The glyph is drawn for the pixel ratio of the screen, which keeps it sharp on high-density
    // displays.
    icon->setPixmap(Icons::tinted(SyncPaneController::kindIcon(index.data(PendingSyncModel::KindRole).toString()), 18,
                                  tint, devicePixelRatioF()));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    auto* kind = label(index.data(PendingSyncModel::KindLabelRole).toString(), 0, QFont::Bold, row);
    kind->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(css(tint)));
    line->addWidget(kind);
    auto* badge = label(index.data(PendingSyncModel::StatusLabelRole).toString(), 7.5, QFont::Bold, row);
    badge->setObjectName(QStringLiteral("statusBadge"));
    badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 7px; }")
                             .arg(css(tint), css(soft)));
    line->addWidget(badge);
    const qint64 attempts = index.data(PendingSyncModel::AttemptsRole).toLongLong();
    // A first attempt is the normal case and is not mentioned; the text appears from the second
    // one on.
    if (attempts >= 2) {
        auto* tries = secondary(L10n::count(QStringLiteral("sync.attempts"), attempts), 8, row);
        tries->setObjectName(QStringLiteral("attemptsText"));
        line->addWidget(tries);
    }
    // Pushes kind, badge and attempts together at the leading edge.
    line->addStretch(1);
    texts->addLayout(line);
    texts->addWidget(label(index.data(PendingSyncModel::TitleRole).toString(), 0, QFont::DemiBold, row));
    top->addLayout(texts, 1);
    layout->addLayout(top);

    // The reason and the suggested solution have the same layout and are drawn for every row, even
    // if the text is empty. The check block below, in contrast, is left out when it has nothing to
    // say.
    for (const auto& [caption, role] : {std::pair{L10n::t(QStringLiteral("sync.why")), int(PendingSyncModel::ReasonRole)},
                                        std::pair{L10n::t(QStringLiteral("sync.whatToDo")), int(PendingSyncModel::SolutionRole)}}) {
        auto* block = new QVBoxLayout();
        block->setSpacing(2);
        block->addWidget(secondary(caption, 7.5, row));
        auto* value = label(index.data(role).toString(), 0, QFont::Normal, row);
        value->setWordWrap(true);
        // Both values come from the same loop body, so the role decides which name tells them
        // apart.
        value->setObjectName(role == PendingSyncModel::ReasonRole ? QStringLiteral("reasonText") : QStringLiteral("solutionText"));
        block->addWidget(value);
        layout->addLayout(block);
    }
    // A write that may have arrived: what to look for on the web.
    if (const QString check = index.data(PendingSyncModel::CheckOnWebRole).toString(); !check.isEmpty()) {
        auto* block = new QVBoxLayout();
        block->setSpacing(2);
        block->addWidget(secondary(L10n::t(QStringLiteral("sync.checkOnWeb")), 7.5, row));
        auto* value = label(check, 0, QFont::Normal, row);
        value->setWordWrap(true);
        // The text can be selected with the mouse and copied, which helps when searching for the
        // document on the web.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setObjectName(QStringLiteral("checkText"));
        block->addWidget(value);
        layout->addLayout(block);
    }

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    const QString id = index.data(PendingSyncModel::IdRole).toString();
    // A row that may already be on the server: the user decides whether it
    // goes again or is given up.
    const bool unsure = index.data(PendingSyncModel::StatusRole).toString() == QLatin1String("unsure");
    // A row without a sale yields 0 here, because toLongLong() returns 0 for a missing value. The
    // button therefore needs a positive id and also a navigator to open it with.
    if (const qint64 sale = index.data(PendingSyncModel::SaleToOpenRole).toLongLong(); sale > 0 && m_nav) {
        auto* open = new QPushButton(QStringLiteral("Abrir venta"), row);
        open->setObjectName(QStringLiteral("openSaleButton"));
        connect(open, &QPushButton::clicked, this, [this, sale] { m_nav->openSale(sale); });
        actions->addWidget(open);
    }
    if (index.data(PendingSyncModel::CanRetryRole).toBool()) {
        // The wording follows the doubt: a row that may already have arrived is offered as "send
        // again", any other as a plain retry.
        auto* retry = new QPushButton(unsure ? QStringLiteral("Enviar de nuevo") : L10n::t(QStringLiteral("sync.retry")), row);
        retry->setObjectName(QStringLiteral("retryButton"));
        retry->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                            " padding: 4px 10px; font-weight: 600; }")
                                 .arg(css(OrbelSurface::accent())));
        // Two ways lead to the same retry. A row flagged for confirmation passes through the
        // question first, with its check text copied for the dialog; the others go to the
        // controller at once.
        if (index.data(PendingSyncModel::ConfirmRetryRole).toBool()) {
            const QString check = index.data(PendingSyncModel::CheckOnWebRole).toString();
            connect(retry, &QPushButton::clicked, this, [this, id, check] { confirmSendAgain(id, check); });
        } else {
            connect(retry, &QPushButton::clicked, this, [this, id] { m_controller->retry(id); });
        }
        actions->addWidget(retry);
    }
    // Acts on the click without a further question. What is removed depends on the kind of item,
    // which SyncPaneController::discard() works out from the id.
    if (index.data(PendingSyncModel::CanDiscardRole).toBool()) {
        auto* discard = new QPushButton(unsure ? QStringLiteral("Descartar") : L10n::t(QStringLiteral("sync.discard")), row);
        discard->setObjectName(QStringLiteral("discardButton"));
        discard->setToolTip(L10n::t(QStringLiteral("sync.discard.tip")));
        connect(discard, &QPushButton::clicked, this, [this, id] { m_controller->discard(id); });
        actions->addWidget(discard);
    }
    // Keeps the buttons at the leading edge at their own width, however many of them the row has.
    actions->addStretch(1);
    layout->addLayout(actions);
    return row;
}

// Returns as soon as the box is on screen; the answer comes later through buttonClicked. Only the
// id is kept for it, since the row that was clicked may have been rebuilt in the meantime.
void SyncPane::confirmSendAgain(const QString& itemId, const QString& check)
{
    // Nothing can look for it on the server: sent again, it may be stored twice.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("¿Enviar de nuevo?"),
                                QStringLiteral("Puede que ya esté en el servidor: si lo envía de nuevo quedará dos veces.\n\n")
                                    + check
                                    + QStringLiteral("\n\nEnvíelo solo si no aparece en el sistema web."),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("sendAgainConfirm"));
    // The box lives on the heap because it outlasts this call, and it deletes itself when it
    // closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* send = box->addButton(QStringLiteral("Enviar de nuevo"), QMessageBox::AcceptRole);
    send->setObjectName(QStringLiteral("sendAgainConfirmButton"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("sendAgainCancel"));
    // Enter and Escape both land on cancel, so a document is sent a second time only by choosing
    // that button deliberately.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Cancelling does nothing. On sending, the controller looks the id up again, and if the item
    // has left the list by then the retry ends without effect.
    connect(box, &QMessageBox::buttonClicked, this, [this, itemId, send](QAbstractButton* pressed) {
        if (pressed == send)
            m_controller->retry(itemId);
    });
    // open() shows the box as window modal without a nested event loop, so sync signals keep being
    // handled in the normal way while the question waits.
    box->open();
}

// Replaces all rows rather than comparing old and new ones, so the order and content always match
// the model after a reset. The empty text sits in the same layout and is cleared in the same way.
void SyncPane::rebuildSection(Section& section)
{
    // Rows are rebuilt from the model; a button that triggered the reload is
    // deleted later, after its click handler has returned.
    while (QLayoutItem* item = section.rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden now; otherwise it would
            // remain visible together with the new rows.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the layout item over to the caller. Deleting it does not delete the
        // widget, which is why that was dealt with separately above.
        delete item;
    }
    QWidget* host = section.rows->parentWidget();
    const int count = section.model->rowCount();
    section.badge->setText(QString::number(count));
    // An empty section says so in words; a "0" beside its title adds nothing.
    section.badge->setVisible(count > 0);
    if (count == 0) {
        auto* empty = secondary(section.emptyText, 0, host);
        // Selects the rule in restyle() that gives the empty text the card fill but no border.
        empty->setProperty("syncEmpty", true);
        empty->setAttribute(Qt::WA_StyledBackground, true);
        empty->setContentsMargins(14, 14, 14, 14);
        empty->setObjectName(QStringLiteral("emptyText"));
        section.rows->addWidget(empty);
        return;
    }
    for (int i = 0; i < count; ++i)
        section.rows->addWidget(makeRow(section.model->index(i), host));
}

// Takes all values from the controller and the engine afresh and writes them into existing
// widgets. It creates none and remembers nothing from the last call, so it may run at any time and
// as often as needed.
void SyncPane::refresh()
{
    const bool working = m_controller->working();
    m_syncButton->setText(m_controller->syncButtonLabel());
    const bool enabled = m_controller->syncButtonEnabled();
    m_syncButton->setEnabled(enabled);
    // With its own sheet the button no longer gets the style's greyed look, so the disabled state
    // is shown by halving the opacity of the accent.
    m_syncButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 11px;"
                                               " padding: 10px 16px; font-weight: 600; }")
                                    .arg(css(OrbelSurface::withOpacity(OrbelSurface::accent(), enabled ? 1.0 : 0.5))));
    // White like the label: the theme's dark glyph read at 2.7:1 on the teal.
    m_syncButton->setIcon(QIcon(Icons::tinted(QStringLiteral("arrow.triangle.2.circlepath"), 16, Qt::white,
                                              devicePixelRatioF())));

    const QColor accent = OrbelSurface::accent();
    const bool dark = OrbelSurface::isDark(this);
    const QColor cardFill = OrbelSurface::sectionCardFill(dark);
    // Tints the tile with the colour at 14 % opacity and sets icon and value together. Contrast is
    // measured against that tint blended over the card, because a translucent colour has no fixed
    // contrast of its own.
    auto setMetric = [this, cardFill](Metric& metric, const QString& symbol, const QColor& colour, const QString& value) {
        QColor soft = colour;
        soft.setAlphaF(0.14f);
        metric.icon->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; }").arg(css(soft)));
        // The glyph in its hue, readable on its own soft tile; held to the
        // text ratio because thin strokes show lighter than their colour.
        const QColor glyph = Contrast::readableOn(colour, Contrast::over(soft, cardFill), Contrast::kText);
        metric.icon->setPixmap(Icons::tinted(symbol, 18, glyph, devicePixelRatioF()));
        metric.value->setText(value);
    };
    setMetric(m_products, QStringLiteral("cube.box.fill"), accent, QString::number(m_controller->productCount()));
    setMetric(m_contacts, QStringLiteral("person.2.fill"), rgb(0.28, 0.38, 0.72), QString::number(m_controller->contactCount()));
    const qint64 pending = m_controller->pendingOutbox();
    // Orange appears only while something waits to be sent; at 0 the tile returns to the accent.
    setMetric(m_pending, QStringLiteral("arrow.up.circle.fill"), pending > 0 ? kOrange : accent, QString::number(pending));
    const bool online = m_controller->isOnline();
    // A network path with a server that did not answer the last sync is not
    // "En línea".
    const bool serverDown = online && SyncEngine::shared().phase() == SyncEngine::Phase::failed;
    const QString networkText = !online     ? L10n::t(QStringLiteral("sync.offline"))
                                : serverDown ? QStringLiteral("Servidor sin respuesta")
                                             : L10n::t(QStringLiteral("sync.online"));
    // The icon tells of the network, the colour of the whole path. Offline gives the crossed-out
    // icon in orange, online after a failed sync gives the normal icon in orange, and online
    // otherwise gives it in green.
    setMetric(m_network, online ? QStringLiteral("wifi") : QStringLiteral("wifi.slash"),
              online && !serverDown ? rgb(0.16, 0.62, 0.38) : kOrange, networkText);

    // Asked again on every refresh, so a change in where the key is kept shows up here without
    // rebuilding the page.
    m_keyNotice->setVisible(m_controller->keyBesideTheData());
    m_dot->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 5px; }").arg(css(m_controller->dotColor())));
    m_status->setText(m_controller->statusText());
    m_hint->setText(m_controller->phaseHint());
    // 0.5 becomes 500 and 1.2 is cut to 1000. The clamp matters because QProgressBar ignores a
    // value outside its range and would stay at the old one.
    m_working->setValue(int(std::clamp(SyncEngine::shared().progress(), 0.0, 1.0) * 1000));
    m_working->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: %1; }"
                                            "QProgressBar::chunk { border-radius: 3px; background: %2; }")
                                 .arg(css(OrbelSurface::withOpacity(OrbelSurface::secondaryText(dark), 0.25)), css(accent)));
    // Shown last, after the new value is in place, so a starting run does not flash the share of
    // the previous one.
    m_working->setVisible(working);
}
