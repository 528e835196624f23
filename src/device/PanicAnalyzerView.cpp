/*
 * Builds the panic analyzer screen from widgets and keeps it in step with a controller that holds
 * all of its state. Control runs in a circle: a click or an edit calls a controller setter or
 * starts one of its coroutines, the controller emits a change signal, and a refresh method reads
 * the state back and repaints its part of the screen. The refresh methods therefore keep no copies
 * of the data and can run at any time once the widgets exist. The constructor builds the widgets
 * first, then connects the signals, then refreshes once. The first show loads the data, while the
 * USB monitor starts and stops with each show and hide.
 */
#include "device/PanicAnalyzerView.h"

#include "device/PanicAnalyzerController.h"
#include "device/PanicHistoryDelegate.h"
#include "device/PanicHistoryModel.h"
#include "device/PanicLogBox.h"
#include "device/PanicReportPane.h"
#include "device/PanicUSBMonitor.h"
#include "device/PanicWidgets_p.h"

#include "ui/AppNav.h"
#include "backend/AuthSession.h"
#include "core/JSONValue.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSelect.h"
#include "ui/OrbelSelectPopup.h"
#include "ui/OrbelSurface.h"
#include "ui/PopupPlacement.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace PanicWidgets;

namespace {

// Holds the replacement for the file dialog in a function-local static, so one chooser serves all
// views in the process and is created on first use. An empty function means that pickFile opens
// the normal dialog.
PanicAnalyzerView::FileChooser& fileChooser()
{
    static PanicAnalyzerView::FileChooser chooser;
    return chooser;
}

// Starts a controller coroutine from a view event (tasks run eagerly); the
// controller's own QPointer checks end it quietly if the screen goes first.
template<typename F>
void launch(F&& start)
{
    // The returned task is dropped, and the coroutine goes on without it. The lambdas passed in
    // are ordinary functions that call a controller method and return its task, so nothing needs
    // their captures after this line. A lambda that used co_await itself would lose its captures
    // at the end of the calling statement.
    start();
}

// Scales the label's default point size by 0.85, so a 10 point font becomes 8.5 points and the
// captions follow the application font instead of a fixed size.
QLabel* captionLabel(const QString& text, QWidget* parent, bool bold = false)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    if (bold)
        f.setWeight(QFont::DemiBold);
    l->setFont(f);
    return l;
}

// Draws the status light: a faint disc of 16 by 16 with a solid one of 8 by 8 in its middle, set
// in by 4 on each side. The pixmap is allocated in device pixels but painted in logical units, so
// at a ratio of 2 it has 32 by 32 pixels and the same coordinates still fit.
QPixmap dot(const QColor& color, qreal dpr)
{
    // Size and ratio belong together: without the ratio set before painting, the drawing would
    // fill just the top left quarter of the pixmap on a screen with a ratio of 2.
    QPixmap pm(QSize(16, 16) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(OrbelSurface::withOpacity(color, 0.2));
    p.drawEllipse(QRectF(0, 0, 16, 16));
    p.setBrush(color);
    p.drawEllipse(QRectF(4, 4, 8, 8));
    return pm;
}

} // namespace

// Stores the chooser for all views, those already open included, because pickFile asks for it at
// each click. Passing an empty function brings the normal dialog back.
void PanicAnalyzerView::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

