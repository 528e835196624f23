#include "ReportsHubView.h"

#include "core/DisplayFormat.h"

#include "ReportCatalogModel.h"
#include "ReportDashboards.h"
#include "ReportSurface.h"
#include "ReportVisuals.h"
#include "ReportsController.h"
#include "backend/AuthSession.h"
#include "ui/AppAppearance.h"
#include "ui/AppNav.h"
#include "ui/ElidedLabel.h"
#include "ui/Contrast.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelCalendarField.h"
#include "ui/OrbelLineEdit.h"
#include "ui/OrbelSurface.h"
#include "ui/StyleColour.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QImage>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include <QCoro/QCoroSignal>

namespace {

QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

// A busy indicator: a segment gliding to and fro along a thin track, while
// shown. Plainly painted: the style's busy bar draws its first frames from
// gradients it has yet to make, tens of milliseconds the moment a load
// begins.
class BusyBar : public QWidget
{
public:
    BusyBar(int size, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("reportBusy"));
        setFixedSize(size * 3, size / 2 + 2);
        m_frames.setInterval(33);
        connect(&m_frames, &QTimer::timeout, this, [this] {
            m_phase = (m_phase + 1) % kSteps;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_frames.start(); }
    void hideEvent(QHideEvent*) override { m_frames.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track(rect());
        const double radius = track.height() / 2;
        painter.setBrush(QColor(127, 127, 127, 50));
        painter.drawRoundedRect(track, radius, radius);
        // To and fro: a triangle wave over the steps.
        const double along = double(m_phase < kSteps / 2 ? m_phase : kSteps - m_phase) / (kSteps / 2);
        const double length = track.width() * 0.35;
        QRectF segment(track.left() + along * (track.width() - length), track.top(), length, track.height());
        if (layoutDirection() == Qt::RightToLeft)
            segment.moveRight(track.right() - (segment.left() - track.left()));
        painter.setBrush(OrbelSurface::accent());
        painter.drawRoundedRect(segment, radius, radius);
    }

private:
    static constexpr int kSteps = 60; // two seconds there and back
    QTimer m_frames;
    int m_phase = 0;
};

QWidget* spinner(QWidget* parent, int size)
{
    return new BusyBar(size, parent);
}

// The catalogue's rows: the report's symbol and title, inset by 8 px and
// 14 px inside a rounded row that takes the soft accent while selected.
class CatalogDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setColors(const QColor& ink, const QColor& selected)
    {
        m_ink = ink;
        m_selected = selected;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_Selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(m_selected);
            painter->drawRoundedRect(QRectF(option.rect), 8, 8);
        }
        const QRect box = option.rect.adjusted(14, 8, -12, -8);
        const QRect glyph(box.left(), box.center().y() - kIcon / 2 + 1, kIcon, kIcon);
        const QIcon symbol = index.data(Qt::DecorationRole).value<QIcon>();
        symbol.paint(painter, QStyle::visualRect(option.direction, option.rect, glyph));
        const QRect words(glyph.right() + 1 + kGap, box.top(), box.right() - glyph.right() - kGap, box.height());
        const QFont font = fontOf(option, index);
        painter->setFont(font);
        painter->setPen(m_ink);
        const QString title = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                             words.width());
        painter->drawText(QStyle::visualRect(option.direction, option.rect, words),
                          int(QStyle::visualAlignment(option.direction, Qt::AlignLeft | Qt::AlignVCenter)), title);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics metrics(fontOf(option, index));
        return QSize(14 + kIcon + kGap + metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 12,
                     std::max(metrics.height(), kIcon) + 16 + 2);
    }

private:
    static constexpr int kIcon = 16;
    static constexpr int kGap = 7;
    static QFont fontOf(const QStyleOptionViewItem& option, const QModelIndex& index)
    {
        const QVariant font = index.data(Qt::FontRole);
        return font.isValid() ? font.value<QFont>() : option.font;
    }
    QColor m_ink;
    QColor m_selected;
};

