/*
 * Builds the dialog that follows one fiscal document through its phases and shows the open queue
 * below it. build creates every widget once, including the ones that are not needed yet; refresh
 * then only changes texts, colours and visibility from the controller's current values. The
 * controller's changed signal, a reset of the queue block's model and a theme change all lead to
 * refresh, so it must stay safe to repeat. The dialog closes on the controller's request, when the
 * issuer's showWait flag drops, or through done, which drops that flag itself.
 */
#include "FiscalWaitSheet.h"

#include "FiscalIssuer.h"
#include "FiscalQueueDelegate.h"
#include "FiscalQueueModel.h"
#include "FiscalSheetStyle.h"
#include "FiscalWaitSheetController.h"
#include "ui/AppAppearance.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/SheetPresenter.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using FiscalSheetStyle::TextStyle;

namespace {

// The 72-point circle of the status area: the phase tint behind either a
// turning arc (document in process) or the phase's symbol.
class PhaseSign : public QWidget
{
public:
    explicit PhaseSign(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("phaseSign"));
        setFixedSize(72, 72);
        // A step of 12 degrees every 40 ms takes 30 steps for a full circle, so the arc turns once
        // in about 1.2 seconds.
        m_timer.setInterval(40);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // The remainder keeps the angle between 0 and 348: after 348 the next step gives 360,
            // which wraps to 0.
            m_angle = (m_angle + 12) % 360;
            update();
        });
    }

    // An empty symbol is what marks a phase as spinning; the timer and the painting both go by it.
    // The two dynamic properties expose the same state from outside this local class.
    void setPhase(FiscalPhase phase, bool dark)
    {
        m_tint = FiscalPhases::tint(phase);
        m_dark = dark;
        m_symbol = FiscalPhases::symbol(phase);
        setProperty("symbol", m_symbol);
        setProperty("spinning", m_symbol.isEmpty());
        // A hidden sign does not start its timer here; showEvent starts it once the sign appears.
        // The angle is left alone, so repeated calls during one spinning phase do not make the arc
        // jump back.
        if (m_symbol.isEmpty() && isVisible())
            m_timer.start();
        else if (!m_symbol.isEmpty())
            m_timer.stop();
        update();
    }

protected:
    void showEvent(QShowEvent*) override
    {
        // Covers a phase that was set while the sign was hidden, and a sign shown again after
        // hideEvent stopped its timer.
        if (m_symbol.isEmpty())
            m_timer.start();
    }
    // Stops the ticks while nothing can be seen; the symbol is kept, so showEvent knows whether to
    // resume.
    void hideEvent(QHideEvent*) override { m_timer.stop(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The disc is the phase tint at low opacity, a little stronger in dark mode so that it
        // still stands out from the background.
        p.setBrush(OrbelSurface::withOpacity(m_tint, m_dark ? 0.22 : 0.12));
        p.drawEllipse(rect());
        if (m_symbol.isEmpty()) {
            QPen pen(m_tint, 3.5);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // drawArc counts in sixteenths of a degree and counter-clockwise, so the negative
            // start angle makes the arc turn clockwise. The span of 270 * 16 leaves a quarter of
            // the circle open, and the inset of 22 on each side leaves a 28 pixel box inside the
            // 72 pixel sign.
            p.drawArc(rect().adjusted(22, 22, -22, -22), -m_angle * 16, 270 * 16);
            return;
        }
        const qreal dpr = devicePixelRatioF();
        const QPixmap pixmap = Icons::tinted(m_symbol, 32, m_tint, dpr);
        // The size in logical pixels is needed for centring: at a ratio of 2 a 64 pixel wide image
        // counts as 32, which gives an x offset of (72 - 32) / 2 = 20.
        const QSizeF size = pixmap.deviceIndependentSize();
        p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), pixmap);
    }

private:
    QTimer m_timer;
    QColor m_tint;
    QString m_symbol;
    bool m_dark = false;
    int m_angle = 0;
};

// HLine has the value 4, which is what the frameShape selector in applyColors looks for. With the
// Plain shadow the line is drawn in the foreground colour, so the selector sets "color" rather
// than a background.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