// The controller is created in the initializer list because the builders below already use it, for
// example to construct the report pane. As a child of the view it is deleted after the
// destructor's body has run. The refresh methods use the widgets without null checks, so the
// signals are connected after all the builders are done.
PanicAnalyzerView::PanicAnalyzerView(AuthSession& session, AppNav& nav, QWidget* parent)
    : QWidget(parent)
    , m_nav(nav)
    , m_controller(new PanicAnalyzerController(session, this))
{
    setObjectName(QStringLiteral("panicAnalyzerView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    m_banner = new QLabel(this);
    m_banner->setObjectName(QStringLiteral("panicBanner"));
    m_banner->setWordWrap(true);
    // Plain text keeps a message that contains angle brackets from being read as rich text and
    // shown with pieces missing.
    m_banner->setTextFormat(Qt::PlainText);
    m_banner->setContentsMargins(16, 8, 16, 8);
    // Without this the label would not paint the tinted Window colour that refreshBanner puts into
    // its palette.
    m_banner->setAutoFillBackground(true);
    column->addWidget(m_banner);

    auto* tabs = new QHBoxLayout;
    tabs->setContentsMargins(16, 10, 16, 6);
    tabs->setSpacing(8);
    m_analyzeTab = new QPushButton(Icons::icon(QStringLiteral("stethoscope")), L10n::t(QStringLiteral("panic.tabAnalyze")), this);
    m_analyzeTab->setObjectName(QStringLiteral("analyzeTab"));
    m_historyTab = new QPushButton(Icons::icon(QStringLiteral("clock.arrow.circlepath")), L10n::t(QStringLiteral("panic.tabHistory")), this);
    m_historyTab->setObjectName(QStringLiteral("historyTab"));
    connect(m_analyzeTab, &QPushButton::clicked, this, [this] { m_controller->setTab(0); });
    connect(m_historyTab, &QPushButton::clicked, this, [this] { m_controller->setTab(1); });
    tabs->addWidget(m_analyzeTab);
    tabs->addWidget(m_historyTab);
    tabs->addStretch(1);
    column->addLayout(tabs);

    m_pages = new QStackedWidget(this);
    // The order of the pages is the tab number: the analyzer is page 0 and the history is page 1.
    // refreshTabs and the two tab buttons rely on it.
    m_pages->addWidget(buildAnalyzer());
    m_pages->addWidget(buildHistory());
    column->addWidget(m_pages, 1);

    PanicAnalyzerController* c = m_controller;
    connect(c, &PanicAnalyzerController::tabChanged, this, &PanicAnalyzerView::refreshTabs);
    connect(c, &PanicAnalyzerController::bannerChanged, this, &PanicAnalyzerView::refreshBanner);
    connect(c, &PanicAnalyzerController::statusChanged, this, [this] {
        refreshHeader();
        refreshForm();
    });
    connect(c->usb(), &PanicUSBMonitor::changed, this, [this] {
        refreshHeader();
        refreshForm();
    });
    // One loop can connect these signals because they all have the same signature. A signal with
    // an argument has another pointer type, would not fit into the list and needs a connect of its
    // own.
    for (auto signal : {&PanicAnalyzerController::busyChanged, &PanicAnalyzerController::filenameChanged,
                        &PanicAnalyzerController::examChanged, &PanicAnalyzerController::selectionChanged})
        connect(c, signal, this, &PanicAnalyzerView::refreshForm);
    // selectionChanged is in both lists on purpose: the choices must show the new selection, and
    // the form shows or hides the button that saves the exam according to the chosen job sheet.
    for (auto signal : {&PanicAnalyzerController::contactsChanged, &PanicAnalyzerController::jobsChanged,
                        &PanicAnalyzerController::chipsChanged, &PanicAnalyzerController::selectionChanged})
        connect(c, signal, this, &PanicAnalyzerView::refreshChoices);
    // Connected to the signal for a replaced log, not to the one for an edit. Writing the text
    // back after each keystroke would disturb the cursor and could set off another edit.
    connect(c, &PanicAnalyzerController::logTextChanged, this, [this] { m_logBox->showText(m_controller->logText()); });
    connect(c, &PanicAnalyzerController::historyChanged, this, &PanicAnalyzerView::refreshHistory);
    // A new report also refreshes the history, since refreshHistory hands the id of the current
    // analysis to the model together with the rows.
    connect(c, &PanicAnalyzerController::reportChanged, this, &PanicAnalyzerView::refreshHistory);
    // Covers a focus id that changes while the view exists. An id that is already there at the
    // first show goes through startUp instead, and a cleared id does nothing.
    connect(&m_nav, &AppNav::panicFocusIdChanged, this, [this] {
        if (const auto id = m_nav.panicFocusId())
            launch([this, id] { return m_controller->openReport(*id); });
    });

    // Must follow the builders, because it runs refresh methods that touch the tab buttons, the
    // form and the badge.
    applyScheme();
    refreshHeader();
    refreshBanner();
    refreshTabs();
    refreshChoices();
    refreshForm();
    refreshHistory();
}

// Stops the monitor while the controller still exists: child objects are deleted after this body,
// so the pointer is valid here.
PanicAnalyzerView::~PanicAnalyzerView()
{
    m_controller->usb()->stop();
}

// Starts the USB monitor at each show but loads the data just once. Coming back to the screen thus
// resumes watching for a phone and leaves the customer's choices, the log and the report as they
// were.
void PanicAnalyzerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_controller->usb()->start();
    if (m_started)
        return;
    // Set before the work begins, because startUp runs at once up to its first wait. A show event
    // delivered during that time would otherwise load everything a second time.
    m_started = true;
    m_controller->reloadContacts();
    const auto focus = m_nav.panicFocusId();
    launch([this, focus] { return m_controller->startUp(focus); });
}

// Counterpart of showEvent: the monitor does not run for a screen that nobody sees. The loaded
// data stays, and a coroutine already under way is not stopped here.
void PanicAnalyzerView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_controller->usb()->stop();
}

// Recomputes the colours when the palette changes, for instance on a switch between light and
// dark. applyScheme sets palettes on child widgets and not on the view itself, so it does not
// bring the view back here.
void PanicAnalyzerView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyScheme();
}

// ---- header, banner, tabs ----