// The first paint of a text in a new size rasterizes its glyphs, a few
// milliseconds a size; a report writes in a dozen. Drawn once, a size a
// turn (a timer's: a queued call would run them all in one go), when the
// hub first shows, they are cached before a report comes.
void warmGlyphs(QObject* context)
{
    static bool warmed = false;
    if (warmed)
        return;
    warmed = true;
    auto* timer = new QTimer(context);
    timer->setObjectName(QStringLiteral("reportGlyphWarmup"));
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fonts = ReportDashboards::fontsInUse()]() mutable {
        if (fonts.isEmpty()) {
            timer->deleteLater();
            timer->stop();
            return;
        }
        static const QString sample = QStringLiteral(
            "0123456789 $\u20ac.,:;-\u2212+%\u00b7()/ abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ "
            "\u00e1\u00e9\u00ed\u00f3\u00fa\u00f1\u00fc\u00c1\u00c9\u00cd\u00d3\u00da\u00d1\u00dc\u00bf\u00a1\u2014\u2026");
        QImage scratch(16, 16, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scratch);
        painter.setFont(fonts.takeFirst());
        painter.drawText(0, 12, sample);
    });
    timer->start();
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

ReportsHubView::ReportsHubView(AuthSession& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_vm(new ReportsController(this))
    , m_catalog(new ReportCatalogModel(this))
    , m_stage(new QTimer(this))
{
    // A timer rather than a queued call: input and painting get their turn first.
    m_stage->setSingleShot(true);
    m_stage->setInterval(0);
    connect(m_stage, &QTimer::timeout, this, &ReportsHubView::buildNextPart);
    setObjectName(QStringLiteral("reportsHub"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // ---- sidebar ----
    // No style sheet on the hub: it would make every widget of every report
    // a style-sheet widget, slow to polish and to paint. Backgrounds are
    // painted surfaces; only the list and the button carry sheets of their own.
    m_sidebar = new ReportSurface(this);
    m_sidebar->setObjectName(QStringLiteral("reportSidebar"));
    m_sidebar->setFixedWidth(292);
    auto* side = new QVBoxLayout(m_sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    m_sidebarHeader = new ReportSurface(m_sidebar);
    m_sidebarHeader->setObjectName(QStringLiteral("reportSidebarHeader"));
    auto* sideHead = new QHBoxLayout(m_sidebarHeader);
    sideHead->setContentsMargins(14, 14, 14, 14);
    m_catalogTitle = new QLabel(m_sidebarHeader);
    m_catalogTitle->setObjectName(QStringLiteral("reportCatalogTitle"));
    QFont headline = m_catalogTitle->font();
    headline.setPointSizeF(11);
    headline.setWeight(QFont::DemiBold);
    m_catalogTitle->setFont(headline);
    sideHead->addWidget(m_catalogTitle);
    sideHead->addStretch();
    m_catalogRefresh = new QToolButton(m_sidebarHeader);
    m_catalogRefresh->setObjectName(QStringLiteral("reportCatalogRefresh"));
    m_catalogRefresh->setAutoRaise(true);
    m_catalogRefresh->setIcon(Icons::icon(QStringLiteral("arrow.clockwise")));
    sideHead->addWidget(m_catalogRefresh);
    side->addWidget(m_sidebarHeader);
    m_sidebarStack = new QStackedWidget(m_sidebar);
    auto* listPage = new QWidget(m_sidebarStack);
    auto* listInset = new QVBoxLayout(listPage);
    listInset->setContentsMargins(10, 10, 10, 10);
    m_catalogKept = new QLabel(listPage);
    m_catalogKept->setObjectName(QStringLiteral("reportCatalogKept"));
    m_catalogKept->setWordWrap(true);
    m_catalogKept->setTextFormat(Qt::PlainText);
    m_catalogKept->hide();
    listInset->addWidget(m_catalogKept);
    m_list = new QListView(listPage);
    listInset->addWidget(m_list);
    m_catalogRows = new CatalogDelegate(m_list);
    m_list->setItemDelegate(m_catalogRows);
    // The sidebar's fill shows through.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setObjectName(QStringLiteral("reportCatalog"));
    m_list->setModel(m_catalog);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(16, 16));
    m_list->setSpacing(2);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_sidebarStack->addWidget(listPage);
    auto* errorPage = new QWidget(m_sidebarStack);
    auto* errorColumn = new QVBoxLayout(errorPage);
    errorColumn->setContentsMargins(16, 16, 16, 16);
    errorColumn->setSpacing(6);
    // What went wrong in the program's words, then the server's or the
    // connection's own reason.
    auto* failed = new QLabel(L10n::t(QStringLiteral("rpt.catalogFailed")), errorPage);
    failed->setObjectName(QStringLiteral("reportCatalogFailed"));
    failed->setWordWrap(true);
    QFont failedFont = failed->font();
    failedFont.setWeight(QFont::DemiBold);
    failed->setFont(failedFont);
    errorColumn->addWidget(failed);
    m_catalogError = new QLabel(errorPage);
    m_catalogError->setObjectName(QStringLiteral("reportCatalogError"));
    m_catalogError->setWordWrap(true);
    errorColumn->addWidget(m_catalogError);
    errorColumn->addStretch();
    m_sidebarStack->addWidget(errorPage);
    // Until the first catalogue comes the list would stand blank.
    auto* loadingPage = new QWidget(m_sidebarStack);
    auto* catalogLoadingColumn = new QVBoxLayout(loadingPage);
    catalogLoadingColumn->setContentsMargins(16, 16, 16, 16);
    auto* catalogLoadingRow = new QHBoxLayout();
    catalogLoadingRow->setSpacing(8);
    catalogLoadingRow->addWidget(spinner(loadingPage, 12), 0, Qt::AlignVCenter);
    auto* loadingText = new QLabel(L10n::t(QStringLiteral("rpt.loadingCatalog")), loadingPage);
    loadingText->setObjectName(QStringLiteral("reportCatalogLoading"));
    loadingText->setWordWrap(true);
    catalogLoadingRow->addWidget(loadingText, 1, Qt::AlignVCenter);
    catalogLoadingColumn->addLayout(catalogLoadingRow);
    catalogLoadingColumn->addStretch();
    m_sidebarStack->addWidget(loadingPage);
    side->addWidget(m_sidebarStack, 1);
    row->addWidget(m_sidebar);

    m_divider = new ReportSurface(this);
    m_divider->setObjectName(QStringLiteral("reportDivider"));
    m_divider->setFixedWidth(1);
    row->addWidget(m_divider);

    // ---- detail ----
    auto* detail = new QWidget(this);
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_detailHeader = new ReportSurface(detail);
    m_detailHeader->setObjectName(QStringLiteral("reportDetailHeader"));
    auto* head = new QHBoxLayout(m_detailHeader);
    head->setContentsMargins(14, 14, 14, 14);
    head->setSpacing(10);
    // A long name ends in "…" rather than being cut by the dates beside it.
    m_title = new ElidedLabel(QString(), m_detailHeader);
    m_title->setObjectName(QStringLiteral("reportTitle"));
    QFont title = m_title->font();
    title.setPointSizeF(14);
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);
    head->addWidget(m_title, 1);
    // The dates are as wide as they need in any language, never cut; the
    // title gives way to them.
    m_fromField = new OrbelCalendarField(L10n::t(QStringLiteral("rpt.from")), m_vm->from(), false, m_detailHeader);
    m_fromField->setObjectName(QStringLiteral("reportFrom"));
    m_toField = new OrbelCalendarField(L10n::t(QStringLiteral("rpt.to")), m_vm->to(), false, m_detailHeader);
    m_toField->setObjectName(QStringLiteral("reportTo"));
    for (OrbelCalendarField* field : {m_fromField, m_toField}) {
        field->setCompact(true);
        field->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        head->addWidget(field, 0, Qt::AlignBottom);
    }
    m_refresh = new QPushButton(m_detailHeader);
    m_refresh->setObjectName(QStringLiteral("reportRefresh"));
    // Level with the date fields beside it.
    m_refresh->setFixedHeight(OrbelLineEdit::fieldHeight());
    m_refresh->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    head->addWidget(m_refresh, 0, Qt::AlignBottom);
    column->addWidget(m_detailHeader);

    m_progressBanner = new ReportSurface(detail);
    m_progressBanner->setObjectName(QStringLiteral("reportProgressBanner"));
    auto* progress = new QHBoxLayout(m_progressBanner);
    progress->setContentsMargins(16, 8, 16, 8);
    progress->setSpacing(10);
    progress->addWidget(spinner(m_progressBanner, 12));
    auto* progressTexts = new QVBoxLayout();
    progressTexts->setSpacing(1);
    auto* updating = new QLabel(L10n::t(QStringLiteral("rpt.updating")), m_progressBanner);
    QFont caption = updating->font();
    caption.setPointSizeF(9);
    caption.setWeight(QFont::DemiBold);
    updating->setFont(caption);
    progressTexts->addWidget(updating);
    auto* kept = new QLabel(L10n::t(QStringLiteral("rpt.keptData")), m_progressBanner);
    kept->setObjectName(QStringLiteral("reportSecondary"));
    QFont caption2 = kept->font();
    caption2.setPointSizeF(8);
    kept->setFont(caption2);
    progressTexts->addWidget(kept);
    progress->addLayout(progressTexts);
    progress->addStretch();
    column->addWidget(m_progressBanner);

    m_offlineBanner = new ReportSurface(detail);
    m_offlineBanner->setObjectName(QStringLiteral("reportOfflineBanner"));
    auto* offline = new QHBoxLayout(m_offlineBanner);
    offline->setContentsMargins(16, 8, 16, 8);
    offline->setSpacing(8);
    auto* drive = new QLabel(m_offlineBanner);
    drive->setObjectName(QStringLiteral("reportOfflineIcon"));
    offline->addWidget(drive);
    auto* offlineText = new QLabel(L10n::t(QStringLiteral("rpt.offline")), m_offlineBanner);
    QFont medium = offlineText->font();
    medium.setPointSizeF(9);
    medium.setWeight(QFont::Medium);
    offlineText->setFont(medium);
    offline->addWidget(offlineText);
    m_offlineTime = new QLabel(m_offlineBanner);
    m_offlineTime->setObjectName(QStringLiteral("reportOfflineTime"));
    m_offlineTime->setFont(medium);
    offline->addWidget(m_offlineTime);
    m_keptReason = new QLabel(m_offlineBanner);
    m_keptReason->setObjectName(QStringLiteral("reportKeptReason"));
    m_keptReason->setWordWrap(true);
    m_keptReason->setFont(medium);
    m_keptReason->setTextFormat(Qt::PlainText);
    m_keptReason->hide();
    offline->addWidget(m_keptReason, 1);
    offline->addStretch();
    column->addWidget(m_offlineBanner);

    m_content = new QStackedWidget(detail);
    m_content->setObjectName(QStringLiteral("reportContent"));
    // Loading card: natural width, in the middle of the detail.
    m_loadingPage = new QWidget(m_content);
    m_loadingPage->setObjectName(QStringLiteral("loading"));
    auto* loadingColumn = new QVBoxLayout(m_loadingPage);
    loadingColumn->addStretch();
    m_loadingCard = new ReportSurface(m_loadingPage);
    m_loadingCard->setRadius(18);
    auto* loadingCard = m_loadingCard;
    loadingCard->setObjectName(QStringLiteral("reportLoadingCard"));
    auto* loadingInner = new QVBoxLayout(loadingCard);
    loadingInner->setContentsMargins(28, 28, 28, 28);
    loadingInner->setSpacing(12);
    loadingInner->addWidget(spinner(loadingCard, 20), 0, Qt::AlignHCenter);
    auto* preparing = new QLabel(L10n::t(QStringLiteral("rpt.preparing")), loadingCard);
    preparing->setFont(headline);
    preparing->setAlignment(Qt::AlignCenter);
    loadingInner->addWidget(preparing);
    auto* asking = new QLabel(L10n::t(QStringLiteral("rpt.asking")), loadingCard);
    asking->setObjectName(QStringLiteral("reportSecondary"));
    asking->setFont(caption2);
    asking->setAlignment(Qt::AlignCenter);
    loadingInner->addWidget(asking);
    loadingColumn->addWidget(loadingCard, 0, Qt::AlignHCenter);
    loadingColumn->addStretch();
    m_content->addWidget(m_loadingPage);

    auto* errorContent = new QWidget(m_content);
    errorContent->setObjectName(QStringLiteral("error"));
    auto* errorLayout = new QVBoxLayout(errorContent);
    errorLayout->addStretch();
    m_errorLabel = new QLabel(errorContent);
    m_errorLabel->setObjectName(QStringLiteral("reportError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setMargin(12);
    errorLayout->addWidget(m_errorLabel, 0, Qt::AlignLeft);
    errorLayout->addStretch();
    m_content->addWidget(errorContent);

    m_emptyPage = new QWidget(m_content);
    m_emptyPage->setObjectName(QStringLiteral("empty"));
    auto* emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->addStretch();
    auto* emptyIcon = new QLabel(m_emptyPage);
    emptyIcon->setObjectName(QStringLiteral("reportEmptyIcon"));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyIcon);
    auto* emptyTitle = new QLabel(L10n::t(QStringLiteral("rpt.empty")), m_emptyPage);
    emptyTitle->setFont(headline);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    auto* emptyHint =
        new QLabel(L10n::t(QStringLiteral("rpt.emptyHint")), m_emptyPage);
    emptyHint->setObjectName(QStringLiteral("reportSecondary"));
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyHint->setWordWrap(true);
    emptyLayout->addWidget(emptyHint);
    emptyLayout->addStretch();
    m_content->addWidget(m_emptyPage);

    m_reportScroll = new QScrollArea(m_content);
    m_reportScroll->setObjectName(QStringLiteral("report"));
    m_reportScroll->setWidgetResizable(true);
    m_reportScroll->setFrameShape(QFrame::NoFrame);
    m_reportScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The hub's own fill shows through: no second fill under every report.
    m_reportScroll->viewport()->setAutoFillBackground(false);
    // The page's width settles after the hub's own (the first report is
    // often built before): its columns follow the page, not the hub.
    m_reportScroll->viewport()->installEventFilter(this);
    m_content->addWidget(m_reportScroll);
    column->addWidget(m_content, 1);
    row->addWidget(detail, 1);

    // ---- bindings ----
    connect(m_vm, &ReportsController::reportsChanged, this, [this] {
        filterReportsByPermission();
        syncCatalog();
    });
    connect(m_vm, &ReportsController::selectedChanged, this, [this] {
        syncCatalog();
        syncHeader();
        keepState();
    });
    connect(m_vm, &ReportsController::rangeChanged, this, &ReportsHubView::keepState);
    // A load changes the range of the figures on screen.
    connect(m_vm, &ReportsController::flagsChanged, this, &ReportsHubView::keepState);
    connect(m_vm, &ReportsController::errorsChanged, this, [this] {
        syncBanners();
        syncCatalog();
        syncContent();
    });
    connect(m_vm, &ReportsController::flagsChanged, this, [this] {
        syncCatalog();
        syncHeader();
        syncBanners();
        syncContent();
    });
    connect(m_vm, &ReportsController::lastUpdatedChanged, this, &ReportsHubView::syncBanners);
    connect(m_vm, &ReportsController::tableChanged, this, [this] {
        rebuildReport();
        syncContent();
    });
    connect(m_fromField, &OrbelCalendarField::dateChanged, m_vm, &ReportsController::setFrom);
    connect(m_toField, &OrbelCalendarField::dateChanged, m_vm, &ReportsController::setTo);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { pick(index.row()); });
    connect(m_refresh, &QPushButton::clicked, this, &ReportsHubView::refresh);
    connect(m_catalogRefresh, &QToolButton::clicked, this, &ReportsHubView::reloadCatalog);
    connect(&AppAppearance::shared(), &AppAppearance::languageChanged, this, &ReportsHubView::syncHeader);

    applyPalette();
    syncCatalog();
    syncHeader();
    syncBanners();
    syncContent();
}

ReportsHubView::~ReportsHubView() = default;

void ReportsHubView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), ReportVisuals::reportCanvas(m_builtDark));
}