QPushButton* fiscalButton(const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setMinimumHeight(40);
    button->setIconSize(QSize(15, 15));
    return button;
}

// Applies everything that depends on the theme or the controller's state, so refresh can call it
// repeatedly on the same button. The icon has the ink colour drawn into it and must be made again
// whenever the ink changes. A null stroke means no border; otherwise the pointer is read only
// during the call, so a local colour will do.
void styleButton(QPushButton* button, const QString& title, const QString& symbol, const QColor& fill,
                 const QColor& ink, const QColor* stroke)
{
    button->setText(title);
    button->setIcon(QIcon(Icons::tinted(symbol, 15, ink, button->devicePixelRatioF())));
    button->setProperty("symbol", symbol);
    // The pressed fill is darker(112), which divides the colour's brightness by 1.12: a value of
    // 224 becomes 200.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 12px;"
                                         " border: %3; padding: 11px 8px; font-size: 15px; font-weight: 600; }"
                                         "QPushButton:pressed { background: %4; }")
                              .arg(FiscalSheetStyle::css(fill), FiscalSheetStyle::css(ink),
                                   stroke ? QStringLiteral("1px solid %1").arg(FiscalSheetStyle::css(*stroke))
                                          : QStringLiteral("none"),
                                   FiscalSheetStyle::css(fill.darker(112))));
}

} // namespace

FiscalWaitSheet::FiscalWaitSheet(FiscalIssuer* issuer, QWidget* parent)
    : QDialog(parent)
    , m_controller(new FiscalWaitSheetController(issuer, this))
    , m_issuer(issuer)
{
    setObjectName(QStringLiteral("FiscalWaitSheet"));
    SheetPresenter::present(this);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(m_controller->title());
    // Comes before the connections and the first refresh, since both rely on the widgets it
    // creates.
    build();
    connect(m_controller, &FiscalWaitSheetController::changed, this, &FiscalWaitSheet::refresh);
    // Calls QDialog::done by its qualified name, so the override below does not run for this path.
    // closed is emitted even if the dialog was no longer visible, so a listener hears of the
    // request in either case.
    connect(m_controller, &FiscalWaitSheetController::closeRequested, this, [this] {
        if (isVisible())
            QDialog::done(QDialog::Accepted);
        Q_EMIT closed();
    });
    // Lets code elsewhere close the dialog by dropping the flag. The visibility test skips a
    // dialog that has already been closed.
    connect(issuer, &FiscalIssuer::showWaitChanged, this, [this](bool show) {
        if (!show && isVisible())
            QDialog::done(QDialog::Rejected);
    });
    connect(&AppAppearance::shared(), &AppAppearance::headerTintChanged, this,
            [this] { FiscalSheetStyle::styleHeader(m_header); });
    // The palette follows the theme after this signal; redraw once it has.
    connect(&AppAppearance::shared(), &AppAppearance::modeChanged, this, [this] {
        // Both calls are needed: applyColors rebuilds the dialog's style sheet, while the phase
        // sign and the footer buttons get their theme colours from refresh.
        QTimer::singleShot(0, this, [this] {
            applyColors();
            refresh();
        });
    });
    refresh();
}

FiscalWaitSheet::~FiscalWaitSheet() = default;