QWidget* PanicAnalyzerView::buildHeader()
{
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("panicHeader"));
    header->setFrameShape(QFrame::NoFrame);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* mark = new QLabel(header);
    mark->setFixedSize(36, 36);
    {
        const qreal dpr = devicePixelRatioF();
        QPixmap pm(QSize(36, 36) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(OrbelSurface::accent());
        p.drawEllipse(QRectF(0, 0, 36, 36));
        // The icon of 20 by 20 is inset by 8 on each side, and 8 + 20 + 8 gives the 36 of the
        // disc. The empty source rectangle stands for the whole pixmap.
        p.drawPixmap(QRectF(8, 8, 20, 20), Icons::tinted(QStringLiteral("waveform.path.ecg"), 20, Qt::white, dpr),
                     QRectF());
        mark->setPixmap(pm);
    }
    row->addWidget(mark);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(L10n::t(QStringLiteral("panic.title")), header);
    title->setObjectName(QStringLiteral("panicTitle"));
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.5);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    m_patterns = captionLabel(QString(), header);
    m_patterns->setObjectName(QStringLiteral("patternCount"));
    texts->addWidget(title);
    texts->addWidget(m_patterns);
    row->addLayout(texts);
    row->addStretch(1);

    // The badge is created as a Card, and refreshHeader depends on that when it casts the member
    // back to change the border. Its labels start empty and get their text from refreshHeader.
    m_badge = new Card(cardFill(), neutralBorder(), 10, header);
    m_badge->setObjectName(QStringLiteral("usbBadge"));
    auto* badgeRow = new QHBoxLayout(m_badge);
    badgeRow->setContentsMargins(10, 6, 12, 6);
    badgeRow->setSpacing(8);
    m_badgeDot = new QLabel(m_badge);
    badgeRow->addWidget(m_badgeDot);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    m_badgeName = captionLabel(QString(), m_badge, true);
    m_badgeName->setObjectName(QStringLiteral("usbBadgeName"));
    m_badgeDetail = captionLabel(QString(), m_badge);
    m_badgeDetail->setObjectName(QStringLiteral("usbBadgeDetail"));
    lines->addWidget(m_badgeName);
    lines->addWidget(m_badgeDetail);
    badgeRow->addLayout(lines);
    row->addWidget(m_badge);
    return header;
}

// Shows the number of patterns and the state of the phone. It runs on status and monitor changes
// alike, so both parts are set each time, whichever of them changed.
void PanicAnalyzerView::refreshHeader()
{
    const PanicAnalyzerController& c = *m_controller;
    m_patterns->setText(L10n::t(QStringLiteral("panic.patterns")).arg(c.patternCount()));
    const PanicUSBMonitor* usb = c.usb();
    const bool on = usb->connected();
    m_badgeDot->setPixmap(dot(on ? QColor(22, 163, 74) : QColor(234, 88, 12), devicePixelRatioF()));
    // The static cast is valid because buildHeader creates the badge as a Card. With another type
    // of widget there, this call would be undefined behaviour.
    static_cast<Card*>(m_badge)->setBorder(on ? Pair{QColor(22, 163, 74), QColor(22, 163, 74)} : neutralBorder());
    m_badgeName->setText(on ? usb->deviceName().value_or(QStringLiteral("iPhone")) : L10n::t(QStringLiteral("panic.noPhone")));
    // A connected phone shows its model, or the suffix of its serial number when the model label
    // is empty. Without a phone the line asks for a USB connection.
    m_badgeDetail->setText(on ? (!usb->modelLabel().isEmpty() ? usb->modelLabel()
                                                              : QStringLiteral("USB · ") + usb->serialSuffix())
                              : L10n::t(QStringLiteral("panic.connectUsb")));
}

// Visibility depends on whether a banner is set, not on its text, so a banner with an empty string
// would still take up its row. One colour serves twice, at full strength for the text and at a
// tenth of its opacity for the background.
void PanicAnalyzerView::refreshBanner()
{
    const auto banner = m_controller->banner();
    m_banner->setVisible(banner.has_value());
    m_banner->setText(banner.value_or(QString()));
    const bool ok = m_controller->bannerOK();
    const QColor color = ok ? green() : red();
    QPalette pal = m_banner->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Window, OrbelSurface::withOpacity(color, 0.1));
    m_banner->setPalette(pal);
    m_banner->setProperty("ok", ok);
}

void PanicAnalyzerView::refreshTabs()
{
    const int tab = m_controller->tab();
    m_pages->setCurrentIndex(tab == 0 ? 0 : 1);
    const bool d = dark(this);
    for (QPushButton* b : {m_analyzeTab, m_historyTab}) {
        // Compares two yes or no answers, so one expression serves both buttons. With tab 1 the
        // history button gives false == false and is selected, and the analyze button gives true
        // == false and is not. A tab number other than 0 counts as the history, as it does for the
        // page above.
        const bool selected = (b == m_analyzeTab) == (tab == 0);
        styleCapsule(b, selected ? OrbelSurface::accent() : OrbelSurface::withOpacity(OrbelSurface::ink(d), 0.07),
                     selected ? QColor(Qt::white) : OrbelSurface::ink(d), 30);
        b->setIcon(Icons::tinted(b == m_analyzeTab ? QStringLiteral("stethoscope") : QStringLiteral("clock.arrow.circlepath"),
                                 16, selected ? QColor(Qt::white) : OrbelSurface::ink(d), devicePixelRatioF()));
        b->setProperty("selected", selected);
    }
}

// ---- the analysis tab ----