bool ReportsHubView::dark() const
{
    // The application's palette: the hub's own style sheet must not decide it.
    return OrbelSurface::isDark(QApplication::palette());
}

QString ReportsHubView::contentPage() const
{
    return m_content->currentWidget()->objectName();
}

bool ReportsHubView::building() const
{
    return !m_parts.isEmpty();
}

void ReportsHubView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    warmGlyphs(this);
    QCoro::connect(start(), this, [] {});
}

QCoro::Task<> ReportsHubView::start()
{
    QPointer<ReportsHubView> self(this);
    // Built again for a new language or scheme: the same report, its
    // figures read for the dates applied, and the dates chosen but not yet
    // applied waiting in their fields for "Actualizar", as before.
    const QVariantMap kept = property(kSectionKeptState).toMap();
    bool pending = false;
    if (!kept.isEmpty()) {
        m_vm->preferReport(kept.value(QStringLiteral("report")).toString());
        const QDateTime from = kept.value(QStringLiteral("from")).toDateTime();
        const QDateTime to = kept.value(QStringLiteral("to")).toDateTime();
        QDateTime loadedFrom = kept.value(QStringLiteral("loadedFrom")).toDateTime();
        QDateTime loadedTo = kept.value(QStringLiteral("loadedTo")).toDateTime();
        if (!loadedFrom.isValid() || !loadedTo.isValid()) {
            loadedFrom = from;
            loadedTo = to;
        }
        if (from.isValid() && to.isValid()) {
            m_fromField->setDate(from);
            m_toField->setDate(to);
        }
        if (loadedFrom.isValid() && loadedTo.isValid()) {
            m_vm->setFrom(loadedFrom);
            m_vm->setTo(loadedTo);
        }
        pending = from.isValid() && to.isValid() && (from != loadedFrom || to != loadedTo);
    }
    const std::optional<QString> token = m_session.accessToken();
    co_await m_vm->loadCatalog(token);
    if (!self)
        co_return;
    // The fields' dates, chosen before or during the load, go with the
    // next "Actualizar".
    if (pending) {
        m_vm->setFrom(m_fromField->date());
        m_vm->setTo(m_toField->date());
    }
    filterReportsByPermission();
}