void FiscalWaitSheet::build()
{
    setFixedWidth(560);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Makes the dialog follow its layout's size hint, so it grows and shrinks as refresh shows or
    // hides the banner, the detail rows and the queue block. The user cannot resize it.
    root->setSizeConstraint(QLayout::SetFixedSize);

    // Header.
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("header"));
    // The layout's fixed-size rule takes its width from the size hint, so the header's own fixed
    // width is what holds the dialog at 560 when the other content is narrow.
    m_header->setFixedWidth(560);
    auto* header = FiscalSheetStyle::headerRow(m_header, QStringLiteral("building.columns.fill"));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(m_header);
    m_title->setObjectName(QStringLiteral("headerTitle"));
    m_title->setFont(FiscalSheetStyle::font(TextStyle::title3, true));
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    auto* subtitle = new QLabel(QStringLiteral("Emisión de documento fiscal"), m_header);
    subtitle->setObjectName(QStringLiteral("headerSubtitle"));
    subtitle->setFont(FiscalSheetStyle::font(TextStyle::caption));
    subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7);"));
    titles->addWidget(m_title);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    m_badge = new QFrame(m_header);
    m_badge->setObjectName(QStringLiteral("openBadge"));
    m_badge->setStyleSheet(QStringLiteral("QFrame#openBadge { background: rgba(255,255,255,0.12); border-radius: 10px; }"));
    auto* badge = new QVBoxLayout(m_badge);
    badge->setContentsMargins(10, 6, 10, 6);
    badge->setSpacing(1);
    m_badgeCount = new QLabel(m_badge);
    m_badgeCount->setObjectName(QStringLiteral("openBadgeCount"));
    m_badgeCount->setFont(FiscalSheetStyle::font(TextStyle::headline));
    m_badgeCount->setStyleSheet(QStringLiteral("color: white;"));
    m_badgeCount->setAlignment(Qt::AlignRight);
    auto* badgeCaption = new QLabel(QStringLiteral("en cola"), m_badge);
    badgeCaption->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.65); font-size: 11px; font-weight: bold;"));
    badgeCaption->setAlignment(Qt::AlignRight);
    badge->addWidget(m_badgeCount);
    badge->addWidget(badgeCaption);
    header->addWidget(m_badge);
    root->addWidget(m_header);

    // Middle section.
    auto* middle = new QWidget(this);
    auto* body = new QVBoxLayout(middle);
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(16);

    m_offlineBanner = new QFrame(middle);
    m_offlineBanner->setObjectName(QStringLiteral("offlineBanner"));
    // Takes the tint of the retry phase, so the offline notice matches that phase's pill and sign.
    // It is read once here and is not changed by refresh.
    const QColor orange = FiscalPhases::tint(FiscalPhase::retry);
    m_offlineBanner->setStyleSheet(QStringLiteral("QFrame#offlineBanner { background: %1; border-radius: 12px; }")
                                       .arg(FiscalSheetStyle::css(OrbelSurface::withOpacity(orange, 0.12))));
    auto* banner = new QHBoxLayout(m_offlineBanner);
    banner->setContentsMargins(12, 12, 12, 12);
    banner->setSpacing(8);
    auto* wifi = new QLabel(m_offlineBanner);
    wifi->setPixmap(Icons::tinted(QStringLiteral("wifi.slash"), 16, orange, devicePixelRatioF()));
    auto* bannerText = new QLabel(QStringLiteral("Sin internet. Queda en cola y se enviará al reconectar."), m_offlineBanner);
    bannerText->setObjectName(QStringLiteral("offlineBannerText"));
    bannerText->setWordWrap(true);
    bannerText->setFont(FiscalSheetStyle::font(TextStyle::callout, true));
    bannerText->setStyleSheet(QStringLiteral("color: %1;").arg(FiscalSheetStyle::css(orange)));
    banner->addWidget(wifi);
    banner->addWidget(bannerText, 1);
    body->addWidget(m_offlineBanner);

    auto* hero = new QVBoxLayout;
    hero->setContentsMargins(0, 6, 0, 6);
    hero->setSpacing(12);
    auto* sign = new PhaseSign(middle);
    // PhaseSign is local to this source file, so the member holds it under a more general type and
    // refresh casts it back. Only a PhaseSign may be stored here.
    m_signCircle = sign;
    hero->addWidget(sign, 0, Qt::AlignHCenter);
    m_message = new QLabel(middle);
    m_message->setObjectName(QStringLiteral("messageLabel"));
    m_message->setFont(FiscalSheetStyle::font(TextStyle::title3, true));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    hero->addWidget(m_message);
    m_invoice = new QLabel(middle);
    m_invoice->setObjectName(QStringLiteral("invoiceLabel"));
    QFont invoiceFont = FiscalSheetStyle::font(TextStyle::title2);
    invoiceFont.setWeight(QFont::Bold);
    m_invoice->setFont(invoiceFont);
    m_invoice->setAlignment(Qt::AlignCenter);
    hero->addWidget(m_invoice);
    m_contact = new QLabel(middle);
    m_contact->setObjectName(QStringLiteral("contactLabel"));
    m_contact->setFont(FiscalSheetStyle::font(TextStyle::subheadline));
    m_contact->setAlignment(Qt::AlignCenter);
    hero->addWidget(m_contact);
    m_pill = new QLabel(middle);
    m_pill->setObjectName(QStringLiteral("phasePill"));
    hero->addWidget(m_pill, 0, Qt::AlignHCenter);
    body->addLayout(hero);

    m_detailCard = new QFrame(middle);
    m_detailCard->setObjectName(QStringLiteral("detailCard"));
    auto* card = new QVBoxLayout(m_detailCard);
    // No vertical margin, because each row brings its own 10 pixels above and below.
    card->setContentsMargins(14, 0, 14, 0);
    card->setSpacing(0);
    // The positions in this list are shared with the label list in refresh: index 2 is the CUFE
    // row in both. Adding or moving a row means changing both lists in the same way.
    const QStringList rowNames{QStringLiteral("detailStatus"), QStringLiteral("detailDocumentNumber"),
                               QStringLiteral("detailCufe"), QStringLiteral("detailError"), QStringLiteral("detailTotal")};
    for (int i = 0; i < rowNames.size(); ++i) {
        // Each row after the first has a divider above it, so five rows get four dividers and the
        // one above row i is stored at index i - 1.
        if (i > 0) {
            QFrame* line = divider(m_detailCard);
            line->setObjectName(QStringLiteral("detailDivider%1").arg(i));
            m_dividers.append(line);
            card->addWidget(line);
        }
        QLabel* value = nullptr;
        // Only the last row, the total, gets the bold value font.
        QWidget* row = detailRow(rowNames.at(i), &value, i == rowNames.size() - 1);
        m_detailRows.append(row);
        m_detailValues.append(value);
        card->addWidget(row);
    }
    body->addWidget(m_detailCard);

    m_queueBlock = new QWidget(middle);
    m_queueBlock->setObjectName(QStringLiteral("queueBlock"));
    auto* block = new QVBoxLayout(m_queueBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("Cola de emisión"), m_queueBlock);
    heading->setFont(FiscalSheetStyle::font(TextStyle::caption, true));
    heading->setObjectName(QStringLiteral("queueHeading"));
    block->addWidget(heading);
    m_queueList = new QListView(m_queueBlock);
    m_queueList->setObjectName(QStringLiteral("queueList"));
    // Rows come from the controller's own model for this block, so the list needs no filtering
    // here.
    m_queueList->setModel(m_controller->queueBlock());
    m_queueList->setItemDelegate(new FiscalQueueDelegate(FiscalQueueDelegate::Style::waitBlock, m_queueList));
    m_queueList->setFrameShape(QFrame::NoFrame);
    m_queueList->setSelectionMode(QAbstractItemView::NoSelection);
    // This list is for display only: it takes no focus, allows no selection and has no click
    // handler. The scroll bars can be off because refresh makes the list as tall as its rows.
    m_queueList->setFocusPolicy(Qt::NoFocus);
    m_queueList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_queueList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_queueList->viewport()->setAutoFillBackground(false);
    block->addWidget(m_queueList);
    body->addWidget(m_queueBlock);
    root->addWidget(middle);

    // Footer.
    m_footer = new QFrame(this);
    m_footer->setObjectName(QStringLiteral("footer"));
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(18, 14, 18, 14);
    footer->setSpacing(10);
    m_continueButton = fiscalButton(QStringLiteral("continueButton"), m_footer);
    m_retryButton = fiscalButton(QStringLiteral("retryButton"), m_footer);
    m_closeButton = fiscalButton(QStringLiteral("closeButton"), m_footer);
    // All three buttons have the same stretch, so when the retry button is hidden the other two
    // share its width equally.
    footer->addWidget(m_continueButton, 1);
    footer->addWidget(m_retryButton, 1);
    footer->addWidget(m_closeButton, 1);
    root->addWidget(m_footer);

    // Continue and close run the same slot; they differ only in title and colours.
    connect(m_continueButton, &QPushButton::clicked, m_controller, &FiscalWaitSheetController::close);
    connect(m_closeButton, &QPushButton::clicked, m_controller, &FiscalWaitSheetController::close);
    connect(m_retryButton, &QPushButton::clicked, m_controller, &FiscalWaitSheetController::retry);
    // A reset can change the number of rows, and with it the block's height and visibility. An
    // update that keeps the same rows sends no reset.
    connect(m_controller->queueBlock(), &QAbstractItemModel::modelReset, this, &FiscalWaitSheet::refresh);

    applyColors();
}

