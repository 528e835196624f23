/*
 * Lays out the job sheet page and keeps its widgets in step with a RepairJobDetailController,
 * which holds the state. The constructor builds the toolbar and a scrolling column of cards, then
 * connects two signals: jobChanged rebuilds the contents of the cards, while changed just
 * refreshes texts, visibility, the lightbox and the sheets. Input runs the other way: buttons and
 * cards call the controller, and the page reads the result back when it signals. The sheets follow
 * show flags in the controller, so a sheet opens or goes away during a refresh. The widgets must
 * exist before the first rebuild, which therefore ends the constructor.
 */
#include "RepairJobDetailView.h"

#include "RepairCommentSheet.h"
#include "RepairInvoiceCard.h"
#include "RepairJobCards.h"
#include "RepairJobDetailController.h"
#include "RepairJobPrinter.h"
#include "RepairJobReaders.h"
#include "RepairMediaCard.h"
#include "RepairMediaController.h"
#include "RepairPanicCard.h"
#include "RepairPayButton.h"
#include "RepairSignatureBlock.h"
#include "RepairStatusSheet.h"
#include "repair/RepairSignatureSheet.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/WrapLayout.h"
#include "ui/OrbelSurface.h"
#include "ui/RepairPhotoLightbox.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

using Phase = RepairSyncState::Phase;

QColor rgb(float r, float g, float b)
{
    return QColor::fromRgbF(r, g, b);
}

// The banner under the toolbar: a rounded box in the phase colour.
class SyncBanner : public QWidget
{
public:
    explicit SyncBanner(QWidget* parent)
        : QWidget(parent)
    {
    }
    // The colour is stored for the next paint; update() merely schedules that paint, so several
    // calls in one pass cost one repaint.
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = OrbelSurface::isDark(this);
        QPainterPath path;
        // The half pixel inset puts the middle of the 1 pixel outline on pixel centres: on a
        // banner 100 wide the path runs from 0.5 to 99.5, so the stroke covers 0 to 1 and 99 to
        // 100 and is not clipped at the edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, RepairJobCards::cardFill(dark));
        // The phase colour is a thin tint, 12 percent on dark and 8 percent on light, so the card
        // fill has to go down first to give the banner its base.
        p.fillPath(path, OrbelSurface::withOpacity(m_color, dark ? 0.12 : 0.08));
        p.setPen(QPen(OrbelSurface::withOpacity(m_color, 0.28), 1));
        p.drawPath(path);
    }

private:
    QColor m_color;
};

// Closes a sheet the page no longer shows. Not close(): a dialog's close
// runs reject(), which the sheets use to report a cancel.
void dismiss(QWidget* sheet)
{
    // The hidden sheet lives on until the event loop runs again, because a dismissal can start
    // inside one of the sheet's own callbacks, as with a saved signature. Repeating both calls
    // before the deletion does no harm.
    sheet->hide();
    sheet->deleteLater();
}

// The scale multiplies the inherited point size, so 0.8 turns 10 points into 8. This needs a font
// sized in points, since pointSizeF() is -1 for one sized in pixels. The colour is a palette role
// and so follows a change of theme.
QLabel* secondaryLabel(const QString& text, QWidget* parent, qreal scale)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    label->setFont(f);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

QColor RepairJobDetailView::toolbarBackground(bool dark)
{
    return OrbelSurface::cardBackground(dark);
}

// Takes the phase as an int, which callers cast from the enum. The error case leaves the switch
// for the red at the end, and a number that matches no phase ends there too.
QColor RepairJobDetailView::phaseColor(int phase, bool dark)
{
    switch (Phase(phase)) {
    case Phase::synced: return dark ? QColor(48, 209, 88) : QColor(30, 123, 52);
    case Phase::pending: return dark ? QColor(255, 159, 10) : QColor(178, 92, 0);
    case Phase::error: break;
    }
    return dark ? QColor(255, 69, 58) : QColor(192, 37, 30);
}