void ReportsHubView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only a change of light and dark matters; the style sheet set here
    // sends palette changes of its own.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        && m_builtDark != dark() && !m_applyingPalette) {
        applyPalette();
        rebuildReport();
    }
}

void ReportsHubView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The KPI columns and the chart's sampling follow the width.
    if (m_report && std::abs(m_reportScroll->viewport()->width() - m_builtWidth) > 120)
        rebuildReport();
}

bool ReportsHubView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_reportScroll && watched == m_reportScroll->viewport() && event->type() == QEvent::Resize && m_report
        && std::abs(m_reportScroll->viewport()->width() - m_builtWidth) > 120) {
        // After the resize has run its course, not inside it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_report && std::abs(m_reportScroll->viewport()->width() - m_builtWidth) > 120)
                    rebuildReport();
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void ReportsHubView::keepState()
{
    if (!m_vm->selected())
        return;
    // The dates as the fields show them (applied or not) and those of the
    // figures on screen.
    setProperty(kSectionKeptState, QVariantMap{{QStringLiteral("report"), m_vm->selected()->id},
                                               {QStringLiteral("from"), m_fromField->date()},
                                               {QStringLiteral("to"), m_toField->date()},
                                               {QStringLiteral("loadedFrom"), m_vm->loadedFrom()},
                                               {QStringLiteral("loadedTo"), m_vm->loadedTo()}});
}

void ReportsHubView::filterReportsByPermission()
{
    AuthSession* session = &m_session;
    m_vm->filterReportsByPermission([session](const QStringList& names) { return session->canAny(names); });
}

void ReportsHubView::pick(int row)
{
    if (row < 0 || row >= m_vm->reports().size())
        return;
    m_vm->setSelected(m_vm->reports().at(row));
    QCoro::connect(m_vm->loadData(m_session.accessToken()), this, [] {});
}

void ReportsHubView::refresh()
{
    QCoro::connect(m_vm->loadData(m_session.accessToken()), this, [] {});
}

void ReportsHubView::reloadCatalog()
{
    QCoro::connect(m_vm->loadCatalog(m_session.accessToken()), this, [] {});
}

void ReportsHubView::syncCatalog()
{
    if (m_catalog->reports() != m_vm->reports())
        m_catalog->setReports(m_vm->reports());
    m_catalog->setSelectedId(m_vm->selected() ? std::optional<QString>(m_vm->selected()->id) : std::nullopt);
    const bool empty = m_vm->reports().isEmpty();
    const bool showError = m_vm->catalogError() && empty;
    m_catalogError->setText(m_vm->catalogError().value_or(QString()));
    m_catalogKept->setVisible(m_vm->catalogError() && !empty);
    if (m_vm->catalogError() && !empty)
        m_catalogKept->setText(L10n::t(QStringLiteral("rpt.catalogKept")).arg(*m_vm->catalogError()));
    m_sidebarStack->setCurrentIndex(showError ? 1 : empty && m_vm->loadingCatalog() ? 2 : 0);
    const qsizetype at = m_vm->selected() ? m_vm->reports().indexOf(*m_vm->selected()) : -1;
    if (at >= 0)
        m_list->setCurrentIndex(m_catalog->index(int(at)));
    else
        m_list->clearSelection();
}

void ReportsHubView::syncHeader()
{
    m_catalogTitle->setText(L10n::t(QStringLiteral("rpt.title")));
    // While the first report is on its way the loading card speaks; asking
    // to pick one beside it would contradict it.
    const bool preparing = m_content->currentWidget() == m_loadingPage;
    m_title->setText(m_vm->selected() ? m_vm->selected()->title
                     : preparing      ? QString()
                                      : L10n::t(QStringLiteral("rpt.pick")));
    m_refresh->setText(L10n::t(QStringLiteral("rpt.refresh")));
    m_refresh->setEnabled(m_vm->selected().has_value() && !m_vm->loadingData());
}

void ReportsHubView::syncBanners()
{
    m_progressBanner->setVisible(m_vm->loadingData());
    m_offlineBanner->setVisible(m_vm->showingCachedData());
    if (const auto when = m_vm->lastUpdated()) {
        const QLocale locale;
        m_offlineTime->setText(QStringLiteral("· ") + DisplayFormat::longDate(when->toLocalTime()));
        m_offlineTime->show();
    } else {
        m_offlineTime->clear();
        m_offlineTime->hide();
    }
    if (const auto& reason = m_vm->keptReason()) {
        m_keptReason->setText(L10n::t(QStringLiteral("rpt.keptBecause")).arg(*reason));
        m_keptReason->show();
    } else {
        m_keptReason->clear();
        m_keptReason->hide();
    }
}

void ReportsHubView::syncContent()
{
    const ReportTable& table = m_vm->table();
    // Until a first load has ended there is nothing to call empty yet.
    const bool loading = m_vm->loadingData() || m_vm->loadingCatalog();
    m_sawLoading = m_sawLoading || loading;
    if ((loading || !m_sawLoading) && !table.hasData() && !m_vm->dataError()) {
        m_content->setCurrentWidget(m_loadingPage);
    } else if (m_vm->dataError()) {
        m_errorLabel->setText(*m_vm->dataError());
        m_content->setCurrentWidget(m_errorLabel->parentWidget());
    } else if (!table.hasData()) {
        m_content->setCurrentWidget(m_emptyPage);
    } else {
        if (!m_report)
            rebuildReport();
        m_content->setCurrentWidget(m_reportScroll);
    }
    syncHeader();
}

void ReportsHubView::rebuildReport()
{
    const ReportTable& table = m_vm->table();
    m_stage->stop();
    m_parts.clear();
    if (m_report) {
        m_reportScroll->takeWidget();
        m_report->deleteLater();
        m_report = nullptr;
    }
    if (!table.hasData())
        return;
    const bool isDark = dark();
    // Every part of a staged report comes in a turn of its own (below): a
    // dashboard and the grid of a year of rows built in one go hold the
    // screen too long. The scroll bar stands meanwhile, so the page does not
    // narrow (and lay out and paint every card again) the moment it
    // overflows; the page is built for the width the bar leaves.
    const bool staged = table.purchaseSale || (table.sections.isEmpty() && table.breakdowns.isEmpty());
    m_reportScroll->setVerticalScrollBarPolicy(staged ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    const int width = std::max(m_reportScroll->viewport()->width(), 600) - 32;
    m_builtWidth = m_reportScroll->viewport()->width();
    auto* host = new QWidget();
    host->setObjectName(QStringLiteral("reportHost"));
    // The page grows at its foot as the parts come: only what it gains is
    // painted, not every card above again (the page paints nothing itself).
    host->setAttribute(Qt::WA_StaticContents);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto padded = [host](QWidget* widget) {
        auto* frame = new QWidget(host);
        frame->setAttribute(Qt::WA_StaticContents);
        auto* inset = new QVBoxLayout(frame);
        inset->setContentsMargins(16, 16, 16, 16);
        widget->setParent(frame);
        inset->addWidget(widget);
        return frame;
    };
    bool withGrid = false;
    if (table.purchaseSale) {
        const ReportDashboards::StagedView view =
            ReportDashboards::stagedPurchaseSaleDashboard(table, isDark, width, nullptr);
        column->addWidget(padded(view.root));
        m_parts = view.parts;
        withGrid = true;
    } else if (!table.sections.isEmpty() || !table.breakdowns.isEmpty()) {
        column->addWidget(
            padded(ReportDashboards::profitReport(table, isDark, width, &m_selectedBreakdownID, nullptr)));
    } else {
        if (!table.metrics.isEmpty()) {
            const ReportDashboards::StagedView view =
                ReportDashboards::stagedMetricDashboard(table, isDark, width, nullptr);
            column->addWidget(padded(view.root));
            m_parts = view.parts;
        }
        withGrid = !table.rows.isEmpty();
    }
    column->addStretch();
    m_report = host;
    m_reportScroll->setWidget(host);
    // The scroll area fills what it is given; the hub's canvas shows through.
    host->setAutoFillBackground(false);
    if (withGrid) {
        // Made in a turn of its own, then added: the page lays out and
        // paints again the moment the grid joins it, which is enough for
        // one turn.
        auto grid = std::make_shared<QPointer<QWidget>>();
        m_parts << [this, grid] { *grid = makeGrid(); };
        m_parts << [this, grid] { appendGrid(*grid); };
    }
    if (m_parts.isEmpty()) {
        m_reportScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        return;
    }
    m_stage->start();
}

void ReportsHubView::buildNextPart()
{
    if (m_parts.isEmpty() || !m_report)
        return;
    const std::function<void()> part = m_parts.takeFirst();
    part();
    if (!m_parts.isEmpty()) {
        m_stage->start();
        return;
    }
    // The scroll range for the page as it now stands before the bar may hide:
    // the range is otherwise the one from before the last part, the bar
    // would hide for a frame, and the page would widen and lay out every
    // card twice. (Setting the same value has the area refit its range.)
    m_reportScroll->setWidgetResizable(true);
    m_reportScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

QWidget* ReportsHubView::makeGrid()
{
    const ReportTable& table = m_vm->table();
    if (!m_report || table.rows.isEmpty())
        return nullptr;
    // Hidden until it is added, even should the page show meanwhile.
    QWidget* grid = ReportDashboards::reportGrid(table, dark(), m_report);
    grid->hide();
    return grid;
}

void ReportsHubView::appendGrid(QWidget* grid)
{
    if (!m_report || !grid)
        return;
    auto* column = static_cast<QVBoxLayout*>(m_report->layout());
    column->insertWidget(column->count() - 1, grid);
    grid->show();
}

void ReportsHubView::applyPalette()
{
    using namespace ReportVisuals;
    const bool isDark = dark();
    m_builtDark = isDark;
    const QScopedValueRollback<bool> busy(m_applyingPalette, true);
    const QColor ink = reportInk(isDark);
    const QColor secondary = OrbelSurface::secondaryText(isDark);
    QColor orange(255, 149, 0);
    orange.setAlphaF(0.1f);
    const QColor raised = reportRaised(isDark);
    m_sidebar->setFill(sidebarFill(isDark));
    m_sidebarHeader->setFill(raised);
    m_detailHeader->setFill(raised);
    m_divider->setFill(reportStroke(isDark));
    m_progressBanner->setFill(OrbelSurface::accentSoft());
    m_offlineBanner->setFill(orange);
    m_loadingCard->setFill(reportCard(isDark));
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("reportSecondary")))
        setTextColor(label, secondary);
    setTextColor(m_offlineTime, secondary);
    setTextColor(m_title, ink);
    setTextColor(m_catalogTitle, ink);
    // The error red, deepened or lightened until it reads on what is behind it.
    const QColor red(215, 0, 21);
    setTextColor(m_catalogError, Contrast::readableOn(red, sidebarFill(isDark), Contrast::kText + 0.2));
    setTextColor(m_catalogKept, Contrast::readableOn(red, sidebarFill(isDark), Contrast::kText + 0.2));
    setTextColor(m_errorLabel, Contrast::readableOn(red, reportCanvas(isDark), Contrast::kText + 0.2));
    static_cast<CatalogDelegate*>(m_catalogRows)->setColors(ink, OrbelSurface::accentSoft());
    m_list->viewport()->update();
    QIcon refreshIcon(Icons::tinted(QStringLiteral("arrow.clockwise"), 16, Qt::white, devicePixelRatioF()));
    refreshIcon.addPixmap(Icons::tinted(QStringLiteral("arrow.clockwise"), 16, OrbelSurface::disabledText(isDark),
                                        devicePixelRatioF()),
                          QIcon::Disabled);
    m_refresh->setIcon(refreshIcon);
    m_refresh->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px;"
                                            " padding: 6px 14px; font-weight: 600; }")
                                 .arg(css(OrbelSurface::accent()))
                             + disabledButtonRule(isDark));
    update();
    m_catalog->setReports(m_catalog->reports()); // icons follow the palette
    if (auto* drive = findChild<QLabel*>(QStringLiteral("reportOfflineIcon")))
        drive->setPixmap(Icons::tinted(QStringLiteral("internaldrive.fill"), 14, ink, devicePixelRatioF()));
    if (auto* emptyIcon = findChild<QLabel*>(QStringLiteral("reportEmptyIcon")))
        emptyIcon->setPixmap(Icons::tinted(QStringLiteral("chart.bar.xaxis"), 36, secondary, devicePixelRatioF()));
}