// Creates one label and value pair and hands the value label back through valueLabel, which must
// not be null. The child names are built from objectName, so "detailCufe" gives "detailCufeLabel"
// and "detailCufeValue"; refresh finds the first by that name. It uses m_detailCard as parent, so
// the card must exist before the call.
QWidget* FiscalWaitSheet::detailRow(const QString& objectName, QLabel** valueLabel, bool emphasize)
{
    auto* row = new QWidget(m_detailCard);
    row->setObjectName(objectName);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(12);
    auto* label = new QLabel(row);
    label->setObjectName(objectName + QStringLiteral("Label"));
    label->setProperty("secondary", true);
    auto* value = new QLabel(row);
    value->setObjectName(objectName + QStringLiteral("Value"));
    value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Long values, such as a CUFE or an error text, wrap within the column instead of widening the
    // fixed-width dialog.
    value->setWordWrap(true);
    // Lets the user select a value with the mouse and copy it.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (emphasize) {
        QFont f = FiscalSheetStyle::font(TextStyle::body);
        f.setWeight(QFont::Bold);
        value->setFont(f);
    } else {
        value->setFont(FiscalSheetStyle::font(TextStyle::callout));
    }
    layout->addWidget(label, 0, Qt::AlignTop);
    layout->addWidget(value, 1);
    *valueLabel = value;
    return row;
}