RepairJobDetailView::RepairJobDetailView(RepairJobDetailController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("repairJobDetail"));
    // A plain child widget paints no background of its own; with this set it fills itself with the
    // Window colour that applyPalette chooses.
    setAutoFillBackground(true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_toolbar = buildToolbar();
    page->addWidget(m_toolbar);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    page->addWidget(divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("detailScroll"));
    // The canvas takes the width of the viewport, so the cards reflow with the window and the
    // horizontal scroll bar can stay off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* canvas = new QWidget(m_scroll);
    canvas->setObjectName(QStringLiteral("detailCanvas"));
    auto* centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(20, 20, 20, 20);
    auto* columnHost = new QWidget(canvas);
    columnHost->setObjectName(QStringLiteral("detailColumn"));
    // The column grows with the page up to this width and is then centred in the row. A canvas
    // 1400 wide has 1360 left inside its margins, which leaves 90 free on either side of the
    // column.
    columnHost->setMaximumWidth(1180);
    centre->addWidget(columnHost, 1);
    auto* column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // 1. banner, 2. overview, 3. panic, 4. activity.
    m_banner = buildBanner(columnHost);
    column->addWidget(m_banner);
    m_overviewHost = new QWidget(columnHost);
    m_overviewHost->setObjectName(QStringLiteral("overviewHost"));
    // The layout installs itself on the host and belongs to it, so no pointer is kept;
    // rebuildCards gets it back through layout().
    new QVBoxLayout(m_overviewHost);
    m_overviewHost->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_overviewHost);
    if (QWidget* panic = buildPanicCard(columnHost))
        column->addWidget(panic);
    m_activity = new RepairCard(L10n::t(QStringLiteral("rjd.activity")), QStringLiteral("bell.badge.fill"), columnHost);
    m_activity->setObjectName(QStringLiteral("activityCard"));
    column->addWidget(m_activity);
    // 5. customer beside device.
    auto* pairRow = new QHBoxLayout;
    pairRow->setSpacing(14);
    m_customer = new RepairCard(L10n::t(QStringLiteral("rw.miss.customer")), QStringLiteral("person.fill"), columnHost);
    m_customer->setObjectName(QStringLiteral("customerCard"));
    m_device = new RepairCard(L10n::t(QStringLiteral("rjd.device")), QStringLiteral("iphone"), columnHost);
    m_device->setObjectName(QStringLiteral("deviceCard"));
    // Equal stretch gives both cards half the row, and the top alignment lets each keep its own
    // height instead of growing to match the taller one.
    pairRow->addWidget(m_customer, 1, Qt::AlignTop);
    pairRow->addWidget(m_device, 1, Qt::AlignTop);
    column->addLayout(pairRow);
    // 6. to 9.
    m_diagnosis = new RepairCard(L10n::t(QStringLiteral("rjd.diagnosis")), QStringLiteral("stethoscope"), columnHost);
    m_diagnosis->setObjectName(QStringLiteral("diagnosisCard"));
    column->addWidget(m_diagnosis);
    m_checklist = new RepairCard(L10n::t(QStringLiteral("rw.inspection")), QStringLiteral("checklist"), columnHost);
    m_checklist->setObjectName(QStringLiteral("checklistCard"));
    column->addWidget(m_checklist);
    m_additional = new RepairCard(L10n::t(QStringLiteral("rjd.additional")), QStringLiteral("lock.shield"), columnHost);
    m_additional->setObjectName(QStringLiteral("additionalCard"));
    // The signature block is made once and stays in this card for the life of the page. That is
    // why rebuildCards swaps just the grid above it and does not clear the body.
    if (QWidget* signature = buildSignatureBlock(m_additional))
        m_additional->body()->addWidget(signature);
    column->addWidget(m_additional);
    m_parts = new RepairCard(L10n::t(QStringLiteral("rjd.parts")), QStringLiteral("shippingbox.fill"), columnHost);
    m_parts->setObjectName(QStringLiteral("partsCard"));
    column->addWidget(m_parts);
    // 10. linked invoices, 11. photos: shown by the controller's rules.
    m_invoices = RepairJobCards::section(L10n::t(QStringLiteral("rjd.invoices")), QStringLiteral("doc.text.fill"),
                                         buildInvoiceCard(columnHost), columnHost);
    m_invoices->setObjectName(QStringLiteral("invoiceCard"));
    column->addWidget(m_invoices);
    m_media = RepairJobCards::section(L10n::t(QStringLiteral("ph.title")), QStringLiteral("photo.on.rectangle.angled"),
                                      buildMediaCard(columnHost), columnHost);
    m_media->setObjectName(QStringLiteral("mediaCard"));
    column->addWidget(m_media);
    // Takes up spare height, so that a short job keeps its cards together at the top.
    column->addStretch(1);
    m_scroll->setWidget(canvas);
    page->addWidget(m_scroll, 1);

    // Must exist before the first rebuildCards, which gives it its photos and then compares its
    // index with the controller's.
    m_lightbox = new RepairPhotoLightbox(this);
    connect(m_lightbox, &RepairPhotoLightbox::indexChanged, this,
            [this](std::optional<int> index) { m_controller.setPreviewPhotoIndex(index); });

    // Qt calls slots in the order they were connected. The panic, invoice, media and signature
    // parts connected to jobChanged while they were being built, so they already hold the new job
    // when rebuildCards runs.
    connect(&m_controller, &RepairJobDetailController::jobChanged, this, &RepairJobDetailView::rebuildCards);
    connect(&m_controller, &RepairJobDetailController::changed, this, &RepairJobDetailView::refresh);
    // Runs before rebuildCards so that the page's colours are in place when the cards are made.
    applyPalette();
    rebuildCards();
}