QWidget* PanicAnalyzerView::buildAnalyzer()
{
    // Puts the form on the left and the report on the right. The minimum widths of 360 and 380,
    // together with the ban on collapsing, keep both panes usable wherever the handle is dragged.
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("analyzerSplit"));
    split->setChildrenCollapsible(false);
    auto* formScroll = new QScrollArea(split);
    formScroll->setWidgetResizable(true);
    formScroll->setFrameShape(QFrame::NoFrame);
    formScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formScroll->setWidget(buildForm());
    formScroll->setMinimumWidth(360);
    m_report = new PanicReportPane(*m_controller, split);
    m_report->setMinimumWidth(380);
    // The scroll areas take no focus themselves: the focus ring of a focused
    // child of the splitter would become a third pane.
    formScroll->setFocusPolicy(Qt::NoFocus);
    m_report->setFocusPolicy(Qt::NoFocus);
    split->addWidget(formScroll);
    split->addWidget(m_report);
    // With factors of 0 and 1, the width gained when the window grows goes to the report and the
    // form stays as it is.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // The form keeps its ideal width; the report takes the rest.
    split->setSizes({430, 100000});
    return split;
}

// Wraps one form control in a titled card. Callers create `content` without a parent, and the card
// becomes its owner here, so the content is deleted together with the form.
QFrame* PanicAnalyzerView::group(const QString& title, const QString& symbol, QWidget* content, QWidget* parent)
{
    auto* card = new Card(cardFill(), neutralBorder(), 14, parent);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    auto* icon = new QLabel(card);
    icon->setPixmap(Icons::tinted(symbol, 14, muted(dark(this)), devicePixelRatioF()));
    head->addWidget(icon);
    auto* label = captionLabel(title, card, true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, muted(dark(this)));
    label->setPalette(pal);
    head->addWidget(label, 1);
    col->addLayout(head);
    content->setParent(card);
    col->addWidget(content);
    return card;
}

// Creates the pane without a parent, since the scroll area in buildAnalyzer takes ownership of it.
// The buttons get just their names and connections here. Their colours, icons, visibility and
// enabled state come from refreshForm, which has to run before the form is shown.
QWidget* PanicAnalyzerView::buildForm()
{
    m_formPane = new QWidget;
    m_formPane->setObjectName(QStringLiteral("panicForm"));
    // Needed for the background colour from applyScheme to be painted at all.
    m_formPane->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(m_formPane);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);

    m_customerSelect = new OrbelSelect(L10n::t(QStringLiteral("panic.customerHint")), {}, QStringLiteral("person.fill"), true);
    m_customerSelect->setObjectName(QStringLiteral("customerSelect"));
    // The values in this list are customer ids, and 0 is the row for no customer. The job sheet
    // list below follows the same rule.
    connect(m_customerSelect, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& v) { m_controller->setContactId(v.toLongLong()); });
    // The search text asks the store, so a customer past the first 400 can be found.
    if (QLineEdit* search = m_customerSelect->popup() ? m_customerSelect->popup()->searchField() : nullptr) {
        // The answer comes back through contactsChanged and refreshChoices, which rebuilds the
        // list while the popup may still be open. Clearing the search text asks for the unfiltered
        // list again.
        connect(search, &QLineEdit::textChanged, this, [this](const QString& text) { m_controller->reloadContacts(text); });
    }
    col->addWidget(group(L10n::t(QStringLiteral("panic.customer")), QStringLiteral("person.crop.circle"), m_customerSelect, m_formPane));

    m_jobSelect = new OrbelSelect(L10n::t(QStringLiteral("panic.jobHint")), {}, QStringLiteral("wrench.and.screwdriver"), true);
    m_jobSelect->setObjectName(QStringLiteral("jobSelect"));
    connect(m_jobSelect, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& v) { m_controller->setJobId(v.toLongLong()); });
    col->addWidget(group(L10n::t(QStringLiteral("panic.jobSheet")), QStringLiteral("doc.text"), m_jobSelect, m_formPane));

    m_chipSelect = new OrbelSelect(L10n::t(QStringLiteral("panic.chipHint")), {}, QStringLiteral("memorychip"), true);
    m_chipSelect->setObjectName(QStringLiteral("chipSelect"));
    connect(m_chipSelect, &OrbelSelect::selectionChanged, this,
            [this](const QVariant& v) { m_controller->setChip(v.toString()); });
    col->addWidget(group(L10n::t(QStringLiteral("panic.chip")), QStringLiteral("cpu"), m_chipSelect, m_formPane));

    auto* source = new QWidget;
    auto* sourceCol = new QVBoxLayout(source);
    sourceCol->setContentsMargins(0, 0, 0, 0);
    sourceCol->setSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_fileButton = new QPushButton(L10n::t(QStringLiteral("panic.file")), source);
    m_fileButton->setObjectName(QStringLiteral("fileButton"));
    connect(m_fileButton, &QPushButton::clicked, this, &PanicAnalyzerView::pickFile);
    m_usbButton = new QPushButton(QStringLiteral("USB"), source);
    m_usbButton->setObjectName(QStringLiteral("usbButton"));
    connect(m_usbButton, &QPushButton::clicked, this, [this] { launch([this] { return m_controller->pullUSB(true); }); });
    m_examButton = new QPushButton(L10n::t(QStringLiteral("panic.examine")), source);
    m_examButton->setObjectName(QStringLiteral("examButton"));
    connect(m_examButton, &QPushButton::clicked, this, [this] { launch([this] { return m_controller->runExam(); }); });
    buttons->addWidget(m_fileButton);
    buttons->addWidget(m_usbButton);
    buttons->addWidget(m_examButton);
    buttons->addStretch(1);
    sourceCol->addLayout(buttons);
    m_connectedLine = captionLabel(QString(), source);
    m_connectedLine->setObjectName(QStringLiteral("connectedLine"));
    sourceCol->addWidget(m_connectedLine);
    m_fileLabel = captionLabel(QString(), source);
    m_fileLabel->setObjectName(QStringLiteral("fileLabel"));
    // A file name is shown as it is, even if it contains characters that look like markup.
    m_fileLabel->setTextFormat(Qt::PlainText);
    sourceCol->addWidget(m_fileLabel);
    auto* editorFrame = new Card(panelFill(), neutralBorder(), 10, source);
    auto* editorLayout = new QVBoxLayout(editorFrame);
    editorLayout->setContentsMargins(4, 4, 4, 4);
    m_logBox = new PanicLogBox(editorFrame);
    m_logBox->setObjectName(QStringLiteral("panicLogBox"));
    m_logBox->setFixedHeight(120);
    editorLayout->addWidget(m_logBox);
    // Passes on a way to read the text instead of the text itself, because a panic log can be long
    // and copying it at each keystroke would be costly. A later read returns what the editor holds
    // at that moment, not what it held at this edit. The controller may keep the reader longer
    // than the editor lives, so the pointer is guarded and a deleted box reads as an empty string.
    connect(m_logBox, &PanicLogBox::edited, this, [this] {
        QPointer<PanicLogBox> box(m_logBox);
        m_controller->noteLogTextEdited([box] { return box ? box->toPlainText() : QString(); });
    });
    sourceCol->addWidget(editorFrame);
    col->addWidget(group(L10n::t(QStringLiteral("panic.source")), QStringLiteral("doc.badge.plus"), source, m_formPane));

    m_saveExamButton = new QPushButton(Icons::icon(QStringLiteral("wrench.and.screwdriver")),
                                       L10n::t(QStringLiteral("panic.saveExam")), m_formPane);
    m_saveExamButton->setObjectName(QStringLiteral("saveExamButton"));
    connect(m_saveExamButton, &QPushButton::clicked, this,
            [this] { launch([this] { return m_controller->applyExamToJob(); }); });
    col->addWidget(m_saveExamButton);
    m_analyzeButton = new QPushButton(L10n::t(QStringLiteral("panic.analyze")), m_formPane);
    m_analyzeButton->setObjectName(QStringLiteral("analyzeButton"));
    connect(m_analyzeButton, &QPushButton::clicked, this, [this] { launch([this] { return m_controller->analyze(); }); });
    col->addWidget(m_analyzeButton);
    col->addStretch(1);
    return m_formPane;
}