void FiscalWaitSheet::applyColors()
{
    const bool dark = OrbelSurface::isDark(this);
    const QColor secondary = OrbelSurface::secondaryText(dark);
    const QColor border = FiscalSheetStyle::border(dark);
    // The arguments are filled in one pass and a placeholder may repeat: %3, the border colour,
    // serves the card outline, the footer line and the dividers.
    setStyleSheet(QStringLiteral("QDialog#FiscalWaitSheet { background: %1; }"
                                 "QFrame#detailCard { background: %2; border: 1px solid %3; border-radius: 14px; }"
                                 "QFrame#footer { border-top: 1px solid %3; }"
                                 "QLabel[secondary=\"true\"], QLabel#contactLabel, QLabel#queueHeading { color: %4; }"
                                 "QFrame[frameShape=\"4\"] { color: %3; }")
                      .arg(FiscalSheetStyle::css(FiscalSheetStyle::background(dark)),
                           FiscalSheetStyle::css(FiscalSheetStyle::cardFill(dark)), FiscalSheetStyle::css(border),
                           FiscalSheetStyle::css(secondary)));
    QPalette list = m_queueList->palette();
    // A view normally fills its area with the Base colour; making it transparent lets the dialog's
    // background show between and around the rows.
    list.setColor(QPalette::Base, Qt::transparent);
    m_queueList->setPalette(list);
}