// The sheets are created with window() rather than this page, so a page inside a larger window
// cannot count on Qt deleting them along with its children.
RepairJobDetailView::~RepairJobDetailView()
{
    // The sheets are windows of their own: they go with the page.
    for (QWidget* sheet : {static_cast<QWidget*>(m_statusSheet.data()), static_cast<QWidget*>(m_commentSheet.data()),
                           static_cast<QWidget*>(m_signatureSheet.data())}) {
        if (sheet)
            sheet->deleteLater();
    }
}

// Null while there is no such sheet. After a dismissal it still returns the hidden sheet until the
// event loop has deleted it; the two getters below behave the same way.
RepairActionSheet* RepairJobDetailView::statusSheet() const
{
    return m_statusSheet;
}

RepairActionSheet* RepairJobDetailView::commentSheet() const
{
    return m_commentSheet;
}

RepairSignatureSheet* RepairJobDetailView::signatureSheet() const
{
    return m_signatureSheet;
}

QWidget* RepairJobDetailView::buildToolbar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("detailToolbar"));
    bar->setAutoFillBackground(true);
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(14, 14, 14, 14);
    rows->setSpacing(10);

    auto* title = new QHBoxLayout;
    title->setSpacing(10);
    auto* tile = new QLabel(bar);
    tile->setObjectName(QStringLiteral("detailIconTile"));
    tile->setFixedSize(38, 38);
    tile->setAlignment(Qt::AlignCenter);
    const QColor soft = OrbelSurface::accentSoft();
    // The first three channels are whole numbers from 0 to 255, while the alpha goes in as a
    // fraction from 0 to 1.
    tile->setStyleSheet(QStringLiteral("QLabel{background:rgba(%1,%2,%3,%4);border-radius:10px;}")
                            .arg(soft.red())
                            .arg(soft.green())
                            .arg(soft.blue())
                            .arg(soft.alphaF()));
    title->addWidget(tile);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(secondaryLabel(L10n::t(QStringLiteral("rjd.sheet")), bar, 0.8));
    m_number = new QLabel(bar);
    m_number->setObjectName(QStringLiteral("detailNumber"));
    QFont head = m_number->font();
    head.setBold(true);
    head.setPointSizeF(head.pointSizeF() * 1.1);
    m_number->setFont(head);
    names->addWidget(m_number);
    title->addLayout(names);
    m_status = new QLabel(bar);
    m_status->setObjectName(QStringLiteral("detailStatusBadge"));
    QFont badge = m_status->font();
    badge.setBold(true);
    badge.setPointSizeF(badge.pointSizeF() * 0.85);
    m_status->setFont(badge);
    title->addWidget(m_status);
    title->addSpacing(8);
    title->addStretch(1);
    m_error = new QLabel(bar);
    m_error->setObjectName(QStringLiteral("detailError"));
    m_error->setStyleSheet(QStringLiteral("QLabel{color:rgb(200,35,45);}"));
    QFont small = m_error->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_error->setFont(small);
    title->addWidget(m_error);
    rows->addLayout(title);

    // Each action at its whole word's width; a row too narrow for all of
    // them goes on to a second line rather than cut their words.
    auto* buttons = new WrapLayout(8);
    // Makes one toolbar button and returns it, so that refreshToolbar can later enable, hide or
    // rename it through a member. The object name is what a lookup finds it by. Capturing by
    // reference is fine because the lambda is used solely within this function.
    const auto add = [&](const QString& label, const QString& icon, const QColor& color, const char* name,
                         std::function<void()> action) {
        RepairPayButton* b = repairPayButton(label, icon, repairUnderWhite(color), true, std::move(action), bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedHeight(40);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        QFont f = b->font();
        f.setPixelSize(11);
        b->setFont(f);
        buttons->addWidget(b);
        return b;
    };
    m_edit = add(L10n::t(QStringLiteral("common.edit")), QStringLiteral("pencil"), rgb(0.34f, 0.32f, 0.88f), "detailEdit",
                 [this] { m_controller.edit(); });
    m_viewInvoice = add(L10n::t(QStringLiteral("rjd.viewInvoice")), QStringLiteral("doc.text.magnifyingglass"), rgb(0.45f, 0.28f, 0.78f),
                        "detailViewInvoice", [this] { m_controller.openFirstInvoice(); });
    m_newInvoice = add(L10n::t(QStringLiteral("rjd.newInvoice")), QStringLiteral("doc.badge.plus"), rgb(0.15f, 0.58f, 0.32f),
                       "detailNewInvoice", [this] { m_controller.newInvoice(); });
    m_statusButton = add(L10n::t(QStringLiteral("rw.miss.status")), QStringLiteral("arrow.triangle.2.circlepath"), rgb(0.38f, 0.34f, 0.88f),
                         "detailStatus", [this] { m_controller.openStatus(); });
    m_comment = add(L10n::t(QStringLiteral("rjd.comment")), QStringLiteral("text.bubble.fill"), rgb(0.0f, 0.48f, 0.86f), "detailComment",
                    [this] { m_controller.openComment(); });
    m_signature = add(L10n::t(QStringLiteral("rjd.signature")), QStringLiteral("signature"), rgb(0.58f, 0.30f, 0.76f), "detailSignature",
                      [this] { m_controller.openSignature(); });
    // Printing is run by the page itself, while the other six actions go to the controller. It is
    // also not tied to a server id, so a job that has not been sent yet can be printed.
    m_print = add(L10n::t(QStringLiteral("common.print")), QStringLiteral("printer.fill"), rgb(0.0f, 0.52f, 0.48f), "detailPrint",
                  [this] { printJob(); });
    rows->addLayout(buttons);
    return bar;
}