// Asks the chooser set through setFileChooser if there is one, otherwise the normal dialog. Both
// report a cancelled choice as an empty path, which leaves the current log untouched.
void PanicAnalyzerView::pickFile()
{
    QString path;
    if (fileChooser())
        path = fileChooser()(this);
    else
        path = QFileDialog::getOpenFileName(this, L10n::t(QStringLiteral("panic.openTitle")), QString(), L10n::t(QStringLiteral("panic.openFilter")));
    if (path.isEmpty())
        return;
    launch([this, path] { return m_controller->openFile(path); });
}

// Rebuilds the three lists from the controller and then selects the current value in each. The
// choices go in before the selection so that the selected id can be found among the new rows.
void PanicAnalyzerView::refreshChoices()
{
    const PanicAnalyzerController& c = *m_controller;
    OrbelSelectChoices customers{{qint64(0), L10n::t(QStringLiteral("panic.chooseCustomer")), L10n::t(QStringLiteral("panic.chooseCustomerNote"))}};
    // Tells whether the chosen customer is among the rows. If customer 812 is chosen and a search
    // returns three others, the flag stays false and 812 is added after them, which makes five
    // rows with the one for no customer. Without the flag, a customer that the search does list
    // would appear twice.
    bool chosenListed = false;
    for (const LocalContact& contact : c.contacts()) {
        customers.append({contact.id, contact.name, contact.mobile.isEmpty() ? contact.type : contact.mobile});
        chosenListed = chosenListed || contact.id == c.contactId();
    }
    // The chosen customer stays on the button after a search that no longer lists it.
    if (const auto chosen = c.selectedContact(); chosen && !chosenListed)
        customers.append({chosen->id, chosen->name, chosen->mobile.isEmpty() ? chosen->type : chosen->mobile});
    m_customerSelect->setChoices(customers);
    m_customerSelect->setSelection(c.contactId());

    OrbelSelectChoices jobs{{qint64(0), L10n::t(QStringLiteral("panic.noSheet")), L10n::t(QStringLiteral("panic.analysisOnly"))}};
    for (const QJsonObject& job : c.jobs()) {
        // A job without a readable id is left out, since the id is the value that the selection
        // passes to the controller.
        const auto id = JSONValue::toInt(job.value(QStringLiteral("id")));
        if (!id)
            continue;
        // The title is the first of these that is not empty: the job sheet number, the label, the
        // id. A job with id 57 and neither text is listed as "#57", so no row is blank.
        QString title = JSONValue::textOr(job, "job_sheet_no");
        if (title.isEmpty())
            title = JSONValue::textOr(job, "label");
        if (title.isEmpty())
            title = QStringLiteral("#") + QString::number(*id);
        // Collecting the parts before joining them avoids a stray separator when the customer name
        // or the serial number is missing.
        QStringList sub;
        for (const char* key : {"customer_name", "serial_no"}) {
            const QString v = JSONValue::textOr(job, key);
            if (!v.isEmpty())
                sub << v;
        }
        jobs.append({qint64(*id), title, sub.join(QStringLiteral(" · "))});
    }
    m_jobSelect->setChoices(jobs);
    m_jobSelect->setSelection(c.jobId());

    OrbelSelectChoices chips{{QString(), L10n::t(QStringLiteral("panic.chipAuto")), L10n::t(QStringLiteral("panic.chipFromPanic"))}};
    for (const QString& chip : c.chips())
        chips.append({chip, chip, std::nullopt});
    m_chipSelect->setChoices(chips);
    m_chipSelect->setSelection(c.chip());
}