// Writes the controller's whole state into the widgets without remembering what was there before.
// Every optional part has its visibility set on each call, so one shown for an earlier document
// does not linger for the next.
void FiscalWaitSheet::refresh()
{
    const bool dark = OrbelSurface::isDark(this);
    const FiscalWaitSheetController* c = m_controller;

    m_title->setText(c->title());
    setWindowTitle(c->title());
    m_badge->setVisible(c->badgeCount() > 0);
    m_badgeCount->setText(QString::number(c->badgeCount()));
    m_offlineBanner->setVisible(c->isOffline());

    const FiscalPhase phase = c->phase();
    // The cast is unchecked and relies on build having stored a PhaseSign in this member. The call
    // also starts or stops the spinner.
    static_cast<PhaseSign*>(m_signCircle)->setPhase(phase, dark);
    m_message->setText(c->message());
    m_invoice->setText(c->invoiceLine());
    m_invoice->setVisible(!c->invoiceLine().isEmpty());
    m_contact->setText(c->contactLine());
    m_contact->setVisible(!c->contactLine().isEmpty());
    FiscalSheetStyle::stylePill(m_pill, c->phaseLabel(), FiscalPhases::tint(phase));

    m_detailCard->setVisible(c->hasDetails());
    const auto rows = c->detailRows();
    // These labels are the keys used to find the controller's rows, so they must match its texts
    // exactly; a label that differs leaves its row hidden. Position in this list, not in the
    // controller's, decides where a row appears.
    const QStringList order{QStringLiteral("Estado"), QStringLiteral("Número fiscal"), QStringLiteral("CUFE"),
                            QStringLiteral("Detalle"), QStringLiteral("Total")};
    for (int i = 0; i < order.size(); ++i) {
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.label == order.at(i); });
        // With only "Estado" and "Total" present, rows 0 and 4 are shown along with the divider at
        // index 3, and the three rows and dividers between them are hidden.
        const bool shown = found != rows.end();
        m_detailRows.at(i)->setVisible(shown);
        if (i > 0)
            m_dividers.at(i - 1)->setVisible(shown);
        if (shown) {
            // The result of findChild is used without a null check, so the "Label" suffix here
            // must stay the same as in detailRow.
            m_detailRows.at(i)->findChild<QLabel*>(m_detailRows.at(i)->objectName() + QStringLiteral("Label"))
                ->setText(found->label);
            m_detailValues.at(i)->setText(found->value);
        }
    }

    const int entries = m_controller->queueBlock()->rowCount();
    m_queueBlock->setVisible(entries > 0);
    // The list cannot scroll, so its height is the sum of its row hints: three rows of 30 pixels
    // give 90. With no rows the block is hidden and the old height does no harm.
    if (entries > 0) {
        int height = 0;
        for (int i = 0; i < entries; ++i)
            height += m_queueList->sizeHintForRow(i);
        m_queueList->setFixedHeight(height);
    }

    // A typed null pointer that tells styleButton to draw no border; only the continue button gets
    // one.
    const QColor* noStroke = nullptr;
    const QColor border = FiscalSheetStyle::border(dark);
    styleButton(m_continueButton, QStringLiteral("Seguir vendiendo"), QStringLiteral("cart"),
                FiscalSheetStyle::cardFill(dark), FiscalSheetStyle::continueInk(dark), &border);
    // Hiding the button lets the layout give its space to the other two; it is still styled below,
    // so it is ready when it appears.
    m_retryButton->setVisible(c->canRetry());
    styleButton(m_retryButton, QStringLiteral("Reintentar"), QStringLiteral("arrow.clockwise"),
                OrbelSurface::accentSoft(), OrbelSurface::accent(), noStroke);
    // The title, symbol and fill all come from the controller's state, so the same button serves
    // both to finish and to hide the sheet while work goes on.
    styleButton(m_closeButton, c->closeTitle(), c->closeSymbol(),
                c->closeIsDone() ? OrbelSurface::accent() : FiscalSheetStyle::hideFill(), Qt::white, noStroke);
}

void FiscalWaitSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs on each showing, after the base class has handled the event.
    m_controller->shown();
}

// Escape and the window's close button arrive here through QDialog::reject. The two closing
// lambdas in the constructor call QDialog::done directly and so pass this method by.
void FiscalWaitSheet::done(int result)
{
    // Closed by Escape or the window frame: the flag drops and the poll loop
    // ends on its next pass.
    if (m_issuer && m_issuer->showWait())
        m_issuer->setShowWait(false);
    QDialog::done(result);
}