QWidget* RepairJobDetailView::buildBanner(QWidget* parent)
{
    auto* banner = new SyncBanner(parent);
    banner->setObjectName(QStringLiteral("syncBanner"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(13, 13, 13, 13);
    row->setSpacing(12);
    m_bannerIcon = new QLabel(banner);
    m_bannerIcon->setFixedSize(24, 24);
    row->addWidget(m_bannerIcon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_bannerTitle = new QLabel(banner);
    m_bannerTitle->setObjectName(QStringLiteral("bannerTitle"));
    QFont bold = m_bannerTitle->font();
    bold.setBold(true);
    m_bannerTitle->setFont(bold);
    texts->addWidget(m_bannerTitle);
    m_bannerReason = secondaryLabel(QString(), banner, 0.85);
    m_bannerReason->setObjectName(QStringLiteral("bannerReason"));
    m_bannerReason->setWordWrap(true);
    // Lets the user select the reason with the mouse and copy it, for example to pass on an error
    // text.
    m_bannerReason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(m_bannerReason);
    m_bannerAttempts = secondaryLabel(QString(), banner, 0.8);
    m_bannerAttempts->setObjectName(QStringLiteral("bannerAttempts"));
    texts->addWidget(m_bannerAttempts);
    row->addLayout(texts, 1);
    // The label, symbol and colour given here last until the first refreshBanner, which sets all
    // three from the sync state and the connection.
    m_retry = repairPayButton(L10n::t(QStringLiteral("sync.retry")), QStringLiteral("arrow.clockwise"), phaseColor(1, false), true,
                              [this] { m_controller.retrySync(); }, banner);
    m_retry->setObjectName(QStringLiteral("bannerRetry"));
    row->addWidget(m_retry);
    return banner;
}

// ---- places for the cards built apart from the page ----------------------------

QWidget* RepairJobDetailView::buildPanicCard(QWidget* parent)
{
    auto* card = new RepairPanicCard(m_controller.session(), m_controller.nav(), parent);
    RepairCard* frame = RepairJobCards::section(L10n::t(QStringLiteral("rjd.panic")), QStringLiteral("waveform.path.ecg"), card, parent);
    frame->setObjectName(QStringLiteral("panicCard"));
    // The starting visibility is read directly, because a signal sent before the connection below
    // would have been missed; later changes arrive through visibilityWanted.
    frame->setVisible(card->shouldShow());
    connect(card, &RepairPanicCard::visibilityWanted, frame, &QWidget::setVisible);
    connect(card, &RepairPanicCard::errorOccurred, this, [this](const QString& message) { m_controller.setError(message); });
    // Its own load follows another job id; the page hands it every new value.
    connect(&m_controller, &RepairJobDetailController::jobChanged, card, [this, card] { card->setJob(m_controller.job()); });
    // Comes after the connections so that what the card emits for its first job is heard. An error
    // raised this early is kept by the controller and shown by the refresh that ends the
    // constructor.
    card->setJob(m_controller.job());
    return frame;
}

QWidget* RepairJobDetailView::buildInvoiceCard(QWidget* parent)
{
    auto* card = new RepairInvoiceCard(m_controller.nav(), parent);
    card->setJob(m_controller.job());
    connect(&m_controller, &RepairJobDetailController::jobChanged, card, [this, card] { card->setJob(m_controller.job()); });
    // An unsent sale queued or acknowledged shows or hides the frame (once
    // the page is built: the first answer comes before the frame exists).
    connect(card, &RepairInvoiceCard::visibilityWanted, this, [this] {
        if (m_invoices)
            refresh();
    });
    return card;
}

QWidget* RepairJobDetailView::buildMediaCard(QWidget* parent)
{
    auto* card = new RepairMediaCard(m_controller.session(), parent);
    connect(&m_controller, &RepairJobDetailController::jobChanged, card, [this, card] { card->setJob(m_controller.job()); });
    // The card does not open the photo itself: the index goes to the controller, and refresh
    // passes it on to the lightbox.
    connect(card, &RepairMediaCard::previewRequested, this, [this](int index) { m_controller.setPreviewPhotoIndex(index); });
    // The changed record takes the long way round: the controller reports it, the hub stores it
    // and sets the job again, and the resulting jobChanged gives this card its new value.
    connect(card, &RepairMediaCard::jobChanged, this, [this](const QJsonObject& record) { m_controller.applyChange(record); });
    connect(card, &RepairMediaCard::errorOccurred, this, [this](const QString& message) { m_controller.setError(message); });
    card->setJob(m_controller.job());
    return card;
}

QWidget* RepairJobDetailView::buildSignatureBlock(QWidget* parent)
{
    auto* block = new RepairSignatureBlock(m_controller.session(), parent);
    connect(&m_controller, &RepairJobDetailController::jobChanged, block, [this, block] { block->setJob(m_controller.job()); });
    // Ends in the same controller call as the toolbar's signature button, so both ways open one
    // and the same sheet.
    connect(block, &RepairSignatureBlock::signRequested, this, [this] { m_controller.openSignature(); });
    connect(block, &RepairSignatureBlock::jobChanged, this, [this](const QJsonObject& record) { m_controller.applyChange(record); });
    connect(block, &RepairSignatureBlock::errorOccurred, this, [this](const QString& message) { m_controller.setError(message); });
    block->setJob(m_controller.job());
    return block;
}

void RepairJobDetailView::printJob()
{
    // The printer is made on the first print and reused, which also keeps its signals from being
    // connected twice.
    if (!m_printer) {
        m_printer = new RepairJobPrinter(m_controller.session(), this);
        connect(m_printer, &RepairJobPrinter::printingChanged, this, [this](bool printing) { m_controller.setPrinting(printing); });
        connect(m_printer, &RepairJobPrinter::errorChanged, this, [this](const QString& message) {
            // The printer reports a cleared error as an empty text, while the controller expects
            // no value at all for that.
            m_controller.setError(message.isEmpty() ? std::nullopt : std::optional<QString>(message));
        });
        connect(m_printer, &RepairJobPrinter::noticeChanged, this, [this](const QString& message) {
            // The notice lives in the page and not in the controller, so no changed() follows and
            // the toolbar has to be refreshed by hand.
            m_printNotice = message;
            refreshToolbar();
        });
    }
    // The printer does not listen to jobChanged; it is handed the job shown at the moment of each
    // print.
    m_printer->setJob(m_controller.job());
    m_printer->printJob();
}

// ---- refresh ------------------------------------------------------------------

void RepairJobDetailView::rebuildCards()
{
    const RepairJob& job = m_controller.job();
    auto* overviewLayout = m_overviewHost->layout();
    RepairJobCards::discard(overviewLayout);
    overviewLayout->addWidget(RepairJobCards::overview(job, m_overviewHost));

    const QList<QJsonObject> entries = RepairJobReaders::activities(job.raw);
    m_activity->clearBody();
    m_activity->body()->addWidget(RepairJobCards::activityRows(entries, m_activity));
    // The first marker in the text takes the number of entries and the second a fixed 10, so three
    // entries give 3 and 10. With no entries the corner stays empty.
    m_activity->setTrailing(entries.isEmpty() ? QString() : L10n::t(QStringLiteral("rjd.activityOf")).arg(entries.size()).arg(10));
    const bool dark = OrbelSurface::isDark(this);
    // The border is accented when there is activity. The colour is worked out here for the current
    // theme, so a palette change has to rebuild the cards.
    m_activity->setBorder(entries.isEmpty() ? RepairJobCards::cardBorder(dark) : OrbelSurface::withOpacity(OrbelSurface::accent(), 0.45),
                          1.4);

    // The new content is passed in as an argument, so it is already built when clearBody empties
    // the card, and it joins the body afterwards. The frame itself stays, and with it its title
    // and place in the column.
    const auto fill = [](RepairCard* card, QWidget* content) {
        card->clearBody();
        content->setParent(card);
        card->body()->addWidget(content);
    };
    fill(m_customer, RepairJobCards::customerCard(job, m_customer));
    fill(m_device, RepairJobCards::deviceCard(job, m_device));
    fill(m_diagnosis, RepairJobCards::diagnosisCard(job, m_diagnosis));
    // Unlike the fixed card titles, this one depends on the job and has to be set again with each
    // new value.
    m_checklist->setTitle(m_controller.checklistTitle());
    fill(m_checklist, RepairJobCards::checklistCard(job, m_checklist));
    // The old grid is taken out alone because the signature block shares this body. Removing its
    // parent drops it from the layout at once, while the deletion waits for the event loop.
    if (m_additionalGrid) {
        m_additionalGrid->hide();
        m_additionalGrid->setParent(nullptr);
        m_additionalGrid->deleteLater();
    }
    m_additionalGrid = RepairJobCards::additionalGrid(job, m_additional);
    // Position 0 keeps the grid above the signature block, which has been in the body since
    // construction.
    m_additional->body()->insertWidget(0, m_additionalGrid);
    fill(m_parts, RepairJobCards::partsCard(job, m_parts));
    // Only web addresses reach the lightbox: it opens local files.
    m_lightbox->setSources(RepairMediaController::mediaSources(job.raw), RepairMediaController::mediaTitles(job.raw));
    refresh();
}

void RepairJobDetailView::refresh()
{
    refreshToolbar();
    refreshBanner();
    m_parts->setVisible(m_controller.showsPartsCard());
    m_invoices->setVisible(m_controller.showsInvoiceCard());
    m_media->setVisible(m_controller.showsMediaCard());
    // The index is passed on just when the two differ. When the user pages through the photos, the
    // lightbox has already told the controller, so both agree and the value is not sent back.
    if (m_lightbox->index() != m_controller.previewPhotoIndex()) {
        m_lightbox->setIndex(m_controller.previewPhotoIndex());
        m_lightbox->raise();
    }
    refreshSheets();
}

void RepairJobDetailView::refreshToolbar()
{
    const RepairJob& job = m_controller.job();
    m_number->setText(job.number);
    m_status->setText(job.status);
    // An error comes first; else where a printed PDF went, in the page's ink.
    const QString error = m_controller.error().value_or(QString());
    // A print notice stays stored while an error covers it, and shows again once the error is
    // cleared.
    const QString shown = error.isEmpty() ? m_printNotice : error;
    m_error->setText(shown);
    m_error->setToolTip(shown);
    // With an empty style sheet the label falls back to the palette's text colour, so a notice
    // does not look like an error.
    m_error->setStyleSheet(error.isEmpty() ? QString() : QStringLiteral("QLabel{color:rgb(200,35,45);}"));
    m_error->setVisible(!shown.isEmpty());
    // These five actions need a server id: an id of 0 or -5 leaves them disabled, and 1 enables
    // them. The invoice button below is hidden instead when it does not apply.
    const bool bound = m_controller.idBound();
    for (RepairPayButton* b : {m_edit, m_newInvoice, m_statusButton, m_comment, m_signature})
        b->setEnabled(bound);
    m_viewInvoice->setVisible(m_controller.showsViewInvoice());
    m_print->setText(m_controller.printTitle());
    // Stays disabled until the printer reports that it has finished, so the button cannot start a
    // second print over a running one.
    m_print->setEnabled(!m_controller.printing());
}

void RepairJobDetailView::refreshBanner()
{
    // Read once for the whole pass, so that colour, symbol, title and retry button describe the
    // same state.
    const RepairSyncState state = m_controller.syncState();
    const bool dark = OrbelSurface::isDark(this);
    const QColor color = phaseColor(int(state.phase), dark);
    // The cast relies on buildBanner making a SyncBanner; another widget type there would have to
    // change this line as well.
    static_cast<SyncBanner*>(m_banner)->setColor(color);
    m_bannerIcon->setPixmap(Icons::tinted(RepairJobDetailController::phaseSymbol(state.phase), 22, color, devicePixelRatioF()));
    m_bannerTitle->setText(RepairJobDetailController::phaseTitle(state.phase));
    const QString reason = m_controller.bannerReason();
    m_bannerReason->setText(reason);
    // A hidden label takes no room in the layout, so a state without a reason leaves no gap under
    // the title.
    m_bannerReason->setVisible(!reason.isEmpty());
    const QString attempts = m_controller.bannerAttempts();
    m_bannerAttempts->setText(attempts);
    m_bannerAttempts->setVisible(!attempts.isEmpty());
    // Shown for a pending or failed job. Without a connection it stays visible but disabled, and
    // its text and symbol then say that the device is offline.
    m_retry->setVisible(state.phase != Phase::synced);
    const bool online = m_controller.isOnline();
    m_retry->setText(online ? L10n::t(QStringLiteral("sync.retry")) : L10n::t(QStringLiteral("rjd.offline")));
    m_retry->setSymbol(online ? QStringLiteral("arrow.clockwise") : QStringLiteral("wifi.slash"));
    m_retry->setColor(repairUnderWhite(color));
    m_retry->setEnabled(online);
}

void RepairJobDetailView::refreshSheets()
{
    // Compares the flag with the sheet that exists, which makes it harmless to run on every
    // refresh: a flag without a sheet opens one, a sheet without a flag is dismissed, and when
    // they agree nothing happens. open() returns at once, so the refresh carries on while the
    // sheet is up.
    if (m_controller.showStatus() && !m_statusSheet) {
        m_statusSheet = new RepairStatusSheet(m_controller, window());
        m_statusSheet->open();
    } else if (!m_controller.showStatus() && m_statusSheet) {
        dismiss(m_statusSheet);
    }
    if (m_controller.showComment() && !m_commentSheet) {
        m_commentSheet = new RepairCommentSheet(m_controller, window());
        m_commentSheet->open();
    } else if (!m_controller.showComment() && m_commentSheet) {
        dismiss(m_commentSheet);
    }
    if (m_controller.showSignature() && !m_signatureSheet) {
        // The callback is stored in the sheet, which may outlive the controller; the guarded
        // pointer turns null in that case and the callback does nothing.
        QPointer<RepairJobDetailController> controller(&m_controller);
        m_signatureSheet = new RepairSignatureSheet(
            m_controller.job(),
            [controller](const QJsonObject& raw) {
                if (!controller)
                    return;
                // The job is applied while the flag is still set, so a refresh it causes leaves
                // the sheet alone; clearing the flag afterwards is what dismisses it.
                controller->applyChange(raw);
                controller->setShowSignature(false);
            },
            m_controller.session(), window());
        m_signatureSheet->setAttribute(Qt::WA_DeleteOnClose);
        // Covers a sheet the user closes or cancels. If the flag stayed set, the next refresh
        // after its deletion would open the sheet again.
        connect(m_signatureSheet, &QDialog::finished, this, [this] { m_controller.setShowSignature(false); });
        m_signatureSheet->open();
    } else if (!m_controller.showSignature() && m_signatureSheet) {
        dismiss(m_signatureSheet);
    }
}

void RepairJobDetailView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Skips a palette change that arrives while m_activity is still null. The cards are rebuilt
    // because their contents carry colours and pixmaps made for the previous theme.
    if (event->type() == QEvent::PaletteChange && m_activity) {
        applyPalette();
        rebuildCards();
    }
}

void RepairJobDetailView::applyPalette()
{
    const bool dark = OrbelSurface::isDark(this);
    QPalette p = palette();
    p.setColor(QPalette::Window, OrbelSurface::pageBackground(dark));
    // Setting new colours raises a PaletteChange in turn, so changeEvent can call this method
    // again from here. The second pass sets the same palette, which raises no event, and the
    // nesting ends.
    setPalette(p);
    QPalette bar = m_toolbar->palette();
    bar.setColor(QPalette::Window, toolbarBackground(dark));
    m_toolbar->setPalette(bar);
    if (auto* tile = m_toolbar->findChild<QLabel*>(QStringLiteral("detailIconTile")))
        tile->setPixmap(Icons::tinted(QStringLiteral("wrench.and.screwdriver.fill"), 20,
                                      dark ? OrbelSurface::accent().lighter(170) : OrbelSurface::accent(), devicePixelRatioF()));
    m_scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea turns on background filling for the widget it is given, so this must come after
    // setWidget; with it off, the page's own colour shows through behind the cards.
    if (QWidget* canvas = m_scroll->widget())
        canvas->setAutoFillBackground(false);
    const QColor accent = OrbelSurface::accent();
    const QColor soft = OrbelSurface::accentSoft();
    // The text is the accent moved away from the background: lighter on dark, darker on light,
    // where darker(130) takes a brightness of 200 down to about 153. A style sheet holds fixed
    // colours, so it is written anew for each theme.
    m_status->setStyleSheet(QStringLiteral("QLabel{color:%1;background:rgba(%2,%3,%4,%5);border-radius:10px;padding:5px 9px;}")
                                .arg(dark ? accent.lighter(165).name() : accent.darker(130).name())
                                .arg(soft.red())
                                .arg(soft.green())
                                .arg(soft.blue())
                                .arg(soft.alphaF()));
}