// Derives the look and state of all the form's buttons and lines from the controller. It sets each
// property in both directions, shown or hidden, enabled or disabled, so the result does not depend
// on what was there before.
void PanicAnalyzerView::refreshForm()
{
    const PanicAnalyzerController& c = *m_controller;
    const bool d = dark(this);
    const QColor accent = OrbelSurface::accent();
    const QColor idle = OrbelSurface::withOpacity(OrbelSurface::ink(d), 0.07);
    const QColor idleText = d ? QColor::fromRgbF(0.94f, 0.965f, 1.0f) : QColor::fromRgbF(0.075f, 0.1f, 0.15f);
    // Styles one of the three source buttons. `active` means that the source has something to
    // offer, such as a connected phone or a finished exam, and has no influence on whether the
    // button can be clicked.
    auto source = [&](QPushButton* b, const QString& symbol, const QString& text, bool active) {
        b->setText(text);
        b->setIcon(Icons::tinted(symbol, 14, active ? QColor(Qt::white) : idleText, devicePixelRatioF()));
        styleCapsule(b, active ? accent : idle, active ? QColor(Qt::white) : idleText, 32);
        b->setProperty("active", active);
    };
    const bool canAnalyze = c.canAnalyze();
    source(m_fileButton, QStringLiteral("folder"), L10n::t(QStringLiteral("panic.file")), false);
    m_usbButton->setVisible(c.usbAllowed());
    m_examButton->setVisible(c.usbAllowed());
    source(m_usbButton, QStringLiteral("cable.zuradudir"), c.usbBusy() ? L10n::t(QStringLiteral("panic.extracting")) : QStringLiteral("USB"),
           c.usb()->connected());
    // The pull depends on canAnalyze as well as on no other pull running, while the exam button
    // below is held back just by an exam in progress.
    m_usbButton->setEnabled(!c.usbBusy() && canAnalyze);
    // Marks set by hand count as much as an exam read from the phone, so either of them highlights
    // the button. The same condition decides below whether there is something to save.
    source(m_examButton, QStringLiteral("battery.100.bolt"), c.examBusy() ? L10n::t(QStringLiteral("panic.examining")) : L10n::t(QStringLiteral("panic.examine")),
           c.exam().has_value() || !c.hardware().isEmpty());
    m_examButton->setEnabled(!c.examBusy());

    const PanicUSBMonitor* usb = c.usb();
    m_connectedLine->setVisible(usb->connected());
    if (usb->connected()) {
        QString text = usb->deviceName().value_or(QStringLiteral("iPhone"));
        if (!usb->modelLabel().isEmpty())
            text += QStringLiteral(" · ") + usb->modelLabel();
        m_connectedLine->setText(QStringLiteral("✔ ") + L10n::t(QStringLiteral("panic.connected")).arg(text));
    }
    m_fileLabel->setVisible(!c.filename().isEmpty());
    m_fileLabel->setText(c.filename());

    // Saving needs a target and a content: a chosen job sheet, where 0 means none, and an exam or
    // at least one mark.
    m_saveExamButton->setVisible(c.jobId() != 0 && (c.exam().has_value() || !c.hardware().isEmpty()));
    styleCapsule(m_saveExamButton, OrbelSurface::withOpacity(accent, 0.14), accent, 34);

    m_analyzeButton->setText(c.busy() ? L10n::t(QStringLiteral("panic.analyzing")) : L10n::t(QStringLiteral("panic.analyze")));
    m_analyzeButton->setIcon(Icons::tinted(QStringLiteral("sparkles"), 16, Qt::white, devicePixelRatioF()));
    // Grey means that canAnalyze is false. During a running analysis the button keeps the accent
    // colour, changes its text and is disabled, so the two states can be told apart.
    styleCapsule(m_analyzeButton, canAnalyze ? accent : QColor(142, 142, 147), Qt::white, 38, 12, 10);
    m_analyzeButton->setEnabled(!c.busy() && canAnalyze);
}

// ---- the history tab ----

QWidget* PanicAnalyzerView::buildHistory()
{
    // Builds the search bar above a stack of two pages, an empty notice at index 0 and the list at
    // index 1. refreshHistory picks the page by these numbers, so the order in which they are
    // added matters.
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("historyPane"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(12);
    auto* bar = new Card(panelFill(), neutralBorder(), 10, page);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    auto* glass = new QLabel(bar);
    glass->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 14, muted(dark(this)),
                                   devicePixelRatioF()));
    row->addWidget(glass);
    m_historySearch = new QLineEdit(bar);
    m_historySearch->setObjectName(QStringLiteral("historySearch"));
    m_historySearch->setPlaceholderText(L10n::t(QStringLiteral("panic.historySearch")));
    m_historySearch->setFrame(false);
    connect(m_historySearch, &QLineEdit::textChanged, this, [this](const QString& t) { m_controller->setHistoryQuery(t); });
    row->addWidget(m_historySearch, 1);
    m_historyCount = captionLabel(QString(), bar, true);
    m_historyCount->setObjectName(QStringLiteral("historyCount"));
    row->addWidget(m_historyCount);
    col->addWidget(bar);

    m_historyStack = new QStackedWidget(page);
    auto* empty = new QWidget(m_historyStack);
    empty->setObjectName(QStringLiteral("historyEmpty"));
    auto* emptyCol = new QVBoxLayout(empty);
    emptyCol->addStretch(1);
    auto* icon = new QLabel(empty);
    icon->setPixmap(Icons::tinted(QStringLiteral("doc.text.magnifyingglass"), 40,
                                  muted(dark(this)), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    emptyCol->addWidget(icon);
    auto* title = new QLabel(L10n::t(QStringLiteral("panic.noReports")), empty);
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    f.setPointSizeF(f.pointSizeF() * 1.1);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    emptyCol->addWidget(title);
    auto* hint = new QLabel(L10n::t(QStringLiteral("panic.noReportsHint")), empty);
    hint->setAlignment(Qt::AlignCenter);
    emptyCol->addWidget(hint);
    emptyCol->addStretch(1);
    m_historyStack->addWidget(empty);

    m_historyList = new QListView(m_historyStack);
    m_historyList->setObjectName(QStringLiteral("historyList"));
    m_historyList->setFrameShape(QFrame::NoFrame);
    m_historyList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The rows are not selected. Clicks on their parts arrive as signals of the delegate, which
    // are connected below.
    m_historyList->setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking, the view receives mouse moves just while a button is held down, which is
    // not enough to react to hovering.
    m_historyList->setMouseTracking(true);
    m_historyList->viewport()->setAutoFillBackground(false);
    m_historyModel = new PanicHistoryModel(this);
    m_historyDelegate = new PanicHistoryDelegate(this);
    m_historyList->setModel(m_historyModel);
    m_historyList->setItemDelegate(m_historyDelegate);
    // Lets the view measure one row and use that size for the rest, which keeps long histories
    // quick. It requires that the delegate gives all rows the same size; rows of differing height
    // would be laid out wrongly.
    m_historyList->setUniformItemSizes(true);
    connect(m_historyDelegate, &PanicHistoryDelegate::linkClicked, this, &PanicAnalyzerView::openLinkPopover);
    connect(m_historyDelegate, &PanicHistoryDelegate::jobClicked, this, [this](qint64 jobId) { m_nav.openRepairJob(jobId); });
    connect(m_historyDelegate, &PanicHistoryDelegate::unlinkClicked, this,
            [this](qint64 id) { launch([this, id] { return m_controller->unlinkJob(id); }); });
    connect(m_historyDelegate, &PanicHistoryDelegate::reportClicked, this,
            [this](qint64 id) { launch([this, id] { return m_controller->openReport(id); }); });
    m_historyStack->addWidget(m_historyList);
    col->addWidget(m_historyStack, 1);
    return page;
}

// Shows the rows that are left after the search, so the count and the empty page refer to the
// filtered list and not to the whole history.
void PanicAnalyzerView::refreshHistory()
{
    const QList<PanicHistoryRow> rows = m_controller->filteredHistory();
    m_historyCount->setText(L10n::count(QStringLiteral("panic.reportCount"), rows.size()));
    m_historyStack->setCurrentIndex(rows.isEmpty() ? 0 : 1);
    m_historyModel->setRows(rows, m_controller->analysisId());
    // While the user types, the field already equals the query and is left alone, because setText
    // would move the cursor to the end and drop the undo steps. The field is written when the
    // query was changed from elsewhere.
    if (m_historySearch->text() != m_controller->historyQuery())
        m_historySearch->setText(m_controller->historyQuery());
    // A linking id of 0 means that no row is being linked. This lets the controller end the
    // linking by its state alone, without knowing about the popover.
    if (m_controller->linkingId() == 0 && m_linkPopover)
        m_linkPopover->close();
}

// Opens the small window that ties a report to a job sheet. `anchor` is the clicked button's
// rectangle in the coordinates of the list's viewport, and `historyId` stays fixed for as long as
// this popover lives.
void PanicAnalyzerView::openLinkPopover(qint64 historyId, const QRect& anchor)
{
    // Recorded before the popover is shown, because refreshHistory closes the popover whenever it
    // runs with a linking id of 0.
    m_controller->setLinkingId(historyId);
    // The popover does not wait for the search. It opens with the job sheets already loaded and is
    // filled again when jobsChanged arrives.
    launch([this] { return m_controller->searchJobs(); });
    if (m_linkPopover)
        m_linkPopover->close();
    auto* pop = new Card(panelFill(), neutralBorder(), 12, this);
    // As a popup it becomes a window of its own that closes on a click outside, although the view
    // remains its parent and owner.
    pop->setWindowFlags(Qt::Popup);
    pop->setAttribute(Qt::WA_DeleteOnClose);
    pop->setAttribute(Qt::WA_TranslucentBackground);
    pop->setObjectName(QStringLiteral("linkPopover"));
    auto* col = new QVBoxLayout(pop);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    auto* title = new QLabel(L10n::t(QStringLiteral("panic.linkTitle")), pop);
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    col->addWidget(title);
    auto* select = new OrbelSelect(L10n::t(QStringLiteral("panic.linkHint")), {}, QStringLiteral("doc.text"), true, pop);
    select->setObjectName(QStringLiteral("linkJobSelect"));
    select->setFixedWidth(320);
    col->addWidget(select);
    auto* save = new QPushButton(L10n::t(QStringLiteral("panic.linkSave")), pop);
    save->setObjectName(QStringLiteral("saveLinkButton"));
    col->addWidget(save, 0, Qt::AlignLeft);

    // Fills the list and sets the button from the controller's state. It holds plain pointers to
    // two children of the popover, which is sound because the connections below use the popover as
    // their context and end with it.
    auto fill = [this, select, save] {
        OrbelSelectChoices choices{{qint64(0), L10n::t(QStringLiteral("panic.linkChoose")), std::nullopt}};
        for (const QJsonObject& job : m_controller->jobs()) {
            const auto id = JSONValue::toInt(job.value(QStringLiteral("id")));
            if (!id)
                continue;
            const QString label = JSONValue::textOr(job, "label");
            choices.append({qint64(*id), label.isEmpty() ? QStringLiteral("#") + QString::number(*id) : label,
                            JSONValue::textAt(job, "serial_no")});
        }
        select->setChoices(choices);
        // The popover shares the controller's single job id with the form, so a choice made here
        // also appears in the form's job sheet list.
        select->setSelection(m_controller->jobId());
        // The row with id 0 is just the prompt to choose, and there is nothing to link while it is
        // selected.
        save->setEnabled(m_controller->jobId() != 0);
    };
    fill();
    connect(m_controller, &PanicAnalyzerController::jobsChanged, pop, fill);
    connect(m_controller, &PanicAnalyzerController::selectionChanged, pop, fill);
    connect(select, &OrbelSelect::selectionChanged, pop, [this](const QVariant& v) { m_controller->setJobId(v.toLongLong()); });
    // The history id is captured by value, so the link goes to the report whose button opened this
    // popover.
    connect(save, &QPushButton::clicked, pop,
            [this, historyId] { launch([this, historyId] { return m_controller->linkJob(historyId); }); });
    // The handler below has no context object that would disconnect it, and when the view is torn
    // down the controller can be deleted before the popover. The guarded pointer is then empty and
    // the handler does nothing.
    QPointer<PanicAnalyzerController> controller(m_controller);
    connect(pop, &QObject::destroyed, [controller] {
        // Dismissed (or closed after a link): no row is being linked.
        if (controller && controller->linkingId() != 0)
            controller->setLinkingId(0);
    });
    m_linkPopover = pop;
    // The size has to be settled before the placement below, which uses it to decide where the
    // popover fits.
    pop->adjustSize();
    // Under the card's button, at its reading side, and above it when the
    // card is the last one at the window's foot.
    const QRect button(m_historyList->viewport()->mapToGlobal(anchor.topLeft()), anchor.size());
    pop->move(PopupPlacement::place(button, pop->size(), PopupPlacement::Align::leading, layoutDirection(),
                                    PopupPlacement::bounds(this), 6));
    pop->show();
}

// Applies the colours that depend on light or dark mode. The form's background is set directly,
// and the other parts are repainted by their refresh methods, which ask for the mode themselves
// each time.
void PanicAnalyzerView::applyScheme()
{
    const bool d = dark(this);
    if (m_formPane) {
        QPalette pal = m_formPane->palette();
        pal.setColor(QPalette::Window, formBackground().pick(d));
        m_formPane->setPalette(pal);
    }
    refreshTabs();
    refreshForm();
    refreshHeader();
}
